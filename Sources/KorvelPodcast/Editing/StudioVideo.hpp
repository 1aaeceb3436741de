#pragma once

// The store's video commands beyond the clip edits of VideoEditing.hpp: the commit helper every picture
// edit goes through, the focused clip, the range selection of a video lane and the import of movies,
// graphics and missing camera sound. Main thread only.
//
// The range selection's members are written only on change. The import (StudioVideoImport.cpp) copies each file on a
// worker with NativeVideo::importFile, decodes its sound with NativeOriginalAudio::importSound, places it on the
// working copy and checks the edit groups; a throw deletes the copies and removeUncommitted's the sounds; progress
// is scaled into the import display.

#include "Base/UUID.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

// The first clip of the video timeline whose id is the focused video clip.
std::optional<PodcastCore::VideoClip> selectedVideo(const StudioStore& store);

// Changes a copy of the video timeline, re-derives the camera sound, validates and commits one keyless
// undo step with the message. False when editing is blocked, the change or a check failed (its text in
// the status line) or nothing changed.
bool editVideo(StudioStore& store, const std::string& message, bool grouped,
               const std::function<void(PodcastCore::VideoTimeline&)>& change);

// Whole frames of one nudge at the rate: round(fps × ms / 1000), at least one.
std::int64_t nudgeFrames(PodcastCore::VideoFrameRate rate, double milliseconds);

// A click or drag across a video lane: the frame-exact range and the clips it touches on that track.
// Writes each member only when it changes.
void selectVideoRange(StudioStore& store, std::int64_t track, std::int64_t from, std::int64_t to);

// The open panel for movies and graphics, then importVideos without a position.
void importVideoDialog(StudioStore& store, std::optional<std::int64_t> trackID);
// Copies, checks and places the files in the background as one undo step, all or nothing. Without a
// track every file starts at the same time on a track of its own; with one they follow each other there.
void importVideos(StudioStore& store, const std::vector<std::string>& files, std::optional<std::int64_t> at,
                  std::optional<std::int64_t> trackID);
// Whether a movie of the session has no camera sound yet.
bool canImportMissingVideoSound(const StudioStore& store);
// Decodes the camera sound of the movies that have none yet, as one undo step.
void importMissingVideoSound(StudioStore& store);

} // namespace Editing

} // namespace KorvelPodcast
