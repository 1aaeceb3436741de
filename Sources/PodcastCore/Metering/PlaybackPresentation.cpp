/*
 * Computes the audible frame by moving the anchor by elapsed time less latency, then clamping it.
 */
#include "PodcastCore/Metering/PlaybackPresentation.hpp"

#include <cmath>
#include <limits>

namespace PodcastCore::PlaybackPresentation {

int64_t position(int64_t anchor, double elapsed, double latency, int64_t origin, int64_t rendered,
                 int64_t limit) {
    if (!std::isfinite(elapsed) || std::fabs(elapsed) >= 2.0) {
        return rendered;
    }
    if (!std::isfinite(latency) || latency < 0 || latency > 2.0) {
        return rendered;
    }
    // Within ±192,000 frames after the checks above; std::round takes halves away from zero.
    const auto offset = int64_t(std::round((elapsed - latency) * rate));
    int64_t candidate;
    // Saturates in the direction of the offset, so the clamps below still see a correctly ordered
    // value.
    if (__builtin_add_overflow(anchor, offset, &candidate)) {
        candidate = offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    if (candidate > rendered) {
        candidate = rendered;
    }
    if (candidate >= limit) {
        candidate = limit;
    }
    // Comes last so that origin wins even when limit or rendered lies below it.
    if (candidate <= origin) {
        candidate = origin;
    }
    return candidate;
}

} // namespace PodcastCore::PlaybackPresentation
