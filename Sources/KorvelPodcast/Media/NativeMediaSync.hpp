#pragma once

// The media sync run behind Audio Sync: every source's 8 kHz sync sound in a hidden folder of its own in the
// session folder, then either the pairwise sound comparison or the clap search, and the planner's plan. The
// run changes nothing in the session and leaves no file behind. Synchronous on the caller's worker thread;
// the progress callback is called on that thread and must not block (a caller showing it posts it on).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/FileIO.hpp"
#include "Platform/Media/MovieSoundReader.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast::NativeMediaSync {

using Progress = std::function<void(double fraction, const std::string& text)>;

inline constexpr std::string_view folderPrefix = ".zb-audio-sync-";

// Throws PodcastError for the run's own refusals, Base::FileIO::SystemError when the sync folder cannot be
// made, and Base::CancellationError when cancelled; per-source failures end up in the plan's diagnostics.
PodcastCore::MediaSyncPlan analyze(const PodcastCore::Session& project, const std::string& root,
                                   const std::vector<PodcastCore::MediaSyncSource>& sources,
                                   const Base::UUID& reference, bool groupMicrophones,
                                   std::optional<double> clapWindow,
                                   std::optional<PodcastCore::EditRange> referenceRange,
                                   const AutopilotCore::PipelineCancellation& cancel,
                                   const Progress& progress);

// The camera's own sound, media frames offset ..< offset + min(length, maximumFrames) counted from the
// picture's start, as a new sync sound file at `to` (mono float32, 8 kHz, ⌈frames / 6⌉ samples).
void cameraPCM(const PodcastCore::MediaSyncSource& source, const PodcastCore::Session& project,
               const std::string& root, const std::string& to,
               const AutopilotCore::PipelineCancellation& cancel, std::optional<std::int64_t> maximumFrames);

// The read loop of cameraPCM on any buffer source: `expected` samples from `origin` into `file`, which it
// synchronises but leaves open. Throws the decoder's texts, the window's or the cancellation.
void writeSyncSound(Platform::Media::SoundBufferSource& source, const Platform::Media::MediaTime& origin,
                    std::int64_t expected, Base::FileIO::FileDescriptor& file,
                    const AutopilotCore::PipelineCancellation& cancel);

// Removes what runs and imports cut off by a crash left in a session folder: sync folders and unfinished
// camera sound work files. For the moment a session is opened, when none of its jobs can be running.
void removeLeftovers(const std::string& root);

} // namespace KorvelPodcast::NativeMediaSync
