// Split, delete, move and trim through the real store: each edit one undo step with its status line,
// refusals changing nothing.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditMode;

using ClipEdits = StoreFixture;

// Drives Editing::trimClip on a freshly opened store and reads the result back through the
// session, status line, undo count and selection. A trim that moves an edge commits one undo step,
// marks the session dirty and focuses the clip, while one that finds the edge in place still
// focuses it but commits nothing. The start edge moves start, offset and length together, and the
// end edge changes the length alone. Unknown ids and a running recording leave the session as it
// was.
TEST_F(ClipEdits, TrimMovesOneEdgeWithinTheSourceAndFocusesTheClip) {
    struct Case {
        const char* name;
        EditMode mode;
        bool startEdge;
        std::int64_t to;
        std::int64_t start, offset, length; // clip 1 afterwards
        std::int64_t secondStart;           // clip 2 afterwards
    };
    // Clip 1 plays source 48,000…144,000 at 96,000; clip 2 follows at 192,000.
    const Case cases[] = {
        {"start inside", EditMode::slip, true, 120'000, 120'000, 72'000, 72'000, 192'000},
        {"start before the source stops at its first frame", EditMode::slip, true, 0, 48'000, 0, 144'000,
         192'000},
        {"end past the source stops at its last frame", EditMode::slip, false,
         std::numeric_limits<std::int64_t>::max(), 96'000, 48'000, 432'000, 192'000},
        {"negative end keeps one frame", EditMode::slip, false, std::numeric_limits<std::int64_t>::min(),
         96'000, 48'000, 1, 192'000},
        {"shuffle end pulls the next clip", EditMode::shuffle, false, 150'000, 96'000, 48'000, 54'000,
         150'000},
    };
    // Worked example for the first row: the start goes from 96,000 to 120,000, so the offset rises
    // by 24,000 to 72,000 and the length drops by 24,000 to 72,000. In the shuffle row the end
    // moves from 192,000 to 150,000, and clip 2 follows by the same 42,000 frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new store, since an undo step left from the row before would break the
        // count of 1.
        store.reset();
        StudioStore& s = open({{{1, 96'000, 96'000, 48'000}, {2, 192'000, 48'000}}});
        timelineState(s).setEditMode(c.mode);
        Editing::trimClip(s, clip(1), c.to, c.startEdge);
        const auto* one = find(clip(1));
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->start, c.start);
        EXPECT_EQ(one->offset, c.offset);
        EXPECT_EQ(one->length, c.length);
        EXPECT_EQ(find(clip(2))->start, c.secondStart);
        EXPECT_EQ(studioStatus(s).status(), "Clipkante getrimmt.");
        EXPECT_EQ(undoCounts(s).undoCount(), 1);
        EXPECT_TRUE(s.dirty());
        EXPECT_EQ(s.selection().selectedClip(), clip(1));
    }
}

TEST_F(ClipEdits, TrimThatChangesNothingStillFocusesAndUnknownIdsDoNothing) {
    StudioStore& s = open({{{1, 0, 48'000}, {2, 96'000, 48'000}}});
    Editing::trimClip(s, clip(1), 0, true); // already there
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_EQ(s.selection().selectedClip(), clip(1));

    const auto before = s.session();
    // No clip has this id, so the focus set by the trim before must stay on clip 1.
    Editing::trimClip(s, clip(9), 10, true);
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(s.selection().selectedClip(), clip(1));

    // While recording nothing runs.
    s.setIsRecording(true);
    Editing::trimClip(s, clip(2), 120'000, true);
    EXPECT_EQ(s.session(), before);
    s.setIsRecording(false);

    // A camera-sound track hands the trim to the video editor, which finds no picture clip of that id.
    PodcastCore::Session camera = s.session();
    camera.tracks[1].videoTrackID = 1;
    camera.tracks[1].clips.push_back(
        PodcastCore::Clip::make(clip(7), assetID(), "Kamera", 0, 0, 1000, 0, 0, 0));
    s.setSession(camera);
    Editing::trimClip(s, clip(7), 500, false);
    // The log holds two entries for the four trims above, so two of the calls ended before the
    // group trim was asked.
    EXPECT_EQ(groupCalls(), (std::vector<std::string>{"groupTrim", "groupTrim"}));
    EXPECT_EQ(studioStatus(s).status(), "Videoclip fehlt.");
    // An end at 500 would have halved the clip; the full 1,000 frames show that the audio path did
    // not trim it as a fallback.
    EXPECT_EQ(find(clip(7))->length, 1000);
}
