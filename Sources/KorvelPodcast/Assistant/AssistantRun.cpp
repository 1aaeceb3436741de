/*
 * Carries out an assistant plan step by step inside one undo group and turns what happened into a
 * result text and the run report on the assistant's display. The coroutine performAssistant
 * resolves a step against the present context, awaits its work, then marks it, halts, stops or
 * fails; a closing handoff step waits until the undo group is shut. Stopping is cooperative:
 * stopAssistantRun sets a flag and cancels the tokens of running work, and the step loop reads
 * that flag between steps. What a halt or failure leaves in the report's rest is planned anew by
 * resumeAssistant. performAssistant does not call beginAssistantProgress or endAssistantProgress
 * itself, so its caller has to bracket the run with them.
 */
#include "KorvelPodcast/Assistant/AssistantRun.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::AssistantCommandID;
using PodcastCore::AssistantEffect;
using PodcastCore::AssistantError;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;
using PodcastCore::Session;
using State = AssistantRunReport::State;
using Phase = AssistantRunReport::Phase;
namespace Interpreter = PodcastCore::AssistantInterpreter;

// Finds the AssistantSteps object among the store's direct children and makes one on first use,
// handing it the store. Callers therefore share one object per store, and the reference must not
// outlive the store.
AssistantSteps& assistantSteps(StudioStore& store) {
    if (auto* steps = store.findChild<AssistantSteps*>(QString(), Qt::FindDirectChildrenOnly))
        return *steps;
    return *new AssistantSteps(&store);
}

// ---- progress, stop and continuation ----

void beginAssistantProgress(StudioStore& store, const AssistantPlan& plan) {
    // Resets what the last run left before the new one shows: a stale stop request would make the
    // step loop cancel its first step. Progress becomes active for plans that take time, and
    // stopAssistantRun ignores a run whose progress is not active.
    AssistantProgressDisplay& progress = assistant(store).progress;
    progress.setStopRequested(false);
    progress.cancellation.reset();
    progress.setFraction(std::nullopt);
    if (progress.active() != plan.takesTime())
        progress.setActive(plan.takesTime());
}

// Clears the progress after a run. The two checks spare the display a setter call when nothing
// would change.
void endAssistantProgress(StudioStore& store) {
    AssistantProgressDisplay& progress = assistant(store).progress;
    progress.cancellation.reset();
    progress.setStopRequested(false);
    if (progress.fraction())
        progress.setFraction(std::nullopt);
    if (progress.active())
        progress.setActive(false);
    // Forgetting the import matters for the next run: stopAssistantRun compares this pointer with
    // the import now running to decide whether it may cancel it.
    assistant(store).runImport.reset();
}

// Gives the next piece of work a fresh token and keeps it in the progress, where stopAssistantRun
// finds it. The fraction of the work before is dropped so that its value does not show for the new
// one.
std::shared_ptr<AutopilotCore::PipelineCancellation> nextAssistantCancellation(StudioStore& store) {
    AssistantProgressDisplay& progress = assistant(store).progress;
    auto token = std::make_shared<AutopilotCore::PipelineCancellation>();
    progress.cancellation = token;
    if (progress.fraction())
        progress.setFraction(std::nullopt);
    // A stop may arrive before the work has asked for its token. The token is then handed out
    // already cancelled, since stopAssistantRun ignores a second request and would not cancel it
    // later.
    if (progress.stopRequested())
        token->cancel();
    return token;
}

// Does nothing without a running order, without active progress, or when a stop was already
// requested, so repeated calls cancel once. It returns at once; the run ends when the awaited step
// gives up or the loop next reads the flag.
void stopAssistantRun(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    AssistantProgressDisplay& progress = display.progress;
    if (!display.running() || !progress.active() || progress.stopRequested())
        return;
    // The flag goes first because failedRun reads it: work that ends with some other exception
    // after its token was cancelled is then still reported as "Abgebrochen."
    progress.setStopRequested(true);
    if (progress.cancellation)
        progress.cancellation->cancel();
    if (audioExport(store).isRunning() && audioExport(store).cancellation)
        audioExport(store).cancellation->cancel();
    if (transcription(store).isRunning()) {
        if (transcription(store).cancellation)
            transcription(store).cancellation->cancel();
        if (transcription(store).task)
            transcription(store).task->cancel();
    }
    // Only the import this run's own step started: the user's may run beside a run that does not hold.
    if (display.runImport && display.runImport == mediaImport(store).sharedCancellation())
        display.runImport->cancel();
}

// Tells whether a plan holds the studio while it runs. A plan that takes no time does not; one
// that does must have at least two steps or be a lone audio sync. A lone export does not hold, the
// same export followed by another step does.
bool assistantHolds(const AssistantPlan& plan) {
    if (!plan.takesTime())
        return false;
    return plan.steps.size() > 1 ||
           (plan.steps.size() == 1 && plan.steps[0].id() == AssistantCommandID::syncAudio);
}

// Continues a halted or stopped run from the steps its report still lists. Without a report, with
// an empty rest, or while an order runs, it does nothing.
void resumeAssistant(StudioStore& store, bool announce) {
    AssistantDisplay& display = assistant(store);
    if (display.running() || !display.report() || display.report()->rest.empty())
        return;
    // A copy, not a reference: the next line clears the display's report, while the rest, the text
    // and the agreement are needed further down.
    const AssistantRunReport report = *display.report();
    display.setReport(std::nullopt);
    display.setNotice(std::nullopt);
    display.voice.setReading(std::nullopt);
    display.setReply(std::nullopt);
    // The old dialogue is ended before the agreement is carried over, so the consent given for the
    // first plan counts in the new one.
    display.changeDialogue([&](auto& d) {
        d.end();
        if (report.agreed)
            d.agree();
    });
    // The remaining steps go through the interpreter again with the context of this moment,
    // because the session may have changed since the halt, for instance while the user reviewed
    // fillers or sync checkpoints.
    presentAssistantOutcome(
        store, Interpreter::plan(report.rest, report.text, assistantContext(store), assistantCheck(store)),
        announce);
}

// Puts away the report, outcome, notice and reply, and drops the dialogue. It refuses while an
// order runs, since the step loop still writes into that report.
void closeAssistantReport(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    if (display.running())
        return;
    display.setReport(std::nullopt);
    display.setOutcome(std::nullopt);
    display.setNotice(std::nullopt);
    display.setReply(std::nullopt);
    display.changeDialogue([](auto& d) { d.drop(); });
}

// ---- the step loop ----

std::string assistantClosingLine(const std::string& result, bool undone) {
    // The closing line must carry the undo note once at most, also when the step's own text
    // already ends with it. "Fertig · ein Rückgängig-Schritt." loses its full stop, then the note,
    // and is left as "Fertig"; with undone it gets both back, without undone it becomes "Fertig.".
    // The lengths are bytes, which works because text and note are compared in the same encoding.
    static const std::string undoNote = " · ein Rückgängig-Schritt";
    std::string base = result;
    if (!base.empty() && base.back() == '.')
        base.pop_back();
    if (base.size() >= undoNote.size() &&
        base.compare(base.size() - undoNote.size(), undoNote.size(), undoNote) == 0)
        base.erase(base.size() - undoNote.size());
    return base + (undone ? undoNote + "." : ".");
}

namespace {

// The selection, edit range and cursor as they were before the run. failedRun puts them back when
// nothing of the run stays.
struct SavedSelection {
    std::set<Base::UUID> tracks;
    std::optional<Base::UUID> track;
    std::optional<Base::UUID> clip;
    std::optional<PodcastCore::EditRange> range;
    std::int64_t cursor = 0;
};

// Closes the run's undo group on every way out: a path that reached neither end (a throw, the store
// going) cancels it.
struct RunGroup {
    StudioStore& store;
    bool open = false;
    explicit RunGroup(StudioStore& s) : store(s) {}
    // Opens the store's group before the flag is raised, so views that hear the change already
    // find the group open.
    void begin() {
        store.beginUndoGroup();
        open = true;
        setGroupOpen(true);
    }
    // Ends the group and passes on the store's answer, which the callers use to decide whether the
    // text mentions an undo step. The flag falls first, so the group no longer counts as open
    // while the store finishes it.
    bool end() {
        close();
        return store.endUndoGroup();
    }
    void cancel() {
        close();
        store.cancelUndoGroup();
    }
    // Clears open before anything else, so the destructor does not cancel a group that was ended
    // or cancelled properly.
    void close() {
        open = false;
        setGroupOpen(false);
    }
    // An open group changes canEdit(); the views that follow it hear that as a change of the hold.
    void setGroupOpen(bool value) {
        if (assistant(store).groupOpen == value)
            return;
        assistant(store).groupOpen = value;
        store.setHeldByAssistant(store.heldByAssistant());
    }
    // The group lives in the coroutine frame of performAssistant, so this also runs when a
    // suspended run is destroyed in the middle of a step.
    ~RunGroup() {
        if (open)
            cancel();
    }
    // A copy would have its own open flag and cancel the same group a second time.
    RunGroup(const RunGroup&) = delete;
    RunGroup& operator=(const RunGroup&) = delete;
};

std::string stepWord(std::int64_t n) {
    return std::to_string(n);
}

// A lone undo or redo runs as its key does, outside a run and its group.
std::optional<AssistantResult> undoOrRedoAlone(StudioStore& store, const std::vector<AssistantStep>& steps) {
    // An empty return means the plan is not a lone undo or redo and goes on as a normal run. With
    // two or more steps, an undo among them takes the ordinary path through the loop.
    if (steps.size() != 1)
        return std::nullopt;
    const auto* editor = std::get_if<AssistantStep::Editor>(&steps[0].value);
    if (editor == nullptr || (editor->command != PodcastCore::ShortcutCommand::undo &&
                              editor->command != PodcastCore::ShortcutCommand::redo))
        return std::nullopt;
    // The resolved step is thrown away; the call is made for the exceptions it raises when the
    // command cannot run now. They become a failure result, and the editor command is not
    // performed.
    try {
        Interpreter::resolve(steps[0], assistantContext(store));
    } catch (const AssistantError& error) {
        return AssistantResult::failure(error);
    } catch (const std::exception& error) {
        return AssistantResult::failure(AssistantError(AssistantError::Kind::failed, error.what()));
    }
    EditorDispatch::perform(store, PodcastCore::action(editor->command));
    return AssistantResult::success(
        editor->command == PodcastCore::ShortcutCommand::undo ? "Rückgängig gemacht." : "Wiederholt.");
}

void markStep(AssistantDisplay& display, std::int64_t index, State state, std::optional<std::string> result) {
    display.changeReport([&](AssistantRunReport& r) { r.set(index, state, std::move(result)); });
}

void endEarly(AssistantDisplay& display, const std::vector<AssistantStep>& steps, std::int64_t index,
              Phase phase, std::string message) {
    display.changeReport([&](AssistantRunReport& r) { r.endEarly(index, phase, std::move(message), steps); });
}

// Whether the run halts before step `index` so the user reviews the fillers: a reviewed filler removal
// after an edit.
bool haltsForReview(const std::vector<AssistantStep>& steps, std::int64_t index) {
    // The first step has nothing before it and cannot halt; an index past the end is answered with
    // false. An unset review setting counts as no review.
    if (index <= 0 || index >= std::ssize(steps))
        return false;
    const auto* fillers =
        std::get_if<AssistantStep::RemoveFillers>(&steps[static_cast<std::size_t>(index)].value);
    if (fillers == nullptr || !fillers->settings.review.value_or(false))
        return false;
    // Goes by the kind of the earlier steps, not by their outcome: for a cut followed by a
    // reviewed filler removal, index 1 halts even if the cut found nothing to do.
    return std::any_of(steps.begin(), steps.begin() + index,
                       [](const AssistantStep& s) { return s.spec().effect == AssistantEffect::edit; });
}

// A step that takes time is announced when another such step follows before the next halt.
void announceMilestone(StudioStore& store, const std::vector<AssistantStep>& steps, std::int64_t index,
                       const std::optional<std::string>& result) {
    // Finds the stretch up to the next halt, since an announcement promises more work without the
    // user. If step 0 takes time, step 2 halts and step 3 takes time, limit is 2, only step 1 is
    // looked at and nothing is announced unless that one takes time too.
    const std::int64_t count = std::ssize(steps);
    std::int64_t limit = count;
    for (std::int64_t j = index + 1; j < count; ++j)
        if (haltsForReview(steps, j)) {
            limit = j;
            break;
        }
    if (!steps[static_cast<std::size_t>(index)].spec().takesTime())
        return;
    for (std::int64_t j = index + 1; j < limit; ++j)
        if (steps[static_cast<std::size_t>(j)].spec().takesTime()) {
            announceAssistantMilestone(store, PodcastCore::AssistantSpeechWording::milestone(
                                                  steps[static_cast<std::size_t>(index)].id(), result));
            // One later long step is enough; going on would announce the same milestone again.
            return;
        }
}

// A failed step ends the run: its changes go; when nothing of the run stays, the group is cancelled and
// the selection put back, else the done steps stay as one undo step; the report says where it stopped.
AssistantResult failedRun(StudioStore& store, RunGroup& group, const SavedSelection& saved,
                          const std::vector<AssistantStep>& steps, std::exception_ptr error,
                          std::int64_t index, const Session& before) {
    // Takes the exception apart by rethrowing it, since an exception_ptr can't be inspected
    // directly. The order of the handlers matters where a type derives from std::exception: the
    // general one has to come last.
    AssistantDisplay& display = assistant(store);
    const std::int64_t count = std::ssize(steps);
    bool cancelled = display.progress.stopRequested();
    AssistantError::Kind kind = AssistantError::Kind::failed;
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const Base::CancellationError&) {
        cancelled = true;
    } catch (const AssistantError& e) {
        kind = e.kind;
        message = e.message();
    } catch (const AssistantNothingToDo& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = e.what();
    }
    // A requested stop outweighs whatever the step threw, so the user reads that the run was
    // cancelled rather than an error caused by the cancelling.
    if (cancelled) {
        kind = AssistantError::Kind::failed;
        message = "Abgebrochen.";
    }
    // The step number is given for plans of two or more steps; for a single step it would say
    // nothing.
    std::optional<std::int64_t> number;
    if (count >= 2)
        number = index + 1;
    // The failed step's own changes must go before the comparison below; otherwise its
    // half-finished edits would look like something worth keeping. If the session then equals the
    // group's start, earlier steps left no change either and no undo step should remain.
    store.revertInsideUndoGroup(before);
    const auto& open = store.history().group();
    if (!open || store.session() == open->start) {
        group.cancel();
        store.selection().setSelectedTracks(saved.tracks);
        store.selection().setSelectedTrack(saved.track);
        store.selection().clearAuxiliarySelection();
        store.selection().setSelectedClip(saved.clip);
        store.selection().clearAuxiliarySelection();
        store.setEditRange(saved.range);
        // A cursor that playback or recording is moving is left alone.
        if (!store.isPlaying() && !store.isRecording())
            store.setCursor(saved.cursor);
    } else {
        group.end();
    }
    // The failed step gets its own state and message first; the early end then begins at the step
    // after it, so that mark is not part of what follows.
    markStep(display, index, State::failed, message);
    endEarly(display, steps, index + 1, Phase::stopped,
             cancelled ? "Abgebrochen bei Schritt " + stepWord(index + 1) + "."
                       : "Schritt " + stepWord(index + 1) + " ist nicht gelungen.");
    display.changeReport([&](AssistantRunReport& r) {
        // The rest begins with the failed step itself, so continuing tries it again: in a plan of
        // four that fails at index 1, the steps at 1, 2 and 3 remain. The minimum keeps the start
        // inside the list.
        r.rest.assign(steps.begin() + std::min<std::int64_t>(index, count), steps.end());
    });
    return AssistantResult::failure(AssistantError(kind, message, number));
}

} // namespace

// The plan is taken by value because a coroutine keeps its parameters in its frame; the steps
// reference below points into that copy and stays valid over each co_await. The store is a
// reference and must outlive the run.
AssistantJob<AssistantResult> performAssistant(StudioStore& store, AssistantPlan plan) {
    AssistantDisplay& display = assistant(store);
    const auto& steps = plan.steps;
    const std::int64_t count = std::ssize(steps);
    if (steps.empty())
        co_return AssistantResult::failure(
            AssistantError(AssistantError::Kind::notUnderstood, "Der Auftrag ist leer."));

    if (auto alone = undoOrRedoAlone(store, steps))
        co_return std::move(*alone);

    // A handoff at the end is taken out of the loop's list. As it can only be the last element, an
    // index into work still fits steps, the plan's lines and the report.
    std::vector<AssistantStep> work = steps;
    std::optional<AssistantStep> handoff;
    if (work.back().spec().effect == AssistantEffect::handoff) {
        handoff = work.back();
        work.pop_back();
    }

    auto mark = [&](std::int64_t index, State state, std::optional<std::string> result) {
        markStep(display, index, state, std::move(result));
    };
    auto stop = [&](std::int64_t index, Phase phase, std::string message) {
        endEarly(display, steps, index, phase, std::move(message));
    };
    auto halts = [&](std::int64_t index) { return haltsForReview(steps, index); };
    auto milestone = [&](std::int64_t index, const std::optional<std::string>& result) {
        announceMilestone(store, steps, index, result);
    };

    // Taken before the group opens and before a step can move the selection.
    SavedSelection saved{store.selection().selectedTracks(), store.selection().selectedTrack(),
                         store.selection().selectedClip(),
                         store.editRange(), store.cursor()};
    RunGroup group(store);
    group.begin();

    auto fail = [&](std::exception_ptr error, std::int64_t index, const Session& before) {
        return failedRun(store, group, saved, steps, std::move(error), index, before);
    };

    // Holds the text of the last step that did something; a step with nothing to do leaves it as
    // it was.
    std::optional<std::string> lastResult;
    for (std::int64_t i = 0; i < std::ssize(work); ++i) {
        const AssistantStep& step = work[static_cast<std::size_t>(i)];
        // A plan may have fewer lines than steps; the running line is then empty instead of read
        // past the end.
        display.setRunning(i < std::ssize(plan.lines) ? plan.lines[static_cast<std::size_t>(i)]
                                                      : std::string());
        mark(i, State::running, std::nullopt);
        // The state to go back to if this step fails or finds nothing to do; the steps before it
        // are contained in it and stay.
        const Session before = store.session();
        // Errors are carried in a variable because co_await is not allowed inside a catch handler.
        std::exception_ptr error;
        AssistantStepResult result;
        // A requested stop passes over the halt, so the check below ends the run as cancelled.
        // Otherwise the group is closed here, which lets the user edit during the review, and this
        // step has not run yet.
        if (!display.progress.stopRequested() && halts(i)) {
            const bool undone = group.end();
            stop(i, Phase::halted, "Angehalten vor den Füllwörtern: Die Vorschläge kommen zum Prüfen.");
            display.changeReport([](AssistantRunReport& r) { r.halt = AssistantRunReport::Halt::fillers; });
            co_return AssistantResult::success("Angehalten vor Schritt " + stepWord(i + 1) +
                                               " · Füllwörter prüfen" +
                                               (undone ? " · ein Rückgängig-Schritt." : "."));
        }
        std::optional<AssistantStep> resolved;
        try {
            if (display.progress.stopRequested())
                throw Base::CancellationError();
            // Resolving waits until the step's turn, so it sees the session as the earlier steps
            // left it.
            resolved = Interpreter::resolve(step, assistantContext(store));
            // A trial of the export request on the current settings: the result is dropped, but an
            // exception stops the step before any export begins.
            if (const auto* exporting = std::get_if<AssistantStep::ExportAudio>(&resolved->value))
                (void)audioExport(store).settings().applying(exporting->request);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            auto settled = co_await runAssistantStep(store, std::move(*resolved));
            if (settled.value)
                result = std::move(*settled.value);
            else
                error = settled.error;
        }
        if (error) {
            // Sorts the error: nothing holds a message when the step merely found no work, and
            // stays empty for a real failure.
            std::optional<std::string> nothing;
            try {
                std::rethrow_exception(error);
            } catch (const AssistantNothingToDo& e) {
                nothing = e.message();
            } catch (...) {
            }
            // Finding no work is a failure if it was the whole order. Within a longer plan, and a
            // handoff counts towards count, the run goes on with the next step.
            if (nothing && count == 1)
                co_return fail(
                    std::make_exception_ptr(AssistantError(AssistantError::Kind::failed, *nothing)), i,
                    before);
            if (!nothing)
                co_return fail(error, i, before);
            // The step's own changes go (live where playback allows, plug-ins reset otherwise); the group
            // stays open for the steps after it.
            store.revertInsideUndoGroup(before);
            mark(i, State::nothingToDo, *nothing);
            milestone(i, nothing);
            continue;
        }
        mark(i, State::done, result.text);
        lastResult = result.text;
        if (step.id() == AssistantCommandID::syncAudio)
            display.syncReview = result.review;
        // Open sync checkpoints halt the run if something follows, since later steps would build
        // on an alignment not yet reviewed. The handoff counts here: with audio sync and then
        // recording, i is 0 and count is 2, so recording does not start.
        if (result.checkpoints > 0 && i < count - 1) {
            const std::int64_t n = result.checkpoints;
            const bool undone = group.end();
            stop(i + 1, Phase::halted,
                 "Angehalten: Audio Sync hat " + std::to_string(n) + " " +
                     (n == 1 ? "Prüfstelle" : "Prüfstellen") +
                     ". Im Fenster „Audio Sync“ prüfen, dann „Rest fortsetzen“.");
            // The question is derived from the sync's review and put into the report together with
            // the kind of halt.
            const std::string question = PodcastCore::AssistantWorkflow::alignPrompt(result.review);
            display.changeReport([&](AssistantRunReport& r) {
                r.halt = AssistantRunReport::Halt::sync;
                r.question = question;
            });
            co_return AssistantResult::success("Angehalten nach Schritt " + stepWord(i + 1) +
                                               " · Prüfstellen im Audio Sync" +
                                               (undone ? " · ein Rückgängig-Schritt." : "."));
        }
        milestone(i, result.text);
        // The step completed although a stop was requested, so its changes stay and the run ends
        // before the next one. After the last step there is nothing left to stop, and the run
        // closes as done.
        if (i < count - 1 && display.progress.stopRequested()) {
            const bool undone = group.end();
            const std::string text = "Abgebrochen nach Schritt " + stepWord(i + 1) + ".";
            stop(i + 1, Phase::stopped, text);
            co_return AssistantResult::failure(AssistantError(
                AssistantError::Kind::failed,
                text + (undone ? " Fertige Schritte bleiben als ein Rückgängig-Schritt." : "")));
        }
    }

    // The handoff is resolved while the group is still open, so an error can still go through
    // failedRun. The session of that moment is passed as the state before, because the handoff
    // itself has changed nothing.
    std::optional<AssistantStep> resolvedHandoff;
    if (handoff) {
        std::exception_ptr error;
        try {
            resolvedHandoff = Interpreter::resolve(*handoff, assistantContext(store));
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return fail(error, count - 1, store.session());
    }
    // The group closes before the handoff starts, which keeps the edits one finished undo step and
    // the editor command outside it.
    const bool undone = group.end();
    bool started = true;
    if (resolvedHandoff) {
        display.setRunning(plan.lines.empty() ? std::optional<std::string>() : plan.lines.back());
        // Marked as done ahead of the start; a recording that does not begin turns this into
        // failed further down.
        mark(count - 1, State::done, std::nullopt);
        runAssistantHandoff(store, *resolvedHandoff);
        if (resolvedHandoff->id() == AssistantCommandID::record) {
            auto settled = co_await assistantRecordingStarted(store);
            // A wait that ended with an error has no value and counts as not started.
            started = settled.value.value_or(false);
        }
    }

    // Stays empty when the plan was a handoff alone. The final text is then just "Aufnahme
    // läuft."; with steps before it and an undo step left, it reads "Erledigt · ein
    // Rückgängig-Schritt. Aufnahme läuft."
    std::string base;
    if (!work.empty())
        base = undone ? "Erledigt · ein Rückgängig-Schritt." : "Erledigt.";
    if (count == 1 && lastResult)
        base = assistantClosingLine(*lastResult, undone);
    if (!resolvedHandoff) {
        studioStatus(store).setStatus("Assistent: " + base);
        co_return AssistantResult::success(base);
    }
    if (!started) {
        // Read before the report is changed: the status line holds the reason shown to the user.
        const std::string status = studioStatus(store).status();
        mark(count - 1, State::failed, status);
        co_return AssistantResult::failure(
            AssistantError(AssistantError::Kind::failed,
                           "Aufnahme nicht gestartet: " + status +
                               (undone ? " Die Schritte davor bleiben als ein Rückgängig-Schritt." : "")));
    }
    const std::string title = resolvedHandoff->id() == AssistantCommandID::record
                                  ? "Aufnahme läuft"
                                  : resolvedHandoff->spec().title;
    co_return AssistantResult::success(base + (base.empty() ? "" : " ") + title + ".");
}

namespace {

// Resumes the job after a delay on the GUI thread's timers.
struct Sleep {
    int milliseconds;
    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> handle) {
        // The handle travels with the promise's alive marker, because the job may be gone by the
        // time the timer fires. The application object as context makes the callback run on its
        // thread.
        AssistantResume resume(handle, handle.promise().alive);
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), [resume] { resume.post(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

// Looks every 50 milliseconds whether recording has begun, and gives up when the request is
// withdrawn or the deadline passes. The answer is the recording state at the end, so a start just
// at the deadline still counts. Clock and waiting time come from AssistantSteps.
AssistantJob<bool> assistantRecordingStarted(StudioStore& store) {
    AssistantSteps& steps = assistantSteps(store);
    const double deadline = steps.uptime() + steps.recordingStartSeconds;
    while (store.recordRequested() && !store.isRecording() && steps.uptime() < deadline)
        co_await Sleep{50};
    co_return store.isRecording();
}

// Starts what the plan hands over to: an editor command, or the audio sync or speaker follow
// window. It returns without waiting for an outcome, which is why performAssistant awaits the
// start of a recording separately.
void runAssistantHandoff(StudioStore& store, const AssistantStep& step) {
    if (const auto* editor = std::get_if<AssistantStep::Editor>(&step.value)) {
        EditorDispatch::perform(store, PodcastCore::action(editor->command));
        return;
    }
    if (std::holds_alternative<AssistantStep::OpenAudioSync>(step.value))
        StudioMediaSync::showMediaSync(store);
    if (std::holds_alternative<AssistantStep::OpenSpeakerFollow>(step.value))
        StudioSpeakerFollow::showSpeakerFollow(store);
}

} // namespace KorvelPodcast
