/*
 * Keeps the silence preview in line with the assistant's pending strip step. A background job
 * measures a copy of the session, and replanSilence turns the kept measurement and the current
 * settings into a plan, both when the job ends and when values change later. The excluded tracks
 * are stored beside the plan, not in it, so a new plan leaves them alone. A rendered audition is
 * kept with its range, plan and exclusions and plays again while all three still compare equal.
 */
#include "KorvelPodcast/Previews/SilencePreview.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/SilencePreviewDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/PreviewParts.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantStep;
using PodcastCore::EditRange;
using PodcastCore::Session;
using PodcastCore::SilenceMeasurement;
using PodcastCore::SilencePlan;
using PodcastCore::SilenceSettings;
namespace Parts = PreviewParts;
using Parts::frameTime;

// Lengths in frames at 48 kHz. A longer selection is shortened at its end, not refused: 5 s to 50
// s plays 5 s to 35 s.
constexpr std::int64_t longestSelection = 30 * 48'000;
constexpr std::int64_t fromCursor = 10 * 48'000;
constexpr std::int64_t shortestAudition = 24'000; // 0.5 s

SilencePreviewDisplay& preview(StudioStore& store) {
    return assistant(store).silence;
}

// Needs both a measurement and settings, so a call while the first measurement still runs changes
// nothing. An equal plan returns before the markers and listeners are touched.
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

void startSilencePreview(StudioStore& store, const SilenceSettings& settings) {
    // Stopping first drops the old measurement, so replanSilence cannot plan from it while the new
    // one runs.
    stopSilencePreview(store);
    SilencePreviewDisplay& d = preview(store);
    auto token = Parts::beginJob(d, settings, store.session());
    // The store may be destroyed before the job ends; the QPointer then reads as null instead of
    // dangling.
    const QPointer<StudioStore> weak(&store);
    // Every report counts as it comes, also one below the last.
    auto progress = Parts::jobProgress(weak, &AssistantDisplay::silence, token);
    // The captures are copies taken now, on the calling thread. The job never reaches into the
    // store, and edits made while it measures do not change its input.
    auto work = [snapshot = store.session(), settings, root = store.workRoot(), measure = d.measuring(),
                 token, progress] { return measure(snapshot, settings, root, *token, progress); };
    Parts::runJob(weak, &AssistantDisplay::silence, token, std::move(work),
                  [](StudioStore& self, SilencePreviewDisplay& shown, SilenceMeasurement&& measured) {
                      shown.measurement = std::move(measured);
                      // With the settings as they are now: values changed while measuring count.
                      replanSilence(self);
                  });
}

void auditionTask(QPointer<StudioStore> store, EditRange range, SilencePlan plan,
                  std::set<Base::UUID> excluded, bool after, Session snapshot, std::string root,
                  std::uint32_t device, std::filesystem::path folder,
                  std::shared_ptr<PipelineCancellation> token, std::string status) {
    // Folder and token are copied into the job here, because both are moved away in the call
    // below.
    auto work = [range, plan, excluded, snapshot, root, folder, token] {
        const Session stripped = PodcastCore::SilenceStripping::apply(
            plan.removals(excluded), PodcastCore::frames(plan.settings.fadeSeconds), snapshot);
        // Stripping moves nothing: both versions play the same frames.
        return CutAuditionRenderer::render({snapshot, {range}}, {stripped, {range}}, root, folder, *token);
    };
    // Re-planned or other tracks taken out meanwhile: this render no longer shows the preview.
    Parts::auditionJob(
        store, &AssistantDisplay::silence, std::move(work), after, device, std::move(folder),
        std::move(token), std::move(status),
        [plan, excluded](const SilencePreviewDisplay& d) {
            // Compared by value, not by a change counter: a track taken out and put back during
            // the render still lets the result through.
            return d.plan && *d.plan == plan && d.excluded == excluded;
        },
        [range, plan, excluded](std::filesystem::path before, std::filesystem::path afterFile) {
            // Stores what the files were rendered from; auditionSilence compares these three
            // fields before it plays them again.
            return SilencePreviewDisplay::Rendered{range, plan, excluded, std::move(before),
                                                   std::move(afterFile)};
        });
}

} // namespace

std::optional<SilenceSettings> pendingSilenceStep(StudioStore& store) {
    return Parts::pendingSettingsOf<AssistantStep::StripSilence>(store);
}

void refreshSilencePreview(StudioStore& store) {
    const auto step = pendingSilenceStep(store);
    if (!step) {
        stopSilencePreview(store);
        return;
    }
    SilencePreviewDisplay& d = preview(store);
    // A fresh job depends on measuresLike, not on full equality of the settings, so a change that
    // leaves the measurement valid goes on to the re-plan below.
    if (Parts::needsFreshJob(
            d, *step, d.measurement.has_value(), store.session(),
            [](const SilenceSettings& kept, const SilenceSettings& s) { return kept.measuresLike(s); })) {
        startSilencePreview(store, *step);
        return;
    }
    // Only the values or the wording of the scope changed: the kept measurement serves.
    if (Parts::takeSettings(d, *step))
        replanSilence(store);
}

void stopSilencePreview(StudioStore& store) {
    SilencePreviewDisplay& d = preview(store);
    Parts::dropAudition(d);
    d.measurement.reset();
    // Read before the lambda below runs, since that empties both the plan and the exclusions.
    const bool marked = d.plan || !d.excluded.empty();
    Parts::stopJob(d, marked, marked || d.preparing, [](SilencePreviewDisplay& shown) {
        shown.plan.reset();
        shown.excluded.clear();
        shown.preparing = false;
    });
}

std::optional<std::string> silencePreviewNotice(StudioStore& store) {
    const SilencePreviewDisplay& d = preview(store);
    return Parts::notice(d, d.plan.has_value(), store.session());
}

// Writes to the pending step, not to the preview's own settings. The values merge into the step
// through withValues, and the preview takes them over from there.
void setSilenceValues(StudioStore& store, const SilenceSettings& values) {
    Parts::setStepSettings<AssistantStep::StripSilence>(
        store, [&](const SilenceSettings& step) { return step.withValues(values); });
}

void toggleSilenceTrack(StudioStore& store, const Base::UUID& track) {
    SilencePreviewDisplay& d = preview(store);
    if (assistant(store).running() || !d.plan)
        return;
    // Keeps ids that are not in the plan out of the exclusions, where they would make a kept
    // render look outdated.
    if (std::none_of(d.plan->tracks.begin(), d.plan->tracks.end(),
                     [&](const SilencePlan::Track& t) { return t.id == track; }))
        return;
    // erase returns 1 for an excluded track, which is thereby back in, and 0 for an included one,
    // which is then inserted.
    if (!d.excluded.erase(track))
        d.excluded.insert(track);
    d.updateMarkers();
    d.notify();
}

EditRange silenceAuditionRange(StudioStore& store) {
    std::int64_t start = 0, end = 0;
    const auto& selection = store.selectionRange().range();
    // An empty selection, with both ends equal, counts as none and falls through to the playhead.
    if (selection && selection->lower != selection->upper) {
        start = selection->lower;
        end = std::min(selection->upper, start + longestSelection);
    } else {
        const std::int64_t p = store.transport().display().position;
        const std::int64_t d = store.session().duration();
        // With the playhead at 55 s in a 60 s session, start becomes min(55, 50) = 50 s and end 60
        // s. In a 4 s session the inner max gives 0, so the whole 4 s play.
        start = std::min(p, std::max<std::int64_t>(0, d - fromCursor));
        end = std::min(d, start + fromCursor);
    }
    return EditRange::bounds(std::max<std::int64_t>(0, std::min(start, end)),
                             std::max<std::int64_t>(0, std::max(start, end)));
}

void auditionSilence(StudioStore& store, bool after) {
    SilencePreviewDisplay& d = preview(store);
    if (!Parts::mayAudition(store, d, d.plan.has_value()))
        return;
    const EditRange range = silenceAuditionRange(store);
    // Also catches an empty session, whose range runs from 0 to 0.
    if (range.length() < shortestAudition) {
        studioStatus(store).setStatus("Zum Vorhören einen Bereich wählen oder den Cursor auf Audio setzen.");
        return;
    }
    const std::string status =
        Parts::auditionStatus(after, frameTime(range.lower) + "–" + frameTime(range.upper));
    // The check of d.audition comes last but is needed, as playKept dereferences it.
    if (d.rendered && d.rendered->range == range && d.rendered->plan == *d.plan &&
        d.rendered->excluded == d.excluded && d.audition) {
        Parts::playKept(store, *d.audition, after ? d.rendered->after : d.rendered->before, status);
        return;
    }
    auto token = Parts::beginAudition(d, true);
    // One render yields both versions, so pressing the other button afterwards finds its file
    // already kept. Session, plan and exclusions are handed over as copies and stay fixed while it
    // runs.
    auditionTask(QPointer<StudioStore>(&store), range, *d.plan, d.excluded, after, store.session(),
                 store.workRoot(), store.audioDevices().outputDevice(),
                 CutAuditionRenderer::newFolder(CutAuditionRenderer::silencePrefix), token, status);
}

} // namespace KorvelPodcast
