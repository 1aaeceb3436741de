/*
 * Runs the filler word preview, from measuring the session through planning, ticking and listening
 * to the final edit, and connects all the edit previews to the assistant. Its state lives in the
 * store's FillerPreviewDisplay. refreshFillerPreview compares the pending step with that state and
 * then stops, measures anew or only plans again from the kept measurement. removeFillers takes
 * over the shown plan with its ticks when it still fits the session and settings, and otherwise
 * measures for itself. Slow work gets copies of the session, and its results come back through the
 * store.
 */
#include "KorvelPodcast/Previews/FillerPreview.hpp"

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/FillerPreviewDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Previews/PausePreview.hpp"
#include "KorvelPodcast/Previews/PreviewJob.hpp"
#include "KorvelPodcast/Previews/PreviewParts.hpp"
#include "KorvelPodcast/Previews/SilencePreview.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreview.hpp"
#include "KorvelPodcast/Production/GroupedCommit.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AssistantError;
using PodcastCore::AssistantStep;
using PodcastCore::FillerCandidate;
using PodcastCore::FillerMeasurement;
using PodcastCore::FillerPlan;
using PodcastCore::FillerSettings;
using PodcastCore::Session;
namespace Parts = PreviewParts;
using Parts::failed;
using Parts::frameTime;

constexpr std::int64_t auditionPad = 72'000; // 1.5 s

FillerPreviewDisplay& preview(StudioStore& store) {
    return assistant(store).fillers;
}

// Derives the plan from the kept measurement, without listening to the sound again. An equal plan
// returns early, so the display is not told of a change that did not happen.
void replanFillers(StudioStore& store) {
    FillerPreviewDisplay& d = preview(store);
    if (!d.measurement || !d.settings)
        return;
    FillerPlan next = PodcastCore::FillerDetection::plan(*d.measurement, *d.settings);
    if (d.plan && *d.plan == next)
        return;
    // Exclusions are candidate ids and mean something only for the list they were made on. They
    // survive a change that leaves the candidates equal; otherwise they go, together with the
    // rendered audition files.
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

// Any earlier job is stopped first, so one measurement at a time fills the display. The work
// captures copies of the session, settings and locale and does not reach into the store; the store
// is passed along as a QPointer, which turns null if it is destroyed meanwhile.
void startFillerPreview(StudioStore& store, const FillerSettings& settings) {
    stopFillerPreview(store);
    FillerPreviewDisplay& d = preview(store);
    auto token = Parts::beginJob(d, settings, store.session());
    const QPointer<StudioStore> weak(&store);
    // Here, unlike the other previews, a report below the one shown is dropped.
    auto progress = Parts::jobProgress(weak, &AssistantDisplay::fillers, token, true);
    auto work = [snapshot = store.session(), settings, root = store.workRoot(),
                 locale = transcription(store).locale(), recognizer = d.recognizer,
                 measure = Parts::orAnalyzer(d.measure, AutopilotCore::FillerAnalyzer::measure), token,
                 progress] {
        return measure(snapshot, settings, root, locale, recognizer.get(), *token, progress);
    };
    Parts::runJob(weak, &AssistantDisplay::fillers, token, std::move(work),
                  [](StudioStore& self, FillerPreviewDisplay& shown, FillerMeasurement&& measured) {
                      // The measurement must be stored before replanFillers, which does nothing
                      // without one, and the announcement comes last so that it finds the plan.
                      shown.measurement = std::move(measured);
                      replanFillers(self);
                      announceFillerPreview(self);
                  });
}

// Renders one candidate's surroundings with and without its cut. Everything is taken by value
// because the work outlives the call and the display may change during it.
void auditionTask(QPointer<StudioStore> store, FillerCandidate candidate, FillerPlan plan, bool after,
                  Session snapshot, std::string root, std::uint32_t device, std::filesystem::path folder,
                  std::shared_ptr<PipelineCancellation> token, std::string status) {
    auto work = [candidate, plan, snapshot, root, folder, token] {
        // Narrowed to this candidate, so that other cuts do not shift the sound around it. The
        // locks are cleared for this throwaway copy alone, and the empty exclusion set lets a
        // candidate the user has excluded be rendered too.
        FillerPlan single = plan;
        single.candidates = {candidate};
        single.locked.clear();
        single.lockedGroup.reset();
        const Session edited = PodcastCore::FillerRemoval::apply(single, {}, snapshot);
        // For a cut from 480,000 to 504,000 both versions start at 408,000. The uncut one ends at
        // 576,000; the cut one ends at 552,000, because the 24,000 removed frames pull the later
        // sound forward. A cut in place keeps the length and so the same end. The bounds stop at 0
        // and at each session's own duration.
        const std::int64_t start = std::max<std::int64_t>(0, candidate.cut.lower - auditionPad);
        const std::int64_t beforeEnd = std::min(candidate.cut.upper + auditionPad, snapshot.duration());
        const std::int64_t afterEnd =
            candidate.inPlace ? beforeEnd : std::min(candidate.cut.lower + auditionPad, edited.duration());
        return CutAuditionRenderer::render({snapshot, {Parts::span(start, beforeEnd)}},
                                           {edited, {Parts::span(start, afterEnd)}}, root, folder, *token);
    };
    // A render of a plan no longer shown plays nothing and keeps nothing.
    Parts::auditionJob(
        store, &AssistantDisplay::fillers, std::move(work), after, device, std::move(folder),
        std::move(token), std::move(status),
        [plan](const FillerPreviewDisplay& d) { return d.plan && *d.plan == plan; },
        [id = candidate.id, plan](std::filesystem::path before, std::filesystem::path afterFile) {
            return FillerPreviewDisplay::Rendered{id, plan, std::move(before), std::move(afterFile)};
        });
}

} // namespace

// Copies just the four adjustable values; the rest, such as the step's trackIDs, stays as the step
// has it.
FillerSettings withFillerValues(const FillerSettings& step, const FillerSettings& values) {
    FillerSettings merged = step;
    merged.sensitivity = values.sensitivity;
    merged.closeGaps = values.closeGaps;
    merged.crossfadeSeconds = values.crossfadeSeconds;
    merged.fadeSeconds = values.fadeSeconds;
    return merged;
}

std::optional<FillerSettings> pendingFillerStep(StudioStore& store) {
    return Parts::pendingSettingsOf<AssistantStep::RemoveFillers>(store);
}

// May be called repeatedly: without a pending step it clears the preview, and with unchanged input
// it starts nothing.
void refreshFillerPreview(StudioStore& store) {
    const auto step = pendingFillerStep(store);
    if (!step) {
        stopFillerPreview(store);
        return;
    }
    FillerPreviewDisplay& d = preview(store);
    // measuresLike decides whether the kept measurement can still serve. Settings that affect only
    // the planning pass this test and reach the cheap path below.
    if (Parts::needsFreshJob(
            d, *step, d.measurement.has_value(), store.session(),
            [](const FillerSettings& kept, const FillerSettings& s) { return s.measuresLike(kept); })) {
        startFillerPreview(store, *step);
        return;
    }
    if (Parts::takeSettings(d, *step))
        replanFillers(store);
}

// Drops the audition, the measurement and the plan together, so that no later replan can work on
// an old measurement.
void stopFillerPreview(StudioStore& store) {
    FillerPreviewDisplay& d = preview(store);
    Parts::dropAudition(d);
    d.measurement.reset();
    // The condition is evaluated before the call, so it sees the display as it was and not as the
    // lambda leaves it.
    Parts::stopJob(d, true, d.plan || !d.excluded.empty() || d.preparing, [](FillerPreviewDisplay& shown) {
        shown.plan.reset();
        shown.excluded.clear();
        shown.preparing.reset();
    });
}

std::optional<std::string> fillerPreviewNotice(StudioStore& store) {
    const FillerPreviewDisplay& d = preview(store);
    return Parts::notice(d, d.plan.has_value(), store.session());
}

// Changes the assistant's step, not the display, so the step remains the one source of the
// settings.
void setFillerValues(StudioStore& store, const FillerSettings& values) {
    Parts::setStepSettings<AssistantStep::RemoveFillers>(
        store, [&](const FillerSettings& step) { return withFillerValues(step, values); });
}

// Flips one candidate without planning again, since a new plan would replace the ticks kept in it.
// Ignored while the assistant runs, because the running step may be using this very plan.
void toggleFiller(StudioStore& store, std::int64_t id) {
    FillerPreviewDisplay& d = preview(store);
    if (assistant(store).running() || !d.plan)
        return;
    // An id from an outdated list is ignored here, which also guarantees that the search below
    // finds an element to refer to.
    if (std::none_of(d.plan->candidates.begin(), d.plan->candidates.end(),
                     [&](const FillerCandidate& c) { return c.id == id; }))
        return;
    // An unsure candidate is cut only once ticked; a sure one until it is unticked.
    const auto& c = *std::find_if(d.plan->candidates.begin(), d.plan->candidates.end(),
                                  [&](const FillerCandidate& x) { return x.id == id; });
    // erase returns the number of removed ids, so a 0 means the id was absent and has to be
    // inserted. For a sure candidate 7, the first toggle puts 7 into `excluded` and the second
    // takes it out; an unsure one flips in `accepted` instead.
    if (!c.unsure.empty()) {
        d.excluded.erase(id);
        if (!d.plan->accepted.erase(id))
            d.plan->accepted.insert(id);
    } else if (!d.excluded.erase(id)) {
        d.excluded.insert(id);
    }
    d.updateMarkers();
    d.notify();
}

void showFillerWords(StudioStore& store) {
    Parts::showOrder(store, "Füllwörter entfernen");
}

// `after` picks the version to play. Both are rendered in one go, so switching between them needs
// no second render.
void auditionFiller(StudioStore& store, const FillerCandidate& candidate, bool after) {
    FillerPreviewDisplay& d = preview(store);
    if (!Parts::mayAudition(store, d, d.plan.has_value()))
        return;
    const std::string status =
        Parts::auditionStatus(after, "Füllwort bei " + frameTime(candidate.sound.lower));
    // The kept files count only for the same candidate under an equal plan; a changed plan may cut
    // differently, and then a new render starts.
    if (d.rendered && d.rendered->id == candidate.id && d.rendered->plan == *d.plan && d.audition) {
        Parts::playKept(store, *d.audition, after ? d.rendered->after : d.rendered->before, status);
        return;
    }
    auto token = Parts::beginAudition(d, candidate.id);
    auditionTask(QPointer<StudioStore>(&store), candidate, *d.plan, after, store.session(), store.workRoot(),
                 store.audioDevices().outputDevice(),
                 CutAuditionRenderer::newFolder(CutAuditionRenderer::fillerPrefix), token, status);
}

// A coroutine: settings, cancel and progress are taken by value so that they live in its frame
// across the awaits, while `store` must outlive it. The session is copied once at the start, and
// measurement, edit and saved time all refer to that copy.
AssistantJob<std::string> removeFillers(StudioStore& store, FillerSettings settings,
                                        std::shared_ptr<PipelineCancellation> cancel,
                                        std::function<void(double)> progress) {
    const Session snapshot = store.session();
    const std::string root = store.workRoot();
    FillerPreviewDisplay& d = preview(store);
    FillerPlan plan;
    std::set<std::int64_t> excluded;
    // The shown plan is used only if it was made for these settings and this exact session and no
    // measurement is still running. It is copied along with the exclusions, because the display
    // can change during the awaits. In the other branch `excluded` stays empty.
    if (d.settings && *d.settings == settings && d.analysed && *d.analysed == snapshot && !d.progress &&
        d.plan) {
        plan = *d.plan;
        excluded = d.excluded;
    } else {
        auto measure = Parts::orAnalyzer(d.measure, AutopilotCore::FillerAnalyzer::measure);
        auto recognizer = d.recognizer;
        const std::string locale = transcription(store).locale();
        // Named, not temporaries of the await: GCC 12 destroys those twice.
        auto work = [=] {
            return measure(snapshot, settings, root, locale, recognizer.get(), *cancel, progress);
        };
        auto measuring = Parts::measureOnWorker(
            store, snapshot, "Das Projekt wurde während der Füllwort-Analyse geändert.", std::move(work));
        auto measured = co_await std::move(measuring);
        if (measured.error)
            co_return AssistantThrow{measured.error};
        plan = PodcastCore::FillerDetection::plan(*measured.value, settings);
    }

    // Reports the lock only if it explains the empty result: either no tracks were chosen, or
    // every chosen one is locked. With two chosen tracks and one locked, the plain "nothing found"
    // message below applies.
    if (plan.candidates.empty() && !plan.locked.empty() &&
        (!settings.trackIDs || plan.locked.size() == settings.trackIDs->size()))
        co_return Parts::untouchedGroup(plan.locked.front().group, "Füllwörter entfernen");
    // A locked group blocks only cuts that close their gap, as those move every track. Cuts in
    // place go through, and so does a plan whose gap-closing cuts are all excluded.
    if (plan.lockedGroup && !plan.ripple(excluded).empty())
        co_return assistantThrow(AssistantError(AssistantError::Kind::notAllowed,
                                                "Schnittgruppe „" + *plan.lockedGroup +
                                                    "“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; "
                                                    "„ohne Zusammenrücken“ lässt sie stehen."));
    // Tells an empty search apart from one whose finds are all unselected. Either way nothing is
    // committed.
    if (plan.count(excluded) == 0)
        co_return assistantThrow(AssistantNothingToDo(plan.candidates.empty()
                                                          ? "Keine Füllwörter gefunden."
                                                          : "Kein Füllwort zum Entfernen ausgewählt."));

    // Captures copies since it runs on a worker; the local plan and exclusions are needed again
    // for the summary.
    auto edit = [plan, excluded, snapshot] {
        return Parts::timedEdit(
            "Füllwörter entfernen",
            [&] { return PodcastCore::FillerRemoval::apply(plan, excluded, snapshot); },
            [&] { return std::to_string(plan.count(excluded)) + " Schnitte"; });
    };
    auto editing = Parts::editOnWorker(
        store, snapshot, "Das Projekt wurde während „Füllwörter entfernen“ geändert.", std::move(edit));
    auto edited = co_await std::move(editing);
    if (edited.error)
        co_return AssistantThrow{edited.error};
    std::optional<Session>& next = edited.value;
    // Must be read before the edited session is moved into the commit. A session of 2,880,000
    // frames cut to 2,856,000 has saved 24,000.
    const std::int64_t saved = snapshot.duration() - next->duration();
    const std::string line = FillerSummary::result(plan, excluded, saved);
    // If the commit is refused, the step fails with the store's status text, and the selection and
    // the preview stay as they were.
    if (!commitGrouped(store, std::move(*next), line + "."))
        co_return failed(studioStatus(store).status());
    // The selection referred to clips of the session before the cuts, which may since have been
    // split or removed.
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedTimelineClips({});
    if (!plan.ripple(excluded).empty())
        Parts::clearAfterRipple(store);
    // Comes after the last use of the plan's data and clears a preview that was measured on the
    // previous session.
    stopFillerPreview(store);
    co_return line;
}

namespace {

// A coroutine of its own because the dispatching lambda uses plain return, and one function cannot
// mix that with co_return. The title is taken by value so that it lives in the coroutine's frame.
AssistantJob<std::string> notAPreviewStep(std::string title) {
    co_return assistantThrow(
        AssistantError(AssistantError::Kind::unavailable, "„" + title + "“ ist kein Schritt mit Vorschau."));
}

} // namespace

// Installs the callbacks by assignment, so calling it again replaces them instead of adding more.
// They capture nothing and receive the store with each call.
void attachEditPreviews(StudioStore& store) {
    // The assistant's steps that apply a preview's cuts.
    assistantSteps(store).previews = [](StudioStore& s, const AssistantStep& step,
                                        std::shared_ptr<PipelineCancellation> cancel,
                                        std::function<void(double)> progress) -> AssistantJob<std::string> {
        if (const auto* pauses = std::get_if<AssistantStep::ShortenPauses>(&step.value))
            return shortenPauses(s, pauses->settings, std::move(cancel), std::move(progress));
        if (const auto* silence = std::get_if<AssistantStep::StripSilence>(&step.value))
            return stripSilence(s, silence->settings, std::move(cancel), std::move(progress));
        if (const auto* fillers = std::get_if<AssistantStep::RemoveFillers>(&step.value))
            return removeFillers(s, fillers->settings, std::move(cancel), std::move(progress));
        // Speaker follow needs a resolved request; without one it falls through to the error like
        // a step that has no preview.
        if (const auto* follow = std::get_if<AssistantStep::SpeakerFollow>(&step.value);
            follow && follow->request.resolved)
            return followSpeakers(s, *follow->request.resolved, std::move(cancel), std::move(progress));
        return notAPreviewStep(step.spec().title);
    };
    AssistantPreviewCommands& commands = assistant(store).previewCommands;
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
    // Steps without a preview get nullopt, so asking for the notice of such a step is no error
    // here, unlike applying it.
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

} // namespace KorvelPodcast
