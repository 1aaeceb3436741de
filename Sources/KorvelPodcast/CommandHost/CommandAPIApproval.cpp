// The road of a change: asking the producer, the expiry watch, confirmation with its re-checks, the
// execution as one verified undo step, and the rename, undo, preview, commit and job commands.
//
// The expiry watch is a QTimer. A plan's undo group is closed on every path (a guard object) and its result compared
// with the plan's expected in normalized form. The rename's check and line are the interpreter's (resolve, describe
// of renameTrack; validName counts grapheme clusters, refuses Cc/Cf).

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"

#include "Base/Date.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Production/GroupedCommit.hpp"
#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "KorvelPodcast/Transcript/StudioTranscription.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::Session;

namespace {

// Gives the state a job reports for its plan's state; end() applies it when a plan is decided. Two
// pairs do not match by name: a proposed plan maps to awaitingConfirmation, and a withdrawn one
// reads as cancelled to the client. The switch has no default, so a compiler can warn when a new
// plan state lacks a case.
CommandJobState jobState(PlanState state) {
    switch (state) {
    case PlanState::proposed:
    case PlanState::awaitingConfirmation:
        return CommandJobState::awaitingConfirmation;
    case PlanState::executing:
        return CommandJobState::executing;
    case PlanState::committed:
        return CommandJobState::succeeded;
    case PlanState::rejected:
        return CommandJobState::rejected;
    case PlanState::stale:
        return CommandJobState::stale;
    case PlanState::expired:
        return CommandJobState::expired;
    case PlanState::withdrawn:
        return CommandJobState::cancelled;
    case PlanState::failed:
        return CommandJobState::failed;
    }
    return CommandJobState::failed;
}

// Used both when an undo is planned and when it runs, because the write can stop being undoable
// between the two.
const char* nothingToUndo =
    "Es gibt keine API-Änderung, die sich exakt zurücknehmen lässt. Änderungen des Users "
    "nimmt die API nicht zurück.";

// Call this after each visible change of a job. The version grows even when two changes carry the
// same time, so they can still be told apart.
void touch(ExternalJob& job, Base::Date at) {
    job.updated = at;
    ++job.version;
}

} // namespace

// German wording for the activity log; end() puts it in front of the message, as in "abgelaufen ·
// Der Plan ist abgelaufen …".
std::string planStateWord(PlanState state) {
    switch (state) {
    case PlanState::proposed:
        return "vorgeschlagen";
    case PlanState::awaitingConfirmation:
        return "wartet auf Bestätigung";
    case PlanState::executing:
        return "wird ausgeführt";
    case PlanState::committed:
        return "ausgeführt und geprüft";
    case PlanState::rejected:
        return "vom User abgelehnt";
    case PlanState::stale:
        return "veraltet";
    case PlanState::expired:
        return "abgelaufen";
    case PlanState::withdrawn:
        return "zurückgezogen";
    case PlanState::failed:
        return "gescheitert";
    }
    return "";
}

// ---- approval ----

void CommandAPIHost::requireNothingWaiting() const {
    // One change at a time may wait for the producer. The methods that lead to ask() call this
    // first, because ask() does not check it and would replace the awaiting plan.
    const auto& waiting = work_->awaiting();
    if (!waiting)
        return;
    // The busy error carries the waiting job's ID, so the client can look at or cancel that job.
    // The ID is empty when the plan has no confirmation yet.
    throw CommandError(CommandErrorCode::busy, Commands::EditCommit::waitingText(waiting->summary),
                       std::nullopt,
                       std::map<std::string, std::string>{
                           {"jobID", waiting->confirmation ? waiting->confirmation->text() : std::string()}});
}

// Turns a plan into a job that waits for a decision and returns that job at once; nothing is
// executed inside this call. Expects a free editor and no other waiting plan.
std::shared_ptr<ExternalJob> CommandAPIHost::ask(const std::shared_ptr<ExternalPlan>& plan) {
    std::string message = "Wartet auf Bestätigung in Brisolette Pro: " + plan->summary + ".";
    auto job =
        std::make_shared<ExternalJob>(plan->action, "change", plan->client,
                                      CommandJobState::awaitingConfirmation, std::move(message), now());
    // Plan and job point at each other by ID. confirm(), end() and commit() find the job through
    // plan->confirmation, cancelJob() finds the plan through job->planID, so both links must be
    // set before either is used.
    job->planID = plan->id;
    plan->confirmation = job->id;
    plan->state = PlanState::awaitingConfirmation;
    plan->notice.reset();
    // A plan that arrives through commit() is already registered, one fresh from planRename() or
    // planUndo() is not.
    if (!work_->plan(plan->id))
        work_->add(plan);
    work_->add(job);
    work_->setAwaiting(plan);
    work_->bump();
    // The policy decides by action and risk. Either the producer is asked and the expiry watch
    // runs, or the plan confirms itself.
    if (approvalPolicy.requiresConfirmation(plan->action, plan->risk)) {
        studioStatus(store_).setStatus("Externe KI wartet auf Bestätigung: " + plan->summary + ".");
        if (presentApproval)
            presentApproval();
        startWatch();
    } else {
        Base::UUID id = plan->id;
        // Queued, so confirm() runs from the event loop after the caller has its job answer, even
        // on the same thread. With anchor_ as context, Qt drops the call once the anchor is
        // destroyed. confirm() looks the plan up again by ID, so one withdrawn in the meantime is
        // ignored.
        QMetaObject::invokeMethod(
            &anchor_, [this, plan, id] { confirm(id, true); }, Qt::QueuedConnection);
    }
    return job;
}

void CommandAPIHost::startWatch() {
    // Starting an active QTimer again would restart its interval, and frequent requests could then
    // keep pushing the next tick back.
    if (!watch_.isActive())
        watch_.start();
}

// Re-checks everything that may have changed since ask(), then runs the plan, sends it back for
// another confirmation or ends it. `automatic` only affects the wording of the final message.
void CommandAPIHost::confirm(const Base::UUID& planID, bool automatic) {
    // Expires or invalidates plans first. Between two timer ticks a plan may already be past its
    // time; the state check below then turns it away.
    sweep();
    auto plan = work_->plan(planID);
    // Makes a second click harmless: by then the plan is executing or decided, and this returns
    // without a trace.
    if (!plan || plan->state != PlanState::awaitingConfirmation)
        return;
    auto job = work_->job(plan->confirmation);
    if (!job)
        return;
    // The write permission may have been taken away while the plan waited. That ends it as
    // withdrawn, not as failed, since nothing was tried.
    if (!policy_.granted.count(CommandPermission::write)) {
        end(plan, PlanState::withdrawn,
            CommandError(CommandErrorCode::permissionDenied,
                         "Änderungen sind in Brisolette Pro nicht mehr erlaubt."),
            std::nullopt);
        return;
    }
    // A locked editor does not cost the request its place. Plan and job stay in
    // awaitingConfirmation, only the notice changes, and the producer can confirm again later.
    if (!store_.canEdit()) {
        plan->notice = store_.isRecording()
                           ? "Während der Aufnahme sind Änderungen gesperrt. Die Anfrage wartet."
                           : "Gerade läuft ein anderer Vorgang. Danach erneut „Ausführen“ wählen.";
        work_->bump();
        return;
    }
    // May also move plan->revision forward when the session's content is the same under a newer
    // revision.
    if (stillApplies(*plan)) {
        // Must be set before the work starts: concluded() accepts a result only for an executing
        // plan, and a nested confirm() is turned away by it.
        plan->state = PlanState::executing;
        plan->notice.reset();
        job->state = CommandJobState::executing;
        job->message = "Bestätigt; wird ausgeführt.";
        touch(*job, now());
        work_->bump();
        if (isRun(plan->work)) {
            // Saving, opening and exporting end later; the host may be gone by then.
            QPointer<QObject> alive(&anchor_);
            // The callback holds plan and job by shared pointer, so both outlive a long run.
            // `this` is not kept alive that way, hence the check of the anchor before the host is
            // touched.
            run(plan, job, [this, alive, plan, job, automatic](Outcome outcome) {
                if (alive)
                    concluded(plan, job, std::move(outcome), automatic);
            });
            return;
        }
        Outcome outcome;
        // A CommandError keeps its own code, so a cancellation or a missing undo step stays
        // recognisable in concluded(). Other standard exceptions become a plain failed with their
        // text.
        try {
            outcome.execution = execute(*plan, *job);
        } catch (const CommandError& error) {
            outcome.error = error;
        } catch (const std::exception& error) {
            outcome.error = CommandError(CommandErrorCode::failed, failureText(error));
        }
        concluded(plan, job, std::move(outcome), automatic);
        return;
    }
    // The project changed, but the same wish can be planned again. The new content replaces the
    // old in the same plan and job, and the producer has to confirm once more, because the
    // approval was given for a result computed from a different session.
    if (auto fresh = rebuilt(*plan)) {
        plan->adopt(*fresh);
        plan->notice =
            "Das Projekt hat sich seit dem Plan geändert. Er wurde neu geprüft und gilt weiter. Bitte "
            "noch einmal „Ausführen“ wählen.";
        job->state = CommandJobState::awaitingConfirmation;
        job->message = "Neu geprüft, weil sich das Projekt geändert hat. Wartet wieder auf Bestätigung in "
                       "Brisolette Pro: " +
                       plan->summary + ".";
        touch(*job, now());
        work_->bump();
        activity_->note(appClient, plan->action, "neu geprüft · wartet wieder auf Bestätigung", true, now());
        return;
    }
    // Neither the old plan nor a new one fits. The current revision goes along in the error, so
    // the client knows which state to plan against.
    end(plan, PlanState::stale,
        CommandError(
            CommandErrorCode::staleRevision,
            "Das Projekt hat sich seit dem Plan geändert. Er gilt nicht mehr; bitte neu planen.",
            std::nullopt,
            std::map<std::string, std::string>{{"revision", std::to_string(store_.sessionRevision())}}),
        std::nullopt);
}

void CommandAPIHost::concluded(const std::shared_ptr<ExternalPlan>& plan,
                               const std::shared_ptr<ExternalJob>& job, Outcome outcome, bool automatic) {
    // Accepts one result per execution. The first call moves the plan out of executing, so a
    // repeated callback finds another state and is dropped.
    if (plan->state != PlanState::executing)
        return;
    if (outcome.error) {
        const CommandError& error = *outcome.error;
        // A stop requested by user or client arrives here as a cancelled error and counts as
        // withdrawn; other errors count as failed.
        end(plan, error.code == CommandErrorCode::cancelled ? PlanState::withdrawn : PlanState::failed, error,
            std::nullopt);
        return;
    }
    // An outcome without an error must carry an execution; it is dereferenced without a check.
    const Commands::Execution& execution = *outcome.execution;
    // The result is stored and the progress and stop handle are cleared before end() makes the job
    // final and raises its version, so a reader of the new version sees them together.
    job->execution = execution;
    job->progress.reset();
    job->stopExecution = nullptr;
    std::string message = execution.summary;
    // Two conditions: the execution compared its result, and the outcome as a whole counts as
    // checked.
    if (execution.verified && outcome.checked)
        message += " · geprüft";
    // Only edits of the session leave a step to take back.
    if (std::holds_alternative<ExternalPlan::Rename>(plan->work) ||
        std::holds_alternative<ExternalPlan::UndoLastWrite>(plan->work) ||
        std::holds_alternative<ExternalPlan::Insert>(plan->work))
        message += " · ein Rückgängig-Schritt";
    // With all additions, a rename reads "Spur „A“ in „B“ umbenannt · geprüft · ein
    // Rückgängig-Schritt · ohne Rückfrage freigegeben."
    if (automatic)
        message += " · ohne Rückfrage freigegeben";
    end(plan, PlanState::committed, std::nullopt, message + ".");
}

void CommandAPIHost::reject(const Base::UUID& planID) {
    auto plan = work_->plan(planID);
    // Only a waiting plan can be rejected. Once it is executing, stopExecution() is the way to
    // interrupt it.
    if (!plan || plan->state != PlanState::awaitingConfirmation)
        return;
    end(plan, PlanState::rejected,
        CommandError(CommandErrorCode::rejected,
                     "Der User hat die Änderung in Brisolette Pro abgelehnt. Nichts wurde geändert."),
        std::nullopt);
    studioStatus(store_).setStatus("Externe KI: abgelehnt · " + plan->summary + ".");
}

void CommandAPIHost::stopExecution(const Base::UUID& planID) {
    auto plan = work_->plan(planID);
    if (!plan || plan->state != PlanState::executing)
        return;
    // Only passes the request on and leaves the plan's state alone; the result still comes back
    // through concluded(). Changes that run synchronously have no stop handle, so nothing happens
    // for them.
    if (auto job = work_->job(plan->confirmation); job && job->stopExecution)
        job->stopExecution();
}

void CommandAPIHost::cancelRunning(const std::shared_ptr<ExternalJob>& job, const std::string& reason) {
    // Meant for jobs in the running state, which are settled here directly and not through a plan
    // and end(). The token tells the work to stop, and the job is marked cancelled at once without
    // waiting for it.
    if (job->cancellation)
        job->cancellation->cancel();
    job->state = CommandJobState::cancelled;
    job->message = reason + " Die Analyse wurde abgebrochen.";
    touch(*job, now());
    // State and error differ on purpose of their own: the job is cancelled, while the code names
    // the lost permission as the cause. The error holds the bare reason, without the sentence
    // about the analysis.
    job->error = Commands::JobError{CommandErrorCode::permissionDenied, reason};
}

void CommandAPIHost::withdrawAll(const std::string& reason) {
    // Loops over a copy, because end() hands each plan back to work_, which may change its lists
    // during the loop.
    auto jobs = work_->jobs();
    for (const auto& job : jobs)
        if (job->state == CommandJobState::running)
            cancelRunning(job, reason);
    auto plans = work_->plans();
    // Executing plans are left out. They are not withdrawn halfway and finish through concluded().
    for (const auto& plan : plans)
        if (plan->state == PlanState::proposed || plan->state == PlanState::awaitingConfirmation)
            end(plan, PlanState::withdrawn, CommandError(CommandErrorCode::permissionDenied, reason),
                std::nullopt);
    work_->bump();
}

void CommandAPIHost::withdraw(const std::set<std::string>& clients, const std::string& reason) {
    // An empty set means no client is affected, not all of them; withdrawAll() covers that case.
    if (clients.empty())
        return;
    auto jobs = work_->jobs();
    for (const auto& job : jobs)
        if (job->state == CommandJobState::running && clients.count(job->client))
            cancelRunning(job, reason);
    auto plans = work_->plans();
    // Same selection as in withdrawAll(), limited to plans of the named clients. Executing plans
    // run on here too.
    for (const auto& plan : plans)
        if ((plan->state == PlanState::proposed || plan->state == PlanState::awaitingConfirmation) &&
            clients.count(plan->client))
            end(plan, PlanState::withdrawn, CommandError(CommandErrorCode::permissionDenied, reason),
                std::nullopt);
    work_->bump();
}

void CommandAPIHost::sweep() {
    // One time for the whole pass, so all plans are measured against the same moment.
    Base::Date at = now();
    auto plans = work_->plans();
    for (const auto& plan : plans) {
        // Decided plans are finished, and an executing one must not expire in the middle of its
        // work.
        if (plan->state != PlanState::proposed && plan->state != PlanState::awaitingConfirmation)
            continue;
        // The limit itself counts as expired: with an expiry of 10:15:00, a sweep at exactly
        // 10:15:00 ends the plan. This test comes before the project check, so an old plan from
        // another project is reported as expired, not as a mismatch.
        if (at >= plan->expires)
            end(plan, PlanState::expired,
                CommandError(CommandErrorCode::expired,
                             "Der Plan ist abgelaufen (gültig 15 min). Bitte neu planen."),
                std::nullopt);
        else if (plan->projectID != store_.documentID() || !startup(store_).sessionReady())
            end(plan, PlanState::stale,
                CommandError(CommandErrorCode::projectMismatch,
                             std::string(Commands::EditCommit::Text::otherSessionJob)),
                std::nullopt);
    }
}

void CommandAPIHost::end(const std::shared_ptr<ExternalPlan>& plan, PlanState state,
                         const std::optional<CommandError>& error,
                         const std::optional<std::string>& message) {
    // Every way of deciding a plan in this code leads through here, so plan, job and activity log
    // agree.
    plan->state = state;
    // An explicit message wins over the error's text; with neither, the text is "Erledigt.".
    std::string text = message ? *message : error ? error->message : "Erledigt.";
    // A proposed plan ended before commit() has no job, and then only plan and log change. A job
    // that is already final keeps its state and message.
    if (auto job = work_->job(plan->confirmation); job && !isFinal(job->state)) {
        job->state = jobState(state);
        job->message = text;
        touch(*job, now());
        if (error)
            job->error = Commands::JobError{error->code, error->message};
    }
    work_->decided(plan);
    // Only a committed plan is logged as a success; rejected, expired and withdrawn ones are not.
    activity_->note(appClient, plan->action, planStateWord(state) + " · " + text,
                    state == PlanState::committed, now());
}

// Tells whether the plan's base is still the current session. It takes the plan by mutable
// reference because it may update the revision.
bool CommandAPIHost::stillApplies(ExternalPlan& plan) const {
    if (plan.projectID != store_.documentID())
        return false;
    // The cheap test first: an equal revision saves comparing two whole sessions.
    if (store_.sessionRevision() == plan.revision)
        return true;
    // The revision can move while the content ends up the same. If a plan made at revision 7 meets
    // revision 9 with equal content, it is still valid and is moved to 9, so the next check takes
    // the short way above.
    if (normalized(store_.session()) == normalized(plan.base)) {
        plan.revision = store_.sessionRevision();
        return true;
    }
    return false;
}

std::shared_ptr<ExternalPlan> CommandAPIHost::rebuilt(const ExternalPlan& plan) const {
    // The plan holds no write of its own, so the one that can be undone now is looked up. If there
    // is none, the plan goes stale.
    if (std::holds_alternative<ExternalPlan::UndoLastWrite>(plan.work)) {
        auto write = undoableWrite();
        return write ? undoPlan(*write, plan.client) : nullptr;
    }
    // A rename goes through the same checks as at first. It throws when the track is gone or
    // already has the new name, and the handler below turns that into "cannot be rebuilt". Other
    // kinds bring their own rebuild function; without one they go stale as well.
    try {
        if (const auto* rename = std::get_if<ExternalPlan::Rename>(&plan.work))
            return renamePlan(rename->trackID, rename->name, plan.client);
        return plan.rebuild ? plan.rebuild() : nullptr;
    } catch (...) {
        return nullptr; // the change cannot be planned again: the plan goes stale
    }
}

// ---- execution ----

Session CommandAPIHost::normalized(Session session) {
    // Works on its own copy, since the session comes by value. The result is for comparing only
    // and must not be installed, because its identifiers are blanked. The two report flags may
    // differ between plan and execution without the edit being wrong.
    if (session.autopilot) {
        session.autopilot->report.stale = false;
        session.autopilot->report.verified = false;
    }
    // Group IDs and the order of tracks within a group do not count: a group listing [B, A] equals
    // one listing [A, B]. The order of the groups themselves still matters, as do all fields not
    // touched here.
    for (auto& group : session.editGroups) {
        group.id = Base::UUID();
        std::stable_sort(group.audioTracks.begin(), group.audioTracks.end(),
                         [](const auto& a, const auto& b) { return a.text() < b.text(); });
        std::sort(group.videoTracks.begin(), group.videoTracks.end());
    }
    // Marker IDs are blanked for the same reason, while their other content is still compared.
    if (!session.reviewMarkers.empty())
        for (auto& marker : session.reviewMarkers)
            marker.id = Base::UUID();
    return session;
}

Commands::Execution CommandAPIHost::execute(ExternalPlan& plan, ExternalJob&) {
    // An undo must not go through apply(): that would open a new undo group, whereas this moves
    // back over an existing step.
    if (std::holds_alternative<ExternalPlan::UndoLastWrite>(plan.work))
        return undoLast();
    // apply() throws unless the result matches the plan, so the lines below, including verified =
    // true, describe a change that has been compared.
    apply(plan, [&] { perform(plan.work); });
    Commands::Execution execution;
    execution.summary = plan.done;
    execution.verified = true;
    // Asked only now, after apply() has recorded the new write.
    execution.undoAvailable = undoableWrite() != nullptr;
    execution.revision = store_.sessionRevision();
    return execution;
}

// Runs the body as one undo step and keeps it only if the session then equals the plan's expected
// one. Every other way out throws and cancels the group.
void CommandAPIHost::apply(ExternalPlan& plan, const std::function<void()>& body) {
    const Session before = store_.session();
    // Remembered to tell later whether the body left a message of its own.
    const std::string earlierStatus = studioStatus(store_).status();
    // Closes the group on every way out; `kept` says whether the step stays.
    struct Group {
        StudioStore& store;
        // Starts as false, so an exception at any point before the final check discards the step.
        bool kept = false;
        explicit Group(StudioStore& s) : store(s) { store.beginUndoGroup(); }
        ~Group() {
            if (!kept)
                store.cancelUndoGroup();
        }
    } group(store_);
    // The exception leaves this function as failed; the guard cancels the group while the stack
    // unwinds, so a half-finished change does not stay.
    try {
        body();
    } catch (const std::exception& error) {
        throw CommandError(CommandErrorCode::failed, failureText(error));
    }
    // Several steps in perform() return nothing and can refuse silently. An unchanged session
    // shows this, and a status text that changed meanwhile is the best explanation available;
    // without one, the general sentence is used.
    const auto& open = store_.history().group();
    if (!open || open->start == store_.session())
        throw CommandError(CommandErrorCode::failed,
                           studioStatus(store_).status() != earlierStatus
                               ? studioStatus(store_).status()
                               : std::string("Die Änderung wurde nicht ausgeführt."));
    // Throwing is enough to take the change back, because `kept` is still false and the guard
    // cancels the group.
    if (!(normalized(store_.session()) == normalized(plan.expected)))
        throw CommandError(CommandErrorCode::failed,
                           "Das Ergebnis wich vom Plan ab. Die Änderung wurde vollständig zurückgenommen.");
    // Set before the group is closed, so the guard does not also cancel the step that is meant to
    // stay.
    group.kept = true;
    store_.endUndoGroup();
    // Has to follow endUndoGroup(), since it reads the session from the store as the state after
    // the write.
    recordWrite(plan, before);
    studioStatus(store_).setStatus("Externe KI: " + plan.done + " · Rückgängig verfügbar.");
}

void CommandAPIHost::recordWrite(const ExternalPlan& plan, const Session& before) {
    // Keeps the whole session from before and after. undoPlan() and undoLast() need the former as
    // the target of an undo, and the difference between the two yields the affected tracks.
    writes_.push_back(std::make_shared<const Write>(
        Write{store_.documentID(), plan.action, plan.done, before, store_.session()}));
    // Drops the oldest entries from the front. With a limit of 3 and a fourth write, one is erased
    // and the newest three remain at the back, where undoLast() removes them.
    if (writes_.size() > keptWrites)
        writes_.erase(writes_.begin(),
                      writes_.begin() + static_cast<std::ptrdiff_t>(writes_.size() - keptWrites));
}

// Carries out one kind of work on the store without checking the result; apply() does that. Call
// it only within apply()'s open group, otherwise a failure halfway would not be taken back.
void CommandAPIHost::perform(const ExternalPlan::Work& work) {
    if (const auto* rename = std::get_if<ExternalPlan::Rename>(&work)) {
        std::string name = rename->name;
        updateTrack(store_, rename->trackID, "name", [&](PodcastCore::Track& t) { t.name = name; });
        return;
    }
    if (const auto* insert = std::get_if<ExternalPlan::Insert>(&work)) {
        installSessionMediaInsertion(store_, *insert->insertion);
        return;
    }
    // The plan already holds the finished session, so this only installs it. A false from
    // commitGrouped() is a refusal whose reason is in the status line.
    if (const auto* pauses = std::get_if<ExternalPlan::Pauses>(&work)) {
        if (!commitGrouped(store_, pauses->next, pauses->message + "."))
            throw CommandError(CommandErrorCode::failed, studioStatus(store_).status());
        // Selection and edit range were chosen in the session before the pauses were changed, and
        // may name clips or times that no longer fit.
        store_.selection().setSelectedClip(std::nullopt);
        store_.selection().clearAuxiliarySelection();
        store_.selection().setSelectedVideoClip(std::nullopt);
        store_.selection().setSelectedVideoClips({});
        store_.setEditRange(std::nullopt);
        return;
    }
    if (const auto* silence = std::get_if<ExternalPlan::Silence>(&work)) {
        if (!commitGrouped(store_, silence->next, silence->message + "."))
            throw CommandError(CommandErrorCode::failed, studioStatus(store_).status());
        return;
    }
    if (const auto* fillers = std::get_if<ExternalPlan::Fillers>(&work)) {
        if (!commitGrouped(store_, fillers->next, fillers->message + "."))
            throw CommandError(CommandErrorCode::failed, studioStatus(store_).status());
        return;
    }
    // No return value to check here; if nothing was installed, apply() notices the unchanged
    // session.
    if (const auto* gains = std::get_if<ExternalPlan::Gains>(&work)) {
        StudioClipProcessing::installNormalizedGains(store_, gains->gains, gains->targetDB);
        return;
    }
    // The steps run inside the group that apply() opened, so together they are compared with one
    // expected session and kept or cancelled as a whole.
    if (const auto* sequence = std::get_if<ExternalPlan::Sequence>(&work)) {
        runSequence(sequence->steps);
        return;
    }
    if (const auto* sync = std::get_if<ExternalPlan::Sync>(&work)) {
        // Taken before the commit, because the callback needs the old session beside the new one.
        // namePieces() changes the next session in place, so the plan's pieces enter it as part of
        // the same commit.
        const Session before = store_.session();
        StudioMediaSync::commitMediaSyncOutcome(
            store_, sync->plan, sync->selected, sync->editGroup, sync->resyncDrift,
            [&](Session& next) { namePieces(next, before, sync->pieces); });
        return;
    }
    if (const auto* follow = std::get_if<ExternalPlan::SpeakerFollow>(&work)) {
        StudioSpeakerFollow::commitSpeakerCuts(store_, follow->outcome.session);
        return;
    }
    if (const auto* transcript = std::get_if<ExternalPlan::Transcript>(&work)) {
        StudioTranscription::installSourceTranscripts(store_, transcript->result, transcript->tracks,
                                                      transcript->assetIDs);
        return;
    }
    // Reached by work without a branch above. An undo is one: execute() sends it to undoLast()
    // beforehand, so inside a sequence it fails here.
    throw CommandError(CommandErrorCode::failed,
                       "Diese Änderung kann kein Schritt eines Sammelauftrags sein.");
}

// ---- rename and undo ----

Commands::Job CommandAPIHost::planRename(const Commands::TracksRename::Input& input,
                                         const std::string& client, const CommandCancellation& cancellation) {
    requireFreeEditor();
    const auto& all = store_.session().tracks; // the visible audio tracks, without copying them
    // A track with a videoTrackID is treated as unknown, so it cannot be renamed this way.
    auto track = std::find_if(all.begin(), all.end(),
                              [&](const auto& t) { return t.id == input.trackID && !t.videoTrackID; });
    if (track == all.end())
        throw CommandError::invalid("trackID", "Diese Audiospur gibt es nicht.");
    // ID and name are copied, since `all` refers directly into the store's session.
    const Base::UUID id = track->id;
    const std::string current = track->name;
    // The interpreter's version of the name is used from here on, so the comparisons below see the
    // name that would really be set, not the raw input.
    std::string name = checkedName(id, input.name);
    cancellation.check();
    // Nothing to change, so the job is born succeeded, without a plan or confirmation. This stands
    // before requireNothingWaiting(), so it works even while another change waits.
    if (name == current) {
        auto job = std::make_shared<ExternalJob>(
            Commands::TracksRename::id(), "change", client, CommandJobState::succeeded,
            "Die Spur heißt bereits „" + name + "“. Nichts zu ändern und nichts zu bestätigen.", now());
        work_->add(job);
        return output(*job);
    }
    // A repeated request gets the job that already waits. Asking twice for "Anna" on the same
    // track yields one job; asking for "Bert" while "Anna" waits ends in the busy error below.
    if (const auto& waiting = work_->awaiting()) {
        const auto* rename = std::get_if<ExternalPlan::Rename>(&waiting->work);
        if (rename && rename->trackID == id && rename->name == name)
            if (auto job = work_->job(waiting->confirmation))
                return output(*job);
    }
    requireNothingWaiting();
    return output(*ask(renamePlan(id, name, client)));
}

std::string CommandAPIHost::checkedName(const Base::UUID& trackID, const std::string& name) const {
    const auto step =
        PodcastCore::AssistantStep::renameTrack(PodcastCore::AssistantTrackRef::id(trackID), name);
    // resolve() throws for a name it refuses, and the error is mapped to the input field "name". A
    // result of another step kind would make std::get throw, which is caught here too.
    try {
        const auto resolved = PodcastCore::AssistantInterpreter::resolve(step, assistantContext(store_));
        return std::get<PodcastCore::AssistantStep::RenameTrack>(resolved.value).name;
    } catch (const std::exception& error) {
        throw mapped(error, "name");
    }
}

std::shared_ptr<ExternalPlan> CommandAPIHost::renamePlan(const Base::UUID& trackID, const std::string& name,
                                                         const std::string& client) const {
    Session base = store_.session();
    // Searched again although planRename() has done so, because rebuilt() calls this later, when
    // the track may be gone.
    auto it = std::find_if(base.tracks.begin(), base.tracks.end(),
                           [&](const auto& t) { return t.id == trackID && !t.videoTrackID; });
    if (it == base.tracks.end())
        throw CommandError::invalid("trackID", "Diese Audiospur gibt es nicht.");
    // Copied out, because `base` is moved into the plan at the end while the old name is still
    // needed for the texts.
    std::string oldName = it->name;
    std::string newName = checkedName(trackID, name);
    // planRename() has already answered this case; it matters in rebuilt(), where the user may
    // have set the same name by hand. The plan then goes stale.
    if (newName == oldName)
        throw CommandError(CommandErrorCode::failed, "Die Spur heißt bereits „" + newName + "“.");
    // The session as it must look afterwards: the base with just this one name replaced. apply()
    // measures the real result against it.
    Session expected = base;
    for (auto& t : expected.tracks)
        if (t.id == trackID)
            t.name = newName;
    const auto step =
        PodcastCore::AssistantStep::renameTrack(PodcastCore::AssistantTrackRef::id(trackID), newName);
    std::string summary = PodcastCore::AssistantInterpreter::describe(step, assistantContext(store_));
    Commands::PlanChange change;
    change.kind = "rename";
    change.description = "„" + oldName + "“ → „" + newName + "“";
    change.trackID = trackID;
    return std::make_shared<ExternalPlan>(
        Commands::TracksRename::id(), "Spur umbenennen", summary,
        "Spur „" + oldName + "“ in „" + newName + "“ umbenannt", PlanRisk::low, store_.documentID(),
        store_.sessionRevision(), std::move(base), std::move(expected),
        ExternalPlan::Rename{trackID, newName}, std::vector<Commands::PlanChange>{change},
        std::vector<Commands::PlanTrack>{{"audio", trackID, std::nullopt, oldName}},
        std::vector<std::string>{}, now(), client);
}

Commands::Job CommandAPIHost::planUndo(const std::string& client) {
    requireFreeEditor();
    auto write = undoableWrite();
    if (!write)
        throw CommandError(CommandErrorCode::nothingToUndo, nothingToUndo);
    // An undo has no parameters, so a waiting one is the same request and its job is returned
    // again. Any other waiting change leads to the busy error.
    if (const auto& waiting = work_->awaiting();
        waiting && std::holds_alternative<ExternalPlan::UndoLastWrite>(waiting->work))
        if (auto job = work_->job(waiting->confirmation))
            return output(*job);
    requireNothingWaiting();
    return output(*ask(undoPlan(*write, client)));
}

std::shared_ptr<ExternalPlan> CommandAPIHost::undoPlan(const Write& write, const std::string& client) const {
    Commands::PlanChange change;
    change.kind = "undo";
    change.description = write.summary;
    // Base and expected run backwards here: the current session is the base and the state before
    // the write is the goal. touched() gets the two sessions in that order as well.
    return std::make_shared<ExternalPlan>(
        Commands::EditUndo::id(), "API-Änderung rückgängig", "Rückgängig: " + write.summary,
        write.summary + " · rückgängig gemacht", PlanRisk::medium, store_.documentID(),
        store_.sessionRevision(), store_.session(), write.before, ExternalPlan::UndoLastWrite{},
        std::vector<Commands::PlanChange>{change}, touched(write.after, write.before),
        std::vector<std::string>{
            "Nimmt genau die letzte Änderung der API zurück. Änderungen des Users bleiben."},
        now(), client);
}

Commands::Execution CommandAPIHost::undoLast() {
    // Looked up afresh, since the plan names no particular write.
    auto write = undoableWrite();
    if (!write)
        throw CommandError(CommandErrorCode::nothingToUndo, nothingToUndo);
    // undo() gives no result here, so success is read from the redo count, which must grow by
    // exactly one: from 0 to 1 is a success, from 0 to 0 means nothing was undone.
    std::int64_t redoBefore = undoCounts(store_).redoCount();
    store_.undo();
    if (undoCounts(store_).redoCount() != redoBefore + 1)
        throw CommandError(CommandErrorCode::failed,
                           "Rückgängig ist nicht gelungen: " + studioStatus(store_).status());
    // The step taken back must lead to the state before the API's write. If it does not, redo()
    // brings the session back before the error is thrown.
    if (!(normalized(store_.session()) == normalized(write->before))) {
        store_.redo();
        throw CommandError(
            CommandErrorCode::failed,
            "Rückgängig hätte mehr als die API-Änderung zurückgenommen. Der Stand ist unverändert.");
    }
    // Only after the check, so a failed undo keeps its record. The question about undoAvailable
    // below then concerns the writes before this one.
    writes_.pop_back();
    studioStatus(store_).setStatus("Externe KI: " + write->summary + " · rückgängig gemacht.");
    Commands::Execution execution;
    execution.summary = write->summary + " · rückgängig gemacht";
    execution.verified = true;
    execution.undoAvailable = undoableWrite() != nullptr;
    execution.revision = store_.sessionRevision();
    return execution;
}

// ---- plan and job commands ----

Commands::EditPreview::Output CommandAPIHost::preview(const Commands::EditPreview::Input& input) const {
    // Reads only, and works for a plan in any state as long as it is still known.
    auto plan = work_->plan(input.planID);
    if (!plan)
        throw CommandError::invalid("planID", Commands::unknownPlanText());
    auto page = Commands::EditPreview::planPage(static_cast<std::int64_t>(plan->changes.size()), input.offset,
                                                input.limit);
    Commands::EditPreview::Output out;
    out.plan = summary(*plan);
    out.tracks = plan->tracks;
    // Begin is included and end is not: a page from 40 to 45 of 45 changes yields five entries,
    // while total stays 45. Tracks and notes are not paged and come with each page.
    out.changes.assign(plan->changes.begin() + page.begin, plan->changes.begin() + page.end);
    out.total = static_cast<std::int64_t>(plan->changes.size());
    out.offset = page.offset;
    out.hasMore = page.hasMore;
    out.notes = plan->notes;
    // Left unset for a plan without steps, instead of sending an empty list.
    if (!plan->steps.empty())
        out.steps = plan->steps;
    return out;
}

Commands::Job CommandAPIHost::commit(const Commands::EditCommit::Input& input, const std::string&) {
    using Text = Commands::EditCommit::Text;
    auto plan = work_->plan(input.planID);
    if (!plan)
        throw CommandError::invalid("planID", Commands::unknownPlanText());
    // Prepared once for the stale errors below, so the client learns the current revision.
    auto revision =
        std::map<std::string, std::string>{{"revision", std::to_string(store_.sessionRevision())}};
    // Only a proposed plan starts something. In the other states the call reports what became of
    // the plan, so a repeated commit cannot run a change twice.
    switch (plan->state) {
    case PlanState::proposed: {
        if (plan->projectID != store_.documentID()) {
            // The job-style text goes into the plan's record, a separate one into the answer to
            // this call.
            end(plan, PlanState::stale,
                CommandError(CommandErrorCode::projectMismatch, std::string(Text::otherSessionJob)),
                std::nullopt);
            throw CommandError(CommandErrorCode::projectMismatch, std::string(Text::otherSession),
                               std::nullopt,
                               std::map<std::string, std::string>{{"projectID", store_.documentID().text()}});
        }
        // Unlike confirm(), this does not try to rebuild: the client is still in the conversation
        // and can plan again itself.
        if (!stillApplies(*plan)) {
            CommandError error(CommandErrorCode::staleRevision, std::string(Text::changedSinceAnalysis),
                               std::nullopt, revision);
            end(plan, PlanState::stale, error, std::nullopt);
            throw error;
        }
        // These two checks come last and do not end the plan. It stays proposed, so the same
        // commit can be repeated once the editor is free.
        requireFreeEditor();
        requireNothingWaiting();
        return output(*ask(plan));
    }
    case PlanState::awaitingConfirmation:
    case PlanState::executing:
    case PlanState::committed:
        // The existing job is the answer, whether it waits, runs or is done.
        if (auto job = work_->job(plan->confirmation))
            return output(*job);
        throw CommandError(CommandErrorCode::failed, std::string(Text::noJob));
    case PlanState::rejected:
        throw CommandError(CommandErrorCode::rejected, std::string(Text::rejected));
    case PlanState::stale:
        throw CommandError(CommandErrorCode::staleRevision, std::string(Text::stale), std::nullopt, revision);
    case PlanState::expired:
        throw CommandError(CommandErrorCode::expired, std::string(Text::expired));
    case PlanState::withdrawn:
    case PlanState::failed:
        break;
    }
    throw CommandError(CommandErrorCode::failed, std::string(Text::ended));
}

Commands::Job CommandAPIHost::cancelJob(const Commands::JobsCancel::Input& input) {
    using Text = Commands::JobsCancel::Text;
    auto job = work_->job(input.jobID);
    if (!job)
        throw CommandError::invalid("jobID", Commands::unknownJobText());
    switch (job->state) {
    case CommandJobState::running:
        // A running job is settled here directly: signal the work, then mark the job, without
        // waiting for the work to stop.
        if (job->cancellation)
            job->cancellation->cancel();
        job->state = CommandJobState::cancelled;
        job->message = std::string(Text::cancelledMessage);
        touch(*job, now());
        job->error = Commands::JobError{CommandErrorCode::cancelled, std::string(Text::cancelledError)};
        work_->bump();
        break;
    case CommandJobState::awaitingConfirmation:
        // end() also updates this job through plan->confirmation, so the answer below already
        // shows it as cancelled.
        if (auto plan = work_->plan(job->planID))
            end(plan, PlanState::withdrawn,
                CommandError(CommandErrorCode::cancelled, std::string(Text::withdrawn)), std::nullopt);
        break;
    case CommandJobState::executing: {
        // Only exports and an open that waits can be stopped.
        auto plan = work_->plan(job->planID);
        // Work without a stop handle cannot be interrupted, and the client is told it is busy
        // instead of being promised a cancellation.
        if (!plan || !job->stopExecution)
            throw CommandError(CommandErrorCode::busy, std::string(Text::executing));
        // Only a request: the job may still read executing in this answer and becomes cancelled
        // when the work reports back.
        stopExecution(plan->id);
        break;
    }
    // A final job is returned unchanged, so cancelling twice does no harm.
    default:
        break;
    }
    return output(*job);
}

// GCC 12 takes the job answer's JSON value, made out of line, for uninitialised when it is moved into the
// optional here (a false positive; the same code in one function did not warn).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void CommandAPIHost::addPlanRoutes(Routes& rows) {
    using namespace Commands;
    // The handlers decode the prepared input and pass on the request's client, which becomes the
    // plan's client and is what withdraw() later selects by.
    rows[TracksRename::id()] = [](CommandAPIHost& host,
                                  const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planRename(r->prepared->decode<TracksRename::Input>(), r->client, *r->cancellation));
    };
    rows[EditUndo::id()] = [](CommandAPIHost& host, const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planUndo(r->client));
    };
    // Answers with the finished JSON value at once, whereas the other routes here return a job.
    rows[EditPreview::id()] = [](CommandAPIHost& host,
                                 const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.preview(r->prepared->decode<EditPreview::Input>())));
    };
    rows[EditCommit::id()] = [](CommandAPIHost& host,
                                const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.commit(r->prepared->decode<EditCommit::Input>(), r->client));
    };
    rows[JobsCancel::id()] = [](CommandAPIHost& host,
                                const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.cancelJob(r->prepared->decode<JobsCancel::Input>()));
    };
}
#pragma GCC diagnostic pop

} // namespace KorvelPodcast
