#pragma once

// The silence preview on the store: it follows the assistant's pending silence step (measuring the
// microphone tracks in the background once per session and scope; the six values only re-plan from the
// kept measurement on the main thread and keep the excluded tracks), marks the removals on the lanes while
// the assistant panel shows, takes whole tracks out, auditions a passage before and after the stripping,
// and strips the silence in place as one undo step. Free functions on the store, GUI thread only; the
// state is `AssistantDisplay::silence`.
//
// A re-plan happens while the step still measuresLike the kept measurement. The audition plays silenceAuditionRange
// (a short selection, else a stretch from the playhead; a hint when too short), kept per range, plan and exclusions,
// and a render whose plan or exclusions changed while it ran is dropped. Only the clip selections are cleared after
// commitStrippedSilence (SilenceRemoval.cpp).

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace KorvelPodcast {

class StudioStore;

// The settings of the shown plan's preview step when that step strips silence.
std::optional<PodcastCore::SilenceSettings> pendingSilenceStep(StudioStore& store);

// Brings the preview in line with the pending silence step: stop, measure afresh, re-plan or nothing.
void refreshSilencePreview(StudioStore& store);
// Cancels the running measurement and render, cleans the audition and empties the preview.
void stopSilencePreview(StudioStore& store);
// Why a plan stripping silence cannot run yet: still measuring, the failure, or a stale or missing plan.
std::optional<std::string> silencePreviewNotice(StudioStore& store);
// The list's six values into the shown plan's step; the previews follow.
void setSilenceValues(StudioStore& store, const PodcastCore::SilenceSettings& values);
// Takes a track of the plan out of the stripping or back in; nothing during a run or for another track.
void toggleSilenceTrack(StudioStore& store, const Base::UUID& track);
// The selection (at most 30 s), else 10 s from the playhead, moved back to end at the session's end.
PodcastCore::EditRange silenceAuditionRange(StudioStore& store);
// Plays that range as it is now or after the stripping; renders once per range, plan and exclusions.
void auditionSilence(StudioStore& store, bool after);

// Carries out a stripSilence step: the preview's plan and excluded tracks when it is current for exactly
// these settings, else a fresh measurement. Returns the result line (no final period); fails with
// AssistantError (notAllowed, failed), AssistantNothingToDo or the cancellation error, the session
// unchanged.
AssistantJob<std::string> stripSilence(StudioStore& store, PodcastCore::SilenceSettings settings,
                                       std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                                       std::function<void(double)> progress);
// Installs a stripped session as one undo step with `message` and a final period, then clears the clip
// selections. False, with the reason in the status line, when the store refused it.
bool commitStrippedSilence(StudioStore& store, PodcastCore::Session session, const std::string& message);
// Podcast → "Stille entfernen …": shows the assistant with that order read.
void showStripSilence(StudioStore& store);

} // namespace KorvelPodcast
