#pragma once

// The store's video export commands: opening the sheet prepared for the session, the sheet's
// "Exportieren …" (checks, save panel, stored settings) and the export task, which runs the engine's
// export on a worker with the offline mixer and brings its progress and outcome to the display and the
// status line. Main thread only.
//
// runVideoExport checks the bounds in the sheet, proposes a safe name in the save panel and writes the key only
// after a confirmed panel. startVideoExport is refused with "Ein Videoexport läuft bereits." while one runs; the end
// clears the token, and isRunning and isBusy hold only while the display still holds its own token. The run itself
// is Video/NativeVideoExport.

#include "KorvelPodcast/Store/StoreJob.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "PodcastCore/Video/VideoExportSettings.hpp"

#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

namespace StudioVideoExport {

// Editing allowed and the session has video.
bool canExportVideo(const StudioStore& store);
// Opens the sheet with the session's resolution, frame rate and canvas format (and `codec` when given).
void showVideoExport(StudioStore& store, std::optional<PodcastCore::VideoExportCodec> codec);
// The two MP4 menu items: the container becomes MP4, then the sheet opens with the codec.
void showMP4Export(StudioStore& store, PodcastCore::VideoExportCodec codec);
// The sheet's "Exportieren …".
void runVideoExport(StudioStore& store);
// Starts the export; the job's result is true when the file was written. While an export runs, the job
// is already finished with false and "Ein Videoexport läuft bereits.".
JobHandle startVideoExport(StudioStore& store, const PodcastCore::VideoExportSettings& settings,
                           const std::string& destination);
// What the sheet needs of the store.
VideoExportActions actions(StudioStore& store);

} // namespace StudioVideoExport

} // namespace KorvelPodcast
