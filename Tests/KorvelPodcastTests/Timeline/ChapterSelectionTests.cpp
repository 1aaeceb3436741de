// The store's chapter and camera-cut commands on the real store: selecting a marker drops the other
// selections, moves clamp and refuse, renaming through the scripted "Marker umbenennen" alert, camera-cut
// clicks with Shift and Strg, span selection, removal with its count, and the editor's select-all and
// delete keys reaching them through the editor dispatcher.

#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "KorvelPodcast/Window/StudioInspector.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"
#include "PodcastCoreTests/Editing/TimelineFixtures.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <set>
#include <string>
#include <vector>

using namespace AppTest;
using KorvelPodcast::ButtonRole;
using KorvelPodcast::StudioStore;
using PodcastCore::Chapter;
using PodcastCore::Session;

namespace {

// Expectations name a marker by its fixed id, not by its index, because a move can re-sort the
// list.
Base::UUID chapterID(std::uint8_t n) {
    return TestSupport::fixedID(n, 0x5C);
}

// The small clip session with two markers.
Session withChapters() {
    Session s = AppTest::sessionWithClips();
    // Listed in order of position. Tests rely on the gap: a move of marker 1 to 40,000 passes
    // marker 2 at 30,000.
    s.chapters = {Chapter::make(chapterID(1), "Intro", 12'000),
                  Chapter::make(chapterID(2), "Gespräch", 30'000)};
    s.validate();
    return s;
}

// The studio with four camera cuts: camera 1 at 0, 2 at 1 s, 1 at 2 s, 2 at 3 s.
Session withCuts() {
    TimelineFixtures::Studio studio;
    // The cameras alternate on purpose: without cut 2, cuts 1 and 3 both name camera 1 and stand
    // next to each other, which is the merge the removal test needs.
    studio.multicam({{0, 1}, {48'000, 2}, {96'000, 1}, {144'000, 2}});
    studio.session.validate();
    return studio.session;
}

Base::UUID cut(std::uint32_t n) {
    return TimelineFixtures::id(n, 0xCC);
}

// Looks the marker up by id and returns a reference into the store's session, so read it before
// the next edit. A missing marker throws, which GoogleTest reports as a failure of that test.
const Chapter& chapterOf(const StudioStore& s, const Base::UUID& id) {
    for (const auto& c : s.session().chapters)
        if (c.id == id)
            return c;
    throw std::runtime_error("no chapter");
}

class Chapters : public StoreTest {
  protected:
    // Each call puts a new store in the fixture's single slot and destroys the one before it.
    // Tables that open a store per case can therefore expect absolute undo counts, starting from
    // 0.
    StudioStore& open(Session session) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        return s;
    }
};

} // namespace

TEST_F(Chapters, SelectingAMarkerDropsClipTrackAndRangeAndMovesTheCursor) {
    StudioStore& s = open(withChapters());
    s.selection().setSelectedClip(clipID(1));
    s.selection().setSelectedTracks({s.session().tracks[0].id});
    s.selection().setSelectedTimelineClips({clipID(1), clipID(2)});
    s.setEditRange(PodcastCore::EditRange(100, 900));
    selectChapter(s, chapterID(2));
    EXPECT_EQ(s.selection().selectedChapterID(), chapterID(2));
    EXPECT_FALSE(s.selection().selectedClip());
    EXPECT_TRUE(s.selection().selectedTracks().empty());
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    EXPECT_FALSE(s.editRange());
    // The cursor goes to the marker's own position, 30,000 for marker 2.
    EXPECT_EQ(s.cursor(), 30'000);
    // The rule holds the other way round as well: selecting a clip drops the marker.
    s.selectTimelineClip(clipID(1), false);
    EXPECT_FALSE(s.selection().selectedChapterID());

    // An unknown id or a locked store changes nothing.
    selectChapter(s, chapterID(9));
    EXPECT_FALSE(s.selection().selectedChapterID());
    // Marker 1 exists, so only the lock can keep it from being selected here.
    s.setIsBusy(true);
    selectChapter(s, chapterID(1));
    EXPECT_FALSE(s.selection().selectedChapterID());
}

// Runs each target position on a fresh store and compares the position, undo steps and status
// afterwards. A negative target still counts as a move, to 0, while a target past the limit is
// refused rather than clamped. At 48,000 frames a second the last allowed frame, 124,416,000,000,
// is 720 hours.
TEST_F(Chapters, MovesClampAtZeroAndRefuseBeyondTheTimeBase) {
    struct Case {
        const char* name;
        Base::UUID id;
        std::int64_t to;
        std::int64_t position; // of marker 1 afterwards
        int steps;
        std::string status;
    };
    // Set as the status before each move, so a command that reports nothing can be told from one
    // that writes a message. Moving a marker onto its own place must leave this text and add no
    // undo step.
    const std::string untouched = "(unverändert)";
    const std::vector<Case> cases = {
        {"ahead", chapterID(1), 40'000, 40'000, 1, "Marker verschoben."},
        {"negative is 0", chapterID(1), -500, 0, 1, "Marker verschoben."},
        {"onto its own place", chapterID(1), 12'000, 12'000, 0, untouched},
        {"the last frame of the time base", chapterID(1), 124'416'000'000, 124'416'000'000, 1,
         "Marker verschoben."},
        {"beyond it", chapterID(1), 124'416'000'001, 12'000, 0, "Ungültige Markerposition."},
        {"unknown marker", chapterID(7), 100, 12'000, 0, "Ungültige Markerposition."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStore& s = open(withChapters());
        studioStatus(s).setStatus(untouched);
        moveChapter(s, c.id, c.to);
        // Checks marker 1 even when the case names another id, so a refused move of an unknown
        // marker must leave it at 12,000.
        EXPECT_EQ(chapterOf(s, chapterID(1)).position, c.position);
        EXPECT_EQ(undoCounts(s).undoCount(), c.steps);
        EXPECT_EQ(studioStatus(s).status(), c.status);
    }
    // The markers stay sorted by position; undo brings the old place back.
    StudioStore& s = open(withChapters());
    moveChapter(s, chapterID(1), 40'000);
    // 40,000 lies behind marker 2 at 30,000, so marker 2 now comes first.
    EXPECT_EQ(s.session().chapters[0].id, chapterID(2));
    s.undo();
    EXPECT_EQ(chapterOf(s, chapterID(1)).position, 12'000);
}

TEST_F(Chapters, RenamingTrimsAndTakesAtMost500BytesAndReportsRefusals) {
    const std::string twoByte = "ä"; // two bytes in UTF-8
    // 250 letters of two bytes each make exactly 500 bytes. With one "x" more the name has 251
    // characters but 501 bytes, so a limit that counted characters would wrongly let it pass.
    std::string bytes500;
    for (int i = 0; i < 250; ++i)
        bytes500 += twoByte;
    struct Case {
        const char* name;
        ButtonRole role;
        std::string typed;
        std::string stored; // marker 1's name afterwards
        std::string status;
    };
    const std::string untouched = "(unverändert)";
    // Trimming comes before the other checks: a line break at the end is cut off and accepted, one
    // inside the name is refused as a control character, and a name of blanks alone is refused as
    // empty. In the control character case the hex escape ends before the "z", which is no hex
    // digit.
    const std::vector<Case> cases = {
        {"trimmed", ButtonRole::accept, " \t Begrüßung \n", "Begrüßung", untouched},
        {"500 bytes", ButtonRole::accept, bytes500, bytes500, untouched},
        {"501 bytes", ButtonRole::accept, bytes500 + "x", "Intro",
         "Marker nicht umbenannt: Der Name ist länger als 500 Byte."},
        {"600 bytes", ButtonRole::accept, std::string(600, 'n'), "Intro",
         "Marker nicht umbenannt: Der Name ist länger als 500 Byte."},
        {"blank", ButtonRole::accept, "  \n ", "Intro", "Marker nicht umbenannt: Der Name ist leer."},
        {"control character", ButtonRole::accept, "Teil\x01zwei", "Intro",
         "Marker nicht umbenannt: Der Name enthält Steuerzeichen."},
        {"inner line break", ButtonRole::accept, "Teil\nzwei", "Intro",
         "Marker nicht umbenannt: Der Name enthält Steuerzeichen."},
        {"cancelled", ButtonRole::reject, "Neu", "Intro", untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStore& s = open(withChapters());
        studioStatus(s).setStatus(untouched);
        // The prompts belong to the fixture and outlive each store, so alerts of the previous case
        // would otherwise be counted here.
        prompts->shownAlerts.clear();
        // The answer must be queued before the rename, because the scripted alert replies within
        // the call and fails the test when the queue is empty.
        prompts->answer(c.role, c.typed);
        renameChapter(s, chapterID(1));
        ASSERT_EQ(prompts->shownAlerts.size(), 1u);
        const auto& alert = prompts->shownAlerts[0];
        EXPECT_EQ(alert.title, "Marker umbenennen");
        ASSERT_EQ(alert.buttons.size(), 2u);
        EXPECT_EQ(alert.buttons[0].title, "Übernehmen");
        EXPECT_EQ(alert.buttons[1].title, "Abbrechen");
        ASSERT_TRUE(alert.field.has_value());
        EXPECT_EQ(alert.field->text, "Intro");
        EXPECT_EQ(alert.field->width, 280);
        EXPECT_EQ(chapterOf(s, chapterID(1)).name, c.stored);
        // Works as long as no accepted case stores the old name "Intro": every other stored name
        // means one undo step.
        EXPECT_EQ(undoCounts(s).undoCount(), c.stored == "Intro" ? 0 : 1);
        EXPECT_EQ(studioStatus(s).status(), c.status);
    }
    // No alert for an unknown marker or a locked store.
    StudioStore& s = open(withChapters());
    // No answer is queued from here on, so an alert that did appear would also fail as unanswered.
    prompts->shownAlerts.clear();
    renameChapter(s, chapterID(9));
    s.setIsBusy(true);
    renameChapter(s, chapterID(1));
    EXPECT_TRUE(prompts->shownAlerts.empty());
}

TEST_F(Chapters, CameraCutClicksWithShiftAndStrg) {
    struct Click {
        std::uint32_t cut;
        bool shift, strg;
        std::set<std::uint32_t> selected;
    };
    // The clicks of one script run on one store, so selection and anchor carry over. In the third
    // script cut 1 gives {1}, Strg on 3 adds it for {1, 3}, and Strg on 1 takes it out again,
    // leaving {3}.
    const std::vector<std::vector<Click>> scripts = {
        {{2, false, false, {2}}, {4, true, false, {2, 3, 4}}}, // shift after a click: the span
        {{4, false, false, {4}}, {2, true, false, {2, 3, 4}}}, // in either order
        {{1, false, false, {1}}, {3, false, true, {1, 3}}, {1, false, true, {3}}}, // Strg toggles
        {{3, false, true, {3}}, {1, true, false, {1, 2, 3}}},                      // Strg sets the anchor too
        {{2, false, false, {2}}, {9, false, false, {2}}},                          // not a cut: unchanged
    };
    for (const auto& script : scripts) {
        StudioStore& s = open(withCuts());
        // Gives the cut clicks a clip selection to drop, which is checked after the script.
        s.selection().setSelectedClip(TimelineFixtures::Studio::micClip(1));
        for (const auto& click : script) {
            selectCameraCut(s, cut(click.cut), click.shift, click.strg);
            std::set<Base::UUID> want;
            for (auto n : click.selected)
                want.insert(cut(n));
            EXPECT_EQ(s.selection().selectedCameraCuts(), want) << "after a click on cut " << click.cut;
        }
        EXPECT_TRUE(s.selection().cameraCutSelectionFocused());
        EXPECT_FALSE(s.selection().selectedClip());
    }
    // Repeating the same selection with the focus already on camera cuts publishes nothing.
    StudioStore& s = open(withCuts());
    selectCameraCuts(s, {cut(2)});
    // Attached after the first selection, so it counts only what the repeated call publishes. That
    // call shrinks to {cut 2}, which is already selected.
    QSignalSpy spy(&s, &StudioStore::aboutToChange);
    selectCameraCuts(s, {cut(2), TimelineFixtures::id(77, 0xCC)}); // the unknown id is dropped
    EXPECT_EQ(spy.count(), 0);
    // A selected clip afterwards drops the cuts.
    s.selection().setSelectedClip(TimelineFixtures::Studio::micClip(1));
    EXPECT_TRUE(s.selection().selectedCameraCuts().empty());
}

TEST_F(Chapters, SpansSelectTheSegmentsTheyTouch) {
    StudioStore& s = open(withCuts());
    // The ends are given backwards. 20,000 lies in segment 1 (0 to 48,000) and 70,000 in segment 2
    // (48,000 to 96,000), so both are selected in either direction.
    selectCameraCutRange(s, 70'000, 20'000); // inside segment 1 to inside segment 2
    EXPECT_EQ(s.selection().selectedCameraCuts(), (std::set<Base::UUID>{cut(1), cut(2)}));
    // With both ends equal the span has no length but still selects one segment: 100,000 lies
    // between cut 3 at 96,000 and cut 4 at 144,000.
    selectCameraCutRange(s, 100'000, 100'000); // a click: the segment containing it
    EXPECT_EQ(s.selection().selectedCameraCuts(), (std::set<Base::UUID>{cut(3)}));
}

TEST_F(Chapters, RemovingCutsReportsTheCountWithMergedCutsAndKeepsTheStart) {
    {
        // Cut 2 removed, then cut 3 repeats camera 1 and goes too: two cuts.
        StudioStore& s = open(withCuts());
        // Cut 1 is selected too but stays as the start at 0. The count of 2 therefore means cut 2
        // and the merged cut 3, not the two selected cuts.
        selectCameraCuts(s, {cut(1), cut(2)});
        removeSelectedCameraCuts(s);
        EXPECT_EQ(studioStatus(s).status(),
                  "2 Kameraschnitte entfernt · Audio und Quellclips bleiben erhalten.");
        ASSERT_EQ(s.session().video.multicam.cuts.size(), 2u);
        EXPECT_EQ(s.session().video.multicam.cuts[0].id, cut(1));
        EXPECT_EQ(s.session().video.multicam.cuts[1].id, cut(4));
        // A successful removal empties the selection even though cut 1 survives, and keeps the
        // focus on camera cuts. The refused removal below leaves its selection as it was.
        EXPECT_TRUE(s.selection().selectedCameraCuts().empty());
        EXPECT_TRUE(s.selection().cameraCutSelectionFocused());
        EXPECT_EQ(undoCounts(s).undoCount(), 1);
        // One undo brings back both the removed and the merged cut.
        s.undo();
        EXPECT_EQ(s.session().video.multicam.cuts.size(), 4u);
    }
    {
        StudioStore& s = open(withCuts());
        selectCameraCuts(s, {cut(1)});
        removeSelectedCameraCuts(s);
        EXPECT_EQ(studioStatus(s).status(), "Die Anfangskamera bei 0 bleibt erhalten.");
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
        EXPECT_EQ(s.selection().selectedCameraCuts(), (std::set<Base::UUID>{cut(1)}));
    }
}

TEST_F(Chapters, TheEditorKeysReachTheCutCommandsThroughTheDispatcher) {
    StudioStore& s = open(withCuts());
    // The click puts the focus on camera cuts, so the select-all that follows is run in that state
    // and yields the four cuts.
    selectCameraCut(s, cut(4), false, false);
    KorvelPodcast::EditorDispatch::perform(s, PodcastCore::EditorAction::Kind::selectAll);
    EXPECT_EQ(s.selection().selectedCameraCuts().size(), 4u);
    selectCameraCuts(s, {cut(4)});
    // Cut 4 is the last one and nothing follows it that could merge, so exactly one cut goes and
    // the status uses the singular.
    KorvelPodcast::EditorDispatch::perform(s, PodcastCore::EditorAction::Kind::deleteSelection);
    EXPECT_EQ(s.session().video.multicam.cuts.size(), 3u);
    EXPECT_EQ(studioStatus(s).status(), "1 Kameraschnitt entfernt · Audio und Quellclips bleiben erhalten.");
}

TEST_F(Chapters, TheInspectorRenamesMovesAndRemovesThroughTheCommands) {
    StudioStore& s = open(withChapters());
    KorvelPodcast::StudioInspector inspector(s);
    selectChapter(s, chapterID(1));
    // Queued before the click, because click() runs the rename and its alert before it returns.
    prompts->answer(ButtonRole::accept, "Vorspann");
    inspector.findChild<QPushButton*>(QStringLiteral("chapterRename"))->click();
    EXPECT_EQ(chapterOf(s, chapterID(1)).name, "Vorspann");
    auto* position = inspector.findChild<KorvelPodcast::NumericField*>(QStringLiteral("chapterPosition"));
    ASSERT_NE(position, nullptr);
    position->edit()->setText(QStringLiteral("2"));
    // setText does not emit editingFinished, so the test emits it to make the field commit. The
    // typed 2 is taken as seconds: 2 × 48,000 gives frame 96,000.
    emit position->edit()->editingFinished();
    EXPECT_EQ(chapterOf(s, chapterID(1)).position, 96'000);
    // One step for the rename and one for the move.
    EXPECT_EQ(undoCounts(s).undoCount(), 2);

    StudioStore& cuts = open(withCuts());
    KorvelPodcast::StudioInspector cutInspector(cuts);
    selectCameraCuts(cuts, {cut(4)});
    cutInspector.findChild<QPushButton*>(QStringLiteral("cameraCutRemove"))->click();
    EXPECT_EQ(cuts.session().video.multicam.cuts.size(), 3u);
}
