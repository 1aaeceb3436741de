// The editor action dispatcher: which command each action reaches under each focus, read through the
// stand-in edit-group commands' notes and the store's state (the video commands find no picture clip
// here and change nothing but the clipboard).

#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace EditTest;
using namespace KorvelPodcast;
using PodcastCore::EditorAction;
using PodcastCore::EditTool;
using Kind = EditorAction::Kind;

namespace {

// Performs editor actions on a freshly prepared store and compares what they did with an expected
// text or state. The table test runs each action under four focuses: prepared() builds the store,
// the test notes its values, the dispatcher performs the action, and outcome() turns the
// differences into one short string. The enumerators double as indices into the expected strings
// of a row, so their order has to match the row's columns. The remaining tests cover the order of
// the delete targets, a cut with nothing selected, and the recording gate.
enum Focus { audio, cameraSound, video, locked };

// A compact account of what one action did: the stand-ins' calls, then what changed in the store.
std::string outcome(StudioStore& s, const std::vector<std::string>& calls, const std::string& status,
                    std::int64_t undo, EditTool tool, std::int64_t cursor, double zoom, bool follows) {
    // The parameters after the calls are the values from before the action. Parts are written in a
    // fixed order (calls, clips, status, undo, tool, cursor, zoom, follows), and the table's
    // strings have to keep it.
    std::ostringstream out;
    for (const auto& call : calls)
        out << call << ' ';
    // No earlier value is needed here: prepared() leaves this selection empty, so whatever it
    // holds came from the action.
    if (!s.selection().selectedTimelineClips().empty())
        out << "clips:" << s.selection().selectedTimelineClips().size() << ' ';
    // Only a changed text appears. An action that sets no status leaves the «vorher» from open()
    // and adds nothing.
    if (studioStatus(s).status() != status)
        out << "«" << studioStatus(s).status() << "» ";
    // Tells that the number of steps differs, not by how many.
    if (undoCounts(s).undoCount() != undo)
        out << "undo ";
    if (timelineState(s).editTool() != tool)
        out << "tool:" << PodcastCore::wireName(timelineState(s).editTool()) << ' ';
    if (s.cursor() != cursor)
        out << "cursor:" << s.cursor() << ' ';
    if (timelineState(s).zoom() != zoom)
        out << "zoom:" << timelineState(s).zoom() << ' ';
    if (s.workflow().insertionFollowsPlayback != follows)
        out << "follows ";
    std::string text = out.str();
    // Each part ends in a space, so the last one is dropped. An action without effect leaves the
    // text empty, where pop_back() would be undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

} // namespace

class Dispatch : public StoreFixture {
  protected:
    // Clips 1 and 2 on the first track, and a last track that carries the sound of video track 1.
    StudioStore& prepared(Focus focus) {
        // Without a store, open() makes a new one, so undo steps, zoom and clipboard of the
        // previous action cannot leak into the next.
        store.reset();
        groupCalls().clear();
        // The clips touch at 96,000 and end at 192,000, which gives the boundary and
        // end-of-session rows their numbers.
        StudioStore& s = open({{{1, 0, 96'000}, {2, 96'000, 96'000}}});
        PodcastCore::Session session = s.session();
        session.tracks.push_back(PodcastCore::Track::make(TestSupport::fixedID(1, 0x7C), "Kamera 1", 0, 2, 1,
                                                          0, 0, false, false, false, 0, {}, 1));
        // Throws on a malformed session before the store takes it, as setSession() accepts one
        // unchecked.
        session.validate();
        s.setSession(session);
        // The middle of clip 1, so a split or trim has something to cut, and the nearest
        // boundaries are 0 and 96,000.
        s.setCursor(48'000);
        timelineState(s).setEditTool(EditTool::smart);
        if (focus == cameraSound) {
            // Only the track is selected here, no clip, so commands that need an audio clip find
            // none.
            s.selection().setSelectedTrack(s.session().tracks.back().id);
        } else {
            s.selection().setSelectedTrack(track(0).id);
            s.selection().setSelectedClip(clip(1));
        }
        // Clip 1 stays selected under the video focus, which is why the fade rows still change it
        // in that column.
        if (focus == video)
            s.selection().setVideoEditingFocused(true);
        // Busy comes last, on top of the same selection as the audio focus, so the two columns
        // differ by this flag alone.
        if (focus == locked)
            s.setIsBusy(true);
        s.setDirty(false);
        return s;
    }
};

TEST_F(Dispatch, EachActionReachesItsCommandUnderEachFocus) {
    struct Row {
        EditorAction action;
        const char* audio;
        const char* camera;
        const char* video;
        const char* locked;
    };
    // Under the audio focus the split goes through the group command, reports its text and leaves
    // an undo step. The other focuses reach the group command at most.
    const char* split = "groupSplit «Schnitt gesetzt · Quellaudio bleibt erhalten.» undo";
    const char* fades = "«Fades an 1 Clip angelegt.» undo";
    // An empty string expects no difference that outcome() can see. In the locked column only the
    // two zoom rows are filled. Clip 1 starts at 0, so nudgeLeft gets as far as groupMove and
    // changes nothing, while nudgeRight adds a step. Deleting moves the cursor from 48,000 to 0,
    // the clip's start; duplicating leaves it at 96,000, the clip's end.
    const Row rows[] = {
        {EditorAction::tool(EditTool::zoom), "tool:zoom", "tool:zoom", "tool:zoom", ""},
        {EditorAction::mode(PodcastCore::EditMode::shuffle),
         "«Shuffle · Schnitt, Trim und Einfügen verschieben nachfolgende Clips auf den ausgewählten Spuren.»",
         "«Shuffle · Schnitt, Trim und Einfügen verschieben nachfolgende Clips auf den ausgewählten Spuren.»",
         "«Shuffle · Schnitt, Trim und Einfügen verschieben nachfolgende Clips auf den ausgewählten Spuren.»",
         ""},
        // Without a multicam programme the camera keys change nothing (the multicam tests cut with them).
        {EditorAction::camera(2), "", "", "", ""},
        {Kind::returnToStart, "cursor:0", "cursor:0", "cursor:0", ""},
        {Kind::endSession, "cursor:192000", "cursor:192000", "cursor:192000", ""},
        {Kind::cycleTool, "tool:zoom", "tool:zoom", "tool:zoom", ""},
        {Kind::toggleInsertionFollowsPlayback, "follows", "follows", "follows", ""},
        {Kind::split, split, "groupSplit", "groupSplit", ""},
        {Kind::trimStart, "groupTrim «Clipkante getrimmt.» undo", "", "", ""},
        {Kind::trimEnd, "groupTrim «Clipkante getrimmt.» undo", "", "", ""},
        {Kind::trimSelection, "groupTrimSelection", "groupTrimSelection", "groupTrimSelection", ""},
        {Kind::cut, "groupCopy groupDelete «Clip entfernt.» undo cursor:0", "groupCopy groupDelete",
         "groupCopy groupDelete", ""},
        {Kind::copy, "groupCopy «Auswahl kopiert.»", "groupCopy «Bildclips mit Originalton kopiert.»",
         "groupCopy «Bildclips mit Originalton kopiert.»", ""},
        {Kind::paste, "groupPaste", "groupPaste", "groupPaste", ""},
        {Kind::deleteSelection, "groupDelete «Clip entfernt.» undo cursor:0", "groupDelete", "groupDelete",
         ""},
        {Kind::duplicate, "groupDuplicate groupCopy groupPaste «Auswahl eingefügt.» undo cursor:96000",
         "groupDuplicate", "groupDuplicate", ""},
        {Kind::selectAll, "clips:2", "clips:2", "clips:2", ""},
        {Kind::undo, "", "", "", ""},
        {Kind::redo, "", "", "", ""},
        {Kind::fadeIn, "undo", "", "undo", ""},
        {Kind::fadeOut, "undo", "", "undo", ""},
        {Kind::defaultFades, fades, "", fades, ""},
        {Kind::zoomIn, "zoom:120", "zoom:120", "zoom:120", "zoom:120"},
        {Kind::zoomOut, "zoom:30", "zoom:30", "zoom:30", "zoom:30"},
        {Kind::nextBoundary, "cursor:96000", "", "", ""},
        {Kind::previousBoundary, "cursor:0", "", "", ""},
        {Kind::nudgeLeft, "groupMove", "", "", ""},
        {Kind::nudgeRight, "groupMove «Clip verschoben.» undo", "", "", ""},
        {Kind::armTracks, "«Aufnahmebereitschaft aktiviert.» undo", "«Aufnahmebereitschaft aktiviert.» undo",
         "«Aufnahmebereitschaft aktiviert.» undo", ""},
        {Kind::muteTracks, "«Mute aktiviert.» undo", "«Mute aktiviert.» undo", "«Mute aktiviert.» undo", ""},
        {Kind::soloTracks, "«Solo aktiviert.» undo", "«Solo aktiviert.» undo", "«Solo aktiviert.» undo", ""},
    };
    for (const Row& row : rows) {
        // Same order as Focus: audio is 0, locked is 3.
        const char* expected[] = {row.audio, row.camera, row.video, row.locked};
        for (Focus focus : {audio, cameraSound, video, locked}) {
            // All rows share one expectation, so the trace is what names the failing action and
            // focus.
            SCOPED_TRACE(PodcastCore::describe(row.action) + " focus " + std::to_string(focus));
            StudioStore& s = prepared(focus);
            // Taken after prepared(), which itself sets cursor, tool and status, and before
            // perform(). The status is a copy, so the later text can be compared with it.
            const std::string status = studioStatus(s).status();
            const auto undo = undoCounts(s).undoCount();
            const auto tool = timelineState(s).editTool();
            const auto cursor = s.cursor();
            const double zoom = timelineState(s).zoom();
            const bool follows = s.workflow().insertionFollowsPlayback;
            EditorDispatch::perform(s, row.action);
            EXPECT_EQ(outcome(s, groupCalls(), status, undo, tool, cursor, zoom, follows), expected[focus]);
        }
    }
}

// Each case also sets the targets that rank below its own, so the result depends on the order:
// chapter, camera cuts, several clips, then a range with a video track.
TEST_F(Dispatch, DeleteGoesToItsSpecialTargetsInOrder) {
    struct Case {
        const char* name;
        bool chapter, cuts, clips, rangeWithVideo;
        const char* status; // what the command that took the key reports; none: the chapter went
    };
    const char* cuts = "Die Anfangskamera bei 0 bleibt erhalten.";
    const char* timeline = "Ausgewählte Audio-/Videoinhalte entfernt.";
    const Case cases[] = {
        {"chapter first", true, true, true, true, nullptr},
        {"camera cuts", false, true, true, true, cuts},
        {"several clips", false, false, true, true, timeline},
        {"range with a video track", false, false, false, true, timeline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStore& s = prepared(video);
        PodcastCore::Session session = s.session();
        const Base::UUID marker = TestSupport::fixedID(3, 0xCA);
        // The chapter is in the session in every case but selected only in the first, so the
        // others can show that it survives.
        session.chapters.push_back(PodcastCore::Chapter::make(marker, "Start", 0));
        s.setSession(session);
        if (c.rangeWithVideo) {
            s.setEditRange(PodcastCore::EditRange(0, 1000));
            s.selection().setSelectedVideoTracks({1});
        }
        // The session holds clips 1 and 2 only; the third id matches no clip in it.
        if (c.clips)
            s.selection().setSelectedTimelineClips({clip(1), clip(2), clip(3)});
        if (c.cuts)
            s.selection().setSelectedCameraCuts({TestSupport::fixedID(4, 0xCC)});
        if (c.chapter)
            s.selection().setSelectedChapterID(marker);
        EditorDispatch::perform(s, Kind::deleteSelection);
        // None of these targets goes through the edit-group commands, unlike the plain delete of
        // the table.
        EXPECT_TRUE(groupCalls().empty());
        if (c.status == nullptr) {
            EXPECT_TRUE(s.session().chapters.empty());
            // The chapter took the key, so the clips, cuts and range selected with it were left
            // alone.
            EXPECT_NE(find(clip(1)), nullptr);
        } else {
            EXPECT_EQ(studioStatus(s).status(), c.status);
            EXPECT_EQ(s.session().chapters.size(), 1u);
            // Compares pointers, not text, which works because the case stores this very variable.
            if (c.status == cuts) { // the clips stay as they were
                ASSERT_NE(find(clip(1)), nullptr);
                EXPECT_EQ(find(clip(1))->length, 96'000);
            }
        }
    }

    // Select-all with the camera cuts focused selects the cuts, even none, and no clips.
    StudioStore& s = prepared(audio);
    // Clip 1 is still selected from prepared(). Without this flag the same action selects both
    // clips, the table's «clips:2».
    s.selection().setCameraCutSelectionFocused(true);
    EditorDispatch::perform(s, Kind::selectAll);
    EXPECT_TRUE(groupCalls().empty());
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    EXPECT_TRUE(s.selection().cameraCutSelectionFocused());
}

TEST_F(Dispatch, CutWithoutASelectionNeitherCopiesNorDeletes) {
    StudioStore& s = prepared(audio);
    // Both have to go, since prepared() selects the track as well as the clip.
    s.selection().setSelectedClip(std::nullopt);
    s.selection().setSelectedTrack(std::nullopt);
    const auto before = s.session();
    EditorDispatch::perform(s, Kind::cut);
    EXPECT_TRUE(groupCalls().empty());
    EXPECT_EQ(s.session(), before);
    // The store is new, so an empty clipboard here means that the cut put nothing into it.
    EXPECT_FALSE(s.clipboard);
}

TEST_F(Dispatch, WhileRecordingOnlyZoomAndTheTransportPassTheGate) {
    StudioStore& s = prepared(audio);
    // Sets the flag only; no recording is started.
    s.setIsRecording(true);
    const auto before = s.session();
    // Each of these has a visible effect under the audio focus in the table, so an unchanged store
    // shows that the gate held them back.
    for (Kind kind :
         {Kind::split, Kind::deleteSelection, Kind::nudgeRight, Kind::defaultFades, Kind::cycleTool})
        EditorDispatch::perform(s, kind);
    EXPECT_EQ(s.session(), before);
    // The tool belongs to the timeline state, so the session comparison does not cover cycleTool.
    EXPECT_EQ(timelineState(s).editTool(), EditTool::smart);
    EXPECT_TRUE(groupCalls().empty());
    EditorDispatch::perform(s, Kind::zoomIn);
    EXPECT_EQ(timelineState(s).zoom(), 120);
    s.setIsRecording(false);
}
