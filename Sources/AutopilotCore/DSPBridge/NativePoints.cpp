/*
 * Converts a dB gain curve into the linear points that the mixer hands to its renderers; for
 * example 0 dB becomes 1 and -6 dB becomes about 0.501.
 */
#include "AutopilotCore/DSPBridge/NativePoints.hpp"

#include <cmath>

namespace AutopilotCore {

std::vector<ZBGainPoint> nativePoints(const std::vector<PodcastCore::GainPoint>& points) {
    std::vector<ZBGainPoint> result;
    result.reserve(points.size());
    for (const auto& point : points) {
        result.push_back(ZBGainPoint{point.frame, static_cast<float>(std::pow(10.0, point.gainDB / 20.0))});
    }
    return result;
}

} // namespace AutopilotCore
