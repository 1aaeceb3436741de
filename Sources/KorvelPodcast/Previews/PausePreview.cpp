#include "KorvelPodcast/Previews/PausePreview.hpp"

#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Displays/PausePreviewDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/GroupedCommit.hpp"
#include "KorvelPodcast/Previews/PreviewJob.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <syslog.h>
#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantError;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;
using PodcastCore::EditRange;
using PodcastCore::PauseAnalysisResult;
using PodcastCore::PauseCandidate;
using PodcastCore::PauseSettings;
using PodcastCore::Session;
namespace Interpreter = PodcastCore::AssistantInterpreter;

constexpr std::int64_t auditionPad = 96'000; // 2 s

PausePreviewDisplay& preview(StudioStore& store) {
    return store.assistant().pauses;
}

PausePreviewDisplay::Analyze analyzeOf(const PausePreviewDisplay& display) {
    if (display.analyze)
        return display.analyze;
    return [](const Session& s, const PauseSettings& p, const std::filesystem::path& root,
              const PipelineCancellation& c, const std::function<void(double)>& progress) {
        return AutopilotCore::PauseAnalyzer::run(s, p, root, c, progress);
    };
}

std::string frameTime(std::int64_t frames) {
    return Interpreter::time(static_cast<double>(frames) / 48000.0);
}

AssistantThrow failed(const std::string& text) {
    return assistantThrow(AssistantError(AssistantError::Kind::failed, text));
}

AssistantThrow lockedRefusal(const std::string& group) {
    return assistantThrow(
        AssistantError(AssistantError::Kind::notAllowed,
                       "Schnittgruppe „" + group + "“ ist gesperrt. Pausen kürzen verschiebt alle Spuren."));
}

MainTask analysisTask(QPointer<StudioStore> store, Session snapshot, PauseSettings settings, std::string root,
                      PausePreviewDisplay::Analyze analyze, std::shared_ptr<PipelineCancellation> token) {
    // Every report counts as it comes, also one below the last.
    auto progress = PreviewJob::coalescedProgress(store.data(), [store, token](double value) {
        if (!store)
            return;
        PausePreviewDisplay& d = preview(*store);
        if (d.cancellation != token)
            return;
        d.progress = value;
        d.notify();
    });
    auto work = [snapshot, settings, root, analyze, token, progress] {
        return analyze(snapshot, settings, root, *token, progress);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<PauseAnalysisResult> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    PausePreviewDisplay& d = preview(*self);
    if (d.cancellation != token)
        co_return; // replaced or stopped
    if (ended.value) {
        d.result = std::move(*ended.value);
        d.updateMarkers();
    } else if (!ended.cancelled && !token->isCancelled()) {
        d.error = ended.failure;
    }
    d.progress.reset();
    d.cancellation.reset();
    d.notify();
}

void startPausePreview(StudioStore& store, const PauseSettings& settings) {
    stopPausePreview(store);
    PausePreviewDisplay& d = preview(store);
    auto token = std::make_shared<PipelineCancellation>();
    d.settings = settings;
    d.analysed = store.session();
    d.progress = 0.0;
    d.cancellation = token;
    d.notify();
    analysisTask(QPointer<StudioStore>(&store), store.session(), settings, store.workRoot(), analyzeOf(d),
                 token);
}

void endAudition(PausePreviewDisplay& d, bool current) {
    if (!current)
        return;
    d.auditionCancellation.reset();
    d.preparing.reset();
    d.notify();
}

MainTask auditionTask(QPointer<StudioStore> store, PauseCandidate candidate, PauseAnalysisResult result,
                      bool after, Session snapshot, std::string root, std::uint32_t device,
                      std::filesystem::path folder, std::shared_ptr<PipelineCancellation> token,
                      std::string status) {
    auto work = [candidate, snapshot, root, folder, token] {
        const EditRange cut = *candidate.cut;
        const Session shortened = PodcastCore::PauseShortening::apply({cut}, snapshot);
        const std::int64_t start = std::max<std::int64_t>(0, cut.lower - auditionPad);
        const std::int64_t beforeEnd = std::min(cut.upper + auditionPad, snapshot.duration());
        // Behind the cut the shortened session holds what followed it: both end on the same audio.
        const std::int64_t afterEnd = std::min(cut.lower + auditionPad, shortened.duration());
        const auto range = [&](std::int64_t end) {
            const std::int64_t a = std::min(start, end), b = std::max(start, end);
            return EditRange::bounds(std::max<std::int64_t>(a, 0), std::max<std::int64_t>(b, 0));
        };
        return CutAuditionRenderer::render({snapshot, {range(beforeEnd)}}, {shortened, {range(afterEnd)}},
                                           root, folder, *token);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<std::pair<std::filesystem::path, std::filesystem::path>> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr) {
        CutAuditionRenderer::removeFolder(folder);
        co_return;
    }
    PausePreviewDisplay& d = preview(*self);
    const bool current = d.auditionCancellation == token;
    if (!ended.value) {
        // Whatever the render left behind goes; a cancelled render says nothing.
        CutAuditionRenderer::removeFolder(folder);
        if (!ended.cancelled && !token->isCancelled())
            self->setStatus(ended.failure);
        endAudition(d, current);
        co_return;
    }
    // A render for a result no longer shown plays nothing and keeps nothing.
    if (!current || !d.result || !(*d.result == result)) {
        CutAuditionRenderer::removeFolder(folder);
        endAudition(d, current);
        co_return;
    }
    if (!d.audition)
        d.audition.emplace(self->wordImport().engines, self->wordImport().deviceAvailable);
    d.audition->setFolder(folder);
    d.rendered = PausePreviewDisplay::Rendered{candidate.id, ended.value->first, ended.value->second};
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

std::optional<PauseSettings> pendingPauseStep(StudioStore& store) {
    const auto& outcome = store.assistant().outcome();
    const auto* plan = outcome ? std::get_if<AssistantPlan>(&outcome->value) : nullptr;
    if (plan == nullptr)
        return std::nullopt;
    const auto step = Interpreter::previewStep(*plan, store.assistantContext());
    const auto* pauses = step ? std::get_if<AssistantStep::ShortenPauses>(&step->value) : nullptr;
    if (pauses == nullptr)
        return std::nullopt;
    return pauses->settings;
}

void refreshPausePreview(StudioStore& store) {
    const auto step = pendingPauseStep(store);
    if (!step) {
        stopPausePreview(store);
        return;
    }
    const PausePreviewDisplay& d = preview(store);
    // No re-planning: any other settings cost a new analysis.
    if (!d.settings || !(*d.settings == *step) || d.error || (!d.result && !d.progress) || !d.analysed ||
        !(*d.analysed == store.session()))
        startPausePreview(store, *step);
}

void stopPausePreview(StudioStore& store) {
    PausePreviewDisplay& d = preview(store);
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
    const bool shown = d.settings || d.progress || d.result || d.error || !d.excluded.empty() || d.preparing;
    const bool marked = d.result || !d.excluded.empty();
    d.settings.reset();
    d.progress.reset();
    d.result.reset();
    d.error.reset();
    d.excluded.clear();
    d.preparing.reset();
    if (marked)
        d.updateMarkers();
    if (shown)
        d.notify();
}

std::optional<std::string> pausePreviewNotice(StudioStore& store) {
    const PausePreviewDisplay& d = preview(store);
    if (d.progress)
        return std::string("Die Vorschau wird noch berechnet.");
    if (d.error)
        return *d.error;
    if (d.result && d.analysed && *d.analysed == store.session())
        return std::nullopt;
    return std::string("Das Projekt hat sich seit der Vorschau geändert. Die Vorschau wird neu berechnet.");
}

void togglePause(StudioStore& store, std::int64_t id) {
    PausePreviewDisplay& d = preview(store);
    if (store.assistant().running() || !d.result)
        return;
    if (std::none_of(d.result->candidates.begin(), d.result->candidates.end(),
                     [&](const PauseCandidate& c) { return c.id == id && c.cut; }))
        return;
    if (!d.excluded.erase(id))
        d.excluded.insert(id);
    d.updateMarkers();
    d.notify();
}

void auditionPause(StudioStore& store, const PauseCandidate& candidate, bool after) {
    PausePreviewDisplay& d = preview(store);
    if (!store.canEdit() || !candidate.cut || !d.result || !d.analysed || !(*d.analysed == store.session()) ||
        d.preparing)
        return;
    if (!store.pause())
        return;
    // Folding the plug-ins' state into the session may have changed it: then the preview is stale.
    if (!(*d.analysed == store.session()))
        return;
    const std::string status = std::string(after ? "Nachher" : "Vorher") + " · Pause bei " +
                               frameTime(candidate.pause.lower) +
                               " · ohne VST3, gleicher Pegel für den Vergleich.";
    if (d.rendered && d.rendered->id == candidate.id && d.audition) {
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
    auditionTask(QPointer<StudioStore>(&store), candidate, *d.result, after, store.session(),
                 store.workRoot(), store.outputDevice(),
                 CutAuditionRenderer::newFolder(CutAuditionRenderer::pausePrefix), token, status);
}

AssistantJob<std::string> shortenPauses(StudioStore& store, PauseSettings settings,
                                        std::shared_ptr<PipelineCancellation> cancel,
                                        std::function<void(double)> progress) {
    const Session snapshot = store.session();
    const std::string root = store.workRoot();
    PausePreviewDisplay& d = preview(store);
    PauseAnalysisResult result;
    std::set<std::int64_t> excluded;
    if (d.settings && *d.settings == settings && d.analysed && *d.analysed == snapshot && d.result) {
        result = *d.result;
        excluded = d.excluded;
    } else {
        auto analyze = analyzeOf(d);
        // Named, not temporaries of the await: GCC 12 destroys those twice.
        auto work = [=] { return analyze(snapshot, settings, root, *cancel, progress); };
        auto waiting = onAssistantWorker(store.workerPool(), std::move(work));
        auto analysed = co_await std::move(waiting);
        if (analysed.error) {
            try {
                std::rethrow_exception(analysed.error);
            } catch (const Base::CancellationError&) {
                co_return AssistantThrow{analysed.error};
            } catch (const std::exception& error) {
                co_return failed(error.what());
            }
        }
        if (!(store.session() == snapshot))
            co_return failed("Das Projekt wurde während der Pausenanalyse geändert.");
        result = std::move(*analysed.value);
    }
    // Even with every pause taken out: the shortening would move the locked group.
    if (result.lockedGroup)
        co_return lockedRefusal(*result.lockedGroup);
    const std::vector<EditRange> cuts = result.cuts(excluded);
    if (cuts.empty())
        co_return assistantThrow(AssistantNothingToDo(
            result.candidates.empty()
                ? "Keine Pause über " + PauseText::seconds(settings.minimumSeconds) + " gefunden."
                : std::string("Keine Pause zum Kürzen ausgewählt.")));

    std::optional<Session> next;
    {
        // The edit runs to its end once started; editing waits for it.
        PreviewJob::BusyGuard busy(store);
        auto edit = [cuts, snapshot] {
            // It cannot be stopped once started, so a slow one is at least on record.
            const auto started = std::chrono::steady_clock::now();
            Session edited = PodcastCore::PauseShortening::apply(cuts, snapshot);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (seconds > 10)
                ::syslog(LOG_WARNING, "Pausen kürzen: %.1f s für %zu Schnitte", seconds, cuts.size());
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
        PreviewJob::ensureUnchanged(store, snapshot, "Das Projekt wurde während der Pausenkürzung geändert.");
    } catch (const AssistantError& error) {
        co_return assistantThrow(error);
    }
    const auto n = static_cast<std::int64_t>(cuts.size());
    const std::string line = std::to_string(n) + (n == 1 ? " Pause" : " Pausen") + " gekürzt · " +
                             frameTime(snapshot.duration() - next->duration()) + " kürzer";
    if (!commitShortenedPauses(store, std::move(*next), line))
        co_return failed(store.status());
    stopPausePreview(store);
    co_return line;
}

bool commitShortenedPauses(StudioStore& store, Session session, const std::string& message) {
    if (!commitGrouped(store, std::move(session), message + "."))
        return false;
    store.setSelectedClip(std::nullopt);
    store.clearAuxiliarySelection();
    store.setSelectedVideoClip(std::nullopt);
    store.clearAuxiliarySelection();
    store.setSelectedVideoClips({});
    store.setEditRange(std::nullopt);
    if (!store.isPlaying())
        store.setCursor(std::min(store.transport().display().position, store.session().duration()));
    return true;
}

namespace PauseText {

std::string seconds(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0'))
            text.pop_back();
        if (text.ends_with('.'))
            text.pop_back();
    }
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " s";
}

} // namespace PauseText

} // namespace KorvelPodcast
