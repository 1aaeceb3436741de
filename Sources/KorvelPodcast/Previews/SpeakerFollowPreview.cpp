/*
 * Computes camera cuts for the assistant's pending step ahead of time and writes them into the
 * session when the step is carried out. A refresh compares the pending settings and the session
 * with the display in the store and starts a job if they differ. The job measures level windows or
 * takes the kept ones, plans the cuts on a copy of the session, and its finish callback puts
 * windows and outcome into the display. Carrying out the step takes that outcome if it still fits,
 * or runs the same computation itself, then commits and clears the preview.
 */
#include "KorvelPodcast/Previews/SpeakerFollowPreview.hpp"

#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/SpeakerFollowPreviewDisplay.hpp"
#include "KorvelPodcast/Previews/PreviewParts.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreviewList.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include <QPointer>

#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantError;
using PodcastCore::AssistantStep;
using PodcastCore::Session;
using PodcastCore::SpeakerFollowOutcome;
using PodcastCore::SpeakerFollowSettings;
using Windows = SpeakerFollowPreviewDisplay::Windows;
using SharedWindows = std::shared_ptr<const Windows>;
namespace Parts = PreviewParts;
using Parts::failed;

SpeakerFollowPreviewDisplay& preview(StudioStore& store) {
    return assistant(store).speakerFollow;
}

// A function set on the display wins over the real analysis. The result is returned by value, so a
// job can carry it along without reading the display from the worker.
SpeakerFollowPreviewDisplay::Measure measureOf(const SpeakerFollowPreviewDisplay& display) {
    if (display.measure)
        return display.measure;
    return [](const Session& s, const SpeakerFollowSettings& f, const std::filesystem::path& root,
              const PipelineCancellation& c, const std::function<void(double)>& p) {
        return AutopilotCore::SpeakerAnalysis::levels(s, f, root, c, p);
    };
}

// Being a set, it holds a track once even when two links name it.
std::set<Base::UUID> linkedTracks(const SpeakerFollowSettings& settings) {
    std::set<Base::UUID> tracks;
    for (const auto& link : settings.links)
        tracks.insert(link.audioTrack);
    return tracks;
}

// The kept windows serve settings that link no track they lack, on exactly the session they were measured
// on; thresholds, times, cameras and wide-shot options play no part.
SharedWindows cachedSpeakerLevels(const SpeakerFollowPreviewDisplay& d, const SpeakerFollowSettings& settings,
                                  const Session& session) {
    // Null tells compute to measure.
    if (!d.levels)
        return nullptr;
    // Kept windows may cover more than is asked: those for tracks A, B and C serve links to A and
    // B, while a link to D forces a new measurement.
    for (const auto& link : settings.links)
        if (!d.levels->tracks.contains(link.audioTrack))
            return nullptr;
    if (!(d.levels->session == session))
        return nullptr;
    return d.levels->windows;
}

// The windows travel with the outcome so that the finish callback can store them for the next run,
// whether they were measured or came from the cache.
struct Computed {
    SharedWindows windows;
    SpeakerFollowOutcome outcome;
};

// Measures unless windows are given, then checks, plans and writes the cuts into a copy of the session.
Computed compute(const Session& session, const SpeakerFollowSettings& settings, const std::string& root,
                 SharedWindows cached, const SpeakerFollowPreviewDisplay::Measure& measure,
                 const PipelineCancellation& cancel, const std::function<void(double)>& progress) {
    SharedWindows windows =
        cached ? std::move(cached)
               : std::make_shared<const Windows>(measure(session, settings, root, cancel, progress));
    // With cached windows the measurement is skipped, so this is the one point where compute
    // itself notices a cancelled token before planning.
    cancel.check();
    return {windows, PodcastCore::SpeakerFollowing::outcome(*windows, settings, session)};
}

void startSpeakerPreview(StudioStore& store, const SpeakerFollowSettings& settings) {
    // Stopping comes first, so the old job is cancelled and the old result cleared before the new
    // one begins. The levels must survive it, because the lookup below needs them; without them a
    // mere threshold change would measure everything again.
    stopSpeakerPreview(store, true);
    SpeakerFollowPreviewDisplay& d = preview(store);
    const Session snapshot = store.session();
    SharedWindows cached = cachedSpeakerLevels(d, settings, snapshot);
    auto token = Parts::beginJob(d, settings, snapshot);
    // The job can outlast the store, and a QPointer turns null when its object is destroyed.
    const QPointer<StudioStore> weak(&store);
    auto progress = Parts::jobProgress(weak, &AssistantDisplay::speakerFollow, token);
    // The work root and the measuring function are evaluated now, on the calling thread. The
    // closure shares ownership of the token, so it stays valid however long the work runs.
    auto work = [snapshot, settings, root = store.workRoot(), cached = std::move(cached),
                 measure = measureOf(d), token,
                 progress] { return compute(snapshot, settings, root, cached, measure, *token, progress); };
    Parts::runJob(
        weak, &AssistantDisplay::speakerFollow, token, std::move(work),
        [snapshot, settings](StudioStore&, SpeakerFollowPreviewDisplay& shown, Computed&& computed) mutable {
            // The levels are filed under the snapshot they belong to, not under the store's
            // session at this moment; the cache lookup compares against exactly this value. The
            // lambda is mutable so that the snapshot can be moved.
            shown.levels = SpeakerFollowPreviewDisplay::Levels{std::move(snapshot), linkedTracks(settings),
                                                               std::move(computed.windows)};
            shown.result = std::move(computed.outcome);
            shown.updateMarkers();
        });
}

} // namespace

std::optional<SpeakerFollowSettings> pendingSpeakerStep(StudioStore& store) {
    const auto follow = Parts::pendingStepOf<AssistantStep::SpeakerFollow>(store);
    if (!follow)
        return std::nullopt;
    return follow->request.resolved;
}

void refreshSpeakerPreview(StudioStore& store) {
    const auto step = pendingSpeakerStep(store);
    // Without a pending speaker step the level cache goes too, unlike on a restart.
    if (!step) {
        stopSpeakerPreview(store, false);
        return;
    }
    SpeakerFollowPreviewDisplay& d = preview(store);
    // Equal settings keep a running computation or a current result; anything else starts again.
    if (Parts::needsFreshJob(d, *step, d.result.has_value(), store.session(), std::equal_to<>()))
        startSpeakerPreview(store, *step);
}

void stopSpeakerPreview(StudioStore& store, bool keepingLevels) {
    SpeakerFollowPreviewDisplay& d = preview(store);
    if (!keepingLevels)
        d.levels.reset();
    // Read before the job is stopped, since the callback handed over below clears the result.
    const bool hadResult = d.result.has_value();
    Parts::stopJob(d, hadResult, hadResult, [](SpeakerFollowPreviewDisplay& shown) { shown.result.reset(); });
}

std::optional<std::string> speakerPreviewNotice(StudioStore& store) {
    const SpeakerFollowPreviewDisplay& d = preview(store);
    return Parts::notice(d, d.result.has_value(), store.session());
}

AssistantJob<std::string> followSpeakers(StudioStore& store, SpeakerFollowSettings settings,
                                         std::shared_ptr<PipelineCancellation> cancel,
                                         std::function<void(double)> progress) {
    const Session snapshot = store.session();
    const std::string root = store.workRoot();
    SpeakerFollowPreviewDisplay& d = preview(store);
    std::optional<SpeakerFollowOutcome> outcome;
    // The outcome is copied, because stopping the preview at the end resets the one in the
    // display.
    if (d.settings && *d.settings == settings && d.analysed && *d.analysed == snapshot && d.result) {
        outcome = *d.result;
    } else {
        // Cached windows report no progress; the preview's state and cache stay as they are.
        auto work = [snapshot, settings, root, cached = cachedSpeakerLevels(d, settings, snapshot),
                     measure = measureOf(d), cancel, progress] {
            return compute(snapshot, settings, root, cached, measure, *cancel, progress).outcome;
        };
        // The job is named before it is awaited, as in stripSilence.
        auto computing = Parts::measureOnWorker(
            store, snapshot, "Das Projekt wurde während der Sprecheranalyse geändert.", std::move(work));
        auto computed = co_await std::move(computing);
        if (computed.error)
            co_return AssistantThrow{computed.error};
        outcome = std::move(*computed.value);
    }

    // When planning changed nothing, no commit is made and so no empty undo step arises; the
    // status text and the end of the preview follow all the same.
    if (!(outcome->session == snapshot)) {
        // Checked at the doorway like the other applies' commits, so a broken program never lands.
        StudioStore::CommitOptions options;
        options.affectsAudio = false;
        options.whenEditable = false;
        // A refused session arrives as an exception and is turned into the job's failure. That
        // return skips the lines below, so the preview and its levels stay as they are.
        options.throws = true;
        try {
            store.commit(outcome->session, options);
        } catch (const std::exception& error) {
            co_return failed(error.what());
        }
    }
    // One cut reads "1 Kameraschnitt erstellt. …", twelve read "12 Kameraschnitte erstellt. …".
    const std::string text = SpeakerFollowListText::cuts(outcome->cuts()) +
                             " erstellt. Manuelle Totalen erhalten; Schnittliste und Undo verfügbar.";
    studioStatus(store).setStatus(text);
    // The levels are dropped as well: after a commit the session differs from the one they were
    // measured on, so the cache lookup would turn them down.
    stopSpeakerPreview(store, false);
    co_return text;
}

// The actions hold the store weakly and do nothing once it is gone. The list itself takes the
// store and its display by reference, so it must not be used after them.
SpeakerFollowPreviewList* speakerFollowPreviewList(StudioStore& store, QWidget* parent) {
    QPointer<StudioStore> weak(&store);
    SpeakerFollowPreviewList::Actions actions{[weak] {
                                                  if (weak)
                                                      refreshSpeakerPreview(*weak);
                                              },
                                              [weak] {
                                                  if (weak)
                                                      executeAssistant(*weak);
                                              },
                                              [weak] {
                                                  if (weak)
                                                      cancelAssistant(*weak);
                                              }};
    return new SpeakerFollowPreviewList(store, preview(store), std::move(actions), parent);
}

} // namespace KorvelPodcast
