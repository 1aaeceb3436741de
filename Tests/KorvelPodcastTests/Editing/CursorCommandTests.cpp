// Trim to the selection and the cursor, nudges and the boundary walk.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditRange;

using CursorCommands = StoreFixture;

// Runs the commands that depend on the cursor or the range and checks where clips, range and
// cursor end up. A range nudge moves the clips lying wholly inside it and carries range and cursor
// along, but after a refused commit both stay. Without a range, the nudge moves the selected clip,
// or the cursor if there is none. Boundary steps jump between clip edges, and trims cut clips to
// the range or at the cursor.
TEST_F(CursorCommands, RangeNudgeStopsAtZeroAndFollowsTheCommitOutcome) {
    struct Case {
        std::int64_t rangeStart;
        std::int64_t clipStart;  // afterwards
        std::int64_t rangeAfter; // lower bound afterwards
        const char* status;
    };
    // The range holds clip 1 wholly; clip 2 reaches out of it and stays.
    for (const Case c : {Case{200, 0, 0, "Auswahl versetzt."}, Case{0, 0, 0, "vorher"}}) {
        SCOPED_TRACE(c.rangeStart);
        store.reset();
        // With a start of 200 the range ends at 2,200 and clip 2 runs from 1,700 to 3,700, so it
        // is only partly covered. One step of 480 frames to the left would reach -280 and stops at
        // 0.
        StudioStore& s = open({{{1, c.rangeStart, 1'000}, {2, c.rangeStart + 1'500, 2'000}}});
        s.selection().setSelectedTrack(track(0).id);
        s.setEditRange(EditRange(c.rangeStart, c.rangeStart + 2'000));
        // Set away from the range, so that the cursor's jump to the lower bound shows even when no
        // clip moves.
        s.setCursor(5'000);
        Editing::nudge(s, -1);
        EXPECT_EQ(find(clip(1))->start, c.clipStart);
        EXPECT_EQ(find(clip(2))->start, c.rangeStart + 1'500);
        ASSERT_TRUE(s.editRange());
        EXPECT_EQ(s.editRange()->lower, c.rangeAfter);
        EXPECT_EQ(s.cursor(), c.rangeAfter);
        EXPECT_EQ(studioStatus(s).status(), c.status);
    }

    // A refused commit leaves the range on the clips it still covers.
    store.reset();
    StudioStore& s = open({{{1, 1'000, 1'000}}});
    PodcastCore::Session locked = s.session();
    PodcastCore::EditGroup group;
    group.id = TestSupport::fixedID(1, 0xE6);
    group.name = "Runde";
    // The clip's track belongs to a locked group, which makes the store refuse the edit.
    group.audioTracks = {locked.tracks[0].id, locked.tracks[1].id};
    group.enabled = true;
    group.locked = true;
    locked.editGroups.push_back(group);
    s.setSession(locked);
    s.selection().setSelectedTrack(track(0).id);
    s.setEditRange(EditRange(1'000, 2'000));
    s.setCursor(5'000);
    Editing::nudge(s, 1);
    EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe fehlt, ist deaktiviert oder gesperrt.");
    // Moving the range anyway would leave it over empty time beside clips that did not move.
    EXPECT_EQ(s.editRange(), EditRange(1'000, 2'000));
    EXPECT_EQ(s.cursor(), 5'000);
}

// The preset step is 480 frames, 10 ms at 48 kHz. From 100, one step left ends at 0 and not at
// -380.
TEST_F(CursorCommands, NudgeMovesTheClipOrTheCursor) {
    StudioStore& s = open({{{1, 1'000, 1'000}}});
    s.setCursor(0);
    Editing::nudge(s, 1);
    EXPECT_EQ(s.cursor(), 480);
    s.setCursor(100);
    Editing::nudge(s, -1);
    EXPECT_EQ(s.cursor(), 0);
    s.selection().setSelectedTrack(track(0).id);
    s.selection().setSelectedClip(clip(1));
    s.setNudgeMilliseconds(100);
    // 100 ms are 4,800 frames, more than the 1,000 in front of the clip, so it too stops at 0.
    Editing::nudge(s, -1);
    EXPECT_EQ(find(clip(1))->start, 0);
    EXPECT_EQ(studioStatus(s).status(), "Clip verschoben.");
}

// Starts and ends of both clips count as edges. The fourth step finds none behind 144,000 and
// leaves the cursor there.
TEST_F(CursorCommands, BoundaryWalkStopsAtTheLastEdge) {
    StudioStore& s = open({{{1, 0, 48'000}, {2, 96'000, 48'000}}});
    s.setCursor(0);
    std::vector<std::int64_t> visited;
    for (int i = 0; i < 4; ++i) {
        Editing::navigateBoundary(s, true);
        visited.push_back(s.cursor());
    }
    EXPECT_EQ(visited, (std::vector<std::int64_t>{48'000, 96'000, 144'000, 144'000}));
    s.setCursor(100'000);
    // The step must also ask the timeline to show the new position, which the revision counts once
    // per jump.
    const auto revision = s.selection().focusRevision();
    Editing::navigateBoundary(s, false);
    EXPECT_EQ(s.cursor(), 96'000);
    EXPECT_EQ(s.selection().timelineFocus(), 96'000);
    EXPECT_EQ(s.selection().focusRevision(), revision + 1);
}

// Clip 1 runs from 0 to 3,000 and covers the range on both sides, so both edges are cut and each
// gets a 240-frame fade. Clip 2 lies outside the range and stays.
TEST_F(CursorCommands, TrimsToTheSelectionAndToTheCursor) {
    StudioStore& s = open({{{1, 0, 3'000}, {2, 5'000, 1'000}}});
    s.selection().setSelectedTrack(track(0).id);
    s.setEditRange(EditRange(1'000, 2'000));
    Editing::trimSelection(s);
    EXPECT_EQ(studioStatus(s).status(), "Clipkanten auf den ausgewählten Bereich getrimmt.");
    const auto* one = find(clip(1));
    ASSERT_NE(one, nullptr); // the same id
    EXPECT_EQ(one->start, 1'000);
    EXPECT_EQ(one->offset, 1'000);
    EXPECT_EQ(one->length, 1'000);
    EXPECT_EQ(one->fadeIn, 240);
    EXPECT_EQ(one->fadeOut, 240);
    EXPECT_EQ(find(clip(2))->start, 5'000);
    EXPECT_EQ(s.editRange(), EditRange(1'000, 2'000));

    // On a clip edge nothing is trimmed; one frame inside it is.
    s.setEditRange(std::nullopt);
    s.setCursor(5'000);
    Editing::trimToCursor(s, false);
    EXPECT_EQ(find(clip(2))->length, 1'000);
    // The end edge moves to the cursor: 5,001 - 5,000 leaves one frame, while a cut at 5,000 would
    // have left an empty clip.
    s.setCursor(5'001);
    Editing::trimToCursor(s, false);
    EXPECT_EQ(find(clip(2))->length, 1);
    EXPECT_EQ(studioStatus(s).status(), "Clipkante getrimmt.");
    // A focused clip away from the cursor blocks the search.
    s.selection().setSelectedClip(clip(1));
    s.setCursor(50'000);
    const auto before = s.session();
    Editing::trimToCursor(s, true);
    EXPECT_EQ(s.session(), before);
}
