// The road of a change through `respond`: the waiting plan, confirmation as one verified undo step,
// edit.undo, the lifecycle's ends and the plan and job commands.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"

#include <QTimer>

using namespace AppTest;
using namespace CommandAPI;
using KorvelPodcast::ExternalJob;

namespace {

// The wait text goes into the JSON without quotes, so it has to be a number: "25" gives
// "waitSeconds":25 after the id, and the empty default leaves the field out.
std::string jobText(const Base::UUID& id, const std::string& wait = "") {
    return "{\"jobID\":\"" + id.text() + "\"" + (wait.empty() ? "" : ",\"waitSeconds\":" + wait) + "}";
}

} // namespace

using HostRoad = HostTest;

// One rename followed from request to undo step. Each stage is checked in four places that have to
// agree: the job, the plan, the session in the store and the status line.
TEST_F(HostRoad, RenameWaitsThenConfirmIsOneVerifiedUndoStep) {
    // The blanks around the name are cut before the plan is made, which is why the summary below
    // reads „Gast“ without them.
    Answer asked = rename(monoTrack, "  Gast  ");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    auto job = asked.job();
    EXPECT_EQ(job.state, CommandJobState::awaitingConfirmation);
    EXPECT_EQ(job.kind, "change");
    ASSERT_TRUE(job.plan);
    EXPECT_EQ(job.plan->summary, "Spur 1 „Moderator“ in „Gast“ umbenennen");
    EXPECT_EQ(job.message,
              "Wartet auf Bestätigung in Brisolette Pro: Spur 1 „Moderator“ in „Gast“ umbenennen.");
    EXPECT_EQ(approvals, 1);
    EXPECT_TRUE(host->watching());
    EXPECT_EQ(studioStatus(*store).status(),
              "Externe KI wartet auf Bestätigung: Spur 1 „Moderator“ in „Gast“ umbenennen.");
    // Asking changes nothing in the session; the old name stands until the producer confirms.
    EXPECT_EQ(store->session().tracks[0].name, "Moderator");

    // The preview is asked for by the plan's id, not the job's. Its changes tell what will happen,
    // while its tracks still show the session as it is now.
    auto preview = Commands::EditPreview::Output::fromJSON(
        *run("edit.preview", "{\"planID\":\"" + job.plan->planID.text() + "\"}").response.output);
    ASSERT_EQ(preview.changes.size(), 1u);
    EXPECT_EQ(preview.changes[0].description, "„Moderator“ → „Gast“");
    EXPECT_EQ(preview.tracks[0].name, "Moderator");
    EXPECT_FALSE(preview.steps);

    // A waiting jobs.status returns as soon as the producer confirms, long before its 25 s.
    Base::UUID planID = job.plan->planID;
    // The timer has to be set before the blocking call two lines down, since run returns only with
    // the answer. It fires while that call waits, so the wait must keep the event loop turning;
    // otherwise the job would still be waiting when the answer is read.
    QTimer::singleShot(250, [&] { host->confirm(planID); });
    // The timer cannot have fired yet, because no event loop has run since it was set, so this is
    // still the count before the change.
    auto undoBefore = undoCounts(*store).undoCount();
    Answer status = run("jobs.status", jobText(job.jobID, "25"));
    auto done = Commands::JobsStatus::Output::fromJSON(*status.response.output).jobs.at(0);
    EXPECT_EQ(done.state, CommandJobState::succeeded);
    EXPECT_EQ(status.response.job->jobID, job.jobID);
    EXPECT_EQ(done.message, "Spur „Moderator“ in „Gast“ umbenannt · geprüft · ein Rückgängig-Schritt.");
    ASSERT_TRUE(done.execution);
    EXPECT_TRUE(done.execution->verified);
    EXPECT_TRUE(done.execution->undoAvailable);
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 1);
    EXPECT_EQ(store->session().tracks[0].name, "Gast");
    EXPECT_EQ(host->writes().size(), 1u);
    // The ledger entry keeps the whole session from before the change, not just the old track
    // name. edit.undo is later measured against such a state.
    EXPECT_EQ(host->writes().back()->before, hostSession());
    EXPECT_EQ(studioStatus(*store).status(),
              "Externe KI: Spur „Moderator“ in „Gast“ umbenannt · Rückgängig verfügbar.");
    EXPECT_EQ(
        host->activity().entries().front().result,
        "ausgeführt und geprüft · Spur „Moderator“ in „Gast“ umbenannt · geprüft · ein Rückgängig-Schritt.");
    // Success clears the waiting place, so the next rename is accepted instead of being answered
    // with busy.
    EXPECT_EQ(host->work().awaiting(), nullptr);
    // The undo offered here belongs to the finished change on the first track; the new rename is
    // only waiting.
    EXPECT_TRUE(rename(stereoTrack, "Jingle").response.undo->available);
}

// Taking back is itself a change that waits: edit.undo only makes a plan, and the session moves at
// the second confirm.
TEST_F(HostRoad, EditUndoTakesBackExactlyTheApiChange) {
    rename(monoTrack, "Gast");
    host->confirm(waiting()->id);
    ASSERT_EQ(store->session().tracks[0].name, "Gast");

    Answer asked = run("edit.undo");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    EXPECT_EQ(asked.job().plan->summary, "Rückgängig: Spur „Moderator“ in „Gast“ umbenannt");
    host->confirm(waiting()->id);
    // The whole session is compared, so a leftover in any compared field would show, not only in
    // the track name.
    EXPECT_EQ(store->session(), hostSession());
    // The undo removes the entry it took back and files none for itself. That is why a second
    // edit.undo finds nothing and cannot swing the change back in.
    EXPECT_TRUE(host->writes().empty());
    auto job = host->work().jobs().back();
    EXPECT_EQ(job->state, CommandJobState::succeeded) << job->message;
    EXPECT_EQ(studioStatus(*store).status(),
              "Externe KI: Spur „Moderator“ in „Gast“ umbenannt · rückgängig gemacht.");

    Answer again = run("edit.undo");
    EXPECT_EQ(again.code(), "nothing_to_undo");
    EXPECT_EQ(again.message(),
              "Es gibt keine API-Änderung, die sich exakt zurücknehmen lässt. Änderungen des "
              "Users nimmt die API nicht zurück.");
}

// Undo works from the newest entry down: the first edit.undo gives track 2 its name „Musik“ back
// and leaves „Gast“ on track 1.
TEST_F(HostRoad, TwoApiChangesUndoInTurnOnlyInTheirDocument) {
    rename(monoTrack, "Gast");
    host->confirm(waiting()->id);
    clock.advance(2);
    rename(stereoTrack, "Jingle");
    host->confirm(waiting()->id);
    ASSERT_EQ(host->writes().size(), 2u);

    ASSERT_TRUE(run("edit.undo").response.ok);
    host->confirm(waiting()->id);
    // The job list grows at its end, so the last entry is the undo just confirmed.
    auto undone = host->work().jobs().back();
    EXPECT_EQ(undone->state, CommandJobState::succeeded) << undone->message;
    ASSERT_TRUE(undone->execution);
    EXPECT_TRUE(undone->execution->undoAvailable); // the first change is next in line
    EXPECT_EQ(store->session().tracks[1].name, "Musik");
    EXPECT_EQ(store->session().tracks[0].name, "Gast");

    // In another document the remaining change is not the API's to take back.
    store->renewDocumentID();
    EXPECT_EQ(run("edit.undo").code(), "nothing_to_undo");
    // The refusal does not drop the entry. It stays in the ledger and is merely not offered while
    // another document is open.
    EXPECT_EQ(host->writes().size(), 1u);
}

// A change can be taken back only while the session still equals its result. The edit of the
// master breaks that match, and undoing that edit restores it, so the refusal in between must not
// use up the ledger entry.
TEST_F(HostRoad, UserEditHidesTheApiChangeUntilItIsUndone) {
    rename(monoTrack, "Gast");
    host->confirm(waiting()->id);
    clock.advance(2);
    setMaster(*store, -4);
    EXPECT_EQ(run("edit.undo").code(), "nothing_to_undo");
    store->undo();
    EXPECT_EQ(run("edit.undo").job().state, CommandJobState::awaitingConfirmation);
}

// A result that differs from the plan must leave no trace: the session, both history stacks and
// the ledger have to be as they were before the confirm.
TEST_F(HostRoad, ResultOffThePlanIsTakenBackWhole) {
    setMaster(*store, -6); // an earlier step, so that the stacks have a top to compare
    clock.advance(2);
    // The undo moves the one step over to the redo side, leaving 0 to undo and 1 to redo. A
    // take-back that left its own step behind or lost the redo step would change these counts.
    store->undo();
    auto undoStack = store->history().undoStack();
    auto redoStack = store->history().redoStack();
    auto before = store->session();

    // Building and asking are done in two calls here so that the plan can be altered in between.
    // The rename never touches the title, so the real result cannot match the altered expectation.
    auto plan = host->renamePlan(monoTrack, "Gast", client);
    plan->expected.title = "Etwas anderes";
    host->ask(plan);
    host->confirm(plan->id);
    // The plan holds the id of the job that stands for its confirmation, and the outcome is read
    // from that job.
    auto job = host->work().job(plan->confirmation);
    EXPECT_EQ(job->state, CommandJobState::failed);
    EXPECT_EQ(job->message, "Das Ergebnis wich vom Plan ab. Die Änderung wurde vollständig zurückgenommen.");
    EXPECT_EQ(plan->state, PlanState::failed);
    EXPECT_EQ(store->session(), before);
    EXPECT_EQ(store->history().undoStack(), undoStack);
    EXPECT_EQ(store->history().redoStack(), redoStack);
    EXPECT_EQ(undoCounts(*store).undoCount(), 0);
    EXPECT_EQ(undoCounts(*store).redoCount(), 1);
    EXPECT_TRUE(host->writes().empty());
}

// The cases share one host and follow each other, so each ending must also free the waiting place;
// otherwise the next rename would be refused as busy.
TEST_F(HostRoad, LifecycleEnds) {
    // Expiry after 900 s.
    auto first = rename(monoTrack, "Gast").job();
    // The 900 s are the 15 minutes named in the message, and a plan aged exactly 900 s is already
    // over. Nothing is swept by hand here; running jobs.status is enough to bring the expiry to
    // light.
    time.secondsSinceReference += 900;
    auto expired =
        Commands::JobsStatus::Output::fromJSON(*run("jobs.status", jobText(first.jobID)).response.output);
    EXPECT_EQ(expired.jobs[0].state, CommandJobState::expired);
    EXPECT_EQ(expired.jobs[0].message, "Der Plan ist abgelaufen (gültig 15 min). Bitte neu planen.");

    // Another session: stale at the next sweep.
    auto second = rename(monoTrack, "Gast").job();
    store->renewDocumentID();
    // The sweep is called directly, so the plan ends without any command from the client. The
    // state says stale, and the error gives the cause as a different project.
    host->sweep();
    auto stale = host->work().job(second.jobID);
    EXPECT_EQ(stale->state, CommandJobState::stale);
    EXPECT_EQ(stale->error->code, CommandErrorCode::projectMismatch);

    // An edit since the plan: planned again, waiting under the same id.
    auto third = rename(monoTrack, "Gast").job();
    auto plan = waiting();
    clock.advance(2);
    setMaster(*store, -2);
    // Read after the master edit but before the confirm, so a higher number below can only come
    // from the new planning.
    auto version = host->work().job(third.jobID)->version;
    host->confirm(plan->id);
    auto replanned = host->work().job(third.jobID);
    EXPECT_EQ(replanned->state, CommandJobState::awaitingConfirmation);
    EXPECT_GT(replanned->version, version);
    // The plan object is kept and moved up to the current revision, so the producer's next confirm
    // with the same id is valid. The first confirm wrote nothing, because what was on show had
    // been planned against an older session.
    EXPECT_EQ(plan->revision, store->sessionRevision());
    EXPECT_EQ(waiting(), plan);
    EXPECT_EQ(host->activity().entries().front().result, "neu geprüft · wartet wieder auf Bestätigung");

    // Recording: only a notice.
    store->setIsRecording(true);
    // A confirm during recording is not lost work: the plan keeps its state and gains a notice,
    // and the same confirm goes through once recording has stopped.
    host->confirm(plan->id);
    EXPECT_EQ(plan->notice, "Während der Aufnahme sind Änderungen gesperrt. Die Anfrage wartet.");
    EXPECT_EQ(plan->state, PlanState::awaitingConfirmation);
    store->setIsRecording(false);
    host->confirm(plan->id);
    EXPECT_EQ(plan->state, PlanState::committed);
}

// Lowering the policy acts at once on what is already waiting or running, and each ended job names
// the permission that was lost.
TEST_F(HostRoad, LoweringThePolicyWithdrawsWithItsReason) {
    auto asked = rename(monoTrack, "Gast").job();
    // The job is put in by hand as running, with no analysis behind it, so only the policy change
    // can end it.
    auto analysis = std::make_shared<ExternalJob>("audio.detect_pauses", "analysis", client,
                                                  CommandJobState::running, "läuft", time);
    host->work().add(analysis);
    CommandPolicy analyze;
    // Analyses are still permitted at this level, yet the running one is stopped too, and its
    // message gives the withdrawn right to change as the reason.
    analyze.granted = {CommandPermission::read, CommandPermission::analyze};
    host->setPolicy(analyze);
    auto withdrawn = host->work().job(asked.jobID);
    EXPECT_EQ(withdrawn->state, CommandJobState::cancelled);
    EXPECT_EQ(withdrawn->message, "Änderungen sind in Brisolette Pro nicht mehr erlaubt.");
    EXPECT_EQ(analysis->message,
              "Änderungen sind in Brisolette Pro nicht mehr erlaubt. Die Analyse wurde abgebrochen.");

    auto second = std::make_shared<ExternalJob>("audio.detect_pauses", "analysis", client,
                                                CommandJobState::running, "läuft", time);
    host->work().add(second);
    // The revision counts changes to the work list. Setting an equal policy must not move it, or
    // the second analysis would be ended without cause.
    auto revision = host->work().revision();
    host->setPolicy(analyze); // the same level again changes nothing
    EXPECT_EQ(host->work().revision(), revision);
    // Read-only takes the analysis right away as well, so this time the message speaks of analyses
    // instead of changes.
    host->setPolicy(CommandPolicy::readOnly());
    EXPECT_EQ(second->state, CommandJobState::cancelled);
    EXPECT_EQ(second->error->message, "Analysen sind in Brisolette Pro nicht mehr erlaubt.");
}

TEST_F(HostRoad, JobCommandsAndTheSingleWaitingChange) {
    auto asked = rename(monoTrack, "Gast").job();
    EXPECT_EQ(rename(monoTrack, "Gast").job().jobID, asked.jobID); // the same request: the same job

    // Only one change may wait at a time. The refusal carries the id of the waiting job, so the
    // client can follow it or cancel it.
    Answer other = rename(stereoTrack, "Jingle");
    EXPECT_EQ(other.code(), "busy");
    EXPECT_EQ(other.message(),
              "In Brisolette Pro wartet schon eine Änderung auf Bestätigung: Spur 1 „Moderator“ in "
              "„Gast“ umbenennen. Erst danach eine neue.");
    EXPECT_EQ(other.response.error->details->at("jobID"), asked.jobID.text());

    // Without its blanks the name equals the current one, so there is nothing to plan. The job
    // succeeds at once, and the change already waiting does not stand in its way.
    Answer same = rename(stereoTrack, " Musik ");
    EXPECT_EQ(same.job().state, CommandJobState::succeeded);
    EXPECT_EQ(same.job().message,
              "Die Spur heißt bereits „Musik“. Nichts zu ändern und nichts zu bestätigen.");
    EXPECT_FALSE(same.job().plan);

    Answer cancelled = run("jobs.cancel", jobText(asked.jobID));
    EXPECT_EQ(cancelled.job().state, CommandJobState::cancelled);
    EXPECT_EQ(cancelled.job().message, "Vom Client zurückgezogen; nichts wurde geändert.");
    // The cancelled plan is still found by its id and refused because of its state. An id that was
    // never filed gets a different answer, an issue on the planID field.
    Answer commit = run("edit.commit", "{\"planID\":\"" + asked.plan->planID.text() + "\"}");
    EXPECT_EQ(commit.code(), "failed");
    EXPECT_EQ(commit.message(), "Dieser Plan kann nicht mehr übernommen werden. Bitte neu planen.");

    Answer unknownPlan = run("edit.preview", "{\"planID\":\"" + Base::UUID::random().text() + "\"}");
    EXPECT_EQ(unknownPlan.response.error->issues->front().path, "planID");
    EXPECT_EQ(unknownPlan.response.error->issues->front().message, Commands::unknownPlanText());
    Answer unknownJob = run("jobs.cancel", jobText(Base::UUID::random()));
    EXPECT_EQ(unknownJob.response.error->issues->front().path, "jobID");
    EXPECT_EQ(unknownJob.response.error->issues->front().message, Commands::unknownJobText());

    auto list = Commands::JobsStatus::Output::fromJSON(*run("jobs.status").response.output).jobs;
    // The two are the cancelled rename and the one with nothing to change. The repeated request,
    // the busy one and the failed commands added no job.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].jobID, same.job().jobID); // newest first
    // A single job stands in the response only when the request named one; the plain list leaves
    // that place empty.
    EXPECT_FALSE(run("jobs.status").response.job);
}

// Each bad name is tried twice, through the command and directly at checkedName, because the
// answer to the client has to point to the same field whichever of the two refuses it.
TEST_F(HostRoad, NamesTheInterpreterRefuses) {
    struct Case {
        const char* what;
        std::string name;
        std::string text;
    };
    std::string long65(65, 'a');
    // In the bell case the s after \x07 ends the escape. A letter from a to f in that place would
    // be read as part of the number.
    std::vector<Case> cases = {
        {"empty", "", "Der Spurnamen fehlt."},
        {"blank", " \t ", "Der Spurnamen fehlt."},
        {"65 characters", long65, "Spurnamen haben höchstens 64 Zeichen in einer Zeile."},
        {"bell", "Ga\x07st", "Spurnamen haben höchstens 64 Zeichen in einer Zeile."},
        {"line break", "Ga\nst", "Spurnamen haben höchstens 64 Zeichen in einer Zeile."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The schema refuses the empty and the over-long name before the interpreter sees them.
        Answer a = rename(monoTrack, c.name);
        EXPECT_EQ(a.code(), "invalid_parameter") << a.text;
        ASSERT_TRUE(a.response.error->issues);
        EXPECT_EQ(a.response.error->issues->front().path, "name");
        try {
            host->checkedName(monoTrack, c.name);
            // This marks the test as failed but does not leave the loop, so the remaining names
            // are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.code, CommandErrorCode::invalidParameter);
            ASSERT_TRUE(error.issues);
            EXPECT_EQ(error.issues->front().path, "name");
            EXPECT_EQ(error.issues->front().message, c.text);
        }
    }
    // 64 user-visible characters pass, however many bytes and code points they take.
    std::string umlauts, combined;
    // The first name comes to 128 bytes and 64 code points, the second to 192 bytes and 128 code
    // points. Both show 64 characters, so counting bytes would refuse both and counting code
    // points the second.
    for (int i = 0; i < 64; ++i) {
        umlauts += "\xC3\xA4";
        combined += "e\xCC\x81"; // e + combining acute
    }
    EXPECT_TRUE(rename(monoTrack, umlauts).response.ok);
    // The ends are trimmed before the name is checked: the same line break that is refused inside
    // a name is dropped at its end, and the blank does not count towards the 64.
    EXPECT_EQ(host->checkedName(monoTrack, " " + combined + "\n"), combined);
    // Only the umlaut rename left a job; refused names and direct calls to checkedName leave none.
    EXPECT_EQ(host->work().jobs().size(), 1u);

    store->setIsRecording(true);
    // The umlaut rename is still waiting, yet the answer speaks of the recording, so that reason
    // takes precedence over the waiting change.
    Answer busy = rename(stereoTrack, "Jingle");
    EXPECT_EQ(busy.code(), "busy");
    EXPECT_EQ(busy.message(), "Während der Aufnahme sind Änderungen gesperrt.");
}

// A released action is carried out without asking the producer, but a plan of high risk still
// waits, even though the release entry itself names high.
TEST_F(HostRoad, ReleasedActionRunsWithoutAskingAndHighRiskNever) {
    host->approvalPolicy.released = {{"tracks.rename", PlanRisk::high}};
    auto asked = rename(monoTrack, "Gast").job();
    EXPECT_EQ(asked.state, CommandJobState::awaitingConfirmation); // still waiting when answered
    EXPECT_EQ(approvals, 0);
    // Searching backwards from position 0 can match only at the very start, so npos means the
    // status line does not begin with these words.
    EXPECT_EQ(studioStatus(*store).status().rfind("Externe KI wartet", 0), std::string::npos);
    // The write comes after the answer, from the event loop, so the test has to keep that loop
    // running until the job is done.
    ASSERT_TRUE(runUntil([&] { return host->work().job(asked.jobID)->state == CommandJobState::succeeded; }));
    EXPECT_EQ(host->work().job(asked.jobID)->message, "Spur „Moderator“ in „Gast“ umbenannt · geprüft · ein "
                                                      "Rückgängig-Schritt · ohne Rückfrage freigegeben.");

    auto risky = host->renamePlan(stereoTrack, "Jingle", client);
    const_cast<PlanRisk&>(risky->risk) = PlanRisk::high;
    host->ask(risky);
    // Gives a write that was wrongly queued the chance to run; without this the plan would look as
    // if it were waiting simply because nothing had happened yet.
    drainMainQueue();
    EXPECT_EQ(risky->state, PlanState::awaitingConfirmation);
    EXPECT_EQ(approvals, 1);
}

TEST_F(HostRoad, CommitOfAProposedPlan) {
    // A plan an analysis proposed: filed, not yet before the producer.
    auto proposed = host->renamePlan(stereoTrack, "Jingle", client);
    // Adding only files the plan so that commands can find it by id. It raises no request for
    // approval and does not take the waiting place.
    host->work().add(proposed);
    std::string commitInput = "{\"planID\":\"" + proposed->id.text() + "\"}";

    rename(monoTrack, "Gast");
    Answer busy = run("edit.commit", commitInput);
    EXPECT_EQ(busy.code(), "busy");
    // Being refused as busy leaves the proposal as it was, so the same commit can be sent again
    // once the place is free.
    EXPECT_EQ(proposed->state, PlanState::proposed);
    host->reject(waiting()->id);
    EXPECT_EQ(studioStatus(*store).status(),
              "Externe KI: abgelehnt · Spur 1 „Moderator“ in „Gast“ umbenennen.");

    // Committing puts the plan before the producer and does not write anything; the confirmation
    // is still needed.
    Answer first = run("edit.commit", commitInput);
    ASSERT_TRUE(first.response.ok) << first.text;
    EXPECT_EQ(first.job().state, CommandJobState::awaitingConfirmation);
    EXPECT_EQ(run("edit.commit", commitInput).job().jobID, first.job().jobID);
    // One request came from the rename of track 1 and one from this commit. The busy attempt and
    // the repeated commit raised none.
    EXPECT_EQ(approvals, 2);

    // Through respond the sweep ends the proposed plan of a closed session first; commit itself refuses
    // it with the open session's id.
    auto other = host->renamePlan(monoTrack, "Gast", client);
    host->work().add(other);
    store->renewDocumentID();
    try {
        host->commit({other->id}, client);
        ADD_FAILURE() << "committed";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.code, CommandErrorCode::projectMismatch);
        EXPECT_EQ(error.details->at("projectID"), store->documentID().text());
    }
    // The refusal also ends the plan. The commit sent through respond therefore meets a stale plan
    // and answers with stale_revision instead of the project mismatch.
    EXPECT_EQ(other->state, PlanState::stale);
    Answer swept = run("edit.commit", "{\"planID\":\"" + other->id.text() + "\"}");
    EXPECT_EQ(swept.code(), "stale_revision");
}

// No worker takes part here, so the job must reach its final state through the command alone, with
// the shared cancellation object set for whoever does the computing.
TEST_F(HostRoad, CancelStopsARunningAnalysisAtOnce) {
    auto analysis = std::make_shared<ExternalJob>("audio.detect_pauses", "analysis", client,
                                                  CommandJobState::running, "läuft", time);
    analysis->cancellation = std::make_shared<AutopilotCore::PipelineCancellation>();
    analysis->progress = 0.4;
    host->work().add(analysis);
    auto cancelled = run("jobs.cancel", jobText(analysis->id)).job();
    EXPECT_EQ(cancelled.state, CommandJobState::cancelled);
    EXPECT_EQ(cancelled.error->code, CommandErrorCode::cancelled);
    EXPECT_FALSE(cancelled.progress); // a finished job carries none
    EXPECT_TRUE(analysis->cancellation->isCancelled());
    // The full job is compared, so a second cancel may not alter any compared field of it.
    EXPECT_EQ(run("jobs.cancel", jobText(analysis->id)).job(), cancelled); // a final job stays as it is
}

TEST_F(HostRoad, UndoThatWouldTakeBackMoreIsRedone) {
    rename(monoTrack, "Gast");
    host->confirm(waiting()->id);
    PodcastCore::Session result = store->session();
    // An edit by hand, then the session set back to the API's result without an undo step of its own:
    // the store's last step now restores the result itself, not the state before the API change.
    clock.advance(2);
    setMaster(*store, -4);
    store->setSession(result);
    // The session equals the API's result again, so the undo is offered and planned. The mismatch
    // can show only at the confirm, when the store's step is really taken.
    ASSERT_NE(host->undoableWrite(), nullptr);
    auto undoCount = undoCounts(*store).undoCount();

    Answer asked = run("edit.undo");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    host->confirm(waiting()->id);
    auto job = host->work().job(asked.job().jobID);
    EXPECT_EQ(job->state, CommandJobState::failed);
    EXPECT_EQ(job->message,
              "Rückgängig hätte mehr als die API-Änderung zurückgenommen. Der Stand ist unverändert.");
    EXPECT_EQ(store->session(), result);
    // The step taken on trial is put back by a redo, so neither the session nor the number of undo
    // steps has moved.
    EXPECT_EQ(undoCounts(*store).undoCount(), undoCount);
    // The entry stays in the ledger, because the change it describes was not taken back.
    EXPECT_EQ(host->writes().size(), 1u);
}

TEST_F(HostRoad, LedgerKeepsTheNewestFiftyAndPreviewPages) {
    for (int i = 0; i < 51; ++i) {
        ASSERT_TRUE(rename(monoTrack, "Gast " + std::to_string(i)).response.ok);
        host->confirm(waiting()->id);
    }
    ASSERT_EQ(host->writes().size(), 50u);
    // The names run from „Gast 0“ to „Gast 50“, 51 changes for 50 places. The oldest entry left is
    // the second change, and the name before it was „Gast 0“.
    EXPECT_EQ(host->writes().front()->before.tracks[0].name, "Gast 0"); // the first change is gone
    EXPECT_NE(host->undoableWrite(), nullptr);

    auto plan = host->renamePlan(stereoTrack, "Jingle", client);
    plan->changes.assign(450, plan->changes.front());
    host->work().add(plan);
    // The extra text is joined on right after the plan id, so it has to begin with a comma or be
    // empty.
    auto page = [&](const std::string& extra) {
        return Commands::EditPreview::Output::fromJSON(
            *run("edit.preview", "{\"planID\":\"" + plan->id.text() + "\"" + extra + "}").response.output);
    };
    auto first = page("");
    // With no limit given a page holds 200 of the 450 changes, so more remain.
    EXPECT_EQ(first.changes.size(), 200u);
    EXPECT_TRUE(first.hasMore);
    // From 400 only 50 are left although 100 were asked for, and 400 + 50 reaches the end, so
    // nothing more follows.
    auto last = page(",\"offset\":400,\"limit\":100");
    EXPECT_EQ(last.changes.size(), 50u);
    EXPECT_FALSE(last.hasMore);
    // An offset right at the end is not an error: the page comes back empty, repeats the offset
    // and still lists the track concerned.
    auto past = page(",\"offset\":450");
    EXPECT_TRUE(past.changes.empty());
    EXPECT_EQ(past.offset, 450);
    EXPECT_EQ(past.tracks.size(), 1u);
}
