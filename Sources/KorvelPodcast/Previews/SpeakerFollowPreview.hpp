#pragma once

// The speaker-follow preview on the store: it follows the assistant's pending speaker-follow step (any
// change of its settings computes again, on the kept level windows while the session is the same and they
// cover the linked tracks), marks the planned cuts on the ruler while the assistant panel shows, holds a
// plan back while it is computing or stale, and writes the cuts as one undo step. Free functions on the
// store, GUI thread only; the state is `AssistantDisplay::speakerFollow`.
//
// No audition and no exclusions, but a level cache (Levels: the session value, the linked audio tracks, the shared
// windows) written by every successful run. Refresh starts again on any change of previewStep's request.resolved,
// after an error, without a result or computation and on a stale session; a start plans on the kept windows when the
// session is equal and their tracks cover the links (else SpeakerAnalysis::levels or the test's measure seam). The
// assistant's stop and the apply drop the cache. Marks are cameraCutMarkers(store) (one per shot but the
// first, only while panelVisible).
//
// followSpeakers takes a current preview's outcome or computes afresh without touching the preview, refuses a
// session changed meanwhile, then commits through the doorway with validation on (a refusal is AssistantError
// failed): one keyless picture-only step, no selection change, an equal session writing nothing.
// speakerFollowPreviewList(store) binds the retry, "Ausführen" and "Abbrechen" of
// SpeakerFollowPreviewList to refreshSpeakerPreview, executeAssistant and cancelAssistant.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace KorvelPodcast {

class StudioStore;
class SpeakerFollowPreviewList;

// The resolved settings of the shown plan's preview step when that step follows the speakers.
std::optional<PodcastCore::SpeakerFollowSettings> pendingSpeakerStep(StudioStore& store);

// Brings the preview in line with the pending step: stop (dropping the level cache), start or nothing.
void refreshSpeakerPreview(StudioStore& store);
// Cancels the running computation and empties the preview; the level cache stays only when asked.
void stopSpeakerPreview(StudioStore& store, bool keepingLevels);
// Why a plan following the speakers cannot run yet: still computing, the failure, or a stale or missing
// outcome.
std::optional<std::string> speakerPreviewNotice(StudioStore& store);
// Carries out a speaker-follow step: the preview's outcome when it is current for exactly these settings,
// else a fresh computation (on cached windows when they fit). Validates the new session, commits it as
// one keyless undo step without touching the selection, sets `status`, stops the preview and returns
// "N Kameraschnitte erstellt. Manuelle Totalen erhalten; …". Fails with AssistantError (failed) or the
// cancellation error, the session unchanged.
AssistantJob<std::string> followSpeakers(StudioStore& store, PodcastCore::SpeakerFollowSettings settings,
                                         std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                                         std::function<void(double)> progress);

// The preview's list for the assistant panel, its retry, "Ausführen" and "Abbrechen" bound to the
// preview's and the assistant's commands.
SpeakerFollowPreviewList* speakerFollowPreviewList(StudioStore& store, QWidget* parent = nullptr);

} // namespace KorvelPodcast
