#pragma once

// The pause preview on the store: it follows the assistant's pending pause step (analysing in the
// background; any change of the step's settings analyses afresh and drops the exclusions), draws a bar
// per pause on the ruler while the assistant panel shows, takes pauses out, auditions one pause before and
// after its cut, and shortens the pauses as one undo step. Free functions on the store, GUI thread only;
// the state is `AssistantDisplay::pauses`.
//
// It takes each progress report, auditions one cut with a fixed stretch on each side (kept per candidate id) and
// clears the clip, video-clip and range selections and the cursor after commitShortenedPauses. A render whose plan
// changed while it ran is dropped.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

// The settings of the shown plan's preview step when that step shortens pauses.
std::optional<PodcastCore::PauseSettings> pendingPauseStep(StudioStore& store);

// Brings the preview in line with the pending pause step: stop, analyse afresh or nothing.
void refreshPausePreview(StudioStore& store);
// Cancels the running analysis and render, cleans the audition and empties the preview.
void stopPausePreview(StudioStore& store);
// Why a plan shortening pauses cannot run yet: still analysing, the failure, or a stale or missing result.
std::optional<std::string> pausePreviewNotice(StudioStore& store);
// Takes a pause with a cut out of the shortening or back in; nothing during a run or for another id.
void togglePause(StudioStore& store, std::int64_t id);
// Plays the passage around one pause as it is now or after its cut; renders once per pause.
void auditionPause(StudioStore& store, const PodcastCore::PauseCandidate& candidate, bool after);
// Carries out a shortenPauses step: the preview's result and exclusions when it is current for exactly
// these settings, else a fresh analysis. Returns the result line (no final period); fails with
// AssistantError (notAllowed, failed), AssistantNothingToDo or the cancellation error, the session
// unchanged.
AssistantJob<std::string> shortenPauses(StudioStore& store, PodcastCore::PauseSettings settings,
                                        std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                                        std::function<void(double)> progress);
// Installs a shortened session as one undo step with `message` and a final period, then clears the clip,
// video-clip and range selections and puts a stopped transport's cursor inside the new session. False,
// with the reason in the status line, when the store refused it.
bool commitShortenedPauses(StudioStore& store, PodcastCore::Session session, const std::string& message);

} // namespace KorvelPodcast
