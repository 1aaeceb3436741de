#pragma once

// The filler preview on the store: it follows the assistant's pending filler step (measuring in the
// background, re-planning from the kept measurement when only the removal values change), marks the
// chosen candidates on the lanes while the assistant panel shows, takes candidates out, auditions one
// candidate before and after its cut, and removes the fillers as one undo step. Free functions on the
// store, GUI thread only; the state is `AssistantDisplay::fillers`.
//
// The apply removeFillers (an AssistantJob<std::string>) takes the preview's plan and exclusions when current for
// exactly those settings, else measures afresh on onAssistantWorker with the run's token and progress; then the
// refusals, the edit under BusyGuard, ensureUnchanged, commitGrouped, the selection clean-up and the preview's stop.
// The measurement asks FillerPreviewDisplay::recognizer (Platform::LocalFillerWordRecognizer, or the test's measure
// seam); when it throws FillerRecognizerUnavailable, words are protected from the transcript or not at all, with
// that reason. The lane markers are fillerMarkers(store), rebuilt by updateMarkers() only while panelVisible.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace KorvelPodcast {

class StudioStore;

// The settings of the shown plan's preview step when that step removes fillers.
std::optional<PodcastCore::FillerSettings> pendingFillerStep(StudioStore& store);

// Brings the preview in line with the pending filler step: stop, measure afresh, re-plan or nothing.
void refreshFillerPreview(StudioStore& store);
// Cancels the running measurement and render, cleans the audition and empties the preview.
void stopFillerPreview(StudioStore& store);
// Why a plan removing fillers cannot run yet: still measuring, the failure, or a stale or missing plan.
std::optional<std::string> fillerPreviewNotice(StudioStore& store);
// The list's removal values (sensitivity, close gaps, crossfade, fades) into the shown plan's step.
void setFillerValues(StudioStore& store, const PodcastCore::FillerSettings& values);
// Takes a candidate out of the removal or back in; nothing during a run or for an unknown id.
void toggleFiller(StudioStore& store, std::int64_t id);
// Podcast → "Füllwörter entfernen …": shows the assistant with that order read.
void showFillerWords(StudioStore& store);
// Plays the passage around one candidate as it is now or after its cut; renders once per plan.
void auditionFiller(StudioStore& store, const PodcastCore::FillerCandidate& candidate, bool after);
// Carries out a removeFillers step: the preview's plan and exclusions when it is current for exactly
// these settings, else a fresh measurement. Returns the result line (no final period); fails with
// AssistantError (notAllowed, failed), AssistantNothingToDo or the cancellation error, the session
// unchanged.
AssistantJob<std::string> removeFillers(StudioStore& store, PodcastCore::FillerSettings settings,
                                        std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                                        std::function<void(double)> progress);

// Connects the previews to the assistant (the composition root calls it for every store).
void attachEditPreviews(StudioStore& store);

// The settings with the four removal values of `values` and every other field of `step`.
PodcastCore::FillerSettings withFillerValues(const PodcastCore::FillerSettings& step,
                                             const PodcastCore::FillerSettings& values);

} // namespace KorvelPodcast
