// Value types the waveform caches hand to the app: the min/max peak (shared with the recording lanes) and a
// detailed read request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "PodcastCore/Storage/RecordingWaveform.hpp"

namespace WaveformSupport {

using PodcastCore::WaveformPeak;

// The source window [start, end) and resolution of a detailed waveform read.
struct WaveformReadRequest {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t framesPerPeak = 0;

    bool operator==(const WaveformReadRequest&) const = default;
};

} // namespace WaveformSupport

template <> struct std::hash<WaveformSupport::WaveformReadRequest> {
    std::size_t operator()(const WaveformSupport::WaveformReadRequest& r) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(r.start);
        h = h * 1000003u ^ std::hash<std::int64_t>{}(r.end);
        return h * 1000003u ^ std::hash<std::int64_t>{}(r.framesPerPeak);
    }
};
