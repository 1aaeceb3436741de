#pragma once

// The picture tools' store commands: detaching a camera sound onto an audio track and a video track's
// white balance, set by value or estimated from the camera frame under the playhead. Each change is one
// undo step (a slider run of one track merges within a second). Main thread.
//
// detachVideoAudio (VideoSoundDetach.cpp) pauses, takes the plug-in states (PluginBank::capture), runs
// Session::detachAudio on the copy, notes the bank's instance keys, the work root and sessionRevision, sets isBusy
// and queues PluginBank::preload (its load test bounds a hung plug-in), then commits one keyless step with the new
// sound clip selected in published; a failed load or a replaced session ("Projekt wurde gewechselt.") ends in "Audio
// konnte nicht getrennt werden: …" and drops exactly the instances it made.
//
// VideoWhiteBalance.cpp: currentCameraFrame is the clip under the playhead, else the track's first, at the clamped
// source offset. setWhiteBalance does nothing for an unknown track or an equal value, then validates (key
// "whiteBalance-<id>", affectsAudio false) and answers true when the track holds the value. autoWhiteBalance is
// silent while blocked, says "Für den Weißabgleich zuerst ein Video importieren." without a frame, runs
// NativeWhiteBalance::estimate on a worker and drops a result for another work root. cameraImage (any thread) takes
// one plain name, lstat of a regular file, then Platform::Media::grabFrame boxed and upright, or a still's
// thumbnail.
//
// VideoPictureCommands.cpp: setVideoColor is validated first (key "video-color-<id>"); improveVideoImage ("Licht und
// Farben automatisch") runs NativeImageInspector::exposure and NativeWhiteBalance::estimate on a worker and replaces
// both colour settings as one keyless step unless the work root or track changed.

#include "PodcastCore/Video/VideoTimeline.hpp"

#include "Base/UUID.hpp"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

// Pauses, takes the plug-in states, detaches the clip's camera sound on a copy and commits it once the
// plug-ins of the new audio track are loaded; the new clip becomes the sole selection.
void detachVideoAudio(StudioStore& store, const Base::UUID& videoClip);
// Whether the clip exists and still carries its camera sound (the menus' condition besides canEdit).
bool canDetachVideoAudio(const StudioStore& store, const Base::UUID& videoClip);

// The frame of a track the picture tools analyse: the clip under the playhead, else the track's first
// clip, at the playhead's source offset clamped into the clip.
struct CameraFrame {
    PodcastCore::VideoAsset asset;
    std::int64_t offset = 0;
};
std::optional<CameraFrame> currentCameraFrame(const StudioStore& store, std::int64_t track);
// The frame as a picture of at most maxWidth × maxHeight (a still: its thumbnail of at most maxWidth on the
// longer side), upright, from the asset's own file in <root>/Video. Any thread; throws with the reason.
QImage cameraImage(const CameraFrame& frame, const std::string& root, int maxWidth, int maxHeight);

// None removes the correction. An equal value is no edit; an invalid one only sets the status.
// True when the track holds the value afterwards.
bool setWhiteBalance(StudioStore& store, std::int64_t track,
                     const std::optional<PodcastCore::VideoWhiteBalance>& balance);
// Estimates the balance of the current camera frame in the background and sets it.
void autoWhiteBalance(StudioStore& store, std::int64_t track);

// The track's colour correction (none removes it), like the placement: validated first, key
// "video-color-<id>", no status on success.
void setVideoColor(StudioStore& store, std::int64_t track,
                   const std::optional<PodcastCore::VideoColorCorrection>& color);
// "Licht und Farben automatisch": the exposure and white balance of the current camera frame, measured in
// the background, written together as one undo step.
void improveVideoImage(StudioStore& store, std::int64_t track);

} // namespace Editing

} // namespace KorvelPodcast
