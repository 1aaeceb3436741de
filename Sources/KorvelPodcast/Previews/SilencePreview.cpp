#include "KorvelPodcast/Previews/SilencePreview.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Displays/SilencePreviewDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/PreviewJob.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;
using PodcastCore::EditRange;
using PodcastCore::Session;
using PodcastCore::SilenceMeasurement;
using PodcastCore::SilencePlan;
using PodcastCore::SilenceSettings;
namespace Interpreter = PodcastCore::AssistantInterpreter;

constexpr std::int64_t longestSelection = 30 * 48'000;
constexpr std::int64_t fromCursor = 10 * 48'000;
constexpr std::int64_t shortestAudition = 24'000; // 0.5 s

SilencePreviewDisplay& preview(StudioStore& store) {
    return store.assistant().silence;
}

std::string frameTime(std::int64_t frames) {
    return Interpreter::time(static_cast<double>(frames) / 48000.0);
}

void replanSilence(StudioStore& store) {
    SilencePreviewDisplay& d = preview(store);
    if (!d.measurement || !d.settings)
        return;
    SilencePlan next = PodcastCore::SilenceDetection::plan(*d.measurement, *d.settings);
    if (d.plan && *d.plan == next)
        return;
    d.plan = std::move(next);
    d.updateMarkers();
    d.notify();
}

MainTask measureTask(QPointer<StudioStore> store, Session snapshot, SilenceSettings settings,
                     std::string root, SilencePreviewDisplay::Measure measure,
                     std::shared_ptr<PipelineCancellation> token) {
    // Every report counts as it comes, also one below the last.
    auto progress = PreviewJob::coalescedProgress(store.data(), [store, token](double value) {
        if (!store)
            return;
        SilencePreviewDisplay& d = preview(*store);
        if (d.cancellation != token)
            return;
        d.progress = value;
        d.notify();
    });
    auto work = [snapshot, settings, root, measure, token, progress] {
        return measure(snapshot, settings, root, *token, progress);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<SilenceMeasurement> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    SilencePreviewDisplay& d = preview(*self);
    if (d.cancellation != token)
        co_return; // replaced or stopped
    if (ended.value) {
        d.measurement = std::move(*ended.value);
        // With the settings as they are now: values changed while measuring count.
        replanSilence(*self);
    } else if (!ended.cancelled && !token->isCancelled()) {
        d.error = ended.failure;
    }
    d.progress.reset();
    d.cancellation.reset();
    d.notify();
}

void startSilencePreview(StudioStore& store, const SilenceSettings& settings) {
    stopSilencePreview(store);
    SilencePreviewDisplay& d = preview(store);
    auto token = std::make_shared<PipelineCancellation>();
    d.settings = settings;
    d.analysed = store.session();
    d.progress = 0.0;
    d.cancellation = token;
    d.notify();
    measureTask(QPointer<StudioStore>(&store), store.session(), settings, store.workRoot(), d.measuring(),
                token);
}

void endAudition(SilencePreviewDisplay& d, bool current) {
    if (!current)
        return;
    d.auditionCancellation.reset();
    d.preparing = false;
    d.notify();
}

MainTask auditionTask(QPointer<StudioStore> store, EditRange range, SilencePlan plan,
                      std::set<Base::UUID> excluded, bool after, Session snapshot, std::string root,
                      std::uint32_t device, std::filesystem::path folder,
                      std::shared_ptr<PipelineCancellation> token, std::string status) {
    auto work = [range, plan, excluded, snapshot, root, folder, token] {
        const Session stripped = PodcastCore::SilenceStripping::apply(
            plan.removals(excluded), PodcastCore::frames(plan.settings.fadeSeconds), snapshot);
        // Stripping moves nothing: both versions play the same frames.
        return CutAuditionRenderer::render({snapshot, {range}}, {stripped, {range}}, root, folder, *token);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<std::pair<std::filesystem::path, std::filesystem::path>> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr) {
        CutAuditionRenderer::removeFolder(folder);
        co_return;
    }
    SilencePreviewDisplay& d = preview(*self);
    const bool current = d.auditionCancellation == token;
    if (!ended.value) {
        // Whatever the render left behind goes; a cancelled render says nothing.
        CutAuditionRenderer::removeFolder(folder);
        if (!ended.cancelled && !token->isCancelled())
            self->setStatus(ended.failure);
        endAudition(d, current);
        co_return;
    }
    // Re-planned or other tracks taken out meanwhile: this render no longer shows the preview.
    if (!current || !d.plan || !(*d.plan == plan) || d.excluded != excluded) {
        CutAuditionRenderer::removeFolder(folder);
        endAudition(d, current);
        co_return;
    }
    if (!d.audition)
        d.audition.emplace(self->wordImport().engines, self->wordImport().deviceAvailable);
    d.audition->setFolder(folder);
    d.rendered =
        SilencePreviewDisplay::Rendered{range, plan, excluded, ended.value->first, ended.value->second};
    try {
        d.audition->play(after ? ended.value->second : ended.value->first, device);
        self->setStatus(status);
    } catch (const Base::CancellationError&) {
    } catch (const std::exception& error) {
        self->setStatus(error.what());
    }
    endAudition(d, true);
}

} // namespace

std::optional<SilenceSettings> pendingSilenceStep(StudioStore& store) {
    const auto& outcome = store.assistant().outcome();
    const auto* plan = outcome ? std::get_if<AssistantPlan>(&outcome->value) : nullptr;
    if (plan == nullptr)
        return std::nullopt;
    const auto step = Interpreter::previewStep(*plan, store.assistantContext());
    const auto* silence = step ? std::get_if<AssistantStep::StripSilence>(&step->value) : nullptr;
    if (silence == nullptr)
        return std::nullopt;
    return silence->settings;
}

void refreshSilencePreview(StudioStore& store) {
    const auto step = pendingSilenceStep(store);
    if (!step) {
        stopSilencePreview(store);
        return;
    }
    SilencePreviewDisplay& d = preview(store);
    if (d.error || !d.analysed || !(*d.analysed == store.session()) || !d.settings ||
        !d.settings->measuresLike(*step) || (!d.measurement && !d.progress)) {
        startSilencePreview(store, *step);
        return;
    }
    if (*d.settings == *step)
        return;
    // Only the values or the wording of the scope changed: the kept measurement serves.
    d.settings = *step;
    d.notify();
    replanSilence(store);
}

void stopSilencePreview(StudioStore& store) {
    SilencePreviewDisplay& d = preview(store);
    if (d.cancellation)
        d.cancellation->cancel();
    d.cancellation.reset();
    if (d.auditionCancellation)
        d.auditionCancellation->cancel();
    d.auditionCancellation.reset();
    if (d.audition)
        d.audition->clean();
    d.rendered.reset();
    d.analysed.reset();
    d.measurement.reset();
    const bool shown = d.settings || d.progress || d.plan || d.error || !d.excluded.empty() || d.preparing;
    const bool marked = d.plan || !d.excluded.empty();
    d.settings.reset();
    d.progress.reset();
    d.plan.reset();
    d.error.reset();
    d.excluded.clear();
    d.preparing = false;
    if (marked)
        d.updateMarkers();
    if (shown)
        d.notify();
}

std::optional<std::string> silencePreviewNotice(StudioStore& store) {
    const SilencePreviewDisplay& d = preview(store);
    if (d.progress)
        return std::string("Die Vorschau wird noch berechnet.");
    if (d.error)
        return *d.error;
    if (d.plan && d.analysed && *d.analysed == store.session())
        return std::nullopt;
    return std::string("Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
}

void setSilenceValues(StudioStore& store, const SilenceSettings& values) {
    AssistantDisplay& display = store.assistant();
    if (display.running() || !display.outcome())
        return;
    const auto* plan = std::get_if<AssistantPlan>(&display.outcome()->value);
    if (plan == nullptr)
        return;
    const auto index = plan->previewIndex();
    if (!index || *index >= plan->steps.size())
        return;
    const auto* step = std::get_if<AssistantStep::StripSilence>(&plan->steps[*index].value);
    if (step == nullptr)
        return;
    const SilenceSettings merged = step->settings.withValues(values);
    if (merged == step->settings)
        return;
    std::vector<AssistantStep> steps = plan->steps;
    steps[*index] = AssistantStep{AssistantStep::StripSilence{merged}};
    auto outcome = withRunDetails(
        store, Interpreter::plan(steps, plan->text, store.assistantContext(), assistantCheck(store)));
    display.setOutcome(std::move(outcome));
    display.setNotice(std::nullopt);
    refreshAssistantPreviews(store);
}

void toggleSilenceTrack(StudioStore& store, const Base::UUID& track) {
    SilencePreviewDisplay& d = preview(store);
    if (store.assistant().running() || !d.plan)
        return;
    if (std::none_of(d.plan->tracks.begin(), d.plan->tracks.end(),
                     [&](const SilencePlan::Track& t) { return t.id == track; }))
        return;
    if (!d.excluded.erase(track))
        d.excluded.insert(track);
    d.updateMarkers();
    d.notify();
}

EditRange silenceAuditionRange(StudioStore& store) {
    std::int64_t start = 0, end = 0;
    const auto& selection = store.selectionRange().range();
    if (selection && selection->lower != selection->upper) {
        start = selection->lower;
        end = std::min(selection->upper, start + longestSelection);
    } else {
        const std::int64_t p = store.transport().display().position;
        const std::int64_t d = store.session().duration();
        start = std::min(p, std::max<std::int64_t>(0, d - fromCursor));
        end = std::min(d, start + fromCursor);
    }
    return EditRange::bounds(std::max<std::int64_t>(0, std::min(start, end)),
                             std::max<std::int64_t>(0, std::max(start, end)));
}

void auditionSilence(StudioStore& store, bool after) {
    SilencePreviewDisplay& d = preview(store);
    if (!store.canEdit() || !d.plan || !d.analysed || !(*d.analysed == store.session()) || d.preparing)
        return;
    if (!store.pause())
        return;
    // Folding the plug-ins' state into the session may have changed it: then the preview is stale.
    if (!(*d.analysed == store.session()))
        return;
    const EditRange range = silenceAuditionRange(store);
    if (range.length() < shortestAudition) {
        store.setStatus("Zum Vorhören einen Bereich wählen oder den Cursor auf Audio setzen.");
        return;
    }
    const std::string status = std::string(after ? "Nachher" : "Vorher") + " · " + frameTime(range.lower) +
                               "–" + frameTime(range.upper) +
                               " · ohne VST3, gleicher Pegel für den Vergleich.";
    if (d.rendered && d.rendered->range == range && d.rendered->plan == *d.plan &&
        d.rendered->excluded == d.excluded && d.audition) {
        try {
            d.audition->play(after ? d.rendered->after : d.rendered->before, store.outputDevice());
            store.setStatus(status);
        } catch (const std::exception& error) {
            store.setStatus(error.what());
        }
        return;
    }
    if (d.audition)
        d.audition->clean();
    d.rendered.reset();
    d.preparing = true;
    auto token = std::make_shared<PipelineCancellation>();
    d.auditionCancellation = token;
    d.notify();
    auditionTask(QPointer<StudioStore>(&store), range, *d.plan, d.excluded, after, store.session(),
                 store.workRoot(), store.outputDevice(),
                 CutAuditionRenderer::newFolder(CutAuditionRenderer::silencePrefix), token, status);
}

} // namespace KorvelPodcast
