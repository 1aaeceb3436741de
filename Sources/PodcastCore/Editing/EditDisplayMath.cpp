/*
 * Converts pointer movement to frames and scales waveform samples for drawing, clamping both
 * results so that extreme input stays in range.
 */
#include "PodcastCore/Editing/EditDisplayMath.hpp"

#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore::EditDisplayMath {

std::int64_t frameDelta(double pixels, double scale) {
    if (!std::isfinite(pixels) || !std::isfinite(scale) || !(scale > 0))
        return 0;
    // 10 points at a scale of 100 are 0.1 s, so 4800 frames.
    const double limit = static_cast<double>(VideoTimeline::maximumTime);
    // Clamped before the conversion: a tiny scale would otherwise overflow it.
    const double x = std::clamp((pixels / scale) * 48000.0, -limit, limit);
    return static_cast<std::int64_t>(std::round(x));
}

float waveformSample(float sample, double gainDB) {
    if (!std::isfinite(sample) || !std::isfinite(gainDB))
        return 0;
    // +20 dB is a factor of 10, so a sample of 0.2 becomes 2 and is drawn at 1.
    const double gain = gainDB >= 60 ? 1000.0 : std::pow(10.0, std::max(gainDB, -60.0) / 20.0);
    return static_cast<float>(std::clamp(static_cast<double>(sample) * gain, -1.0, 1.0));
}

} // namespace PodcastCore::EditDisplayMath
