#pragma once

// What the edit previews (fillers, pauses, silence, speaker follow) do alike: the shown plan's pending
// step, the notice of a step that cannot run yet, the start and end of the measurement job, the audition's
// render and play, and the apply's fresh measurement, edit, error texts and slow-edit record. Each preview
// keeps its own rules (when it re-plans or starts afresh, what it keeps, what it clears, the audition's span
// and reuse key) and calls these for the rest. The display is named by its member of the assistant's display.
// GUI thread only.
//
// runJob keeps a failure unless cancelled; auditionJob's render is dropped unless the preview still shows it;
// timedEdit records a slow edit on syslog. measureOnWorker(store, snapshot, changed, work) measures afresh where the
// preview cannot serve and fails with changed when the session moved; editOnWorker runs the edit under the busy
// guard and checks again.
//
// The audition: a preview keeps at most one render, Rendered (candidate, the plan it was made for, the two files),
// its folder owned by the display's CutAuditionPlayer (made at the first audition from the word import's engines and
// device check). The guards run in order: canEdit, a plan, the analysed session equal to the store's, nothing
// preparing, pause(), then the analysed session again, since pause() may fold plug-in state into the session. A
// render goes into CutAuditionRenderer::newFolder(prefix) ("korvel-filler-", "korvel-pause-", "korvel-silence-";
// removeFolder deletes only those and "korvel-cut-" directly in the temporary directory) and is kept only while its
// token and the plan it started from are still the display's; every other ending removes the folder.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/PreviewJob.hpp"
#include "KorvelPodcast/Previews/PreviewTexts.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "PodcastCore/Assistant/AssistantTypes.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace KorvelPodcast::PreviewParts {

using AutopilotCore::PipelineCancellation;

inline constexpr const char* computingText = "Die Vorschau wird noch berechnet.";
inline constexpr const char* staleText =
    "Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.";

// The display's function where a test set one, else the analyzer's of the same signature.
template <class F, class Analyzer> F orAnalyzer(const F& set, Analyzer& analyzer) {
    return set ? set : F(analyzer);
}

// After cuts that moved what follows them: no video selection, no edit range, the cursor (unless playing)
// within the shorter session.
void clearAfterRipple(StudioStore& store);

// ---- the pending step ----

// The preview step of the shown plan, when a plan shows.
std::optional<PodcastCore::AssistantStep> pendingStep(StudioStore& store);

template <class Alternative> std::optional<Alternative> pendingStepOf(StudioStore& store) {
    const auto step = pendingStep(store);
    const auto* found = step ? std::get_if<Alternative>(&step->value) : nullptr;
    if (found == nullptr)
        return std::nullopt;
    return *found;
}

// The settings of the shown plan's preview step when that step is an `Alternative`.
template <class Alternative> auto pendingSettingsOf(StudioStore& store) {
    const auto step = pendingStepOf<Alternative>(store);
    return step ? std::optional(step->settings) : std::nullopt;
}

// Puts `merge(settings)` in place of the settings of the shown plan's preview step when that step is an
// `Alternative`, re-plans and brings the previews in line; nothing during a run or when nothing changes.
void replaceStep(StudioStore& store, const PodcastCore::AssistantPlan& plan, std::size_t index,
                 PodcastCore::AssistantStep step);
template <class Alternative, class Merge> void setStepSettings(StudioStore& store, Merge merge) {
    AssistantDisplay& display = assistant(store);
    if (display.running() || !display.outcome())
        return;
    const auto* plan = std::get_if<PodcastCore::AssistantPlan>(&display.outcome()->value);
    if (plan == nullptr)
        return;
    const auto index = plan->previewIndex();
    if (!index || *index >= plan->steps.size())
        return;
    const auto* step = std::get_if<Alternative>(&plan->steps[*index].value);
    if (step == nullptr)
        return;
    const auto merged = merge(step->settings);
    if (merged == step->settings)
        return;
    replaceStep(store, *plan, *index, PodcastCore::AssistantStep{Alternative{merged}});
}

// Opens the assistant with `order` typed in and interpreted, as a menu entry does.
void showOrder(StudioStore& store, const std::string& order);

// Why a plan with the preview's step cannot run yet: still computing, the failure, or a result that is
// missing (`shown` false) or was made on another session.
template <class D>
std::optional<std::string> notice(const D& d, bool shown, const PodcastCore::Session& session) {
    if (d.progress)
        return std::string(computingText);
    if (d.error)
        return *d.error;
    if (shown && d.analysed && *d.analysed == session)
        return std::nullopt;
    return std::string(staleText);
}

// ---- the measurement job ----

// Cancels and forgets a job's token.
inline void cancel(std::shared_ptr<PipelineCancellation>& token) {
    if (token)
        token->cancel();
    token.reset();
}

// Marks the preview as computing for `settings` on `session`; the new job's token.
template <class D, class Settings>
std::shared_ptr<PipelineCancellation> beginJob(D& d, const Settings& settings,
                                               const PodcastCore::Session& session) {
    auto token = std::make_shared<PipelineCancellation>();
    d.settings = settings;
    d.analysed = session;
    d.progress = 0.0;
    d.cancellation = token;
    d.notify();
    return token;
}

// The job's reports into the preview's progress while the job is the preview's; `risingOnly` drops a report
// below the one shown.
template <class D>
std::function<void(double)> jobProgress(QPointer<StudioStore> store, D AssistantDisplay::*member,
                                        std::shared_ptr<PipelineCancellation> token,
                                        bool risingOnly = false) {
    return PreviewJob::coalescedProgress(store.data(), [store, member, token, risingOnly](double value) {
        if (!store)
            return;
        D& d = assistant(*store).*member;
        if (d.cancellation != token || (risingOnly && d.progress && *d.progress > value))
            return;
        d.progress = value;
        d.notify();
    });
}

// Runs `work` on the store's workers; while `token` is still the preview's, hands its value to
// `keep(store, display, value)` or keeps its failure (a cancelled job says nothing), then ends the job.
template <class D, class Work, class Keep>
MainTask runJob(QPointer<StudioStore> store, D AssistantDisplay::*member,
                std::shared_ptr<PipelineCancellation> token, Work work, Keep keep) {
    // Named, not a temporary of the await: GCC 12 destroys those twice.
    auto awaiter = settledOnWorker(store->workerPool(), work);
    auto ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    D& d = assistant(*self).*member;
    if (d.cancellation != token)
        co_return; // replaced or stopped
    if (ended.value) {
        keep(*self, d, std::move(*ended.value));
    } else if (!ended.cancelled && !token->isCancelled()) {
        d.error = ended.failure;
    }
    d.progress.reset();
    d.cancellation.reset();
    d.notify();
}

// Whether the preview must compute afresh for `step`: it failed, was made on another session, holds no
// settings that `serves(kept, step)`, or has no output (`shown` false) and computes none.
template <class D, class Settings, class Serves>
bool needsFreshJob(const D& d, const Settings& step, bool shown, const PodcastCore::Session& session,
                   Serves serves) {
    return d.error || !d.analysed || !(*d.analysed == session) || !d.settings || !serves(*d.settings, step) ||
           (!shown && !d.progress);
}

// Puts `step` in place of the shown settings when its measurement serves it: true when that changed
// anything and the preview must re-plan.
template <class D, class Settings> bool takeSettings(D& d, const Settings& step) {
    if (*d.settings == step)
        return false;
    d.settings = step;
    d.notify();
    return true;
}

// Ends the preview's job and forgets its settings, progress, error and the session it was made on;
// `clear(d)` empties its own output. The markers are drawn again when `marked`, and the change is told when
// anything showed (`shown`, or the common state).
template <class D, class Clear> void stopJob(D& d, bool marked, bool shown, Clear clear) {
    cancel(d.cancellation);
    d.analysed.reset();
    shown = shown || d.settings || d.progress || d.error;
    d.settings.reset();
    d.progress.reset();
    d.error.reset();
    clear(d);
    if (marked)
        d.updateMarkers();
    if (shown)
        d.notify();
}

// ---- the audition ----

// Cancels the running render, cleans the kept audition files and forgets the render.
template <class D> void dropAudition(D& d) {
    cancel(d.auditionCancellation);
    if (d.audition)
        d.audition->clean();
    d.rendered.reset();
}

// Whether an audition may start: an editable store, a preview with something to play (`shown`) made on
// the session as it is, no render running, and the transport paused without the session changing.
template <class D> bool mayAudition(StudioStore& store, const D& d, bool shown) {
    if (!store.canEdit() || !shown || !d.analysed || !(*d.analysed == store.session()) || d.preparing)
        return false;
    if (!store.pause())
        return false;
    // Folding the plug-ins' state into the session may have changed it: then the preview is stale.
    return *d.analysed == store.session();
}

// "Vorher · <what> · ohne VST3, gleicher Pegel für den Vergleich." and its "Nachher".
std::string auditionStatus(bool after, const std::string& what);

// The passage from `start` to `end` in order, never before the session's start.
PodcastCore::EditRange span(std::int64_t start, std::int64_t end);

// Plays a kept render's file, the status line saying what plays or why it cannot.
void playKept(StudioStore& store, CutAuditionPlayer& player, const std::filesystem::path& file,
              const std::string& status);

// Drops the kept render and marks `preparing` as rendering; the render's token.
template <class D, class Preparing>
std::shared_ptr<PipelineCancellation> beginAudition(D& d, Preparing preparing) {
    if (d.audition)
        d.audition->clean();
    d.rendered.reset();
    d.preparing = preparing;
    auto token = std::make_shared<PipelineCancellation>();
    d.auditionCancellation = token;
    d.notify();
    return token;
}

template <class D> void endAudition(D& d, bool current) {
    if (!current)
        return;
    d.auditionCancellation.reset();
    d.preparing = {};
    d.notify();
}

// Renders the before and after files with `work` into `folder` on a worker. A failed render leaves no
// folder and says why unless cancelled; a render the preview no longer shows (`shows(display)` false or
// another render started) plays nothing and keeps nothing; else the files are kept as
// `rendered(before, after)` and the chosen one plays with `status`.
template <class D, class Work, class Shows, class Rendered>
MainTask auditionJob(QPointer<StudioStore> store, D AssistantDisplay::*member, Work work, bool after,
                     std::uint32_t device, std::filesystem::path folder,
                     std::shared_ptr<PipelineCancellation> token, std::string status, Shows shows,
                     Rendered rendered) {
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<std::pair<std::filesystem::path, std::filesystem::path>> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr) {
        CutAuditionRenderer::removeFolder(folder);
        co_return;
    }
    D& d = assistant(*self).*member;
    const bool current = d.auditionCancellation == token;
    if (!ended.value) {
        // Whatever the render left behind goes; a cancelled render says nothing.
        CutAuditionRenderer::removeFolder(folder);
        if (!ended.cancelled && !token->isCancelled())
            studioStatus(*self).setStatus(ended.failure);
        endAudition(d, current);
        co_return;
    }
    if (!current || !shows(d)) {
        CutAuditionRenderer::removeFolder(folder);
        endAudition(d, current);
        co_return;
    }
    if (!d.audition)
        d.audition.emplace(wordImport(*self).engines, wordImport(*self).deviceAvailable);
    d.audition->setFolder(folder);
    d.rendered = rendered(ended.value->first, ended.value->second);
    try {
        d.audition->play(after ? ended.value->second : ended.value->first, device);
        studioStatus(*self).setStatus(status);
    } catch (const Base::CancellationError&) {
    } catch (const std::exception& error) {
        studioStatus(*self).setStatus(error.what());
    }
    endAudition(d, true);
}

// ---- the apply ----

AssistantThrow failed(const std::string& text);
// Every track the order would touch lies in the locked group: "Schnittgruppe „Band“ ist gesperrt. Ihre
// Spuren bleiben bei „<order>“ unverändert." (notAllowed).
AssistantThrow untouchedGroup(const std::string& group, const std::string& order);
// A fresh measurement's error: a cancellation passes on as it is, a failure as `failed` with its text.
AssistantThrow measureFailure(const std::exception_ptr& error);
// The edit's error as `failed` with its text.
AssistantThrow editFailure(const std::exception_ptr& error);

// Puts "<what>: 12.3 s für <counted>" on record.
void recordSlowEdit(const char* what, double seconds, const std::string& counted);

// Runs an edit that cannot be stopped once started, so a slow one (over 10 s) is at least on record;
// `counted()` words what it cut.
template <class Edit, class Counted> auto timedEdit(const char* what, Edit&& edit, Counted&& counted) {
    const auto started = std::chrono::steady_clock::now();
    auto edited = edit();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (seconds > 10)
        recordSlowEdit(what, seconds, counted());
    return edited;
}

// An applied step's fresh measurement, where its preview cannot serve: `work` runs on a worker, and the
// step fails with `changed` when the session moved meanwhile. Settles with what `work` measured.
template <class Work>
AssistantJob<std::invoke_result_t<Work&>> measureOnWorker(StudioStore& store, PodcastCore::Session snapshot,
                                                          std::string changed, Work work) {
    auto waiting = onAssistantWorker(store.workerPool(), std::move(work));
    auto measured = co_await std::move(waiting);
    if (measured.error)
        co_return measureFailure(measured.error);
    if (!(store.session() == snapshot))
        co_return failed(changed);
    co_return std::move(*measured.value);
}

// An applied step's edit: `edit` (a timedEdit of the model's apply) runs on a worker while the store is
// busy, and the step fails with `changed` when the session moved meanwhile. Settles with the next session.
template <class Edit>
AssistantJob<PodcastCore::Session> editOnWorker(StudioStore& store, PodcastCore::Session snapshot,
                                                std::string changed, Edit edit) {
    std::optional<PodcastCore::Session> next;
    {
        // The edit runs to its end once started; editing waits for it.
        PreviewJob::BusyGuard busy(store);
        auto editing = onAssistantWorker(store.workerPool(), std::move(edit));
        auto applied = co_await std::move(editing);
        busy.release();
        if (applied.error)
            co_return editFailure(applied.error);
        next = std::move(applied.value);
    }
    try {
        PreviewJob::ensureUnchanged(store, snapshot, changed);
    } catch (const PodcastCore::AssistantError& error) {
        co_return assistantThrow(error);
    }
    co_return std::move(*next);
}

} // namespace KorvelPodcast::PreviewParts
