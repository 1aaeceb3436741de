#include "KorvelPodcast/Previews/FillerPreview.hpp"

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Displays/FillerPreviewDisplay.hpp"
#include "KorvelPodcast/Displays/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/GroupedCommit.hpp"
#include "KorvelPodcast/Previews/PausePreview.hpp"
#include "KorvelPodcast/Previews/PreviewJob.hpp"
#include "KorvelPodcast/Previews/SilencePreview.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreview.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <syslog.h>
#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantError;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;
using PodcastCore::FillerCandidate;
using PodcastCore::FillerMeasurement;
using PodcastCore::FillerPlan;
using PodcastCore::FillerSettings;
using PodcastCore::Session;
namespace Interpreter = PodcastCore::AssistantInterpreter;

constexpr std::int64_t auditionPad = 72'000; // 1.5 s

FillerPreviewDisplay& preview(StudioStore& store) {
    return store.assistant().fillers;
}

FillerPreviewDisplay::Measure measureOf(const FillerPreviewDisplay& display) {
    if (display.measure)
        return display.measure;
    return [](const Session& s, const FillerSettings& f, const std::filesystem::path& root,
              const std::string& locale, AutopilotCore::FillerWordRecognizing* r,
              const PipelineCancellation& c, const std::function<void(double)>& p) {
        return AutopilotCore::FillerAnalyzer::measure(s, f, root, locale, r, c, p);
    };
}

void replanFillers(StudioStore& store) {
    FillerPreviewDisplay& d = preview(store);
    if (!d.measurement || !d.settings)
        return;
    FillerPlan next = PodcastCore::FillerDetection::plan(*d.measurement, *d.settings);
    if (d.plan && *d.plan == next)
        return;
    if (!d.plan || d.plan->candidates != next.candidates) {
        d.excluded.clear();
        if (d.audition)
            d.audition->clean();
        d.rendered.reset();
    }
    d.plan = std::move(next);
    d.updateMarkers();
    d.notify();
}

MainTask measureTask(QPointer<StudioStore> store, Session snapshot, FillerSettings settings, std::string root,
                     std::string locale, std::shared_ptr<AutopilotCore::FillerWordRecognizing> recognizer,
                     FillerPreviewDisplay::Measure measure, std::shared_ptr<PipelineCancellation> token) {
    auto progress = PreviewJob::coalescedProgress(store.data(), [store, token](double value) {
        if (!store)
            return;
        FillerPreviewDisplay& d = preview(*store);
        if (d.cancellation != token || (d.progress && *d.progress > value))
            return;
        d.progress = value;
        d.notify();
    });
    auto work = [snapshot, settings, root, locale, recognizer, measure, token, progress] {
        return measure(snapshot, settings, root, locale, recognizer.get(), *token, progress);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<FillerMeasurement> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    FillerPreviewDisplay& d = preview(*self);
    if (d.cancellation != token)
        co_return; // replaced or stopped
    if (ended.value) {
        d.measurement = std::move(*ended.value);
        replanFillers(*self);
        announceFillerPreview(*self);
    } else if (!ended.cancelled && !token->isCancelled()) {
        d.error = ended.failure;
    }
    d.progress.reset();
    d.cancellation.reset();
    d.notify();
}

void startFillerPreview(StudioStore& store, const FillerSettings& settings) {
    stopFillerPreview(store);
    FillerPreviewDisplay& d = preview(store);
    auto token = std::make_shared<PipelineCancellation>();
    d.settings = settings;
    d.analysed = store.session();
    d.progress = 0.0;
    d.cancellation = token;
    d.notify();
    measureTask(QPointer<StudioStore>(&store), store.session(), settings, store.workRoot(),
                store.transcription().locale, d.recognizer, measureOf(d), token);
}

std::string frameTime(std::int64_t frames) {
    return Interpreter::time(static_cast<double>(frames) / 48000.0);
}

MainTask auditionTask(QPointer<StudioStore> store, FillerCandidate candidate, FillerPlan plan, bool after,
                      Session snapshot, std::string root, std::uint32_t device, std::filesystem::path folder,
                      std::shared_ptr<PipelineCancellation> token, std::string status) {
    auto work = [candidate, plan, snapshot, root, folder, token] {
        FillerPlan single = plan;
        single.candidates = {candidate};
        single.locked.clear();
        single.lockedGroup.reset();
        const Session edited = PodcastCore::FillerRemoval::apply(single, {}, snapshot);
        const std::int64_t start = std::max<std::int64_t>(0, candidate.cut.lower - auditionPad);
        const std::int64_t beforeEnd = std::min(candidate.cut.upper + auditionPad, snapshot.duration());
        const std::int64_t afterEnd =
            candidate.inPlace ? beforeEnd : std::min(candidate.cut.lower + auditionPad, edited.duration());
        const auto range = [&](std::int64_t end) {
            const std::int64_t a = std::min(start, end), b = std::max(start, end);
            return PodcastCore::EditRange::bounds(std::max<std::int64_t>(a, 0), std::max<std::int64_t>(b, 0));
        };
        return CutAuditionRenderer::render({snapshot, {range(beforeEnd)}}, {edited, {range(afterEnd)}}, root,
                                           folder, *token);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<std::pair<std::filesystem::path, std::filesystem::path>> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr) {
        CutAuditionRenderer::removeFolder(folder);
        co_return;
    }
    FillerPreviewDisplay& d = preview(*self);
    const bool current = d.auditionCancellation == token;
    if (!ended.value) {
        // The renderer removed its folder; a cancelled render says nothing.
        CutAuditionRenderer::removeFolder(folder);
        if (!ended.cancelled && !token->isCancelled())
            self->setStatus(ended.failure);
        if (current) {
            d.auditionCancellation.reset();
            d.preparing.reset();
            d.notify();
        }
        co_return;
    }
    // A render of a plan no longer shown plays nothing and keeps nothing.
    if (!current || !d.plan || !(*d.plan == plan)) {
        CutAuditionRenderer::removeFolder(folder);
        if (current) {
            d.auditionCancellation.reset();
            d.preparing.reset();
            d.notify();
        }
        co_return;
    }
    if (!d.audition)
        d.audition.emplace(self->wordImport().engines, self->wordImport().deviceAvailable);
    d.audition->setFolder(folder);
    d.rendered = FillerPreviewDisplay::Rendered{candidate.id, plan, ended.value->first, ended.value->second};
    try {
        d.audition->play(after ? ended.value->second : ended.value->first, device);
        self->setStatus(status);
    } catch (const Base::CancellationError&) {
    } catch (const std::exception& error) {
        self->setStatus(error.what());
    }
    d.auditionCancellation.reset();
    d.preparing.reset();
    d.notify();
}

AssistantThrow failed(const std::string& text) {
    return assistantThrow(AssistantError(AssistantError::Kind::failed, text));
}

} // namespace

FillerSettings withFillerValues(const FillerSettings& step, const FillerSettings& values) {
    FillerSettings merged = step;
    merged.sensitivity = values.sensitivity;
    merged.closeGaps = values.closeGaps;
    merged.crossfadeSeconds = values.crossfadeSeconds;
    merged.fadeSeconds = values.fadeSeconds;
    return merged;
}

std::optional<FillerSettings> pendingFillerStep(StudioStore& store) {
    const auto& outcome = store.assistant().outcome();
    const auto* plan = outcome ? std::get_if<AssistantPlan>(&outcome->value) : nullptr;
    if (plan == nullptr)
        return std::nullopt;
    const auto step = Interpreter::previewStep(*plan, store.assistantContext());
    const auto* fillers = step ? std::get_if<AssistantStep::RemoveFillers>(&step->value) : nullptr;
    if (fillers == nullptr)
        return std::nullopt;
    return fillers->settings;
}

void refreshFillerPreview(StudioStore& store) {
    const auto step = pendingFillerStep(store);
    if (!step) {
        stopFillerPreview(store);
        return;
    }
    FillerPreviewDisplay& d = preview(store);
    if (d.error || !d.analysed || !(*d.analysed == store.session()) || !d.settings ||
        !step->measuresLike(*d.settings) || (!d.measurement && !d.progress)) {
        startFillerPreview(store, *step);
        return;
    }
    if (*step == *d.settings)
        return;
    d.settings = *step;
    d.notify();
    replanFillers(store);
}

void stopFillerPreview(StudioStore& store) {
    FillerPreviewDisplay& d = preview(store);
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
    d.settings.reset();
    d.progress.reset();
    d.plan.reset();
    d.error.reset();
    d.excluded.clear();
    d.preparing.reset();
    d.updateMarkers();
    if (shown)
        d.notify();
}

std::optional<std::string> fillerPreviewNotice(StudioStore& store) {
    const FillerPreviewDisplay& d = preview(store);
    if (d.progress)
        return std::string("Die Vorschau wird noch berechnet.");
    if (d.error)
        return *d.error;
    if (d.plan && d.analysed && *d.analysed == store.session())
        return std::nullopt;
    return std::string("Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
}

void setFillerValues(StudioStore& store, const FillerSettings& values) {
    AssistantDisplay& display = store.assistant();
    if (display.running() || !display.outcome())
        return;
    const auto* plan = std::get_if<AssistantPlan>(&display.outcome()->value);
    if (plan == nullptr)
        return;
    const auto index = plan->previewIndex();
    if (!index || *index >= plan->steps.size())
        return;
    const auto* step = std::get_if<AssistantStep::RemoveFillers>(&plan->steps[*index].value);
    if (step == nullptr)
        return;
    const FillerSettings merged = withFillerValues(step->settings, values);
    if (merged == step->settings)
        return;
    std::vector<AssistantStep> steps = plan->steps;
    steps[*index] = AssistantStep{AssistantStep::RemoveFillers{merged}};
    auto outcome = withRunDetails(
        store, Interpreter::plan(steps, plan->text, store.assistantContext(), assistantCheck(store)));
    display.setOutcome(std::move(outcome));
    display.setNotice(std::nullopt);
    refreshAssistantPreviews(store);
}

void toggleFiller(StudioStore& store, std::int64_t id) {
    FillerPreviewDisplay& d = preview(store);
    if (store.assistant().running() || !d.plan)
        return;
    if (std::none_of(d.plan->candidates.begin(), d.plan->candidates.end(),
                     [&](const FillerCandidate& c) { return c.id == id; }))
        return;
    if (!d.excluded.erase(id))
        d.excluded.insert(id);
    d.updateMarkers();
    d.notify();
}

void showFillerWords(StudioStore& store) {
    AssistantDisplay& display = store.assistant();
    if (!display.enabled() || !store.canEdit() || display.running())
        return;
    display.setVisible(true);
    const std::string order = "Füllwörter entfernen";
    display.setInput(order);
    interpretAssistant(store, order);
}

void auditionFiller(StudioStore& store, const FillerCandidate& candidate, bool after) {
    FillerPreviewDisplay& d = preview(store);
    if (!store.canEdit() || !d.plan || !d.analysed || !(*d.analysed == store.session()) || d.preparing)
        return;
    if (!store.pause())
        return;
    // Folding the plug-ins' state into the session may have changed it: then the preview is stale.
    if (!(*d.analysed == store.session()))
        return;
    const std::string status = std::string(after ? "Nachher" : "Vorher") + " · Füllwort bei " +
                               frameTime(candidate.sound.lower) +
                               " · ohne VST3, gleicher Pegel für den Vergleich.";
    if (d.rendered && d.rendered->id == candidate.id && d.rendered->plan == *d.plan && d.audition) {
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
    d.preparing = candidate.id;
    auto token = std::make_shared<PipelineCancellation>();
    d.auditionCancellation = token;
    d.notify();
    auditionTask(QPointer<StudioStore>(&store), candidate, *d.plan, after, store.session(), store.workRoot(),
                 store.outputDevice(), CutAuditionRenderer::newFolder(CutAuditionRenderer::fillerPrefix),
                 token, status);
}

AssistantJob<std::string> removeFillers(StudioStore& store, FillerSettings settings,
                                        std::shared_ptr<PipelineCancellation> cancel,
                                        std::function<void(double)> progress) {
    const Session snapshot = store.session();
    const std::string root = store.workRoot();
    FillerPreviewDisplay& d = preview(store);
    FillerPlan plan;
    std::set<std::int64_t> excluded;
    if (d.settings && *d.settings == settings && d.analysed && *d.analysed == snapshot && !d.progress &&
        d.plan) {
        plan = *d.plan;
        excluded = d.excluded;
    } else {
        auto measure = measureOf(d);
        auto recognizer = d.recognizer;
        const std::string locale = store.transcription().locale;
        // Named, not temporaries of the await: GCC 12 destroys those twice.
        auto work = [=] {
            return measure(snapshot, settings, root, locale, recognizer.get(), *cancel, progress);
        };
        auto waiting = onAssistantWorker(store.workerPool(), std::move(work));
        auto measured = co_await std::move(waiting);
        if (measured.error) {
            try {
                std::rethrow_exception(measured.error);
            } catch (const Base::CancellationError&) {
                co_return AssistantThrow{measured.error};
            } catch (const std::exception& error) {
                co_return failed(error.what());
            }
        }
        if (!(store.session() == snapshot))
            co_return failed("Das Projekt wurde während der Füllwort-Analyse geändert.");
        plan = PodcastCore::FillerDetection::plan(*measured.value, settings);
    }

    if (plan.candidates.empty() && !plan.locked.empty() &&
        (!settings.trackIDs || plan.locked.size() == settings.trackIDs->size()))
        co_return assistantThrow(AssistantError(AssistantError::Kind::notAllowed,
                                                "Schnittgruppe „" + plan.locked.front().group +
                                                    "“ ist gesperrt. Ihre Spuren bleiben bei „Füllwörter "
                                                    "entfernen“ unverändert."));
    if (plan.lockedGroup && !plan.ripple(excluded).empty())
        co_return assistantThrow(AssistantError(AssistantError::Kind::notAllowed,
                                                "Schnittgruppe „" + *plan.lockedGroup +
                                                    "“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; "
                                                    "„ohne Zusammenrücken“ lässt sie stehen."));
    if (plan.count(excluded) == 0)
        co_return assistantThrow(AssistantNothingToDo(plan.candidates.empty()
                                                          ? "Keine Füllwörter gefunden."
                                                          : "Kein Füllwort zum Entfernen ausgewählt."));

    std::optional<Session> next;
    {
        // The edit runs to its end once started; editing waits for it.
        PreviewJob::BusyGuard busy(store);
        auto edit = [plan, excluded, snapshot] {
            // It cannot be stopped once started, so a slow one is at least on record.
            const auto started = std::chrono::steady_clock::now();
            Session edited = PodcastCore::FillerRemoval::apply(plan, excluded, snapshot);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (seconds > 10)
                ::syslog(LOG_WARNING, "Füllwörter entfernen: %.1f s für %lld Schnitte", seconds,
                         static_cast<long long>(plan.count(excluded)));
            return edited;
        };
        auto editing = onAssistantWorker(store.workerPool(), std::move(edit));
        auto applied = co_await std::move(editing);
        busy.release();
        if (applied.error) {
            try {
                std::rethrow_exception(applied.error);
            } catch (const std::exception& error) {
                co_return failed(error.what());
            }
        }
        next = std::move(applied.value);
    }
    try {
        PreviewJob::ensureUnchanged(store, snapshot,
                                    "Das Projekt wurde während „Füllwörter entfernen“ geändert.");
    } catch (const AssistantError& error) {
        co_return assistantThrow(error);
    }
    const std::int64_t saved = snapshot.duration() - next->duration();
    const std::string line = FillerSummary::result(plan, excluded, saved);
    if (!commitGrouped(store, std::move(*next), line + "."))
        co_return failed(store.status());
    store.setSelectedClip(std::nullopt);
    store.clearAuxiliarySelection();
    store.setSelectedTimelineClips({});
    if (!plan.ripple(excluded).empty()) {
        store.setSelectedVideoClip(std::nullopt);
        store.clearAuxiliarySelection();
        store.setSelectedVideoClips({});
        store.setEditRange(std::nullopt);
        if (!store.isPlaying())
            store.setCursor(std::min(store.transport().display().position, store.session().duration()));
    }
    stopFillerPreview(store);
    co_return line;
}

void attachEditPreviews(StudioStore& store) {
    AssistantPreviewCommands& commands = store.assistant().previewCommands;
    // Pauses, silence and speaker follow join here in this order around the fillers.
    commands.refresh = [](StudioStore& s) {
        refreshPausePreview(s);
        refreshSilencePreview(s);
        refreshFillerPreview(s);
        refreshSpeakerPreview(s);
    };
    commands.stop = [](StudioStore& s) {
        stopPausePreview(s);
        stopSilencePreview(s);
        stopFillerPreview(s);
        stopSpeakerPreview(s, false);
    };
    commands.notice = [](StudioStore& s, const AssistantStep& step) -> std::optional<std::string> {
        if (std::holds_alternative<AssistantStep::ShortenPauses>(step.value))
            return pausePreviewNotice(s);
        if (std::holds_alternative<AssistantStep::StripSilence>(step.value))
            return silencePreviewNotice(s);
        if (std::holds_alternative<AssistantStep::RemoveFillers>(step.value))
            return fillerPreviewNotice(s);
        if (std::holds_alternative<AssistantStep::SpeakerFollow>(step.value))
            return speakerPreviewNotice(s);
        return std::nullopt;
    };
}

namespace FillerSummary {

std::string count(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " Füllwort" : " Füllwörter");
}

std::string tracks(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " Spur" : " Spuren");
}

std::optional<std::string> locked(const FillerPlan& plan) {
    if (plan.locked.empty())
        return std::nullopt;
    if (plan.locked.size() == 1)
        return "Spur „" + plan.locked.front().name + "“ bleibt: Schnittgruppe „" + plan.locked.front().group +
               "“ gesperrt";
    return tracks(static_cast<std::int64_t>(plan.locked.size())) + " bleiben: Schnittgruppe gesperrt";
}

std::string result(const FillerPlan& plan, const std::set<std::int64_t>& excluded, std::int64_t saved) {
    const auto chosen = plan.chosen(excluded);
    std::set<Base::UUID> used;
    for (const auto& c : chosen)
        used.insert(c.track);
    std::string line = "Füllwörter entfernt · " + count(static_cast<std::int64_t>(chosen.size())) + " auf " +
                       tracks(static_cast<std::int64_t>(used.size()));
    line += saved < 1 ? " · nichts rückt zusammen" : " · " + frameTime(saved) + " kürzer";
    if (auto text = locked(plan))
        line += " · " + *text;
    return line;
}

} // namespace FillerSummary

} // namespace KorvelPodcast
