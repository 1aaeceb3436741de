// The camera sound rebuild on ffmpeg-made movies (H.264 with AAC, one without sound): one undo step that
// keeps the clip positions, the decoded sound against ffmpeg's own, and the failures that leave no file.

#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/CameraSoundRebuild.hpp"
#include "KorvelPodcast/Media/NativeOriginalAudio.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/FixedUUID.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace MediaTestSupport;
using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
namespace Editing = KorvelPodcast::Editing;

namespace {

const std::string done = "Kamera-Originalton neu dekodiert · Clippositionen und magnetische Verbindungen "
                         "beibehalten · Rückgängig verfügbar.";

// addMovie fills media.session and open() hands that session to the store, so every movie has to
// be added before the store is opened.
class Rebuild : public StoreTest {
  protected:
    MediaSession media{true};
    // Progress values in the order the display reported them, filled by the handler that open()
    // connects.
    std::vector<double> fractions;

    // Movie n: 4 s of picture with AAC sound throughout, its sound imported and played by a clip at 1 s.
    void addMovie(int n, const std::string& name) {
        // The tests rely on this name: writing m2.mov again swaps the movie on disk while the
        // session still points to it.
        const std::string file = "m" + std::to_string(n) + ".mov";
        ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath(file), "aac", "-ac 2", 4, 0, 4));
        auto movie = media.addMovie(file, 192'000, name);
        AutopilotCore::PipelineCancellation cancel;
        const auto sound = KorvelPodcast::NativeOriginalAudio::importSound(movie, media.root, cancel, {});
        ASSERT_TRUE(sound);
        media.session.assets.push_back(*sound);
        // The link belongs on the session's own entry, not on the local variable. It is the last
        // entry because the movie has just been added, so no other movie may be added in between.
        media.session.video.assets.back().audioAssetID = sound->id;
        // The start depends on n: movie 1 plays from frame 48'000, movie 2 from 96'000, each for
        // 192'000 frames, which is 4 s at 48 kHz. Different starts would show a rebuild that mixed
        // up the clips. The second byte of the fixed ids keeps clips (0xC0) and tracks (0xB0)
        // apart for the same n.
        auto clip = PodcastCore::Clip::make(TestSupport::fixedID(static_cast<std::uint8_t>(n), 0xC0),
                                            sound->id, name, 48'000 * n, 0, 192'000, 0, 0, 0);
        media.session.tracks.push_back(
            PodcastCore::Track::make(TestSupport::fixedID(static_cast<std::uint8_t>(n), 0xB0), name, 0, 2, 0,
                                     0, 0, false, false, false, 0, {clip}));
    }
    StudioStore& open() {
        StudioStore& s = makeStore();
        s.setWorkRoot(media.root);
        s.setSession(media.session);
        // The store is the context object, so the connection ends with it and the handler can't
        // run on a store that is gone.
        QObject::connect(&mediaImport(s), &KorvelPodcast::MediaImportDisplay::changed, &s,
                         [this, &s] { fractions.push_back(mediaImport(s).fraction()); });
        return s;
    }
    static void settle(StudioStore& s) {
        QElapsedTimer timer;
        timer.start();
        // The events have to be handled here, on the test's own thread, while the rebuild runs.
        // Both conditions count: the store's busy flag and the display may end at different
        // moments. After 120 s the loop gives up and the assertion below reports a store that is
        // still busy.
        while ((s.isBusy() || mediaImport(s).running()) && timer.elapsed() < 120'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(s.isBusy());
    }
    // Taken before and after a rebuild, the two lists show whether a failed run left a file
    // behind.
    std::vector<std::string> mediaFiles() const { return media.entries(Paths::media(media.root), ""); }
};

} // namespace

TEST_F(Rebuild, EveryMovieGetsItsSoundAgainAsOneUndoStepWithThePositionsKept) {
    addMovie(1, "Kamera A");
    addMovie(2, "Kamera B");
    StudioStore& s = open();
    const PodcastCore::Session before = s.session();
    const auto undo = undoCounts(s).undoCount();

    Editing::rebuildVideoSound(s);
    // Checked before any event is handled: the busy flag and the status are set by the call
    // itself, not later by the work.
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Kamera-Originalton mit Ausgabezeitstempeln neu dekodieren …");
    settle(s);
    ASSERT_EQ(studioStatus(s).status(), done);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(s.dirty());
    ASSERT_EQ(s.session().assets.size(), before.assets.size() + 2); // the old sounds stay listed
    for (std::size_t m = 0; m < 2; ++m) {
        const auto& movie = s.session().video.assets[m];
        ASSERT_TRUE(movie.audioAssetID);
        // A new id, not new content under the old one; the old sound stays available for undo to
        // return to.
        EXPECT_NE(movie.audioAssetID, before.video.assets[m].audioAssetID);
        // addMovie appends its tracks, so the last two belong to the movies: with 10 tracks, movie
        // 0 is at index 8 and movie 1 at index 9. The count from before is used, so the rebuild
        // must not add or reorder tracks.
        const auto& clip = s.session().tracks[before.tracks.size() - 2 + m].clips[0];
        EXPECT_EQ(clip.assetID, *movie.audioAssetID);
        EXPECT_EQ(clip.start, before.tracks[before.tracks.size() - 2 + m].clips[0].start);
    }
    // The new sound is ffmpeg's decode of the movie.
    const PodcastCore::AudioAsset* sound = s.session().findAsset(*s.session().video.assets[0].audioAssetID);
    ASSERT_NE(sound, nullptr);
    const auto ours = floats(Paths::join(Paths::media(media.root), sound->filename));
    const auto theirs = TestSupport::ffmpegSound(media.moviePath("m1.mov"), 48'000, 2);
    ASSERT_EQ(ours.size(), 2u * 192'000);
    // ffmpeg may deliver up to 2048 stereo frames less, which is 4096 of the 384'000 values. The
    // comparison below covers the length both have.
    ASSERT_GE(theirs.size(), ours.size() - 2 * 2048);
    double worst = 0;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        worst = std::max(worst, static_cast<double>(std::abs(ours[i] - theirs[i])));
    // This is the largest single difference, not an average, so one wrong sample is enough to
    // fail.
    EXPECT_LE(worst, 1e-4);
    // The display only grew.
    ASSERT_FALSE(fractions.empty());
    for (std::size_t i = 1; i < fractions.size(); ++i) {
        if (fractions[i] == 0)
            break; // the display was finished and reset
        EXPECT_GE(fractions[i], fractions[i - 1]) << i;
    }

    // One undo has to bring back everything the rebuild touched: the asset list, the movies' sound
    // links and the clips.
    s.undo();
    EXPECT_EQ(s.session(), before);
}

TEST_F(Rebuild, ALostSoundTrackCancellingAndNothingToDoLeaveTheSessionAndNoNewFiles) {
    addMovie(1, "Kamera A");
    addMovie(2, "Kamera B");
    StudioStore& s = open();
    const PodcastCore::Session before = s.session();
    // Listed after the imports, so the original sounds are part of it and must survive every
    // failure below.
    const auto files = mediaFiles();
    const auto undo = undoCounts(s).undoCount();

    // The second movie lost its sound: the first movie's new files go again.
    ASSERT_TRUE(TestSupport::makeSilentMovie(media.moviePath("m2.mov"), 4));
    Editing::rebuildVideoSound(s);
    settle(s);
    // The message names the movie as the session does, not by its file name.
    EXPECT_EQ(studioStatus(s).status(), "Originalton nicht ersetzt: Originalton nicht mehr lesbar: Kamera B");
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(mediaFiles(), files);
    EXPECT_FALSE(mediaImport(s).running());

    // Cancelled from the display.
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("m2.mov"), "aac", "-ac 2", 4, 0, 4));
    Editing::rebuildVideoSound(s);
    mediaImport(s).cancellation()->cancel();
    settle(s);
    EXPECT_EQ(studioStatus(s).status(), "Originalton-Neuberechnung abgebrochen.");
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(mediaFiles(), files);

    // An edit that slips in meanwhile is kept, the result dropped.
    Editing::rebuildVideoSound(s);
    // The flag is lowered just for the edit and raised again, as the rebuild is still under way.
    // Its result was worked out for the earlier session and is dropped, so the master level stays
    // at -2.
    s.setIsBusy(false);
    clock.advance(2);
    setMaster(s, -2);
    s.setIsBusy(true);
    settle(s);
    EXPECT_EQ(studioStatus(s).status(), "Projekt wurde während der Originalton-Neuberechnung geändert.");
    EXPECT_EQ(s.session().masterDB, -2);
    EXPECT_EQ(mediaFiles(), files);

    // Only stills and movies without sound: nothing at all.
    PodcastCore::Session none = before;
    for (auto& movie : none.video.assets)
        movie.audioAssetID.reset();
    s.setSession(none);
    // A marker text: if it is still there afterwards, the command wrote no status at all.
    studioStatus(s).setStatus("vorher");
    EXPECT_FALSE(Editing::canRebuildVideoSound(s));
    Editing::rebuildVideoSound(s);
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(mediaImport(s).running());
    EXPECT_EQ(studioStatus(s).status(), "vorher");
}
