/*
 * Looks for a cut position where the audio is quiet, and measures the level of a stretch.
 * findQuiet() first builds running sums over the search range plus a margin, then evaluate() rates
 * each boundary from differences of those sums, so the cost per boundary does not grow with the
 * window. Both entry points return 0 without touching the result when arguments are bad or the
 * flag is set.
 */
#include "PodcastDSP/CutAnalysis.h"

#include "PodcastDSP/CancellationFlag.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Frames taken in on each side of a boundary, 3 ms at 48 kHz.
constexpr uint64_t side = 144;

inline double decibels(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -200.0;
}

struct Prepared {
    uint64_t base = 0; // first prepared frame
    // Running sums from `base`: entry i covers frames base .. base + i - 1.
    std::vector<double> squares[2];
    std::vector<uint64_t> invalid;
};

ZBCutBoundary evaluate(const float* samples, uint64_t frames, uint32_t channels, const Prepared& p,
                       uint64_t b) {
    // The window shrinks at the ends of the audio: b = 100 of 1000 frames covers [0, 244), and the
    // RMS divides by 244.
    const uint64_t lo = b > side ? b - side : 0, hi = std::min(b + side, frames);
    const uint64_t length = hi > lo ? hi - lo : 1;
    ZBCutBoundary r{};
    r.frame = b;
    r.invalidSamples = p.invalid[hi - p.base] - p.invalid[lo - p.base];
    double rms = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        const double sum = std::max(p.squares[c][hi - p.base] - p.squares[c][lo - p.base], 0.0);
        rms = std::max(rms, std::sqrt(sum / static_cast<double>(length)));
    }
    double peak = 0;
    // The peak looks only at frames b - 1 and b, where a cut could click; at b = 0 or b = frames
    // just one of them exists.
    for (uint64_t f = b > 0 ? b - 1 : 0; f <= b && f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double x = samples[f * channels + c];
            if (std::isfinite(x))
                peak = std::max(peak, std::fabs(x));
        }
    }
    r.rmsDB = decibels(rms);
    r.peakDB = decibels(peak);
    // Non-finite samples entered the sums as 0 and would pass as silence, so one of them in the
    // window rules quiet out. The limits equal an RMS of about 0.0079 and a peak of 0.01.
    r.quiet =
        (r.invalidSamples == 0 && (rms == 0 || r.rmsDB <= -42.0) && (peak == 0 || r.peakDB <= -40.0)) ? 1 : 0;
    return r;
}

int32_t findQuiet(const float* samples, uint64_t frames, uint32_t channels, uint64_t proposed, uint64_t start,
                  uint64_t end, ZBCutBoundary* result, const ZBCancellation* cancel) {
    // The limit on frames also keeps b + side and end + side from wrapping.
    if (samples == nullptr || result == nullptr || frames == 0 || frames > INT64_MAX)
        return 0;
    if (channels != 1 && channels != 2)
        return 0;
    // The order is checked first, so end - start cannot wrap below zero.
    if (!(start <= proposed && proposed <= end && end <= frames) || end - start > 4800)
        return 0;
    if (PodcastDSP::isCancelled(cancel))
        return 0;

    Prepared p;
    // The margin of `side` frames on both ends gives the windows of the outermost boundaries their
    // full sums.
    p.base = start > side ? start - side : 0;
    const uint64_t top = std::min(end + side, frames);
    const size_t count = static_cast<size_t>(top - p.base);
    for (uint32_t c = 0; c < channels; ++c)
        p.squares[c].assign(count + 1, 0.0);
    p.invalid.assign(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        uint64_t bad = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            double x = samples[(p.base + i) * channels + c];
            if (!std::isfinite(x)) {
                // Counted per channel: a stereo frame with two bad samples adds 2.
                ++bad;
                x = 0;
            }
            p.squares[c][i + 1] = p.squares[c][i] + x * x;
        }
        p.invalid[i + 1] = p.invalid[i] + bad;
    }

    // The fallback when no boundary is quiet. While found is false, the first quiet candidate
    // replaces it whatever its distance.
    ZBCutBoundary best = evaluate(samples, frames, channels, p, proposed);
    bool found = false;
    uint64_t index = 0;
    for (uint64_t b = start; b <= end; ++b, ++index) {
        if (index % 1024 == 0 && PodcastDSP::isCancelled(cancel))
            return 0;
        const ZBCutBoundary candidate = evaluate(samples, frames, channels, p, b);
        if (!candidate.quiet)
            continue;
        const uint64_t distance = b > proposed ? b - proposed : proposed - b;
        if (found) {
            const uint64_t bestDistance =
                best.frame > proposed ? best.frame - proposed : proposed - best.frame;
            // Nearest wins, and a tie goes to the lower RMS: with proposed 1000 and quiet
            // boundaries at 990 and 1010, 1010 replaces 990 only if its RMS is lower; on equal RMS
            // the earlier one stays.
            if (distance > bestDistance)
                continue;
            if (distance == bestDistance && !(candidate.rmsDB < best.rmsDB))
                continue;
        }
        best = candidate;
        found = true;
    }
    *result = best;
    return 1;
}

int32_t measure(const float* samples, uint64_t frames, uint32_t channels, uint64_t first, uint64_t end,
                ZBCutRegion* result, const ZBCancellation* cancel) {
    if (samples == nullptr || result == nullptr)
        return 0;
    if (channels != 1 && channels != 2)
        return 0;
    if (first >= end || end > frames)
        return 0;
    double sums[2] = {0, 0};
    double peak = 0;
    uint64_t invalid = 0;
    for (uint64_t f = first; f < end; ++f) {
        if ((f - first) % 4096 == 0 && PodcastDSP::isCancelled(cancel))
            return 0;
        for (uint32_t c = 0; c < channels; ++c) {
            const double x = samples[f * channels + c];
            if (!std::isfinite(x)) {
                ++invalid;
                continue;
            }
            // Skipped samples add nothing to the sum, yet the RMS below still divides by all
            // frames of the stretch.
            sums[c] += x * x;
            peak = std::max(peak, std::fabs(x));
        }
    }
    double rms = 0;
    for (uint32_t c = 0; c < channels; ++c)
        rms = std::max(rms, std::sqrt(sums[c] / static_cast<double>(end - first)));
    result->rmsDB = decibels(rms);
    result->peakDB = decibels(peak);
    result->invalidSamples = invalid;
    return 1;
}

} // namespace

extern "C" {

int32_t ZBFindQuietCutBoundary(const float* samples, uint64_t frames, uint32_t channels, uint64_t proposed,
                               uint64_t searchStart, uint64_t searchEnd, ZBCutBoundary* result,
                               const ZBCancellation* cancel) {
    // The running sums allocate memory, and no exception may cross the C interface; a failed
    // allocation is reported as 0.
    try {
        return findQuiet(samples, frames, channels, proposed, searchStart, searchEnd, result, cancel);
    } catch (...) {
        return 0;
    }
}

int32_t ZBMeasureCutRegion(const float* samples, uint64_t frames, uint32_t channels, uint64_t first,
                           uint64_t end, ZBCutRegion* result, const ZBCancellation* cancel) {
    return measure(samples, frames, channels, first, end, result, cancel);
}

} // extern "C"
