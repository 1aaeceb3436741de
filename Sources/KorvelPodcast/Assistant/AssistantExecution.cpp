/*
 * Carries an assistant order from text to finished run. interpretAssistant first tries the text
 * against what is open (an interruption, a running order, a report) and then hands it to the
 * dialogue, whose move decides what follows. A plan is shown with its current settings, and
 * executeAssistant builds it anew and starts it only if it still matches what was shown.
 * startAssistantRun launches the coroutine runAssistant, which performs the steps and settles
 * report, outcome and follow-up question. The store's AssistantDisplay is the state they share,
 * and its running() keeps a second run out.
 */
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::AssistantCommandID;
using PodcastCore::AssistantContext;
using PodcastCore::AssistantError;
using PodcastCore::AssistantOutcome;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantQuestion;
using PodcastCore::AssistantStep;
namespace Interpreter = PodcastCore::AssistantInterpreter;
namespace Wording = PodcastCore::AssistantSpeechWording;

namespace {

// Null when there is no outcome or when it is a question or a failure. The pointer goes into the
// display's outcome and is dead once that is replaced.
const AssistantPlan* shownPlan(const AssistantDisplay& display) {
    const auto& outcome = display.outcome();
    return outcome ? std::get_if<AssistantPlan>(&outcome->value) : nullptr;
}

// Speaks and nothing more; the reply on screen has to be set separately.
void say(StudioStore& store, const std::string& text) {
    speakAssistant(store, Wording::spoken(text), AssistantSpeechKind::reply, false, false);
}

// Text of whitespace alone comes back empty, which interpretAssistant takes as no input.
std::string trimmed(std::string_view text) {
    const char* space = " \t\r\n\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

// The export settings are copied when the check is made, so later changes do not reach it; callers
// build a fresh one for each reading. The result of applying() is dropped because the call serves
// to let an exception out when the request does not fit.
Interpreter::Check assistantCheck(const StudioStore& store) {
    return [settings = audioExport(store).settings()](const AssistantStep& step, const AssistantContext&) {
        if (const auto* exporting = std::get_if<AssistantStep::ExportAudio>(&step.value))
            (void)settings.applying(exporting->request);
    };
}

// ---- order entry ----

void interpretAssistant(StudioStore& store, std::string_view raw, std::optional<AssistantChannel> given) {
    // The branches below run from the most urgent reading of the text to the most general, and the
    // first that accepts it returns. Moving one changes what a short word such as "Ja" means.
    AssistantDisplay& display = assistant(store);
    const std::string text = trimmed(raw);
    if (text.empty())
        return;
    const AssistantChannel channel =
        given.value_or(display.speech.voiceTurn ? AssistantChannel::spoken : AssistantChannel::typed);

    // Comes before the running() test, which would otherwise answer an interruption with a hint
    // instead of acting on it.
    if (auto interruption = PodcastCore::AssistantInterruption::read(text)) {
        interruptAssistant(store, *interruption, text, channel);
        return;
    }

    // Text that arrives during a run is not queued: it is logged in the dialogue, answered with a
    // hint and removed from the field. running() can also be true while an order is still being
    // read, hence the two messages.
    if (display.running()) {
        display.setInput({});
        const std::string message = display.voice.isReading()
                                        ? "Ich lese noch den Auftrag. „Abbrechen“ verwirft ihn."
                                        : "Während der Bearbeitung: „Stopp“ beendet die Ansage, "
                                          "„Bearbeitung abbrechen“ den Auftrag.";
        display.changeDialogue([&](auto& d) {
            d.heard(text, channel);
            d.said(message);
        });
        display.setReply(AssistantReply(message, Wording::spoken(message)));
        say(store, message);
        return;
    }

    // Yes and no have this meaning only while a halted report asks its question. Yes opens the
    // sync window and leaves the report in place, no goes on with the remaining steps; other text
    // falls through to the next branches.
    if (const auto& report = display.report();
        report && report->phase == AssistantRunReport::Phase::halted && report->question) {
        if (auto yes = PodcastCore::AssistantConfirmation::yesNo(text)) {
            display.setInput({});
            display.changeDialogue([&](auto& d) { d.heard(text, channel); });
            if (*yes)
                StudioMediaSync::showMediaSync(store);
            else
                resumeAssistant(store, true);
            return;
        }
    }

    if (const auto& report = display.report();
        report && report->phase != AssistantRunReport::Phase::running) {
        // The remaining steps go along so the text can be judged against them; with none left,
        // shown stays empty.
        std::optional<std::vector<AssistantStep>> shown;
        if (!report->rest.empty())
            shown = report->rest;
        if (auto confirmation = PodcastCore::AssistantConfirmation::read(text, shown)) {
            display.setInput({});
            if (*confirmation == PodcastCore::AssistantConfirmation::run)
                resumeAssistant(store, true);
            else
                closeAssistantReport(store);
            return;
        }
    }

    if (const auto& report = display.report();
        report && report->phase != AssistantRunReport::Phase::running && !report->rest.empty()) {
        // A copy, so that the report being answered stays valid whatever the call does to the
        // display.
        const AssistantRunReport copy = *report;
        if (auto reply = assistantReportReply(store, text, copy)) {
            display.setInput({});
            display.changeDialogue([&](auto& d) {
                d.heard(text, channel);
                d.said(reply->text);
            });
            display.setReply(*reply);
            speakAssistant(store, reply->spoken, AssistantSpeechKind::reply, false, false);
            return;
        }
    }

    // From here the text is a new turn and the old report is given up, also when
    // assistantReportReply declined the text.
    display.setReport(std::nullopt);
    display.setReply(std::nullopt);
    const std::optional<AssistantOutcome> shown = display.outcome();
    const AssistantContext context = assistantContext(store);
    PodcastCore::AssistantDialogue::Move move;
    // move is filled inside the callback and read right after it, so this relies on changeDialogue
    // running the callback before it returns.
    display.changeDialogue(
        [&](auto& d) { move = d.respond(text, channel, shown, context, assistantCheck(store)); });
    using Kind = PodcastCore::AssistantDialogue::Move::Kind;
    switch (move.kind) {
    case Kind::outcome:
        display.setNotice(std::nullopt);
        display.voice.setModelHint(std::nullopt);
        display.setInput({});
        presentAssistantOutcome(store, *move.result, true);
        return;
    case Kind::info:
        display.setInput({});
        display.setReply(*move.reply);
        speakAssistant(store, move.reply->spoken, AssistantSpeechKind::reply, false, false);
        return;
    case Kind::order: {
        display.setNotice(std::nullopt);
        display.voice.setModelHint(std::nullopt);
        display.voice.setReading(std::nullopt);
        AssistantOutcome detailed = withRunDetails(store, *move.result);
        // An order the fixed reading did not understand gets a second try. When
        // readAssistantFreely returns true it has taken the order over, and setting the failure as
        // outcome here would get in its way.
        if (const auto* failure = std::get_if<AssistantError>(&detailed.value);
            failure && failure->kind == AssistantError::Kind::notUnderstood &&
            readAssistantFreely(store, text, detailed))
            return;
        display.setOutcome(std::move(detailed));
        refreshAssistantPreviews(store);
        announceAssistantOutcome(store);
        return; // the order stays in the field: Return on the same text runs the shown plan
    }
    case Kind::done:
        display.setInput({});
        // cancelAssistant clears the reply, so the closing reply must be set after it.
        cancelAssistant(store);
        display.setReply(*move.reply);
        speakAssistant(store, move.reply->spoken, AssistantSpeechKind::reply, false, false);
        return;
    case Kind::run:
        display.setInput({});
        executeAssistant(store);
        return;
    case Kind::cancel:
        display.setInput({});
        cancelAssistant(store);
        say(store, "Abgebrochen.");
        return;
    }
}

// Answers a question about the open report without closing it. An empty result means the text is
// not about the report; interpretAssistant then drops the report and reads the text as a new
// order.
std::optional<AssistantReply> assistantReportReply(StudioStore& store, std::string_view text,
                                                   const AssistantRunReport& report) {
    const std::string status = report.question ? *report.question : report.message.value_or("");
    const std::string hint = report.question
                                 ? "„Ja“ öffnet Audio Sync, „Nein“ setzt den Rest fort."
                                 : "„Ausführen“ setzt den Rest fort, „Abbrechen“ schließt den Ablauf.";
    // Two remaining steps titled A and B give "Offen: A, B."
    std::string open = "Offen: ";
    for (std::size_t i = 0; i < report.rest.size(); ++i)
        open += (i > 0 ? ", " : "") + report.rest[i].spec().title;
    open += ".";
    std::optional<std::string> reply;
    using Query = PodcastCore::AssistantDialogueQuery;
    if (auto query = Query::read(text)) {
        switch (static_cast<Query::Value>(*query)) {
        case Query::again:
            reply = status.empty() ? hint : status;
            break;
        case Query::options:
            reply = hint;
            break;
        case Query::plan: {
            std::string message = report.message.value_or("");
            reply = message.empty() ? open : message + " " + open;
            break;
        }
        case Query::why:
            if (report.halt == AssistantRunReport::Halt::sync)
                reply = "Audio Sync hat dafür keinen sicheren Treffer gefunden.";
            else
                reply = report.message.value_or(hint);
            break;
        // These do not concern the report, so they are left to the dialogue.
        case Query::tracks:
        case Query::cameras:
        case Query::back:
            return std::nullopt;
        }
    } else {
        // Four or more words count as a new order. Shorter text is tried on the interpreter, and
        // only a notUnderstood failure gets the "passt nicht dazu" answer; a text it can read, or
        // that fails for another reason, goes on as an order.
        if (PodcastCore::AssistantTurnTaking::wordCount(text) > 3)
            return std::nullopt;
        AssistantOutcome read = Interpreter::interpret(text, assistantContext(store), assistantCheck(store));
        const auto* failure = std::get_if<AssistantError>(&read.value);
        if (!failure || failure->kind != AssistantError::Kind::notUnderstood)
            return std::nullopt;
        reply = "„" + std::string(text) + "“ passt nicht dazu. " + hint;
    }
    return AssistantReply(*reply, Wording::spoken(*reply));
}

// Shows an outcome and, where the dialogue allows it, starts its plan at once. announce = false
// mutes the announcement but does not hold back such a start.
void presentAssistantOutcome(StudioStore& store, AssistantOutcome outcome, bool announce) {
    AssistantDisplay& display = assistant(store);
    display.setOutcome(withRunDetails(store, std::move(outcome)));
    refreshAssistantPreviews(store);
    // Read back from the display because withRunDetails may have rewritten the lines. The pointer
    // must not be used after executeAssistant, which can replace the outcome.
    if (const AssistantPlan* plan = shownPlan(display);
        plan && display.dialogue().startsDirectly(*display.outcome())) {
        AssistantReply understood = display.dialogue().understood(*plan, assistantContext(store));
        display.changeDialogue([&](auto& d) { d.said(understood.text); });
        // Just a plan that takes time is acknowledged aloud before it starts.
        if (plan->takesTime())
            speakAssistant(store, understood.spoken, AssistantSpeechKind::reply, false, false);
        executeAssistant(store);
        return;
    }
    if (announce)
        announceAssistantOutcome(store);
}

// Rewrites the lines of sync and export steps from the current settings; questions and failures
// pass through unchanged. executeAssistant compares these lines, so a setting changed after the
// plan was shown is noticed there if it alters the text.
AssistantOutcome withRunDetails(const StudioStore& store, AssistantOutcome outcome) {
    auto* plan = std::get_if<AssistantPlan>(&outcome.value);
    if (plan == nullptr)
        return outcome;
    // Bounded by both lists, as a step without a line has nothing to rewrite.
    for (std::size_t i = 0; i < plan->steps.size() && i < plan->lines.size(); ++i) {
        const AssistantStep& step = plan->steps[i];
        if (std::holds_alternative<AssistantStep::SyncAudio>(step.value)) {
            const MediaSyncDisplay& sync = mediaSync(const_cast<StudioStore&>(store));
            std::string detail = "gemeinsamer Ton";
            if (sync.clapMode()) {
                const double seconds = sync.clapSeconds();
                // std::round rounds halves away from zero; NaN fails the comparison and gives 2.
                const double shown = seconds >= 2 ? std::round(std::min(seconds, 600.0)) : 2.0;
                detail = "Clap in den ersten " + std::to_string(static_cast<std::int64_t>(shown)) + " s";
            }
            plan->lines[i] = "Audio synchronisieren · " + detail + " · nur sichere Treffer";
        } else if (const auto* exporting = std::get_if<AssistantStep::ExportAudio>(&step.value)) {
            try {
                const auto settings = audioExport(store).settings().applying(exporting->request);
                plan->lines[i] =
                    settings.assistantSummary() + " · " +
                    (PodcastCore::SessionPaths::isFolderSession(store.workRoot()) ? "nach „Bounced Files“"
                                                                                  : "Speicherort wählen");
            } catch (const std::exception&) {
                // The line stays as the reader wrote it.
            }
        }
    }
    return outcome;
}

// Ignored during a run, or when the outcome on display is not a question.
void chooseAssistantOption(StudioStore& store, const AssistantQuestion::Option& option) {
    AssistantDisplay& display = assistant(store);
    if (display.running() || !display.outcome())
        return;
    const auto* question = std::get_if<AssistantQuestion>(&display.outcome()->value);
    if (question == nullptr)
        return;
    // A copy, because question points into the outcome that the answer is about to replace.
    const AssistantQuestion asked = *question;
    display.setReply(std::nullopt);
    // The choice is recorded before the result is presented, since presentAssistantOutcome asks
    // the dialogue whether the plan may start directly.
    display.changeDialogue([&](auto& d) { d.chose(option, asked, assistantContext(store)); });
    presentAssistantOutcome(
        store, Interpreter::choose(option, asked, assistantContext(store), assistantCheck(store)), false);
}

void assistantBack(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    if (display.running() || display.report())
        return;
    std::optional<AssistantQuestion> earlier;
    display.changeDialogue([&](auto& d) { earlier = d.back(); });
    // Without an earlier question the display stays as it is.
    if (!earlier)
        return;
    display.setReply(std::nullopt);
    display.setNotice(std::nullopt);
    display.setOutcome(AssistantOutcome::question(std::move(*earlier)));
    refreshAssistantPreviews(store);
    announceAssistantOutcome(store);
}

// Has two effects: during a live run it at most asks the run to stop and clears nothing, otherwise
// it cancels a reading and empties what the assistant shows. Callers that want a reply to remain
// must set it afterwards.
void cancelAssistant(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    if (display.running() && !display.voice.isReading()) {
        // A live run keeps what it shows; only one with progress can be stopped from here.
        if (display.progress.active())
            stopAssistantRun(store);
        return;
    }
    cancelAssistantReading(store);
    display.setOutcome(std::nullopt);
    display.setReport(std::nullopt);
    display.setNotice(std::nullopt);
    display.voice.setReading(std::nullopt);
    display.voice.setModelHint(std::nullopt);
    if (display.previewCommands.stop)
        display.previewCommands.stop(store);
    display.setReply(std::nullopt);
    display.changeDialogue([](auto& d) { d.drop(); });
}

void refreshAssistantPreviews(StudioStore& store) {
    // The hook is optional; without one there are no previews to refresh.
    if (auto& refresh = assistant(store).previewCommands.refresh)
        refresh(store);
}

void endAssistantForNewSession(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    // A live run is left alone, because cancelAssistant would ask it to stop.
    if (display.running() && !display.voice.isReading())
        return;
    cancelAssistant(store);
    display.setInput({});
    display.setDialogue(PodcastCore::AssistantDialogue());
    display.syncReview.clear();
    display.voice.setAnswerUntil(std::nullopt);
    display.voice.answerPending = false;
    display.voice.setNotice(std::nullopt);
    // Asked before stop(), which ends the very state it asks for. narrelleEnded is called just
    // when speech was really cut off, and then sees answerPending as false whatever stop() did to
    // it.
    const bool speaking = display.speech.isSpeaking();
    display.speech.stop();
    if (speaking) {
        display.voice.answerPending = false;
        narrelleEnded(store, false);
    }
    refreshAssistantListening(store);
}

void attachAssistant(StudioStore& store) {
    AssistantStoreHooks& hooks = assistant(store).storeHooks;
    // The hooks capture nothing and get the store as an argument, so they hold no reference that
    // could outlive it.
    hooks.sessionOpens = [](StudioStore& s) { endAssistantForNewSession(s); };
    hooks.recordingStarts = [](StudioStore& s) { assistantRecordingStarts(s); };
}

// ---- plan confirmation and run driver ----

void executeAssistant(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    const AssistantPlan* shown = shownPlan(display);
    if (shown == nullptr || display.running())
        return;
    // A copy, because the display's outcome may be replaced below while the plan is still needed.
    const AssistantPlan plan = *shown;
    const std::optional<std::string> noted = display.notice();
    // Speaks a notice only if it differs from the one that stood there on entry, so an old notice
    // is not read out again on a second attempt.
    auto speakNewNotice = [&] {
        if (display.notice() && display.notice() != noted)
            speakAssistant(store, Wording::spoken(Wording::firstSentence(*display.notice())),
                           AssistantSpeechKind::reply, false, false);
    };

    // The same steps are planned again under the present selection, project and settings. Equal
    // lines mean the user would start what they were shown.
    AssistantOutcome fresh = withRunDetails(
        store, Interpreter::plan(plan.steps, plan.text, assistantContext(store), assistantCheck(store)));
    const auto* freshPlan = std::get_if<AssistantPlan>(&fresh.value);
    bool fits = freshPlan != nullptr && freshPlan->lines == plan.lines;
    if (fits) {
        // For a plan with a preview step the preview's notice decides in place of the context
        // comparison. Without a notice hook, or when it returns nothing, the plan goes ahead.
        if (auto preview = plan.previewIndex(); preview && *preview < plan.steps.size()) {
            // A preview that is not current holds the plan back; the previews then follow it again.
            const auto& notice = display.previewCommands.notice;
            if (auto text = notice ? notice(store, plan.steps[*preview]) : std::nullopt) {
                display.setNotice(*text);
                refreshAssistantPreviews(store);
                speakNewNotice();
                return;
            }
        } else if (freshPlan->context != plan.context) {
            fits = false;
        }
    }
    // The new outcome takes the old one's place, so confirming again is measured against the
    // updated plan. If planning failed, the failure is what gets shown.
    if (!fits) {
        display.setOutcome(fresh);
        display.setNotice("Auswahl oder Projekt haben sich geändert. Bitte den Ablauf erneut prüfen.");
        refreshAssistantPreviews(store);
        speakNewNotice();
        return;
    }
    display.voice.setAnswerUntil(std::nullopt);
    display.voice.answerPending = false;
    speakNewNotice();
    // The fresh plan is passed on by value, since it lives in a local of this function.
    startAssistantRun(store, *freshPlan);
}

void startAssistantRun(StudioStore& store, AssistantPlan plan, std::function<void(AssistantResult)> done) {
    // The run owns its grant; the frame keeps it until the run ends.
    auto grant = std::make_shared<AssistantAccess::Context>();
    // The lambda captures nothing: a coroutine keeps its parameters in its frame, but captures
    // would die with this temporary closure. The unnamed grant parameter is there to be kept alive
    // that way.
    auto root = [](StudioStore& s, AssistantPlan p, std::shared_ptr<AssistantAccess::Context>,
                   std::function<void(AssistantResult)> finished) -> AssistantJob<void> {
        auto settled = co_await runAssistant(s, std::move(p));
        // done is called when the run settled with a result, failures reported as a result
        // included, but not when it ended with an exception.
        if (finished && settled.value)
            finished(std::move(*settled.value));
    }(store, std::move(plan), grant, std::move(done));
    auto started = std::move(root).start(*grant);
    // A run can finish inside start(), and runAssistant then has already cleared abandonRun;
    // setting it afterwards would leave a hook for a run that is over.
    if (*started.alive)
        assistant(store).abandonRun = [started]() mutable { started.abandon(); };
}

AssistantJob<AssistantResult> runAssistant(StudioStore& store, AssistantPlan plan) {
    AssistantDisplay& display = assistant(store);
    // Checked again here because startAssistantRun does not check. The refusal leaves the display
    // of the other run untouched.
    if (display.running())
        co_return AssistantResult::failure(
            AssistantError(AssistantError::Kind::notAllowed, "Ein Auftrag läuft bereits."));
    // A plan without lines still sets a value, an empty string, so the run counts as running.
    display.setRunning(plan.lines.empty() ? std::string() : plan.lines.front());
    display.setNotice(std::nullopt);
    display.setReply(std::nullopt);
    display.syncReview.clear();
    // A report is kept from two steps up; a single step shows its outcome alone. agreed is read
    // now, before d.end() and d.drop() change the dialogue.
    if (plan.steps.size() >= 2) {
        AssistantRunReport report(plan);
        report.agreed = display.dialogue().agreed();
        display.setReport(std::move(report));
    } else {
        display.setReport(std::nullopt);
    }
    beginAssistantProgress(store, plan);
    const bool holds = assistantHolds(plan);
    // Whatever way the loop is left (a throw, the store going), the hold ends with it.
    struct Release {
        StudioStore& store;
        bool holds;
        ~Release() {
            if (holds)
                store.setHeldByAssistant(false);
        }
    } release{store, holds};
    if (holds) {
        store.pause();
        store.setHeldByAssistant(true);
    }
    AssistantResult result;
    auto settled = co_await performAssistant(store, plan);
    // Exceptions from the steps become an ordinary failure result, so the clean-up below runs
    // either way. What is not a std::exception keeps the general text.
    if (settled.value) {
        result = std::move(*settled.value);
    } else {
        std::string what = "Unbekannter Fehler.";
        try {
            std::rethrow_exception(settled.error);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        result = AssistantResult::failure(AssistantError(AssistantError::Kind::failed, what));
    }
    // Disarms the guard before the hold is ended by hand. The frame lives on past resumeAssistant
    // below, and a guard still armed would then release a hold that a resumed run has taken.
    release.holds = false;
    if (holds)
        store.setHeldByAssistant(false);
    endAssistantProgress(store);
    // Cleared before the follow-up and the resume, because runAssistant turns down a new run while
    // this is set.
    display.setRunning(std::nullopt);
    display.setReply(std::nullopt);
    display.changeDialogue([](auto& d) { d.end(); });
    std::optional<AssistantQuestion> next;
    // On failure the input field is not cleared, so the order can be corrected; success empties
    // it. Both are recorded with the plan's text.
    if (result.error) {
        display.record(plan.text, false, result.error->errorDescription());
        display.setOutcome(AssistantOutcome::failure(*result.error));
        display.changeDialogue([](auto& d) { d.drop(); });
    } else {
        display.record(plan.text, true, *result.text);
        display.setOutcome(std::nullopt);
        display.setInput({});
        // Turns a report that is still running into a finished one. A halted report keeps its
        // phase, its message and its remaining steps.
        if (display.report() && display.report()->phase == AssistantRunReport::Phase::running)
            display.changeReport([&](AssistantRunReport& r) {
                r.phase = AssistantRunReport::Phase::finished;
                r.message = *result.text;
            });
        // A follow-up question is asked only when nothing is left open. It replaces the finished
        // report, so the two do not compete for the next answer.
        if (!display.report() || display.report()->phase == AssistantRunReport::Phase::finished) {
            std::vector<std::string> review = display.syncReview;
            display.changeDialogue(
                [&](auto& d) { next = d.followUp(plan, review, assistantContext(store)); });
            if (next) {
                display.setReport(std::nullopt);
                display.setOutcome(AssistantOutcome::question(*next));
            }
        }
    }
    refreshAssistantPreviews(store);
    // This halt needs no answer: the result is announced without a question and the remaining
    // steps go on by themselves. Other halts wait for the user.
    if (display.report() && display.report()->halt == AssistantRunReport::Halt::fillers) {
        announceAssistantResult(store, plan, result, std::nullopt);
        resumeAssistant(store, false);
    } else {
        announceAssistantResult(store, plan, result, next);
    }
    display.abandonRun = nullptr;
    co_return result;
}

} // namespace KorvelPodcast
