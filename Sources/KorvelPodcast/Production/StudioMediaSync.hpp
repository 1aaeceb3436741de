#pragma once

// Audio Sync on the store: opening the sheet on fresh or kept sources, the default reference, the analysis
// on a worker with its progress and cancellation, and the commit of the chosen proposals as one undo step.
// Everything runs without the sheet as well (the assistant's step and the Command API's sync job call
// `mediaSyncReference` and `commitMediaSync`). Main thread only.
//
// showMediaSync shows a kept plan again while its clips are unchanged. The analysis (NativeMediaSync.analyze) runs
// on a snapshot of session and work root; progress reaches MediaSyncDisplay by one posted call at a time carrying
// the newest report, so the worker never waits for the GUI thread; the plan is kept only when session and work root
// are unchanged, and isBusy holds other edits off. commitMediaSync commits with the grouped playback hand-over and
// clears the selection; an "Audio Sync" group that would overlap an enabled group is left out, and said so.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#endif

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace StudioMediaSync {

inline constexpr const char* cancelledText = "Audio Sync abgebrochen. Clips unverändert.";
inline constexpr const char* changedText =
    "Projekt während der Analyse verändert. Audio Sync erneut starten.";
inline constexpr const char* inSyncText = "Audio Sync: Clips liegen bereits synchron.";
inline constexpr const char* groupName = "Audio Sync";
inline constexpr const char* groupSkippedText =
    " · Schnittgruppe nicht angelegt (überschneidet bestehende Gruppe)";
// The clap search never covers more than the first ten minutes.
inline constexpr double maximumClapSeconds = 600;
inline constexpr double defaultClapSeconds = 60;

// Whether "Audio Sync …" can open: editing is allowed and the session has at least two sync sources.
bool canShowMediaSync(const StudioStore& store);
// Sets the display up (or keeps it when its plan's clips are unchanged) and shows the sheet.
void showMediaSync(StudioStore& store);
// The default reference among the sources: the focused audio clip, a source named like "host", the first
// mono audio source, the first audio source, the first source.
std::optional<Base::UUID> mediaSyncReference(const StudioStore& store,
                                             const std::vector<PodcastCore::MediaSyncSource>& sources);

// The clap search window in seconds: the larger of the asked seconds and the marked region's end in the
// reference's media time plus 0.1 s, at most 600. A non-finite or non-positive ask counts as 60.
double clapWindow(double clapSeconds, const std::optional<PodcastCore::EditRange>& region,
                  const PodcastCore::MediaSyncSource* reference);

// Starts the analysis of the included sources against the reference; the plan arrives in the display.
void analyzeMediaSync(StudioStore& store);

struct CommitOutcome {
    // The session was replaced.
    bool changed = false;
    // An "Audio Sync" group was wanted but would overlap an enabled group, so none was added.
    bool groupSkipped = false;
};
// Applies the plan's selected proposals (with an "Audio Sync" edit group and drift re-sync cuts when asked)
// as one undo step; false when nothing changed. Throws the model's or the store's error, changing nothing.
bool commitMediaSync(StudioStore& store, const PodcastCore::MediaSyncPlan& plan,
                     const std::set<Base::UUID>& selected, bool editGroup, bool resyncDrift);
// `adjust` may rename what the run created before the session is validated and committed.
CommitOutcome commitMediaSyncOutcome(StudioStore& store, const PodcastCore::MediaSyncPlan& plan,
                                     const std::set<Base::UUID>& selected, bool editGroup, bool resyncDrift,
                                     const std::function<void(PodcastCore::Session&)>& adjust = {});
// The session after the commit above, validated, without committing it: the moves (and resync cuts), then
// an "Audio Sync" group of the anchors' and selected sources' tracks when two or more take part, none of the
// same tracks exists and none would overlap an enabled group (`groupSkipped` set then).
PodcastCore::Session syncedSession(const PodcastCore::MediaSyncPlan& plan,
                                   const std::set<Base::UUID>& selected, const PodcastCore::Session& current,
                                   bool editGroup, bool resyncDrift, bool* groupSkipped = nullptr);
// The sheet's commit: the display's plan, selection and switches; the result on the status line, an error
// in the display.
void applyMediaSync(StudioStore& store);

// Closes the sheet, then plays from the clip's present start.
void auditionMediaSyncSource(StudioStore& store, const PodcastCore::MediaSyncSource& source);

} // namespace StudioMediaSync
} // namespace KorvelPodcast
