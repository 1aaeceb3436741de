// Stereo clips dropped on mono tracks, on the real store with a real work folder: a 2-channel WAV
// written with libsndfile is imported, dropped through the clip move, split on the worker and read back
// bit for bit; failures after the split, a session changed meanwhile and the cleanup leave no file of the
// split behind and never touch another; drops that are no stereo-to-mono drop go on to the other moves.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Engine/StereoDrops.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

using namespace AppTest;
using KorvelPodcast::StudioStore;
using PodcastCore::AudioAsset;
using PodcastCore::Clip;
using PodcastCore::Session;
using PodcastCore::Track;
namespace Paths = PodcastCore::SessionPaths;

namespace {

constexpr std::int64_t wavFrames = 24000;

Track track(std::uint8_t n, std::int64_t channels) {
    return Track::make(TestSupport::fixedID(n, 0x70), "Spur " + std::to_string(n), 0, channels, 0, 0, 0,
                       false, false, false, 0);
}

// Left a 1-kHz sine at −6 dBFS, right a deterministic noise: the halves differ in every frame.
std::vector<float> stereoSamples() {
    std::vector<float> samples(static_cast<std::size_t>(wavFrames) * 2);
    std::uint32_t seed = 12345;
    for (std::int64_t i = 0; i < wavFrames; ++i) {
        samples[static_cast<std::size_t>(2 * i)] =
            0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 48000));
        seed = seed * 1664525u + 1013904223u;
        samples[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return samples;
}

void writeWav(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(file, samples.data(), wavFrames), wavFrames);
    sf_close(file);
}

// A raw mono float medium read back through libsndfile.
std::vector<float> readMono(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

// Named apart from KorvelPodcast::StereoDrops, which a using-directive elsewhere in the batch brings in.
class StereoDrop : public SessionTest {
  protected:
    std::vector<float> samples = stereoSamples();
    AudioAsset stereo;

    // Mono tracks 1, 2; stereo track 3 holding the imported clip; mono track 4 last; a mono clip on 1.
    StudioStore& start() {
        StudioStore& s = makeSessionStore();
        const std::string wav = home.home + "/zwei-kanaele.wav";
        writeWav(wav, samples);
        stereo = KorvelPodcast::MediaFiles::importAudio(wav, s.workRoot());
        Session session = Session::podcast();
        session.tracks = {track(1, 1), track(2, 1), track(3, 2), track(4, 1)};
        session.assets.push_back(stereo);
        session.assets.push_back(monoAsset());
        session.tracks[2].clips.push_back(
            Clip::make(clipID(1), stereo.id, "Gespräch", 0, 0, wavFrames, 0, 0, 0));
        session.tracks[0].clips.push_back(
            Clip::make(clipID(2), monoAsset().id, "Mono", 96000, 0, 24000, 0, 0, 0));
        s.setSession(session);
        return s;
    }
    std::string media() { return Paths::media(store->workRoot()); }
    Base::UUID trackID(std::size_t i) { return store->session().tracks[i].id; }
};

TEST_F(StereoDrop, AStereoClipOnAMonoTrackSplitsLosslesslyAsOneUndoStep) {
    StudioStore& s = start();
    const Session before = s.session();
    const std::int64_t undo = undoCounts(s).undoCount();
    KorvelPodcast::Editing::moveClip(s, clipID(1), 4800, trackID(0), false);
    ASSERT_TRUE(s.isBusy());
    // A second drop and any other edit while the split runs are refused.
    KorvelPodcast::Editing::moveClip(s, clipID(2), 0, trackID(0), false);
    KorvelPodcast::Editing::moveClip(s, clipID(1), 9600, trackID(1), false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Stereo verlustfrei als L/R auf zwei Monospuren eingesetzt.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    const Session& after = s.session();
    EXPECT_TRUE(after.tracks[2].clips.empty());
    ASSERT_EQ(after.tracks[0].clips.size(), 2u);
    ASSERT_EQ(after.tracks[1].clips.size(), 1u);
    EXPECT_EQ(after.tracks[0].clips[0].start, 96000); // the refused drop left the mono clip in place
    const Clip& left = after.tracks[0].clips[1];
    const Clip& right = after.tracks[1].clips[0];
    EXPECT_EQ(left.start, 4800);
    EXPECT_EQ(right.start, 4800);
    EXPECT_EQ(s.selection().selectedClip(), left.id);
    auto leftAsset = after.asset(left.assetID);
    auto rightAsset = after.asset(right.assetID);
    ASSERT_TRUE(leftAsset && rightAsset);
    EXPECT_EQ(leftAsset->channels, 1);
    std::vector<float> l, r;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        l.push_back(samples[i]);
        r.push_back(samples[i + 1]);
    }
    EXPECT_TRUE(sameBits(readMono(Paths::join(media(), leftAsset->filename)), l));
    EXPECT_TRUE(sameBits(readMono(Paths::join(media(), rightAsset->filename)), r));

    s.undo();
    EXPECT_EQ(s.session(), before);
}

TEST_F(StereoDrop, AFailureAfterTheSplitOrAChangedSessionLeavesNoNewFile) {
    struct Case {
        const char* name;
        bool samePair; // left and right the same track: the placing refuses
        bool changeSession;
        bool changeRoot;
        const char* reason;
    };
    const Case cases[] = {
        {"invalid pair", true, false, false, "Ungültiges Mono-Zielpaar."},
        {"session changed", false, true, false, "Die Session wurde während der Aufteilung geändert."},
        {"another work folder", false, false, true, "Die Session wurde während der Aufteilung geändert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStore& s = start();
        const std::string folder = media();
        const std::set<std::string> files = filesIn(folder);
        const std::int64_t undo = undoCounts(s).undoCount();
        const Clip moving = s.session().tracks[2].clips[0];
        insertPoolStereo(s, stereo, 0, trackID(0), c.samePair ? trackID(0) : trackID(1), moving);
        ASSERT_TRUE(s.isBusy());
        Session expected = s.session();
        // Nothing queued has run yet: these changes happen while the worker splits.
        if (c.changeSession) {
            expected.tracks[3].name = "Umbenannt";
            s.setSession(expected);
        }
        const std::string root = s.workRoot();
        if (c.changeRoot)
            s.setWorkRoot(home.home + "/andere");
        ASSERT_TRUE(settle());
        EXPECT_EQ(studioStatus(s).status(), std::string("Stereo-Aufteilung fehlgeschlagen: ") + c.reason);
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(s.session(), expected);
        EXPECT_EQ(undoCounts(s).undoCount(), undo);
        EXPECT_EQ(filesIn(folder), files);
        s.setWorkRoot(root);
        workers.pool.waitForDone();
        store.reset();
    }
}

TEST_F(StereoDrop, TheCleanupRemovesOnlyTheFilesItsSplitCreated) {
    StudioStore& s = start();
    auto split = KorvelPodcast::StereoDrops::split(stereo, s.workRoot());
    EXPECT_NE(split.files.left.filename, stereo.filename);
    // Something else now lives under the left name: a medium the session might use.
    ::unlink(split.left.path.c_str());
    TestSupport::writeFile(split.left.path, "fremd");
    KorvelPodcast::StereoDrops::removeCreated(split);
    EXPECT_EQ(TestSupport::readFile(split.left.path), "fremd");
    EXPECT_FALSE(filesIn(media()).count(split.files.right.filename));
    EXPECT_TRUE(filesIn(media()).count(stereo.filename));
}

TEST_F(StereoDrop, DropsThatAreNoStereoToMonoDropGoOn) {
    StudioStore& s = start();
    const Session before = s.session();
    struct Case {
        const char* name;
        Base::UUID clip;
        std::optional<Base::UUID> target;
        bool taken;
        std::string status;
    };
    const Case cases[] = {
        {"no target", clipID(1), std::nullopt, false, "vorher"},
        {"mono source", clipID(2), trackID(1), false, "vorher"},
        {"stereo target", clipID(1), trackID(2), false, "vorher"},
        {"unknown clip", clipID(9), trackID(0), false, "vorher"},
        {"last mono track, nothing below", clipID(1), trackID(3), true,
         "Stereo auf Mono benötigt zwei ausgewählte Monospuren oder eine weitere Monospur direkt unter dem "
         "Ziel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studioStatus(s).setStatus("vorher");
        EXPECT_EQ(moveStereoToMono(s, c.clip, 0, c.target), c.taken);
        EXPECT_EQ(studioStatus(s).status(), c.status);
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(s.session(), before);
    }
    // With two mono tracks selected the left half goes to the higher one, even dropped on the lower.
    s.selection().setSelectedTracks({trackID(0), trackID(3)});
    EXPECT_TRUE(moveStereoToMono(s, clipID(1), 0, trackID(3)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.session().tracks[0].clips.size(), 2u);
    EXPECT_EQ(s.session().tracks[3].clips.size(), 1u);
    EXPECT_EQ(s.selection().selectedClip(), s.session().tracks[0].clips[1].id);
}
