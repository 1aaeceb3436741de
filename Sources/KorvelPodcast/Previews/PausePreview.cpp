/*
 * Follows the assistant's pending pause step with an analysis in the background, lets single
 * pauses be taken out or heard before and after their cut, and shortens the chosen ones. The
 * preview state sits in the assistant's display and ties together settings, analysed session,
 * result and exclusions. Jobs work on copies of the session and carry a token. The final run
 * reuses the shown result only if settings and session still match, then edits on a worker,
 * commits and empties the preview.
 */
#include "KorvelPodcast/Previews/PausePreview.hpp"

#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/PausePreviewDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/PreviewJob.hpp"
#include "KorvelPodcast/Previews/PreviewParts.hpp"
#include "KorvelPodcast/Production/GroupedCommit.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantError;
using PodcastCore::AssistantStep;
using PodcastCore::EditRange;
using PodcastCore::PauseAnalysisResult;
using PodcastCore::PauseCandidate;
using PodcastCore::PauseSettings;
using PodcastCore::Session;
namespace Parts = PreviewParts;
using Parts::failed;
using Parts::frameTime;

constexpr std::int64_t auditionPad = 96'000; // 2 s

PausePreviewDisplay& preview(StudioStore& store) {
    return assistant(store).pauses;
}

// Returns the refusal as a value, because the coroutine hands its errors back with co_return.
AssistantThrow lockedRefusal(const std::string& group) {
    return assistantThrow(
        AssistantError(AssistantError::Kind::notAllowed,
                       "Schnittgruppe „" + group + "“ ist gesperrt. Pausen kürzen verschiebt alle Spuren."));
}

// Stopping first matters: the exclusions hold ids of the old result and would hit other pauses in
// a new one. The store is held weakly, as it may be gone when the analysis ends.
void startPausePreview(StudioStore& store, const PauseSettings& settings) {
    stopPausePreview(store);
    PausePreviewDisplay& d = preview(store);
    auto token = Parts::beginJob(d, settings, store.session());
    const QPointer<StudioStore> weak(&store);
    // Every report counts as it comes, also one below the last.
    auto progress = Parts::jobProgress(weak, &AssistantDisplay::pauses, token);
    // Session, settings and work root are copied here, so the analysis does not read the store
    // while the user goes on editing.
    auto work = [snapshot = store.session(), settings, root = store.workRoot(),
                 analyze = Parts::orAnalyzer(d.analyze, AutopilotCore::PauseAnalyzer::run), token,
                 progress] { return analyze(snapshot, settings, root, *token, progress); };
    Parts::runJob(weak, &AssistantDisplay::pauses, token, std::move(work),
                  [](StudioStore&, PausePreviewDisplay& shown, PauseAnalysisResult&& result) {
                      // The result has to be in place before the markers are rebuilt from it.
                      shown.result = std::move(result);
                      shown.updateMarkers();
                  });
}

// Takes its arguments by value because the render outlives the call. candidate.cut must be set;
// auditionPause checks that before it gets here.
void auditionTask(QPointer<StudioStore> store, PauseCandidate candidate, PauseAnalysisResult result,
                  bool after, Session snapshot, std::string root, std::uint32_t device,
                  std::filesystem::path folder, std::shared_ptr<PipelineCancellation> token,
                  std::string status) {
    auto work = [candidate, snapshot, root, folder, token] {
        const EditRange cut = *candidate.cut;
        // Only this one cut is applied, so the exclusions and the other pauses do not affect what
        // is heard.
        const Session shortened = PodcastCore::PauseShortening::apply({cut}, snapshot);
        // For a cut from 480000 to 528000 the passage before runs from 384000 to 624000, and the
        // one after from 384000 to 576000 in the shortened session. With 48000 frames removed,
        // 576000 there is 624000 here. A cut at 48000 starts at 0 instead of a negative position,
        // and the ends stop at each session's duration.
        const std::int64_t start = std::max<std::int64_t>(0, cut.lower - auditionPad);
        const std::int64_t beforeEnd = std::min(cut.upper + auditionPad, snapshot.duration());
        // Behind the cut the shortened session holds what followed it: both end on the same audio.
        const std::int64_t afterEnd = std::min(cut.lower + auditionPad, shortened.duration());
        return CutAuditionRenderer::render({snapshot, {Parts::span(start, beforeEnd)}},
                                           {shortened, {Parts::span(start, afterEnd)}}, root, folder, *token);
    };
    // A render for a result no longer shown plays nothing and keeps nothing.
    Parts::auditionJob(
        store, &AssistantDisplay::pauses, std::move(work), after, device, std::move(folder), std::move(token),
        std::move(status),
        [result = std::move(result)](const PausePreviewDisplay& d) {
            // Compares the whole result, not just the candidate's id, since a new analysis may
            // give the same id to another pause.
            return d.result && *d.result == result;
        },
        [id = candidate.id](std::filesystem::path before, std::filesystem::path afterFile) {
            // The id is kept with both files so that auditionPause can tell whether they belong to
            // the pause it is asked for.
            return PausePreviewDisplay::Rendered{id, std::move(before), std::move(afterFile)};
        });
}

} // namespace

std::optional<PauseSettings> pendingPauseStep(StudioStore& store) {
    return Parts::pendingSettingsOf<AssistantStep::ShortenPauses>(store);
}

// Without a pending pause step the preview is emptied; with one, a fresh analysis starts only if
// the current job or result does not fit the settings and session.
void refreshPausePreview(StudioStore& store) {
    const auto step = pendingPauseStep(store);
    if (!step) {
        stopPausePreview(store);
        return;
    }
    const PausePreviewDisplay& d = preview(store);
    // No re-planning: any other settings cost a new analysis.
    if (Parts::needsFreshJob(d, *step, d.result.has_value(), store.session(), std::equal_to<>()))
        startPausePreview(store, *step);
}

void stopPausePreview(StudioStore& store) {
    PausePreviewDisplay& d = preview(store);
    Parts::dropAudition(d);
    // Read before the lambda below clears the fields it depends on.
    const bool marked = d.result || !d.excluded.empty();
    Parts::stopJob(d, marked, marked || d.preparing, [](PausePreviewDisplay& shown) {
        shown.result.reset();
        shown.excluded.clear();
        shown.preparing.reset();
    });
}

std::optional<std::string> pausePreviewNotice(StudioStore& store) {
    const PausePreviewDisplay& d = preview(store);
    return Parts::notice(d, d.result.has_value(), store.session());
}

// Ignored during a run, without a result, for an unknown id and for a candidate without a cut,
// which has nothing to take out.
void togglePause(StudioStore& store, std::int64_t id) {
    PausePreviewDisplay& d = preview(store);
    if (assistant(store).running() || !d.result)
        return;
    if (std::none_of(d.result->candidates.begin(), d.result->candidates.end(),
                     [&](const PauseCandidate& c) { return c.id == id && c.cut; }))
        return;
    // erase() returns 0 when the id was not in the set, and only then is it inserted: the first
    // call for id 7 takes the pause out, the second brings it back.
    if (!d.excluded.erase(id))
        d.excluded.insert(id);
    // Markers are rebuilt before the notification, so listeners already see the new ones.
    d.updateMarkers();
    d.notify();
}

void auditionPause(StudioStore& store, const PauseCandidate& candidate, bool after) {
    PausePreviewDisplay& d = preview(store);
    if (!Parts::mayAudition(store, d, candidate.cut && d.result))
        return;
    const std::string status = Parts::auditionStatus(after, "Pause bei " + frameTime(candidate.pause.lower));
    // One render yields both files, so switching between before and after on the same pause plays
    // a kept file. Another pause, or a dropped audition, needs a new render.
    if (d.rendered && d.rendered->id == candidate.id && d.audition) {
        Parts::playKept(store, *d.audition, after ? d.rendered->after : d.rendered->before, status);
        return;
    }
    auto token = Parts::beginAudition(d, candidate.id);
    auditionTask(QPointer<StudioStore>(&store), candidate, *d.result, after, store.session(),
                 store.workRoot(), store.audioDevices().outputDevice(),
                 CutAuditionRenderer::newFolder(CutAuditionRenderer::pausePrefix), token, status);
}

// Settings, token and progress are taken by value because they must live across the co_await
// points. The store is a reference and has to outlive the job. Each failure returns before the
// commit, so the session is not replaced.
AssistantJob<std::string> shortenPauses(StudioStore& store, PauseSettings settings,
                                        std::shared_ptr<PipelineCancellation> cancel,
                                        std::function<void(double)> progress) {
    const Session snapshot = store.session();
    const std::string root = store.workRoot();
    PausePreviewDisplay& d = preview(store);
    PauseAnalysisResult result;
    std::set<std::int64_t> excluded;
    // The exclusions are taken over only together with the result whose ids they name. After a
    // fresh analysis the set stays empty and no pause is left out.
    if (d.settings && *d.settings == settings && d.analysed && *d.analysed == snapshot && d.result) {
        result = *d.result;
        excluded = d.excluded;
    } else {
        auto analyze = Parts::orAnalyzer(d.analyze, AutopilotCore::PauseAnalyzer::run);
        // Named, not temporaries of the await: GCC 12 destroys those twice.
        auto work = [=] { return analyze(snapshot, settings, root, *cancel, progress); };
        auto analysing = Parts::measureOnWorker(
            store, snapshot, "Das Projekt wurde während der Pausenanalyse geändert.", std::move(work));
        auto analysed = co_await std::move(analysing);
        if (analysed.error)
            co_return AssistantThrow{analysed.error};
        // The value may be read only after the error check above.
        result = std::move(*analysed.value);
    }
    // Even with every pause taken out: the shortening would move the locked group.
    if (result.lockedGroup)
        co_return lockedRefusal(*result.lockedGroup);
    const std::vector<EditRange> cuts = result.cuts(excluded);
    // Two cases end here with different texts: the analysis found no pause, or it found some but
    // none is left to cut.
    if (cuts.empty())
        co_return assistantThrow(AssistantNothingToDo(
            result.candidates.empty()
                ? "Keine Pause über " + PauseText::seconds(settings.minimumSeconds) + " gefunden."
                : std::string("Keine Pause zum Kürzen ausgewählt.")));

    // Cuts and snapshot are copied into the edit because it runs on the worker.
    auto edit = [cuts, snapshot] {
        return Parts::timedEdit(
            "Pausen kürzen", [&] { return PodcastCore::PauseShortening::apply(cuts, snapshot); },
            [&] { return std::to_string(cuts.size()) + " Schnitte"; });
    };
    auto editing = Parts::editOnWorker(
        store, snapshot, "Das Projekt wurde während der Pausenkürzung geändert.", std::move(edit));
    auto edited = co_await std::move(editing);
    if (edited.error)
        co_return AssistantThrow{edited.error};
    std::optional<Session>& next = edited.value;
    const auto n = static_cast<std::int64_t>(cuts.size());
    // Composed before next is moved into the commit. The saved time is the difference of the two
    // durations: 480000 frames before and 432000 after give the text for 48000.
    const std::string line = std::to_string(n) + (n == 1 ? " Pause" : " Pausen") + " gekürzt · " +
                             frameTime(snapshot.duration() - next->duration()) + " kürzer";
    if (!commitShortenedPauses(store, std::move(*next), line))
        co_return failed(studioStatus(store).status());
    // After the commit the result refers to positions in the old session, so it is dropped; a
    // failed commit leaves the preview as it is.
    stopPausePreview(store);
    co_return line;
}

// Adds the final period itself, so message must come without one. Selection and ripple state are
// cleared only after a successful commit, as they may refer to clips the shortening has cut or
// moved; on failure they stay untouched.
bool commitShortenedPauses(StudioStore& store, Session session, const std::string& message) {
    if (!commitGrouped(store, std::move(session), message + "."))
        return false;
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    Parts::clearAfterRipple(store);
    return true;
}

} // namespace KorvelPodcast
