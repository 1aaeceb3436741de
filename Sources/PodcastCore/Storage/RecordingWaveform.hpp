#pragma once

// The live waveform of a take being recorded, as the recording lanes show it. The capture writer sends
// increments; the lane's state merges them so that it always equals the writer's peaks, however the
// increments are batched, repeated or dropped.
//
// WaveformPeak and RecordingWaveformUpdate are defined here; WaveformSupport uses them.

#include "Base/UUID.hpp"

#include <cstdint>
#include <vector>

namespace PodcastCore {

// One waveform bin: the smallest and largest sample of each channel (mono repeats the left pair). Laid out
// as the engine's peak record, so peaks are copied out of the engine as they are.
struct WaveformPeak {
    float leftMin = 0;
    float leftMax = 0;
    float rightMin = 0;
    float rightMax = 0;

    bool operator==(const WaveformPeak&) const = default;
};

// One increment: the receiver replaces its peaks from `first` on (all of them when framesPerPeak grew).
// The writer keeps first + peaks.size() == ceil(frames / framesPerPeak), at most 32,768 peaks.
struct RecordingWaveformUpdate {
    Base::UUID trackID;
    std::uint64_t frames = 0;
    std::uint64_t framesPerPeak = 0;
    std::int64_t first = 0;
    std::vector<WaveformPeak> peaks;

    bool operator==(const RecordingWaveformUpdate&) const = default;
};

class RecordingWaveformState {
  public:
    static constexpr std::uint64_t capacity = 32768;

    std::uint64_t frames() const { return frames_; }
    std::uint64_t framesPerPeak() const { return framesPerPeak_; }
    const std::vector<WaveformPeak>& peaks() const { return peaks_; }

    // True when the state took the update; false leaves it exactly as it was (an older, repeated, gapped,
    // finer or inconsistent update).
    bool apply(const RecordingWaveformUpdate& update);

  private:
    std::uint64_t frames_ = 0;
    std::uint64_t framesPerPeak_ = 0;
    std::vector<WaveformPeak> peaks_;
};

} // namespace PodcastCore
