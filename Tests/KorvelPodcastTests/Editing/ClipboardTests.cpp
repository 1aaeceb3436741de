// The edit clipboard: lanes per edit track, pastes with fresh ids, duplicates that keep the clipboards.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditRange;

using Clipboard = StoreFixture;

// Copies a range or a selected clip into the store's clipboard and pastes it through the real edit
// commands. The clipboard holds one lane per edit track, with starts counted from the beginning of
// the copied span, and a paste needs as many target tracks of matching channel format. Each paste
// creates new clip ids and is one undo step. Duplicate goes by the current range and leaves both
// clipboards as they were.
TEST_F(Clipboard, TwoPastesGiveFreshIdsEachTime) {
    StudioStore& s = open({{{1, 0, 48'000}}, {}});
    s.selection().setSelectedTracks({track(0).id, track(1).id});
    s.selection().setSelectedTrack(track(0).id);
    s.setEditRange(EditRange(24'000, 96'000));
    ASSERT_TRUE(Editing::copySelection(s));
    EXPECT_EQ(studioStatus(s).status(), "Auswahl kopiert.");
    ASSERT_TRUE(s.clipboard);
    ASSERT_EQ(s.clipboard->lanes.size(), 2u); // the empty lane counts
    EXPECT_TRUE(s.clipboard->lanes[1].clips.empty());
    // The duration is that of the range, 96,000 - 24,000, not that of the audio in it. Clip 1 ends
    // at 48,000, so its piece has just 24,000 frames and begins at 0 within the clipboard.
    EXPECT_EQ(s.clipboard->duration, 72'000);
    const auto& piece = s.clipboard->lanes[0].clips.at(0);
    EXPECT_EQ(piece.start, 0);
    EXPECT_EQ(piece.length, 24'000);
    EXPECT_EQ(piece.fadeIn, 240); // cut at the range's start

    // Holds the source clip and the clipboard piece too, so a paste that reused either id would
    // fail the insert below.
    std::set<Base::UUID> seen{clip(1), piece.id};
    for (std::int64_t at : {200'000, 300'000}) {
        Editing::pasteSelection(s, at);
        EXPECT_EQ(studioStatus(s).status(), "Auswahl eingefügt.");
        EXPECT_EQ(s.editRange(), EditRange(at, at + 72'000));
        EXPECT_EQ(s.cursor(), at);
        EXPECT_FALSE(s.selection().selectedClip());
        const auto& pasted = track(0).clips.back();
        EXPECT_EQ(pasted.start, at);
        EXPECT_TRUE(seen.insert(pasted.id).second);
        s.selection().setSelectedTracks({track(0).id, track(1).id}); // the paste left the range on them
    }
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
    EXPECT_TRUE(s.clipboard); // a paste does not consume it
}

TEST_F(Clipboard, PasteRefusalsChangeNothing) {
    StudioStore& s = open({{{1, 0, 48'000}}});
    s.selection().setSelectedTrack(track(0).id);
    s.selection().setSelectedClip(clip(1));
    ASSERT_TRUE(Editing::copySelection(s));
    const auto before = s.session();

    s.selection().setSelectedTrack(track(4).id); // stereo: the single lane is mono
    Editing::pasteSelection(s, 1'000);
    EXPECT_EQ(studioStatus(s).status(),
              "Mono-/Stereoformat der Zielspuren oder Audioquellen passt nicht zur Zwischenablage.");

    s.selection().setSelectedTrack(std::nullopt);
    // Two target tracks for a clipboard of one lane: the count is refused, and the message names
    // the number needed.
    s.selection().setSelectedTracks({track(0).id, track(1).id});
    Editing::pasteSelection(s, 1'000);
    EXPECT_EQ(studioStatus(s).status(),
              "Für diese Auswahl 1 Zielspuren auswählen (Umschalt-Klick auf die Spurnamen).");

    PodcastCore::Session gone = before; // the copied clip's asset was deleted
    gone.tracks[0].clips = std::vector<PodcastCore::Clip>{};
    // The clipboard still refers to the removed asset, so the format of the source can no longer
    // be matched and the paste gives the same message as a mono/stereo mismatch.
    gone.assets.clear();
    s.setSession(gone);
    s.selection().setSelectedTrack(track(0).id);
    Editing::pasteSelection(s, 1'000);
    EXPECT_EQ(studioStatus(s).status(),
              "Mono-/Stereoformat der Zielspuren oder Audioquellen passt nicht zur Zwischenablage.");
    EXPECT_EQ(s.session(), gone);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // Nothing of the edit tracks in the span: the earlier clipboard stays.
    s.setSession(before);
    // Clears the clip so that the range decides what is copied; clip 1 ends at 48,000, well before
    // it.
    s.selection().setSelectedClip(std::nullopt);
    s.setEditRange(EditRange(100'000, 200'000));
    EXPECT_FALSE(Editing::copySelection(s));
    EXPECT_EQ(studioStatus(s).status(), "Der ausgewählte Bereich enthält kein Audio.");
    EXPECT_EQ(s.clipboard->lanes.at(0).clips.at(0).length, 48'000);
}

// The copy of the span from 48,000 to 96,000 lands at its end, 96,000.
TEST_F(Clipboard, DuplicatePastesBehindTheSpanAndKeepsBothClipboards) {
    StudioStore& s = open({{{1, 48'000, 48'000}}});
    s.selection().setSelectedTrack(track(0).id);
    s.groupClipboard = EditGroupClipboard{};
    s.setEditRange(EditRange(48'000, 96'000));
    Editing::duplicate(s);
    EXPECT_EQ(studioStatus(s).status(), "Auswahl eingefügt.");
    ASSERT_EQ(track(0).clips.size(), 2u);
    EXPECT_EQ(track(0).clips[1].start, 96'000);
    EXPECT_FALSE(s.clipboard);
    EXPECT_TRUE(s.groupClipboard); // a later group paste still inserts the group's copy

    // With an edit clipboard the duplicate leaves exactly that content.
    s.groupClipboard.reset();
    s.setEditRange(EditRange(48'000, 60'000));
    ASSERT_TRUE(Editing::copySelection(s));
    // Taken by value, so that the comparison below sees any change the duplicate makes to the
    // store's clipboard.
    const EditClipboard copied = *s.clipboard;
    // Covers the duplicated clip and differs from the 12,000 frames just copied, so an overwritten
    // clipboard would be noticed.
    s.setEditRange(EditRange(96'000, 144'000));
    Editing::duplicate(s);
    EXPECT_EQ(s.clipboard, copied);
    EXPECT_FALSE(s.groupClipboard);
}
