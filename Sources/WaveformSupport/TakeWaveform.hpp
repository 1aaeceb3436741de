#pragma once

// The live waveform of one take being recorded: owns an engine preview and turns its growth into
// increments for the recording lanes. Not thread-safe: the capture writer pushes and reads it on its queue;
// the updates cross to the main thread as values.

#include "AudioCore/WaveformPreview.hpp"
#include "Base/UUID.hpp"
#include "WaveformSupport/WaveformPeak.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace WaveformSupport {

using PodcastCore::RecordingWaveformUpdate;

class TakeWaveform {
  public:
    static constexpr std::uint32_t capacity = 32768;

    // 10 ms per peak at the input rate. Throws PodcastError "Aufnahme-Wellenform kann nicht vorbereitet
    // werden."
    TakeWaveform(std::uint32_t channels, double sampleRate);
    ~TakeWaveform();
    TakeWaveform(const TakeWaveform&) = delete;
    TakeWaveform& operator=(const TakeWaveform&) = delete;

    ZBWaveformPreview* handle() const { return handle_; }

    // The increment since the last call, or nothing when no frame was added.
    std::optional<RecordingWaveformUpdate> update(const Base::UUID& trackID);

  private:
    ZBWaveformPreview* handle_ = nullptr;
    std::uint32_t publishedCount_ = 0;
    std::uint64_t publishedBinFrames_ = 0;
    std::uint64_t publishedFrames_ = 0;
};

} // namespace WaveformSupport
