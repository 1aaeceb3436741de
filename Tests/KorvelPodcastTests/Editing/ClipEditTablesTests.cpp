// Split, delete and move through the real store, one table per command.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditMode;
using PodcastCore::EditRange;

using ClipEditTables = StoreFixture;

TEST_F(ClipEditTables, SplitCutsUnderThePlayheadOrAtTheRangeEdges) {
    // Each clip is given as id, start and length. The first track holds clip 1 from 0 to 96'000
    // and clip 2 from 96'000 to 192'000, the second track clip 3 from 0 to 48'000.
    struct Case {
        const char* name;
        std::int64_t playhead;
        bool focusFirst;
        std::optional<EditRange> range;
        std::vector<std::int64_t> starts; // clip starts of the first track afterwards
        std::size_t secondTrackClips;
    };
    // Playhead 96'001 lies one frame inside clip 2 and past the end of clip 3, so just the first
    // track is cut. In the range case the edge at 24'000 cuts clips 1 and 3, the edge at 120'000
    // cuts clip 2. Both range cases leave the playhead at 0, where no cut is possible, so their
    // cuts can come from the range alone.
    const Case cases[] = {
        {"on a clip's start cuts nothing", 96'000, false, std::nullopt, {0, 96'000}, 1},
        {"one frame inside cuts", 96'001, false, std::nullopt, {0, 96'000, 96'001}, 1},
        {"a focused clip alone is cut", 48'000, true, std::nullopt, {0, 48'000, 96'000}, 1},
        {"without focus every edit track is cut", 24'000, false, std::nullopt, {0, 24'000, 96'000}, 2},
        {"a range cuts at both edges", 0, false, EditRange(24'000, 120'000), {0, 24'000, 96'000, 120'000}, 2},
        {"an empty range cuts at its frame", 0, false, EditRange(24'000, 24'000), {0, 24'000, 96'000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that undo steps and selection don't carry over and the
        // undo count starts at 0.
        store.reset();
        StudioStore& s = open({{{1, 0, 96'000}, {2, 96'000, 96'000}}, {{3, 0, 48'000}}});
        // Both tracks are selected in every case; the focused clip has to narrow the cut to itself
        // despite that.
        s.selection().setSelectedTracks({track(0).id, track(1).id});
        s.selection().setSelectedTrack(track(0).id);
        if (c.focusFirst)
            s.selection().setSelectedClip(clip(1));
        s.setCursor(c.playhead);
        s.setEditRange(c.range);
        Editing::split(s);
        std::vector<std::int64_t> starts;
        for (const auto& clip : track(0).clips)
            starts.push_back(clip.start);
        // A track's clips need not be stored in time order, so the starts are sorted before
        // comparing.
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(track(1).clips.size(), c.secondTrackClips);
        // Uncut, the tracks hold two clips and one. More on either means a cut; otherwise the
        // earlier status has to stand and no undo step may appear.
        const bool cut = starts.size() > 2 || c.secondTrackClips > 1;
        EXPECT_EQ(studioStatus(s).status(), cut ? "Schnitt gesetzt · Quellaudio bleibt erhalten." : "vorher");
        EXPECT_EQ(undoCounts(s).undoCount(), cut ? 1 : 0);
        if (c.focusFirst) {
            // The focused clip from 0 to 96'000 is split at 48'000, and the selection has to end
            // up on the second piece.
            ASSERT_TRUE(s.selection().selectedClip());
            EXPECT_EQ(find(*s.selection().selectedClip())->start, 48'000); // the right-hand piece
        }
    }
}

TEST_F(ClipEditTables, DeleteRemovesTheClipOrTheRangeWithOrWithoutTheGap) {
    // With a range the command works on the selected tracks, without one on the selected clip.
    // Shuffle mode closes the gap even when ripple is false.
    struct Case {
        const char* name;
        EditMode mode;
        bool ripple;
        std::optional<EditRange> range;
        bool allTracks;
        const char* status;
        std::vector<std::int64_t> starts; // of the first track
        std::vector<std::int64_t> chapters;
        std::int64_t cursor;
    };
    // The range from 48'000 to 96'000 cuts off the second half of clip 1. With ripple, clip 2
    // moves back by the removed 48'000 frames, from 96'000 to 48'000. Chapters follow only if all
    // tracks are selected: the one at 50'000 lies in the range and goes, the one at 100'000 moves
    // to 52'000. With a single track selected they stay, as the other tracks keep their timing.
    const Case cases[] = {
        {"clip, slip",
         EditMode::slip,
         false,
         std::nullopt,
         false,
         "Clip entfernt.",
         {96'000},
         {50'000, 100'000},
         0},
        {"clip, ripple",
         EditMode::slip,
         true,
         std::nullopt,
         false,
         "Clip entfernt · Lückenschluss auf dieser Spur.",
         {0},
         {50'000, 100'000},
         0},
        {"clip, shuffle closes the gap without ripple",
         EditMode::shuffle,
         false,
         std::nullopt,
         false,
         "Clip entfernt · Lückenschluss auf dieser Spur.",
         {0},
         {50'000, 100'000},
         0},
        {"range, slip",
         EditMode::slip,
         false,
         EditRange(48'000, 96'000),
         true,
         "Bereich entfernt · nachfolgende Positionen bleiben erhalten.",
         {0, 96'000},
         {50'000, 100'000},
         48'000},
        {"range, ripple on every track moves the chapters",
         EditMode::slip,
         true,
         EditRange(48'000, 96'000),
         true,
         "Bereich entfernt · Lückenschluss auf 8 ausgewählten Spuren.",
         {0, 48'000},
         {52'000},
         48'000},
        {"range, ripple on some tracks keeps the chapters",
         EditMode::slip,
         true,
         EditRange(48'000, 96'000),
         false,
         "Bereich entfernt · Lückenschluss auf 1 ausgewählten Spuren.",
         {0, 48'000},
         {50'000, 100'000},
         48'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        StudioStore& s = open({{{1, 0, 96'000}, {2, 96'000, 96'000}}});
        PodcastCore::Session session = s.session();
        session.chapters.push_back(PodcastCore::Chapter::make(TestSupport::fixedID(1, 0xCA), "Eins", 50'000));
        session.chapters.push_back(
            PodcastCore::Chapter::make(TestSupport::fixedID(2, 0xCA), "Zwei", 100'000));
        // The session with the chapters goes in first; mode, playhead and selection are then set
        // on the session the command will work on.
        s.setSession(session);
        timelineState(s).setEditMode(c.mode);
        // This playhead matches no expected result: after the command it must stand at the start
        // of what was removed, 0 for clip 1 or 48'000 for the range.
        s.setCursor(70'000);
        if (c.allTracks) {
            std::set<Base::UUID> all;
            for (const auto& t : s.session().tracks)
                all.insert(t.id);
            s.selection().setSelectedTracks(all);
        } else {
            s.selection().setSelectedTracks({track(0).id});
        }
        s.selection().setSelectedTrack(track(0).id);
        if (!c.range)
            s.selection().setSelectedClip(clip(1));
        s.setEditRange(c.range);
        Editing::deleteClip(s, c.ripple);
        EXPECT_EQ(studioStatus(s).status(), c.status);
        std::vector<std::int64_t> starts;
        for (const auto& clip : track(0).clips)
            starts.push_back(clip.start);
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, c.starts);
        std::vector<std::int64_t> chapters;
        for (const auto& chapter : s.session().chapters)
            chapters.push_back(chapter.position);
        EXPECT_EQ(chapters, c.chapters);
        EXPECT_EQ(s.cursor(), c.cursor);
        EXPECT_FALSE(s.selection().selectedClip());
        EXPECT_FALSE(s.editRange());
        // One step in every case, even where clips on several tracks and the chapters change
        // together.
        EXPECT_EQ(undoCounts(s).undoCount(), 1);
    }
}

TEST_F(ClipEditTables, ARefusedDeleteKeepsTheSelectionAndThePlayhead) {
    // Clip 1 runs from 0 to 96'000 and clip 2 from 48'000 to 144'000, so they share 48'000 frames.
    StudioStore& s = open({{{1, 0, 96'000}, {2, 48'000, 96'000}}});
    s.selection().setSelectedTrack(track(0).id);
    s.selection().setSelectedClip(clip(1));
    s.setCursor(70'000);
    Editing::deleteClip(s, true); // clip 2 overlaps clip 1: no gap can close
    EXPECT_EQ(studioStatus(s).status(),
              "Ein anderer Clip überlappt diesen Bereich. Kein Lückenschluss möglich.");
    EXPECT_EQ(s.selection().selectedClip(), clip(1));
    EXPECT_EQ(s.cursor(), 70'000);
    // The refusal comes before any change, so there is nothing to undo.
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(ClipEditTables, ShuffleMoveToAnotherTrackSnapsToTheNearestEdge) {
    struct Case {
        std::int64_t drop, landed;
    };
    // The clips on the target track leave a gap from 48'000 to 96'000 with its middle at 72'000. A
    // drop at 70'000 is 22'000 from the left edge and 26'000 from the right, so it lands left. At
    // 72'000 both are 24'000 away and the earlier edge wins. At 80'000 the right edge is nearer.
    for (const Case c : {Case{70'000, 48'000}, Case{72'000, 48'000}, Case{80'000, 96'000}}) {
        SCOPED_TRACE(c.drop);
        store.reset();
        StudioStore& s = open({{{1, 0, 48'000}, {2, 96'000, 48'000}}, {{3, 0, 10'000}}});
        timelineState(s).setEditMode(EditMode::shuffle);
        Editing::moveClip(s, clip(3), c.drop, track(0).id, false);
        EXPECT_EQ(studioStatus(s).status(), "Clip verschoben.");
        EXPECT_EQ(find(clip(3))->start, c.landed);
        EXPECT_EQ(track(0).clips.back().id, clip(3)); // appended
        // The clip is moved, not copied: its old track ends up empty.
        EXPECT_TRUE(track(1).clips.empty());
        // Everything from the insertion point on moved right by the clip's length.
        EXPECT_EQ(find(clip(2))->start, 106'000);
        // Clip 2 goes from 96'000 to 106'000 for either landing point, as clip 3 is 10'000 long
        // and both points lie at or before clip 2. The moved clip becomes the selected one.
        EXPECT_EQ(s.selection().selectedClip(), clip(3));
    }
}

TEST_F(ClipEditTables, MovesKeepFormatsAndTheTimeBase) {
    StudioStore& s = open({{{1, 0, 48'000}}});
    // No target track means the clip's own. The negative start is held at 0, where the clip
    // already is, so the move changes nothing and makes no undo step.
    Editing::moveClip(s, clip(1), -500, std::nullopt, false);
    EXPECT_EQ(find(clip(1))->start, 0);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);                    // unchanged
    Editing::moveClip(s, clip(1), 1'000, track(4).id, false); // a stereo track
    EXPECT_EQ(studioStatus(s).status(),
              "Clips lassen sich nur zwischen Spuren mit gleichem Mono-/Stereoformat verschieben.");
    // A refused track change drops the whole move, the new start of 1'000 included.
    EXPECT_EQ(find(clip(1))->start, 0);
    // This id belongs to no track in the session. Unlike the stereo track above it doesn't refuse
    // the move: the clip keeps its track and still takes the new start.
    Editing::moveClip(s, clip(1), 1'000, TestSupport::fixedID(9, 0xDD),
                      false); // a deleted track: stays on its own
    EXPECT_EQ(find(clip(1))->start, 1'000);
    EXPECT_EQ(studioStatus(s).status(), "Clip verschoben.");
}
