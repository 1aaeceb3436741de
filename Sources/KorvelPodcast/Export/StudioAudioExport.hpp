#pragma once

// The audio export commands on the store: the checks, the save panel and the export job.
//
// showAudioExport, beginAudioExport and startAudioExport run the job as a MainTask and append the reports as one
// undo step; presentAudioExport opens AudioExportSheet over the main window while
// AudioExportDisplay::isPresented holds.

#include "KorvelPodcast/Store/StoreJob.hpp"

#include <optional>
#include <string>

namespace AudioFileSupport {
struct AudioExportSettings;
}

namespace KorvelPodcast {

class StudioStore;

// Throws PodcastError when these settings cannot be exported in the store's current state.
void checkAudioExport(const StudioStore& store, const AudioFileSupport::AudioExportSettings& settings);

// The save panel for the export's file (or its base name); none when cancelled.
std::optional<std::string>
chooseAudioExportDestination(StudioStore& store, const AudioFileSupport::AudioExportSettings& settings);

// The sheet's "Exportieren …": checks, asks for the destination, starts the export.
void beginAudioExport(StudioStore& store);

// Starts the export job; none (nothing started) when the report limit would be passed. The job's
// result is true when the files were delivered.
JobHandle startAudioExport(StudioStore& store, const AudioFileSupport::AudioExportSettings& settings,
                           const std::string& destination, bool remember);

} // namespace KorvelPodcast
