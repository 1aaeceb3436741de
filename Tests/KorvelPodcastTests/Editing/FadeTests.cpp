// Fades and crossfades through the real store.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace EditTest;
using namespace KorvelPodcast;

using Fades = StoreFixture;

// Drives one fade command through a real store and reads back the clip, the undo count, the status
// line and the selection. The fixture's clock is moved by hand, because whether two drags share an
// undo step depends on the time between them. The second test first lays a crossfade straight into
// the session, so that the same command, called on a touching edge, has a crossfade to resize or
// remove.
TEST_F(Fades, HandleMovesWithinASecondAreOneUndoStepAndLimitedByTheOtherFade) {
    StudioStore& s = open({{{1, 0, 1'000}}});
    Editing::setClipFade(s, clip(1), 100, true, false);
    clock.advance(0.5);
    Editing::setClipFade(s, clip(1), 300, true, false);
    clock.advance(0.5);
    Editing::setClipFade(s, clip(1), 200, true, false);
    EXPECT_EQ(find(clip(1))->fadeIn, 200);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(studioStatus(s).status(), "vorher"); // a handle drag shows no text
    EXPECT_EQ(s.selection().selectedClip(), clip(1));

    // Two seconds after the last move the drag opens a new undo step, so the first undo goes back
    // to 200 and the second to 0, past 300 and 100.
    clock.advance(2);
    Editing::setClipFade(s, clip(1), 400, true, false);
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
    s.undo();
    EXPECT_EQ(find(clip(1))->fadeIn, 200);
    s.undo();
    EXPECT_EQ(find(clip(1))->fadeIn, 0);

    // The fade-out stops at what the fade-in leaves; typed extremes are clamped, never overflowed.
    Editing::setClipFade(s, clip(1), 700, true, true);
    EXPECT_EQ(studioStatus(s).status(), "Fade-in geändert.");
    // The clip is 1'000 long and the fade-in takes 700, so 300 is left for the fade-out.
    Editing::setClipFade(s, clip(1), std::numeric_limits<std::int64_t>::max(), false, true);
    EXPECT_EQ(find(clip(1))->fadeOut, 300);
    EXPECT_EQ(studioStatus(s).status(), "Fade-out geändert.");
    Editing::setClipFade(s, clip(1), -5, true, true);
    EXPECT_EQ(find(clip(1))->fadeIn, 0);
}

TEST_F(Fades, AFadeOnACrossfadeEdgeResizesTheCrossfade) {
    // The second clip starts at 96'000 in its source, so it has material before the cut to reach
    // into for the overlap.
    StudioStore& s = open({{{1, 0, 48'000, 0}, {2, 48'000, 48'000, 96'000}}});
    PodcastCore::Session laid = s.session();
    auto [l, r] =
        PodcastCore::Edits::crossfade(laid.tracks[0].clips[0], laid.tracks[0].clips[1], 240, assetFrames);
    laid.tracks[0].clips = std::vector<PodcastCore::Clip>{l, r};
    s.setSession(laid);
    ASSERT_EQ(PodcastCore::Edits::crossfades(track(0)).size(), 1u);

    Editing::setClipFade(s, clip(2), 481, true, false);
    auto fades = PodcastCore::Edits::crossfades(track(0));
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(find(clip(2))->fadeIn, 481);  // an odd request is laid exactly
    EXPECT_EQ(fades[0].boundary(), 48'000); // the cut stays
    EXPECT_EQ(studioStatus(s).status(), "Crossfade geändert · Schnittposition bleibt erhalten.");
    EXPECT_EQ(s.selection().selectedClip(), clip(1)); // the left clip

    // Length 0 from the other side, the left clip's fade-out, takes the whole crossfade away.
    Editing::setClipFade(s, clip(1), 0, false, false);
    EXPECT_TRUE(PodcastCore::Edits::crossfades(track(0)).empty());
    EXPECT_EQ(studioStatus(s).status(), "Crossfade entfernt.");
    EXPECT_EQ(find(clip(1))->start + find(clip(1))->length, 48'000);
    EXPECT_EQ(find(clip(2))->start, 48'000);
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
}
