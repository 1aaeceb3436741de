// Cross-correlation by FFT and the shared fit of window lags, for the sync matcher and the aligner.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PodcastDSP {

// c(k) = sum a[i] b[i + k] for every lag k in -(len(a) - 1) ... len(b) - 1, stored at index k + len(a) - 1.
// Empty when the flag was set after the transform.
std::vector<double> crossCorrelation(const double* a, size_t lengthA, const double* b, size_t lengthB,
                                     const ZBCancellation* cancel);

struct WindowLag {
    double position, lag, confidence;
};

struct LagFit {
    double slope = 0, offset = 0, residual = 0, confidence = 0;
};

// Slope = median of pair slopes over pairs more than `minimumDistance` apart (0 without such a pair);
// offset = median of lag - slope x position; medians take element n / 2 of the sorted values.
LagFit fitLags(const std::vector<WindowLag>& windows, double minimumDistance);

} // namespace PodcastDSP
