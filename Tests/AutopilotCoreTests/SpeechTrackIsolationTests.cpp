#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "SpeechAnalysisFixture.hpp"

#include <gtest/gtest.h>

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
