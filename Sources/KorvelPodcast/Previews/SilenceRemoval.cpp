// "Stille entfernen" carried out: the preview's plan or a fresh measurement, the in-place stripping on a
// worker while the store is busy, the one grouped commit, its texts, and the menu's way into the assistant.

#include "KorvelPodcast/Previews/SilencePreview.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/SilencePreviewDisplay.hpp"
#include "KorvelPodcast/Previews/PreviewParts.hpp"
#include "KorvelPodcast/Production/GroupedCommit.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::Session;
using PodcastCore::SilencePlan;
using PodcastCore::SilenceSettings;

using PreviewParts::failed;

} // namespace

// All stages work on the session copy taken at the start, and each worker helper gets that copy
// with the text for a session changed meanwhile. An error from either stage leaves through
// AssistantThrow before the commit is reached.
AssistantJob<std::string> stripSilence(StudioStore& store, SilenceSettings settings,
                                       std::shared_ptr<PipelineCancellation> cancel,
                                       std::function<void(double)> progress) {
    const Session snapshot = store.session();
    const std::string root = store.workRoot();
    SilencePreviewDisplay& d = assistant(store).silence;
    SilencePlan plan;
    std::set<Base::UUID> excluded;
    // The preview's plan counts only with equal settings, an equal session and no measurement
    // running. A plan made for a minimum silence of 0.5 s is not used when the step asks for 0.6
    // s; that goes to a fresh measurement. Plan and exclusions are copied, since stopping the
    // preview comes later.
    if (d.settings && *d.settings == settings && d.analysed && *d.analysed == snapshot && !d.progress &&
        d.plan) {
        plan = *d.plan;
        excluded = d.excluded;
    } else {
        // The measuring function is fetched here, and the closure holds copies, so the worker
        // reads neither the store nor the display.
        auto measure = d.measuring();
        // Named, not temporaries of the await: GCC 12 destroys those twice.
        auto work = [=] { return measure(snapshot, settings, root, *cancel, progress); };
        auto measuring = PreviewParts::measureOnWorker(
            store, snapshot, "Das Projekt wurde während der Stille-Analyse geändert.", std::move(work));
        auto measured = co_await std::move(measuring);
        if (measured.error)
            co_return AssistantThrow{measured.error};
        // Exclusions of a preview never reach a fresh measurement.
        plan = PodcastCore::SilenceDetection::plan(*measured.value, settings);
    }

    // True once one planned track is not excluded. It only picks the message below.
    bool kept = false;
    for (const auto& track : plan.tracks)
        kept = kept || !excluded.contains(track.id);
    if (plan.tracks.empty() && !plan.locked.empty())
        co_return PreviewParts::untouchedGroup(plan.locked.front().group, "Stille entfernen");
    // Nothing to remove has two causes: with a track still ticked, no silence was long enough;
    // with all of them excluded, no track was chosen.
    auto removals = plan.removals(excluded);
    if (removals.empty())
        co_return assistantThrow(AssistantNothingToDo(
            kept ? "Keine Stille über " + PodcastCore::SilenceText::seconds(settings.minimumSilenceSeconds) +
                       " gefunden."
                 : std::string("Keine Spur zum Bereinigen ausgewählt.")));

    const std::int64_t fade = PodcastCore::frames(settings.fadeSeconds);
    // The removals move into the closure, so the result text further down is built from the plan
    // and the exclusions, which stay whole.
    auto edit = [removals = std::move(removals), fade, snapshot] {
        return PreviewParts::timedEdit(
            "Stille entfernen",
            [&] { return PodcastCore::SilenceStripping::apply(removals, fade, snapshot); },
            [&] { return std::to_string(removals.size()) + " Spuren"; });
    };
    auto editing = PreviewParts::editOnWorker(
        store, snapshot, "Das Projekt wurde während „Stille entfernen“ geändert.", std::move(edit));
    auto edited = co_await std::move(editing);
    if (edited.error)
        co_return AssistantThrow{edited.error};
    std::optional<Session>& next = edited.value;
    const std::string line = SilenceSummary::result(plan, excluded);
    // The reason for a refused commit is read back from the status, so nothing may write the
    // status between the two. The preview is stopped only after success.
    if (!commitStrippedSilence(store, std::move(*next), line))
        co_return failed(studioStatus(store).status());
    stopSilencePreview(store);
    co_return line;
}

// A refusal returns before the selection is touched. The full stop is added here, so callers pass
// the message without one.
bool commitStrippedSilence(StudioStore& store, Session session, const std::string& message) {
    if (!commitGrouped(store, std::move(session), message + "."))
        return false;
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedTimelineClips({});
    return true;
}

void showStripSilence(StudioStore& store) {
    PreviewParts::showOrder(store, "Stille entfernen");
}

} // namespace KorvelPodcast
