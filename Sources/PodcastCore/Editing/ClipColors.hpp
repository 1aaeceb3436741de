#pragma once

// The nine clip colours (a clip and a track store only the number) and the gain that brings a measured
// clip peak to a target.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace PodcastCore {

struct AudioClipColor {
    std::int64_t id = 0;
    std::string_view name;
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const AudioClipColor&) const = default;

    // In id order; the index is the id.
    static const std::array<AudioClipColor, 9>& palette();
    // The entry with this id; any other number gives the neutral colour 0.
    static AudioClipColor value(std::int64_t id);
    static bool isPaletteID(std::int64_t id);
};

namespace AudioClipProcessing {

// The clip gain in dB that moves a linear sample peak to `targetDB` (−24 … 0), nothing for a silent clip.
// Throws PodcastError for bad input or a gain beyond ±60 dB.
std::optional<double> normalizedGain(double peak, double targetDB);

} // namespace AudioClipProcessing

} // namespace PodcastCore
