#pragma once

// Which frames of one decoded buffer to copy, after the decoder's trim, and where they go in the output.
//
// The app's NativePCMReadWindow reads through it.

#include <cstdint>

namespace PodcastCore {

struct PCMReadWindow {
    std::int64_t sourceOffset = 0;
    std::int64_t count = 0;
    std::int64_t outputStart = 0;

    // Throws "Ungültige dekodierte PCM-Zeitmarke oder Decoder-Trimmung." on inconsistent buffer metadata.
    PCMReadWindow(std::int64_t presentationFrame, std::int64_t bufferFrames, std::int64_t trimStart,
                  std::int64_t trimEnd, std::int64_t written, std::int64_t expected);

    bool operator==(const PCMReadWindow&) const = default;
};

} // namespace PodcastCore
