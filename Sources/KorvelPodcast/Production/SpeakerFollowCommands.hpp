#pragma once

// Speaker follow on the store: opening the sheet, and the generation of camera cuts that follow whoever
// speaks: the levels are measured and the cuts planned on a worker, then merged into the session's
// multicam program as one undo step that keeps manual wide shots. Main thread only.
//
// showSpeakerFollow opens only while editing is allowed and the session has video (the assistant's hand-over too).
// generateSpeakerCuts validates the settings against the session first (a refusal is the model's sentence in
// message, no run), then runs SpeakerAnalysis::levels and SpeakerFollowing::plan on a snapshot of session and work
// root, every progress report reaching the display by its own posted call. Back on the GUI thread the token is
// checked once more, a changed work root drops the result (and clears the message), and SpeakerFollowing::apply with
// the snapshot's cuts and duration on the current session is committed as one keyless, picture-only step
// (StudioSpeakerFollow::commitSpeakerCuts); the success text goes to message and status; isBusy by StoreBusyGuard.

#ifndef Q_MOC_RUN
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#endif

namespace KorvelPodcast {

class StudioStore;

namespace StudioSpeakerFollow {

inline constexpr const char* analysingText = "Sprecheraktivität wird analysiert …";
inline constexpr const char* cancelledText = "Sprecheranalyse abgebrochen; Schnittliste unverändert.";
inline constexpr const char* doneText =
    " bearbeitbare Kameraschnitte erstellt. Manuelle Totalen erhalten; Schnittliste und Undo verfügbar.";

// Whether "Video folgt Audio …" can open: editing is allowed and the session has video.
bool canShowSpeakerFollow(const StudioStore& store);
void showSpeakerFollow(StudioStore& store);

// Validates the settings against the session, then measures, plans and commits on its own; every outcome
// arrives in the store's SpeakerFollowDisplay (and the success text in `status` too).
void generateSpeakerCuts(StudioStore& store, const PodcastCore::SpeakerFollowSettings& settings);

// Installs a session whose multicam program the planner wrote (already validated) as one undo step;
// throws what the commit refuses.
void commitSpeakerCuts(StudioStore& store, PodcastCore::Session next);

} // namespace StudioSpeakerFollow
} // namespace KorvelPodcast
