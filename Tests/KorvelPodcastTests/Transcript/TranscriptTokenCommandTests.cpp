// The transcript's word commands on the real store with the null playback device: selecting, cutting
// (live while playing, with the edit group following and the word's marker gone), correcting (one undo
// step per word and second), boundary reviews, and their refusals and failures.

#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/TranscriptTokenCommands.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using namespace EditTest;
using PodcastCore::ReviewDecision;
using PodcastCore::ReviewMarker;
using PodcastCore::Session;
using PodcastCore::TranscriptToken;
namespace Words = KorvelPodcast::TranscriptTokenCommands;

namespace {

// The tests open a store with a clip on each of the first two tracks and a five-word transcript on
// the first, run one word command and read the outcome from the session, selection, status and
// undo count. Tokens are values taken through words(), so after an edit a test either fetches them
// again or passes the older copy on purpose. Checks for "nothing happened" first set the status to
// "vorher", which separates a silent refusal from a reported one. Whole sessions are compared
// against a snapshot, so a stray change outside the words would show as well.
class TokenCommands : public EditTest::StoreFixture {
  protected:
    // Clip 1 plays the asset on the host from 0; five words of one second each, two seconds apart.
    StudioStore& openWithWords(bool group = false) {
        // The second track needs a clip of its own, or a grouped cut would have nothing to split
        // there.
        StudioStore& s = open({{{1, 0, assetFrames}}, {{2, 0, assetFrames}}});
        Session next = s.session();
        std::vector<PodcastCore::TranscriptWord> words;
        // Word 2, for example, runs from 192,000 to 240,000. It is also the one with low
        // confidence, 0.4 against 0.9 for the others.
        for (int i = 0; i < 5; ++i)
            words.push_back({TestSupport::fixedID(static_cast<std::uint8_t>(i + 1), 0xD0),
                             "wort" + std::to_string(i), i * 96'000, i * 96'000 + 48'000,
                             i == 2 ? 0.4 : 0.9});
        // The transcript names the first track as its source, the same track that words() reads.
        next.sourceTranscripts.push_back(PodcastCore::AssetTranscript::make(assetID(), "Test", "de-DE", words,
                                                                            false, {}, next.tracks[0].id));
        // The last flag is false here and true in the "locked group" row further down, where the
        // cut is refused.
        if (group)
            next.editGroups.push_back(
                {Base::UUID::random(), "Gespräch", {next.tracks[0].id, next.tracks[1].id}, {}, true, false});
        // The hand-built session is checked before the store gets it.
        next.validate();
        s.setSession(next);
        return s;
    }
    // Builds the tokens from the store's current session on each call. A copy taken earlier keeps
    // its old text and positions.
    std::vector<TranscriptToken> words() const {
        return PodcastCore::TranscriptEdits::tokens(store->session(), store->session().tracks[0].id);
    }
};

// The last argument picks the mode: false turns the words into an edit range with its tracks, true
// drops the range and moves the cursor.
TEST_F(TokenCommands, SelectingSetsRangeAndTracksOrSeeks) {
    StudioStore& s = openWithWords();
    auto w = words();
    // A made-up token on the second track that starts before zero, so that one call covers two
    // tracks and the lower bound.
    TranscriptToken other = w[1];
    other.trackID = s.session().tracks[1].id;
    other.start = -500;
    // Selected beforehand so that the nullopt check below proves the word selection clears it.
    s.selection().setSelectedClip(clip(1));
    // The range runs from the lowest start to the highest end: -500 becomes 0, and w[3] ends at
    // 336,000. The selected track is that of the first token in the list, while the track set
    // holds both.
    Words::selectTranscriptTokens(s, {w[3], other}, false);
    ASSERT_TRUE(s.editRange());
    EXPECT_EQ(s.editRange()->lower, 0); // the negative start raised to 0
    EXPECT_EQ(s.editRange()->upper, w[3].end);
    EXPECT_EQ(s.selection().selectedTrack(), w[3].trackID);
    EXPECT_EQ(s.selection().selectedTracks(), (std::set<Base::UUID>{w[3].trackID, other.trackID}));
    EXPECT_EQ(s.selection().selectedClip(), std::nullopt);

    // Kept as a base value, since one seek has to raise the revision by exactly one.
    const std::int64_t focus = s.selection().focusRevision();
    // The later word stands first in the list and the cursor goes to it, so seeking does not look
    // for the earliest start.
    Words::selectTranscriptTokens(s, {w[4], w[0]}, true);
    EXPECT_EQ(s.cursor(), w[4].start);
    EXPECT_EQ(s.editRange(), std::nullopt);
    EXPECT_EQ(s.selection().timelineFocus(), w[4].start);
    EXPECT_EQ(s.selection().focusRevision(), focus + 1);

    // Refused while a long job holds the store, and for no words.
    s.setIsBusy(true);
    // The seek above left no range, so a selection that got through would show up as one.
    Words::selectTranscriptTokens(s, {w[1]}, false);
    EXPECT_EQ(s.editRange(), std::nullopt);
    s.setIsBusy(false);
    Words::selectTranscriptTokens(s, {}, false);
    EXPECT_EQ(s.editRange(), std::nullopt);
}

TEST_F(TokenCommands, DeletingCutsLiveOrMovesTheCursorAndUndoesAtOnce) {
    StudioStore& s = openWithWords(true);
    Session withMarker = s.session();
    auto w = words();
    // Both markers get the place and clip of w[2] and differ in the word they name. That only
    // "other" survives the cut shows that markers are dropped by source word and not by position.
    ReviewMarker mine =
        ReviewMarker::make(PodcastCore::AutopilotStageKind::transcription, w[2].trackID, w[2].start, w[2].end,
                           PodcastCore::ReviewReason::lowWordConfidence, "Unsicher erkannt: wort2");
    mine.sourceWordID = w[2].wordID;
    mine.sourceClipID = w[2].clipID;
    ReviewMarker other = mine;
    other.id = Base::UUID::random();
    other.sourceWordID = w[3].wordID;
    withMarker.reviewMarkers = std::vector<ReviewMarker>{mine, other};
    s.setSession(withMarker);
    // Taken after the markers are in, so the undo must bring back the removed marker together with
    // the clips.
    const Session before = s.session();
    const std::int64_t undo = undoCounts(s).undoCount();

    // Stopped: the cursor goes to the word; the grouped guest track is cut too.
    s.setCursor(400'000);
    // Cutting a word out of the middle of a clip leaves a piece on either side, hence two clips on
    // each grouped track.
    Words::deleteTranscriptTokens(s, {w[2]});
    EXPECT_EQ(studioStatus(s).status(), Words::removed);
    EXPECT_EQ(s.cursor(), w[2].start);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(s.session().tracks[0].clips.size(), 2U);
    EXPECT_EQ(s.session().tracks[1].clips.size(), 2U);
    ASSERT_EQ(s.session().reviewMarkers.size(), 1U);
    EXPECT_EQ(s.session().reviewMarkers[0].id, other.id);
    EXPECT_EQ(words().size(), 4U);
    s.undo();
    EXPECT_EQ(s.session(), before);

    // Playing: applied live, the cursor stays where playback put it.
    s.setCursor(0);
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    // Read after playback has started. The cut must leave this position alone, unlike the stopped
    // case, which jumps to the word.
    const std::int64_t cursor = s.cursor();
    // The token from the start of the test still fits, because the undo restored the session it
    // was read from.
    Words::deleteTranscriptTokens(s, {w[4]});
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(studioStatus(s).status(), Words::removed);
    EXPECT_NE(s.cursor(), w[4].start);
    EXPECT_EQ(s.cursor(), cursor);
    // Stops playback again before the fixture is torn down.
    s.playPause();
}

TEST_F(TokenCommands, DeletingRefusalsAndFailuresChangeNothing) {
    StudioStore& s = openWithWords();
    auto w = words();
    const Session before = s.session();
    // Token and set-up are functions, so they run inside the loop after the session has been
    // reset. An empty status means that any text other than "vorher" will do.
    struct Row {
        const char* name;
        std::function<TranscriptToken()> token;
        std::function<void()> setUp;
        std::string status;
    } rows[] = {
        {"legacy word",
         [&] {
             TranscriptToken t = w[0];
             // Without a clip ID the word cannot be tied to a piece of audio, so the command
             // refuses it.
             t.clipID.reset();
             return t;
         },
         [] {}, "Für Textschnitt zuerst die vollständige Datei neu transkribieren."},
        {"moved clip",
         [&] {
             TranscriptToken t = w[1];
             // An ID that belongs to no clip in the session stands for a word whose clip was
             // replaced after the token was read.
             t.clipID = Base::UUID::random();
             return t;
         },
         [] {}, "Der Clip wurde inzwischen geändert."},
        {"locked group", [&] { return w[1]; },
         [&] {
             Session locked = before;
             locked.editGroups.push_back(
                 {Base::UUID::random(), "Fest", {before.tracks[0].id, before.tracks[1].id}, {}, true, true});
             s.setSession(locked);
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes the set-up of the previous row, so the order of the rows does not matter.
        s.setSession(before);
        row.setUp();
        // Taken after the set-up, because the locked group is part of the state that must stay as
        // it is.
        const Session current = s.session();
        studioStatus(s).setStatus("vorher");
        // None of the words used starts at 12,345, so a jump to the word would be noticed.
        s.setCursor(12'345);
        Words::deleteTranscriptTokens(s, {row.token()});
        if (row.status.empty())
            EXPECT_NE(studioStatus(s).status(), "vorher");
        else
            EXPECT_EQ(studioStatus(s).status(), row.status);
        EXPECT_EQ(s.session(), current);
        EXPECT_EQ(s.cursor(), 12'345);
    }
    s.setSession(before);
    // A busy store refuses without a word: here "vorher" stays, whereas the rows above replace it.
    s.setIsBusy(true);
    studioStatus(s).setStatus("vorher");
    Words::deleteTranscriptTokens(s, {w[1]});
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_EQ(s.session(), before);
}

// The fixture's clock is moved by hand. The three corrections fall at 0, 0.3 and 0.6 seconds,
// inside one second, and so share one undo step.
TEST_F(TokenCommands, CorrectionsMergePerWordAndSecond) {
    StudioStore& s = openWithWords();
    const Session before = s.session();
    const std::int64_t undo = undoCounts(s).undoCount();
    auto w = words();
    Words::correctTranscriptToken(s, w[1], "Wort");
    clock.advance(0.3);
    // The token is fetched again because the previous correction changed its text.
    Words::correctTranscriptToken(s, words()[1], "Wörter");
    clock.advance(0.3);
    Words::correctTranscriptToken(s, words()[1], "Worte");
    EXPECT_EQ(studioStatus(s).status(), Words::corrected);
    EXPECT_EQ(words()[1].text, "Worte");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // One undo goes back past all three corrections to the first text.
    s.undo();
    EXPECT_EQ(s.session(), before);

    // The same text: no step, no status. A legacy word: the model's text.
    studioStatus(s).setStatus("vorher");
    // After the undo, w[1] holds the session's text again, so this is a correction that changes
    // nothing.
    Words::correctTranscriptToken(s, w[1], w[1].text);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    TranscriptToken legacy = w[1];
    // For a correction the missing part is the asset ID; the cut's legacy word lacks its clip ID
    // instead.
    legacy.assetID.reset();
    Words::correctTranscriptToken(s, legacy, "neu");
    EXPECT_EQ(studioStatus(s).status(), "Dieses Wort kann noch nicht korrigiert werden.");
    EXPECT_EQ(s.session(), before);
}

TEST_F(TokenCommands, BoundaryReviewMarksOncePerPendingMarker) {
    StudioStore& s = openWithWords();
    auto w = words();
    const std::int64_t undo = undoCounts(s).undoCount();
    Words::reviewTranscriptBoundary(s, w[1]);
    // The second request finds the undecided marker of the first and adds neither a marker nor an
    // undo step.
    Words::reviewTranscriptBoundary(s, w[1]);
    EXPECT_TRUE(autopilotDisplay(s).showReview());
    EXPECT_EQ(studioStatus(s).status(), Words::boundaryHint);
    ASSERT_EQ(s.session().reviewMarkers.size(), 1U);
    const ReviewMarker& marker = s.session().reviewMarkers[0];
    EXPECT_EQ(marker.message, "Einzelwortgrenze in gemeinsam erkanntem Segment prüfen: wort1");
    EXPECT_EQ(marker.reason, PodcastCore::ReviewReason::analysis);
    EXPECT_EQ(marker.sourceWordID, w[1].wordID);
    EXPECT_EQ(marker.sourceClipID, w[1].clipID);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // The sheet opens at that word's marker, also when it was there before.
    EXPECT_EQ(autopilotDisplay(s).reviewFocus(), marker.id);
    // Cleared so that the next check proves the repeated request sets the focus anew and does not
    // merely find the old value.
    autopilotDisplay(s).setReviewFocus(std::nullopt);
    Words::reviewTranscriptBoundary(s, w[1]);
    EXPECT_EQ(autopilotDisplay(s).reviewFocus(), marker.id);

    // Once decided, a new request makes a new marker.
    Session decided = s.session();
    // An accepted marker no longer counts as pending, so the next request appends a second one, at
    // index 1, and focuses that.
    decided.reviewMarkers.mutableItems()[0].decision = ReviewDecision::accepted;
    s.setSession(decided);
    Words::reviewTranscriptBoundary(s, w[1]);
    EXPECT_EQ(s.session().reviewMarkers.size(), 2U);
    EXPECT_EQ(autopilotDisplay(s).reviewFocus(), s.session().reviewMarkers[1].id);
}

} // namespace
