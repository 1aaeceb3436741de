/*
 * Measures a speech signal and makes a scaled copy of it, in plain loops over the caller's arrays.
 * Measuring takes two passes, because the activity threshold depends on the peak, which is known
 * only after the first. Both functions poll the cancellation flag every 4096 samples, which keeps
 * the check cheap.
 */
#include "PodcastDSP/SpeechAnalysis.h"

#include "PodcastDSP/CancellationFlag.hpp"

#include <algorithm>
#include <cmath>

extern "C" {

int32_t ZBAnalyzeSpeechSignal(const float* samples, int64_t count, ZBSpeechSignalResult* result,
                              const ZBCancellation* cancel) {
    if (samples == nullptr || result == nullptr || count <= 0)
        return 0;
    double peak = 0, squares = 0;
    uint64_t invalid = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (i % 4096 == 0 && PodcastDSP::isCancelled(cancel))
            return 0;
        const double x = samples[i];
        if (!std::isfinite(x)) {
            ++invalid;
            continue;
        }
        peak = std::max(peak, std::fabs(x));
        squares += x * x;
    }
    // The threshold follows the peak but has a floor: a peak of 0.5 gives about 0.00158, while
    // below a peak of about 0.000316 the floor of 0.000001 applies, so pure silence has no active
    // sample.
    const double threshold = std::max(peak * 0.0031622776601683794, 0.000001);
    uint64_t first = static_cast<uint64_t>(count), end = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (i % 4096 == 0 && PodcastDSP::isCancelled(cancel))
            return 0;
        const double x = samples[i];
        if (std::isfinite(x) && std::fabs(x) > threshold) {
            if (first == static_cast<uint64_t>(count))
                first = static_cast<uint64_t>(i);
            // Moves on with each active sample, so quiet gaps are spanned: activity at 3 and 7
            // gives 3 to 8, end exclusive.
            end = static_cast<uint64_t>(i) + 1;
        }
    }
    if (PodcastDSP::isCancelled(cancel))
        return 0;
    *result =
        ZBSpeechSignalResult{peak, std::sqrt(squares / static_cast<double>(count)), first, end, invalid};
    return 1;
}

int32_t ZBSpeechCopyNormalized(const float* source, uint64_t count, float* destination,
                               const ZBCancellation* cancel, double gain) {
    if (source == nullptr || destination == nullptr || count == 0)
        return 0;
    if (!std::isfinite(gain) || !(gain > 0) || gain > 10)
        return 0;
    if (PodcastDSP::isCancelled(cancel))
        return 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (i % 4096 == 0 && PodcastDSP::isCancelled(cancel))
            return 0;
        const float x = source[i];
        if (!std::isfinite(x))
            return 0;
        // The product as it will be stored decides: a float of exactly 1.0 is not clipped.
        const float y = static_cast<float>(static_cast<double>(x) * gain);
        if (std::fabs(y) > 1.0f)
            return 0;
        destination[i] = y;
    }
    // A cancellation after the last poll still turns a complete copy into 0.
    return PodcastDSP::isCancelled(cancel) ? 0 : 1;
}

} // extern "C"
