#pragma once

// The autopilot's commands on the store: show preset files, the mono speech import, the local run that
// syncs, transcribes, levels, normalises and exports as one undo step, and afterwards switching stages,
// listening to review markers and deciding them. Every command runs on the main thread; the import and
// the run work on a copy of the session in a worker and report through the store's AutopilotDisplay.
//
// The run uses the environment's autopilotMixer (the export's StudioOfflineMixer, filled by the root since Export/
// lies above) and a LocalSpeechEngine behind a locale check: only "de-DE" and "en-US" reach a recogniser, any other
// language fails each window with the missing-model reason, which the transcription stage turns into review markers.
// The result is installed only while the session still equals the copy. Progress counts only while its token is the
// display's; a failed import removes every medium it wrote; a run closes every editor window
// (PluginEditors::closeAll). stageNotes names a requested stage that did not complete (the transcription without a
// model, "übersprungen" when no track got words, else "unvollständig") on the "abgeschlossen" line and the sheet.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace StudioAutopilot {

// Larger preset files are refused unread.
constexpr std::size_t presetByteLimit = 1 << 20;
// The languages the on-device recognisers here have models for.
bool supportedLocale(const std::string& locale);
// "Für diese Sprache fehlt ein lokales Sprachmodell. …", the reason a run gives for any other language.
extern const char* const missingModel;

// The preset file: one ShowPreset with all fourteen keys, validated. Throws PodcastError ("Ungültiges
// Show-Preset." for an out-of-range or oversized file) or the file system's error.
PodcastCore::ShowPreset readShowPreset(const std::string& path);
// Pretty-printed with sorted keys, replacing the file whole; an invalid preset is not written.
void writeShowPreset(const PodcastCore::ShowPreset& preset, const std::string& path);

// The open panel for a JSON preset file; the validated preset, or none (a failure goes to `status`).
std::optional<PodcastCore::ShowPreset> loadShowPreset(StudioStore& store);
// The save panel proposing "Show-Preset.json"; a failure goes to `status`.
void saveShowPreset(StudioStore& store, const PodcastCore::ShowPreset& preset);
// Asks for audio files and adds them, mono only, as new clips at the start; all or nothing.
void importAutopilotFiles(StudioStore& store);
// Starts a local run over the voice tracks (the first is the sync reference), exporting into the folder.
// Does nothing unless the store can edit, no run is in progress and playback could be paused.
void runAutopilot(StudioStore& store, const PodcastCore::ShowPreset& preset,
                  const std::vector<Base::UUID>& trackIDs, const std::string& exportDirectory);
// The sheet's "Abbrechen": the run's token and task.
void cancelAutopilot(StudioStore& store);
// The header's "Auto-Produktion" (after its own edit and pause checks): clears the error, shows the sheet.
void presentAutopilot(StudioStore& store);
// The sheet's default export folder: "Exports" inside the work folder.
std::string defaultExportDirectory(const StudioStore& store);

// A stage the last run was asked for that did not complete and whose markers say why: skipped when no
// track got its result (German without a speech model), else partly done; each marker reason once.
struct StageNote {
    PodcastCore::AutopilotStageKind stage;
    bool skipped = false;
    std::string reason;
};
std::vector<StageNote> stageNotes(const PodcastCore::Session& session);
// "Lokales Transkript übersprungen" or "… unvollständig".
std::string stageState(const StageNote& note);

// Switches a stage's results on or off as one undo step; the loudness is then to be checked again.
void toggleAutopilotStage(StudioStore& store, PodcastCore::AutopilotStageKind stage, bool enabled);
// Plays the marker's spot with a second before and after, at least two seconds of it.
void previewReview(StudioStore& store, const PodcastCore::ReviewMarker& marker);
// Records the decision as one undo step; a rejected alignment puts that track back as it was.
void review(StudioStore& store, const Base::UUID& markerID, PodcastCore::ReviewDecision decision);
// The same for several markers (a row of the review sheet) as one undo step.
void review(StudioStore& store, const std::vector<Base::UUID>& markerIDs,
            PodcastCore::ReviewDecision decision);

} // namespace StudioAutopilot
} // namespace KorvelPodcast
