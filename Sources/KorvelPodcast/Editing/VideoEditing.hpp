#pragma once

// The video timeline's editing commands and the camera choice, which the dispatcher and the clip
// commands call for a picture or a camera-sound track (StudioVideo.cpp). Each edit is one undo step
// that carries the camera sound along. Main thread only.
//
// They sit above the store while the engine's Video/ sits below it. Each goes through Editing::editVideo: the change
// on a copy of the video timeline, synchronizeVideoAudio(), validate(), then the doorway with the playback
// hand-over; one comparison of the tracks decides both "unchanged" and "affects audio". The edge trim uses
// Session::trimmingVideo.

#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

// True when the command acted (an edit installed, or an edit group took it).
bool splitVideo(StudioStore& store);
bool deleteVideo(StudioStore& store, bool ripple);
bool copyVideo(StudioStore& store, bool cut);
bool pasteVideo(StudioStore& store);
bool duplicateVideo(StudioStore& store);
bool nudgeVideo(StudioStore& store, std::int64_t direction);
bool moveVideo(StudioStore& store, const Base::UUID& id, std::int64_t start,
               std::optional<std::int64_t> track, bool freeSlip);
bool trimVideo(StudioStore& store, const Base::UUID& id, std::int64_t position, bool startEdge);
bool trimVideoSelection(StudioStore& store);
// Defined with the multicam programme's commands (Production/StudioMulticam).
void chooseCamera(StudioStore& store, std::int64_t number);

} // namespace Editing

} // namespace KorvelPodcast
