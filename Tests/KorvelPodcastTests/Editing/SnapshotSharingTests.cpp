// Undo snapshots keep whole sessions; an edit of the sound must leave the picture clips shared with the
// step before it, or every step holds its own copy of the video timeline.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <gtest/gtest.h>

using namespace EditTest;
using namespace KorvelPodcast;

using SnapshotSharing = StoreFixture;

// Edits sound clips in a store whose session also holds picture clips, and checks after each edit
// that the live session and the newest snapshot use the same picture storage. Equal contents would
// not be enough, since a separate copy is equal too.
TEST_F(SnapshotSharing, SoundEditsLeaveThePictureClipsShared) {
    StudioStore& s = make();
    PodcastCore::Session start = session({{{1, 0, 96'000}, {2, 200'000, 48'000}}});
    const auto movie = PodcastCore::VideoAsset::make(TestSupport::fixedID(3, 0xA5), "kamera.mov", "Kamera",
                                                     assetFrames, 1, 1920, 1080, 25);
    start.video.enabled = true;
    start.video.assets = {movie};
    for (std::uint8_t n = 0; n < 3; ++n)
        start.video.clips.push_back(PodcastCore::VideoClip::make(TestSupport::fixedID(n, 0xD5), movie.id,
                                                                 "Bild", n * 100'000LL, 0, 50'000, 1));
    start.validate();
    s.setSession(start);
    // Kept for the comparison by value at the end, which shows that the pictures did not change
    // either.
    const auto pictures = start.video.clips;

    const auto sharedWithLastStep = [&] {
        return s.session().video.clips.sharesStorageWith(s.history().lastUndo()->video.clips);
    };
    s.selection().setSelectedTrack(track(0).id);
    s.selection().setSelectedClip(clip(1));
    // 48'000 lies inside clip 1, which runs from 0 to 96'000, so the split has something to cut.
    s.setCursor(48'000);
    Editing::split(s);
    ASSERT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_TRUE(sharedWithLastStep());

    s.selection().setSelectedClip(clip(2));
    Editing::nudge(s, 1);
    ASSERT_EQ(undoCounts(s).undoCount(), 2);
    EXPECT_TRUE(sharedWithLastStep());

    // After an undo the undone state is the newest redo snapshot, so sharing is checked against
    // that one.
    s.undo();
    EXPECT_TRUE(s.session().video.clips.sharesStorageWith(s.history().lastRedo()->video.clips));
    EXPECT_EQ(s.session().video.clips, pictures);
}
