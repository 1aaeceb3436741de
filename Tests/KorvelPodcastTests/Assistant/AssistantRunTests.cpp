// Runs of confirmed plans on a real store: one undo step, the rollback of a failing step, the report's
// closing lines and halts, progress from another thread, stop, busy answers and the hold.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "Base/FileIO.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantCommandID;
using PodcastCore::AssistantError;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;
using State = AssistantRunReport::State;
using Phase = AssistantRunReport::Phase;

namespace {

// Binary mode keeps line endings untranslated, so two reads can be compared byte for byte. A file
// that cannot be opened gives an empty string, which is why the caller asserts on the bytes before
// using them as a reference.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Default settings with the review flag on. In ClosingLinesAndHalts the same settings halt a run
// when the filler step follows an edit, but not when it is the plan's first step.
PodcastCore::FillerSettings reviewedFillers() {
    PodcastCore::FillerSettings settings;
    settings.review = true;
    return settings;
}

} // namespace

using AssistantRuns = AssistantTest;

// Undo is checked through the file and not through the session in memory: the session is saved,
// renamed by a run, undone once and saved again, and both files must match. The byte comparison
// also covers tracks 2 and 3, whose names are not checked again after the undo.
TEST_F(AssistantRuns, ThreeRenamesAreOneUndoStepAndUndoGivesTheSavedBytesBack) {
    std::string folder = documents + "/Drei";
    std::string document = folderSession(sessionWithClips(), folder);
    openAndWait(document);
    startup(*s).setSessionReady(true);
    ASSERT_TRUE(settle());
    // The bytes this store writes for the session as it was before the run (the first save takes the
    // originals over).
    ASSERT_TRUE(finished(s->saveProject(false)));
    ASSERT_TRUE(settle());
    // With the originals already taken over, this second save gives the reference. The bytes of
    // the first one could differ from a later save for reasons that have nothing to do with the
    // run.
    ASSERT_TRUE(finished(s->saveProject(false)));
    ASSERT_TRUE(settle());
    const std::string bytes = readFile(document);
    ASSERT_FALSE(bytes.empty());
    // Read after both saves, so that the difference measured below comes from the run alone.
    const std::int64_t undoBefore = undoCounts(*s).undoCount();

    // Plan steps number tracks from 1 while trackName counts from 0, so rename(1, ...) shows up in
    // trackName(0).
    AssistantPlan p = plan({rename(1, "Anna"), rename(2, "Ben"), rename(3, "Cem")}, "Drei Namen");
    presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(p), false);
    executeAssistant(*s);
    // The run may still be going when executeAssistant returns. Names, counts and report are read
    // after running() has turned false.
    ASSERT_TRUE(runUntil([&] { return !assistant(*s).running(); }));

    EXPECT_EQ(trackName(0), "Anna");
    EXPECT_EQ(trackName(1), "Ben");
    EXPECT_EQ(trackName(2), "Cem");
    EXPECT_EQ(undoCounts(*s).undoCount(), undoBefore + 1);
    // With the panel hidden the status line carries the announced end of the run.
    EXPECT_EQ(studioStatus(*s).status(), "Assistent: Alle 3 Schritte erledigt.");
    // A group left open would block the user, since canEdit() is false for as long as a run's
    // group stands.
    EXPECT_FALSE(s->history().group());
    ASSERT_EQ(assistant(*s).history().size(), 1u);
    EXPECT_TRUE(assistant(*s).history()[0].succeeded);
    EXPECT_EQ(assistant(*s).history()[0].message, "Erledigt · ein Rückgängig-Schritt.");
    ASSERT_TRUE(assistant(*s).report());
    EXPECT_EQ(assistant(*s).report()->phase, Phase::finished);
    for (const auto& entry : assistant(*s).report()->entries)
        EXPECT_EQ(entry.state, State::done);
    // A confirmed plan that succeeded is used up, so it cannot be confirmed a second time. After a
    // failed step an outcome is still there, as the next tests show.
    EXPECT_FALSE(assistant(*s).outcome());

    s->undo();
    EXPECT_EQ(trackName(0), sessionWithClips().tracks[0].name);
    ASSERT_TRUE(finished(s->saveProject(false)));
    EXPECT_EQ(readFile(document), bytes);
}

// One run more than the list holds. The newest entry comes first, so after 21 runs the front is
// order 21, order 1 has dropped out and the back is order 2. The names differ from run to run, so
// each rename is a real edit.
TEST_F(AssistantRuns, HistoryKeepsTheNewestTwenty) {
    for (int i = 1; i <= 21; ++i)
        ASSERT_TRUE(
            run(plan({rename(1, "Name " + std::to_string(i))}, "Order " + std::to_string(i))).succeeded());
    const auto& history = assistant(*s).history();
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front().text, "Order 21");
    EXPECT_EQ(history.back().text, "Order 2");
}

// In both rows step 2 edits the title and then throws. If step 1 made an edit, that edit stays as
// one undo step and just the failing step is rolled back. If step 1 changed nothing but the
// selection, no undo step remains and the studio must look as it did before the run.
TEST_F(AssistantRuns, AFailingStepComesBackWithSessionSelectionAndCursor) {
    struct Row {
        const char* name;
        Scripted first;
        bool firstChanges;
    };
    const Row rows[] = {{"first step renamed", Scripted::plain, true},
                        {"first step changed nothing but the selection", Scripted::selection, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh session for each row, since the first row leaves track 1 renamed. Selection,
        // edit range and cursor are set after it, so they are what the run finds and has to give
        // back.
        s->setSession(sessionWithClips());
        const auto original = s->session();
        const Base::UUID track = original.tracks[0].id;
        s->selection().setSelectedTracks({track});
        s->setEditRange(PodcastCore::EditRange{100, 2000});
        s->setCursor(960);
        const std::int64_t undoBefore = undoCounts(*s).undoCount();
        script[AssistantCommandID::addChapter] = row.first;
        // The step changes the title before it throws. Without that edit the title check below
        // would pass even if nothing were rolled back.
        script[AssistantCommandID::setTitle] = Scripted::editThenThrow;
        // The addChapter script set above takes effect in the second row; the first row starts
        // with a real rename instead.
        AssistantStep first = row.firstChanges ? rename(1, "Anna") : AssistantStep::addChapter("Intro");
        AssistantPlan p = plan({first, AssistantStep::setTitle("Neu"), rename(2, "Ben")});

        AssistantResult result = run(p);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->message(), "Titel kaputt.");
        // Steps are counted from 1 here, so the title step at index 1 is reported as 2.
        EXPECT_EQ(result.error->step, std::optional<std::int64_t>(2));
        EXPECT_FALSE(s->history().group());
        EXPECT_EQ(s->session().title, original.title); // the failing step's own edit is gone
        EXPECT_EQ(trackName(1), original.tracks[1].name);
        if (row.firstChanges) {
            EXPECT_EQ(trackName(0), "Anna");
            // The undo count grows by one for the rename that stays. The rolled back title edit
            // must not add a second step.
            EXPECT_EQ(undoCounts(*s).undoCount(), undoBefore + 1);
        } else {
            EXPECT_TRUE(s->session() == original);
            EXPECT_EQ(undoCounts(*s).undoCount(), undoBefore);
            // The first step is reported as done, yet its selection change does not survive: with
            // no edit left behind, the run returns to the selection, range and cursor it started
            // from.
            EXPECT_EQ(s->selection().selectedTracks(), std::set<Base::UUID>{track});
            EXPECT_EQ(s->editRange(), std::optional(PodcastCore::EditRange{100, 2000}));
            EXPECT_EQ(s->cursor(), 960);
        }
        const auto& report = *assistant(*s).report();
        EXPECT_EQ(report.phase, Phase::stopped);
        EXPECT_EQ(report.message, std::optional<std::string>("Schritt 2 ist nicht gelungen."));
        EXPECT_EQ(report.entries[0].state, State::done);
        EXPECT_EQ(report.entries[1].state, State::failed);
        EXPECT_EQ(report.entries[1].result, std::optional<std::string>("Titel kaputt."));
        EXPECT_EQ(report.entries[2].state, State::notRun);
        ASSERT_EQ(report.rest.size(), 2u); // the failed step is tried again when continued
        EXPECT_EQ(report.rest[0].id(), AssistantCommandID::setTitle);
        // Unlike after a successful run, an outcome remains, so the user still has something to
        // act on beside the rest of the plan.
        ASSERT_TRUE(assistant(*s).outcome());
        EXPECT_FALSE(assistant(*s).history().front().succeeded);
        // The history line puts the step number in front, while the error's own message and the
        // report entry carry the bare text.
        EXPECT_EQ(assistant(*s).history().front().message, "Schritt 2: Titel kaputt.");
        closeAssistantReport(*s);
    }
}

// The same throwing script as in the test before, now as the sole step. A step number would tell
// the user nothing here, so the error leaves it empty and no report is made.
TEST_F(AssistantRuns, OneStepFailuresCarryNoStepNumber) {
    script[AssistantCommandID::setTitle] = Scripted::editThenThrow;
    AssistantResult failed = run(plan({AssistantStep::setTitle("Neu")}));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->step, std::nullopt);
    EXPECT_FALSE(assistant(*s).report()); // one-step plans have none

    // Finding nothing to change is a failure when it is the whole order. In a longer plan the run
    // carries on and the entry gets the state nothingToDo, as a row of ClosingLinesAndHalts shows.
    script[AssistantCommandID::setTitle] = Scripted::nothing;
    AssistantResult nothing = run(plan({AssistantStep::setTitle("Neu")}));
    ASSERT_TRUE(nothing.error);
    EXPECT_EQ(nothing.error->kind, AssistantError::Kind::failed);
    EXPECT_EQ(nothing.error->message(), "Nichts zu ändern.");
    EXPECT_EQ(nothing.error->step, std::nullopt);

    // An empty plan and an order of white space change nothing.
    AssistantResult empty = run(AssistantPlan{});
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->message(), "Der Auftrag ist leer.");
    EXPECT_EQ(empty.error->kind, AssistantError::Kind::notUnderstood);
    const std::int64_t turns = static_cast<std::int64_t>(assistant(*s).dialogue().turns.size());
    // The input is filled first so that a loss would show: an order of white space must neither
    // clear what the user has typed nor add a turn to the dialogue.
    assistant(*s).setInput("Spur 1 stumm");
    interpretAssistant(*s, "  \n\t ");
    EXPECT_EQ(assistant(*s).input(), "Spur 1 stumm");
    EXPECT_EQ(static_cast<std::int64_t>(assistant(*s).dialogue().turns.size()), turns);
}

// Each row runs one plan on a fresh session and compares the closing line. Halted runs are in the
// same table because a halt counts as success: the result carries a text and no error, and the
// group is closed as after a finished run.
TEST_F(AssistantRuns, ClosingLinesAndHalts) {
    struct Row {
        const char* name;
        std::vector<AssistantStep> steps;
        std::map<AssistantCommandID, Scripted> script;
        std::string line;
        // The sync value also opens the extra report checks in the loop.
        std::optional<AssistantRunReport::Halt> halt;
    };
    // The undo note follows from edits: two steps that change nothing end with a plain "Erledigt."
    // A step's own line gets the note added once, and a line that already carries it is not given
    // a second one. The two halts differ in their place: fillers stop before their step because
    // the review comes first, sync stops after its step because the check points are its result.
    const std::vector<Row> rows = {
        {"two edits", {rename(1, "A"), rename(2, "B")}, {}, "Erledigt · ein Rückgängig-Schritt.", {}},
        {"two steps without change",
         {AssistantStep::addChapter("X"), AssistantStep::setTitle("Y")},
         {{AssistantCommandID::addChapter, Scripted::plain}, {AssistantCommandID::setTitle, Scripted::plain}},
         "Erledigt.",
         {}},
        {"one step's line",
         {AssistantStep::setTitle("Y")},
         {{AssistantCommandID::setTitle, Scripted::line}},
         "Titel gesetzt · ein Rückgängig-Schritt.",
         {}},
        {"one step's line with its undo note",
         {AssistantStep::setTitle("Y")},
         {{AssistantCommandID::setTitle, Scripted::lineWithUndo}},
         "Titel gesetzt · ein Rückgängig-Schritt.",
         {}},
        {"nothing to do in a longer plan",
         {rename(1, "A"), AssistantStep::setTitle("Y")},
         {{AssistantCommandID::setTitle, Scripted::editNothing}},
         "Erledigt · ein Rückgängig-Schritt.",
         {}},
        {"fillers after an edit halt",
         {rename(1, "A"), AssistantStep::removeFillers(reviewedFillers())},
         {},
         "Angehalten vor Schritt 2 · Füllwörter prüfen · ein Rückgängig-Schritt.",
         AssistantRunReport::Halt::fillers},
        {"sync check points halt before a hand-off",
         {AssistantStep::syncAudio(), AssistantStep::openAudioSync()},
         {{AssistantCommandID::syncAudio, Scripted::checkpoints}},
         "Angehalten nach Schritt 1 · Prüfstellen im Audio Sync · ein Rückgängig-Schritt.",
         AssistantRunReport::Halt::sync},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s->setSession(sessionWithClips());
        // The whole map is replaced, so no scripted step of an earlier row leaks into this one.
        script = row.script;
        // The plan is put together by hand with one line for each step, taken from the step's own
        // title. Steps and lines run in parallel and must stay equally long.
        AssistantPlan p;
        p.text = row.name;
        p.steps = row.steps;
        for (const auto& step : row.steps)
            p.lines.push_back(step.spec().title);
        AssistantResult result = run(p);
        ASSERT_TRUE(result.succeeded()) << (result.error ? result.error->message() : "");
        EXPECT_EQ(*result.text, row.line);
        // Holds for halted runs too: the user has to be able to edit while checking, so the group
        // may not stay open until the rest is continued.
        EXPECT_FALSE(s->history().group());
        if (row.halt == AssistantRunReport::Halt::sync) {
            const auto& report = *assistant(*s).report();
            EXPECT_EQ(report.phase, Phase::halted);
            EXPECT_EQ(report.halt, row.halt);
            EXPECT_EQ(report.message,
                      std::optional<std::string>("Angehalten: Audio Sync hat 2 Prüfstellen. Im "
                                                 "Fenster „Audio Sync“ prüfen, dann „Rest "
                                                 "fortsetzen“."));
            EXPECT_TRUE(report.question);
            // The rest is the openAudioSync step. The sync step itself is done and is not repeated
            // on continuing, unlike a failed step, which goes back into the rest.
            ASSERT_EQ(report.rest.size(), 1u);
            EXPECT_EQ(assistant(*s).syncReview, (std::vector<std::string>{"Kamera A", "Kamera B"}));
        }
        // The row is found by its name, so a change to the name in the table must be made here
        // too, or these checks are skipped without a sign.
        if (std::string(row.name) == "nothing to do in a longer plan") {
            EXPECT_EQ(s->session().title, sessionWithClips().title);
            EXPECT_EQ(assistant(*s).report()->entries[1].state, State::nothingToDo);
        }
        closeAssistantReport(*s);
    }

    // A filler step with review as the first step does not halt: it runs.
    ran.clear();
    AssistantPlan first;
    first.steps = {AssistantStep::removeFillers(reviewedFillers()), rename(1, "A")};
    first.lines = {"Füllwörter", "Umbenennen"};
    AssistantResult result = run(first);
    // The test is about not halting, whatever else the run does. A run that ends in an error has
    // no text, and value_or lets it pass this check.
    EXPECT_NE(result.text.value_or(""), "Angehalten vor Schritt 1 · Füllwörter prüfen.");
    EXPECT_FALSE(assistant(*s).report() &&
                 assistant(*s).report()->halt == AssistantRunReport::Halt::fillers);
}

// Undo is itself an order and goes through a run of its own. It must take back the step of the
// earlier run without adding one, which is why its closing line has no undo note.
TEST_F(AssistantRuns, UndoAsAnOrder) {
    ASSERT_TRUE(run(plan({rename(1, "Anna")})).succeeded());
    AssistantResult undone = run(plan({AssistantStep::editor(PodcastCore::ShortcutCommand::undo)}));
    ASSERT_TRUE(undone.succeeded()) << (undone.error ? undone.error->message() : "");
    EXPECT_EQ(*undone.text, "Rückgängig gemacht.");
    EXPECT_EQ(trackName(0), sessionWithClips().tracks[0].name);
}

TEST_F(AssistantRuns, ProgressFromAnotherThreadNeverGoesBack) {
    AssistantDisplay& display = assistant(*s);
    // No run is started here. The display is put into the running state by hand and has to be
    // taken out of it again at the end.
    display.setRunning("Läuft");
    display.progress.setActive(true);
    auto token = nextAssistantCancellation(*s);
    auto report = display.progress.reporter(token);
    // The join ends the call on the other thread before the main queue is drained, so the value
    // has arrived by the time the fraction is read and no waiting is needed.
    auto fromThread = [&](double value) {
        std::thread([&] { report(value); }).join();
        drainMainQueue();
        return display.progress.fraction();
    };
    EXPECT_EQ(fromThread(0.3), std::optional(0.3));
    // A lower value is dropped and the bar stays at 0.3. The NaN further down is ignored in the
    // same way and leaves 0.5 standing.
    EXPECT_EQ(fromThread(0.2), std::optional(0.3));
    EXPECT_EQ(fromThread(0.5), std::optional(0.5));
    EXPECT_EQ(fromThread(std::nan("")), std::optional(0.5));

    auto next = nextAssistantCancellation(*s);
    // A new step starts without a fraction. The reporter made above is still tied to the old
    // token, so its late 0.1 must not show up as progress of the new step.
    EXPECT_FALSE(display.progress.fraction());
    EXPECT_FALSE(fromThread(0.1)); // the previous step's token

    // Stop twice: the first cancels the step's token; the second finds a stop asked and does nothing.
    // The user's own import goes on: only an import the run's step recorded is stopped.
    mediaImport(*s).begin(1);
    stopAssistantRun(*s);
    EXPECT_FALSE(mediaImport(*s).cancellation()->isCancelled());
    EXPECT_TRUE(next->isCancelled());
    EXPECT_TRUE(display.progress.stopRequested());
    // A fresh token is put in place of the cancelled one. If the second stop did anything, it
    // would cancel this token.
    auto after = std::make_shared<AutopilotCore::PipelineCancellation>();
    display.progress.cancellation = after;
    stopAssistantRun(*s);
    EXPECT_FALSE(after->isCancelled());
    // A later step gets a token cancelled from its start.
    EXPECT_TRUE(nextAssistantCancellation(*s)->isCancelled());
    endAssistantProgress(*s);
    display.setRunning(std::nullopt);
}

// Holding is decided from the steps alone, without a run. Sync holds even by itself, another long
// step holds as part of a longer plan, and the number of steps does not count: ten renames do not
// hold while a rename with a normalize does.
TEST_F(AssistantRuns, WhatHoldsTheStore) {
    struct Row {
        const char* name;
        std::vector<AssistantStep> steps;
        bool holds;
    };
    std::vector<AssistantStep> tenRenames;
    for (int i = 0; i < 10; ++i)
        tenRenames.push_back(rename(1, "N" + std::to_string(i)));
    const std::vector<Row> rows = {
        {"one long step other than sync", {AssistantStep::removeFillers({})}, false},
        {"one sync", {AssistantStep::syncAudio()}, true},
        {"two steps, one long", {rename(1, "A"), AssistantStep::normalize(-1)}, true},
        {"ten quick steps", tenRenames, false},
    };
    for (const Row& row : rows) {
        AssistantPlan p;
        p.steps = row.steps;
        EXPECT_EQ(assistantHolds(p), row.holds) << row.name;
    }
}

TEST_F(AssistantRuns, ALongRunIsBusyRefusesOthersAndStops) {
    s->selection().setSelectedClip(clipID(1));
    script[AssistantCommandID::normalize] = Scripted::long_;
    AssistantPlan p = plan({AssistantStep::normalize(-1)}, "Normalisieren");
    presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(p), false);
    executeAssistant(*s);
    // The job works on another thread, so the checks wait until it has really begun.
    ASSERT_TRUE(runUntil([&] { return longJob->running.load(); }));
    AssistantDisplay& display = assistant(*s);
    ASSERT_TRUE(display.running());
    EXPECT_TRUE(display.progress.active());
    EXPECT_FALSE(s->heldByAssistant()); // one long step other than sync does not hold

    // The open run group takes no edit of the user's, held or not.
    EXPECT_FALSE(s->canEdit());
    const auto title = s->session().title;
    // The edit is called directly, past the canEdit() question, so the command itself has to
    // refuse it.
    Editing::setTitle(*s, "Vom User");
    EXPECT_EQ(s->session().title, title);

    // Orders get the busy answer; a second confirmation and a second run do nothing.
    interpretAssistant(*s, "Spur 1 stumm");
    ASSERT_TRUE(display.reply());
    EXPECT_EQ(display.reply()->text,
              "Während der Bearbeitung: „Stopp“ beendet die Ansage, „Bearbeitung abbrechen“ den Auftrag.");
    executeAssistant(*s);
    std::optional<AssistantResult> second;
    startAssistantRun(*s, p, [&](AssistantResult r) { second = r; });
    // There is no wait before this check: a refused run must call its completion before
    // startAssistantRun returns.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->error->message(), "Ein Auftrag läuft bereits.");

    // Another session waits for the run.
    s->closeProject();
    EXPECT_EQ(studioStatus(*s).status(),
              "Der Assistent führt gerade einen Auftrag aus. Erst danach eine andere Session öffnen.");
    EXPECT_EQ(s->session().title, title);

    // The job's progress arrives; the stop cancels its token and ends the run.
    longJob->report(0.4);
    // The value comes by way of the main queue, so it is not there at once after report().
    ASSERT_TRUE(runUntil([&] { return display.progress.fraction().has_value(); }));
    EXPECT_EQ(display.progress.fraction(), std::optional(0.4));
    cancelAssistant(*s);
    // Cancelling reaches the token immediately, but the run ends later, when the job has answered.
    // Hence the direct check here and the wait on the next line.
    EXPECT_TRUE(longJob->token->isCancelled());
    ASSERT_TRUE(runUntil([&] { return !display.running(); }));
    ASSERT_TRUE(display.outcome());
    // A stopped run replaces its plan with an error as the outcome.
    const auto* error = std::get_if<AssistantError>(&display.outcome()->value);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), "Abgebrochen.");
    // Whatever the run had opened must be closed after a stop as well, or the user could no longer
    // edit.
    EXPECT_FALSE(s->history().group());
    EXPECT_FALSE(display.groupOpen);
    EXPECT_TRUE(s->canEdit());
    EXPECT_FALSE(display.progress.active());
}

// The counterpart to the test before: the same long step, but with a rename in front, so the store
// is held. The job is released here and not cancelled, and the hold must go when the run ends
// normally.
TEST_F(AssistantRuns, ALongPlanOfSeveralStepsHoldsTheStore) {
    s->selection().setSelectedClip(clipID(1));
    script[AssistantCommandID::normalize] = Scripted::long_;
    AssistantPlan p = plan({rename(1, "Anna"), AssistantStep::normalize(-1)}, "Umbenennen und normalisieren");
    std::optional<AssistantResult> result;
    startAssistantRun(*s, p, [&](AssistantResult r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return longJob->running.load(); }));
    EXPECT_TRUE(s->heldByAssistant());
    EXPECT_FALSE(s->canEdit());
    longJob->release = true;
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    // The streamed text is evaluated just when the assertion fails, so the empty error of a
    // successful run is not dereferenced.
    ASSERT_TRUE(result->succeeded()) << result->error->message();
    EXPECT_FALSE(s->heldByAssistant());
    EXPECT_EQ(assistant(*s).report()->entries[1].result, std::optional<std::string>("Lange Arbeit fertig."));
}

TEST_F(AssistantRuns, APlanThatNoLongerFitsIsReplacedWithItsNoticeOnce) {
    AssistantPlan p = plan({rename(1, "Anna")}, "Spur 1 heißt Anna");
    presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(p), false);
    // The studio moved on: the plan's context line no longer matches.
    s->selection().setSelectedTracks({s->session().tracks[1].id});
    AssistantPlan stale = p;
    stale.context = "ein anderer Stand";
    presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(stale), false);
    // Spoken as after a spoken order, into a speaker that keeps the lines.
    struct Keeper final : AssistantSpeaking {
        explicit Keeper(std::vector<std::string>& lines) : said(lines) {}
        // The Ended callback is dropped uncalled, since the test needs the texts and not the end
        // of the speech.
        void speak(const AssistantSpeechRequest& request, Ended) override { said.push_back(request.text); }
        void stop() override {}
        // Kept by reference, so the list has to outlive the calls to speak().
        std::vector<std::string>& said;
    };
    std::vector<std::string> said;
    assistant(*s).speech.setSpeaker(std::make_unique<Keeper>(said));
    assistant(*s).speech.setEnabled(true);
    assistant(*s).setVisible(true);
    assistant(*s).speech.voiceTurn = true;
    const std::string notice = "Auswahl oder Projekt haben sich geändert.";
    // Counts exact matches of the short sentence. The notice on screen goes on with a second
    // sentence that is not part of the spoken line.
    auto spokenNotice = [&] { return std::count(said.begin(), said.end(), notice); };
    // The first confirmation swaps the stale plan for a fresh one and starts nothing, so the
    // checks follow without a wait and track 1 keeps its name.
    executeAssistant(*s);
    EXPECT_FALSE(assistant(*s).running());
    EXPECT_EQ(assistant(*s).notice(),
              std::optional<std::string>(
                  "Auswahl oder Projekt haben sich geändert. Bitte den Ablauf erneut prüfen."));
    EXPECT_EQ(spokenNotice(), 1);
    EXPECT_EQ(trackName(0), sessionWithClips().tracks[0].name);
    // The fresh plan is shown; confirming it now runs it, and the notice is not said again.
    executeAssistant(*s);
    ASSERT_TRUE(runUntil([&] { return !assistant(*s).running(); }));
    EXPECT_EQ(trackName(0), "Anna");
    EXPECT_EQ(spokenNotice(), 1);
}

TEST_F(AssistantRuns, AStoreGoingDuringARunClosesItsGroupFirst) {
    s->selection().setSelectedClip(clipID(1));
    script[AssistantCommandID::normalize] = Scripted::long_;
    AssistantPlan p = plan({rename(1, "Anna"), AssistantStep::normalize(-1)}, "Umbenennen und normalisieren");
    startAssistantRun(*s, p);
    ASSERT_TRUE(runUntil([&] { return longJob->running.load(); }));
    // The rename has been made and its group is open. This is the state the destructor has to
    // clean up.
    ASSERT_TRUE(s->history().group());
    bool releasedHold = false;
    StudioStore* going = s;
    // Both slots read the store while it is being destroyed, so the destructor must send these
    // signals while the hold and the session can still be read.
    QObject::connect(going, &StudioStore::heldByAssistantChanged,
                     [&] { releasedHold = !going->heldByAssistant(); });
    std::string renamed;
    QObject::connect(going, &StudioStore::sessionChanged, [&] { renamed = going->session().tracks[0].name; });
    // The store's destructor ends the suspended run: the group is cancelled, the hold let go.
    store.reset();
    EXPECT_TRUE(releasedHold);
    // The name was "Anna" before the reset. The last sessionChanged must show the old name again;
    // without a signal the string would be empty and the check would fail.
    EXPECT_EQ(renamed, sessionWithClips().tracks[0].name);
    // The job is let go after the store has gone. Waiting for the pool comes before draining, so
    // that the resumption is already queued when the queue is emptied.
    longJob->release = true;
    workers.pool.waitForDone();
    drainMainQueue(); // the worker's late resumption finds no run
}
