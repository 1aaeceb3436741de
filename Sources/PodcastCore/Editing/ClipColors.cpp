/*
 * Looks up clip colours in a fixed table by number and works out the gain that takes a measured
 * peak to a target level. A colour lookup cannot fail, since a number outside the table falls back
 * to entry 0, while the gain calculation throws for input out of range.
 */
#include "PodcastCore/Editing/ClipColors.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <cmath>

namespace PodcastCore {

const std::array<AudioClipColor, 9>& AudioClipColor::palette() {
    static const std::array<AudioClipColor, 9> colors{{
        {0, "Neutral", 0.24, 0.24, 0.25},
        {1, "Blau", 0.20, 0.36, 0.56},
        {2, "Türkis", 0.15, 0.43, 0.44},
        {3, "Grün", 0.25, 0.43, 0.28},
        {4, "Gelb", 0.56, 0.47, 0.18},
        {5, "Orange", 0.60, 0.34, 0.18},
        {6, "Violett", 0.40, 0.30, 0.53},
        {7, "Pink", 0.54, 0.28, 0.43},
        {8, "Rot", 0.56, 0.25, 0.25},
    }};
    return colors;
}

bool AudioClipColor::isPaletteID(std::int64_t id) {
    return id >= 0 && id < static_cast<std::int64_t>(palette().size());
}

AudioClipColor AudioClipColor::value(std::int64_t id) {
    return palette()[isPaletteID(id) ? static_cast<std::size_t>(id) : 0];
}

namespace AudioClipProcessing {

std::optional<double> normalizedGain(double peak, double targetDB) {
    if (!std::isfinite(peak) || peak < 0 || !std::isfinite(targetDB) || targetDB < -24 || targetDB > 0)
        throw PodcastError("Ungültiges Normalisierungsziel oder Audiosignal.");
    // The logarithm of 0 is not finite, so a peak at or below 1e-9 (−180 dB) leaves before it.
    if (peak <= 1e-9)
        return std::nullopt;
    // A peak of 0.5 is about −6.02 dB, so a target of −1 dB gives a gain of about +5.02 dB.
    const double gain = targetDB - 20 * std::log10(peak);
    if (std::abs(gain) > 60)
        throw PodcastError("Benötigter Clip-Gain liegt außerhalb von ±60 dB.");
    return gain;
}

} // namespace AudioClipProcessing

} // namespace PodcastCore
