#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "SpeechAnalysisFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

using namespace AutopilotCore;
using SpeechAnalysisFixture::signals;
using SpeechAnalysisFixture::Studio;

namespace {

// What a recognizer writes down on the first dialog microphone: its own speaker and the other's bleed.
std::vector<PodcastCore::TranscriptWord> heardOnA() {
    auto items = signals().items("voice-a", "word");
    for (const auto& w : signals().items("voice-b", "word"))
        items.push_back(w);
    return SpeechAnalysisFixture::words(items);
}

std::set<std::string> texts(const std::vector<PodcastCore::TranscriptWord>& words) {
    std::set<std::string> out;
    for (const auto& w : words)
        out.insert(w.text);
    return out;
}

} // namespace

TEST(SpeechTrackIsolation, DropsTheOtherSpeakersBleedAndKeepsOwnWords) {
    Studio s;
    const auto a = s.add(1, "dialog-a", false).id;
    s.add(2, "dialog-b", false);
    PipelineCancellation cancel;
    auto isolation = SpeechTrackIsolation::factory()(s.session, a, s.root, cancel);
    const auto words = heardOnA();
    const auto kept = isolation->filter(words, s.assets[0], cancel);
    std::vector<PodcastCore::TranscriptWord> own;
    for (const auto& w : words)
        for (const auto& item : signals().items("voice-a", "word"))
            if (w.start == item.start)
                own.push_back(w);
    EXPECT_EQ(kept, own);
    // Words of another asset, or of a part of the asset that no clip plays, pass.
    EXPECT_EQ(isolation->filter(words, Base::UUID::random(), cancel), words);
    auto shorter = s.session;
    shorter.tracks.mutableItems()[0].clips.mutableItems()[0].length = 48000 * 3;
    SpeechTrackIsolation partial(shorter, a, s.root, cancel);
    const auto later = texts(partial.filter(words, s.assets[0], cancel));
    for (const auto& w : signals().items("voice-b", "word"))
        EXPECT_EQ(later.count(w.text), 1u) << w.text;
}

TEST(SpeechTrackIsolation, PassesEveryWordWithoutTwoMonoMicrophones) {
    const auto words = heardOnA();
    PipelineCancellation cancel;
    {
        Studio s;
        const auto a = s.add(1, "dialog-a", false).id;
        SpeechTrackIsolation alone(s.session, a, s.root, cancel);
        EXPECT_EQ(alone.filter(words, s.assets[0], cancel), words);
    }
    {
        Studio s;
        const auto a = s.add(1, "dialog-a", false).id;
        s.add(2, "dialog-b", false);
        s.session.tracks.mutableItems()[1].videoTrackID = 1; // camera sound is no microphone
        SpeechTrackIsolation camera(s.session, a, s.root, cancel);
        EXPECT_EQ(camera.filter(words, s.assets[0], cancel), words);
    }
    Studio s;
    s.add(1, "dialog-a", false);
    try {
        SpeechTrackIsolation missing(s.session, Base::UUID::random(), s.root, cancel);
        ADD_FAILURE();
    } catch (const PodcastCore::PodcastError& e) {
        EXPECT_EQ(e.message(), "Ausgewählte Sprachspur fehlt.");
    }
    s.add(2, "dialog-b", false);
    PipelineCancellation stopped;
    stopped.cancel();
    EXPECT_THROW(SpeechTrackIsolation(s.session, s.session.tracks[0].id, s.root, stopped),
                 Base::CancellationError);
}

// A track's bleed found on all cores, each run of seconds reading the files through windows of its own, is
// the bleed of one pass through the mapped media (the second microphone 0.25 s late, so that the runs read
// it at moments other than their own), and a cancelled run ends with the cancellation.
TEST(SpeechTrackIsolation, BleedFoundSideBySideIsTheBleedOfOnePass) {
    TestSupport::TempFolder folder{"bleed-side-by-side"};
    std::vector<std::shared_ptr<const FloatFile>> files;
    std::vector<std::unique_ptr<FloatAudio>> mapped;
    for (const std::string name : {"dialog-a", "dialog-b"}) {
        std::ifstream in(signals().path(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::filesystem::path path = folder / (name + ".f32");
        {
            std::ofstream out(path, std::ios::binary);
            for (int k = 0; k < 8; ++k) // long enough for several runs
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        files.push_back(std::make_shared<const FloatFile>(path, 1));
        mapped.push_back(std::make_unique<FloatAudio>(path, 1));
    }
    std::vector<SpeechTrackIsolation::Microphone> throughMaps, throughFiles(2);
    std::vector<double> references;
    for (const auto& m : mapped) {
        throughMaps.push_back({m.get(), 0, 1});
        references.push_back(SpeechTrackIsolation::reference(*m));
    }
    throughMaps[1].offset = throughFiles[1].offset = 12000;
    PipelineCancellation cancel;
    for (const std::size_t which : {0u, 1u}) {
        SCOPED_TRACE(which);
        const auto once = SpeechTrackIsolation::bleedSeconds(throughMaps, references, which, cancel);
        ASSERT_GE(once.size(), 90u);
        EXPECT_GT(std::count(once.begin(), once.end(), 1), 0);
        EXPECT_GT(std::count(once.begin(), once.end(), 0), 0);
        EXPECT_EQ(SpeechTrackIsolation::bleedSeconds(throughFiles, files, references, which, cancel), once);
    }
    cancel.cancel();
    EXPECT_THROW(SpeechTrackIsolation::bleedSeconds(throughFiles, files, references, 0, cancel),
                 Base::CancellationError);
}
