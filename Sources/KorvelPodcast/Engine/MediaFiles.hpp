#pragma once

// The session media float files: every audio asset's samples at 48,000 Hz as headerless interleaved
// float32 in "<root>/Media/<asset id>.f32". Imports convert audio files (libsndfile, FFmpeg for MP4
// audio) and recorded takes through a streaming resampler, keep an imported file's original in a folder
// session, and never overwrite a media file once it exists. Synchronous; callers run them on workers.
//
// FFmpeg takes over where libsndfile cannot open the file (MP4 audio, its length the container's). soxr runs HQ,
// flushed at the end, and not at all at 48 kHz, so such sources stay bit-exact; one handle per channel
// (ChannelResampling: a stereo file's second channel on a thread of its own, in step block by block, or by the first
// thread when the helper has not started by the time the first channel is done; bit-equal to one handle over the
// whole file, tested against soxr_oneshot). Non-finite samples are zeroed first. Decoding ahead and writing behind
// run on threads of their own (ReadAhead, WriteBehind: blocks passed by exchanging buffers; errors come out in order
// on the converting thread, which works in place when no thread can be started). The file is placed with
// renameat2(RENAME_NOREPLACE), comparing bytes when the name exists; the Media and Audio Files folders are
// synchronised after each placement.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include <functional>
#include <string>

namespace KorvelPodcast::MediaFiles {

// Fraction 0 ... 1 and a German status text, called on the converting thread.
using Progress = std::function<void(double fraction, const std::string& text)>;

// Throws PodcastError with the import's texts, Base::CancellationError, or the file system's error.
PodcastCore::AudioAsset importAudio(const std::string& url, const std::string& root,
                                    const AutopilotCore::PipelineCancellation* cancel = nullptr,
                                    const Progress& progress = {});
// The take's whole confirmed frames become the medium named by the take's id; importing the same take
// again finds the identical file and writes nothing.
PodcastCore::AudioAsset importCaptured(const PodcastCore::RecordedTakeSource& source,
                                       const std::string& root);
// Removes the media file and the kept original; never fails.
void removeUncommitted(const PodcastCore::AudioAsset& asset, const std::string& root);

} // namespace KorvelPodcast::MediaFiles
