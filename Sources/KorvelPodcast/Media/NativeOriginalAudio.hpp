#pragma once

// A camera movie's own sound as an audio asset of the session: 48 kHz stereo float in "Media", frame 0 at the
// picture's first frame and exactly as long as the video asset, its overview waveform made in the same pass,
// and (in a session folder) its BWF copy. Changes nothing in the session; the caller inserts the asset.
// Synchronous on the caller's worker thread; progress is called on that thread and must not block.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/FileIO.hpp"
#include "Platform/Media/MovieSoundReader.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast::NativeOriginalAudio {

using Progress = std::function<void(double fraction, const std::string& text)>;

// Nothing for a still image or a movie without sound. Throws PodcastError with the import's texts, the
// BWF writer's and the file system's errors, and Base::CancellationError.
std::optional<PodcastCore::AudioAsset> importSound(const PodcastCore::VideoAsset& video,
                                                   const std::string& root,
                                                   const AutopilotCore::PipelineCancellation& cancel,
                                                   const Progress& progress);

// The read loop of importSound on any buffer source: exactly `expected` stereo frames from `origin` into
// `file`, synchronised; returns the overview waveform.
std::vector<float> writeStereo(Platform::Media::SoundBufferSource& source,
                               const Platform::Media::MediaTime& origin, std::int64_t expected,
                               Base::FileIO::FileDescriptor& file,
                               const AutopilotCore::PipelineCancellation& cancel, const Progress& progress);

} // namespace KorvelPodcast::NativeOriginalAudio
