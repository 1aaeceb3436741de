/*
 * Finds how far two signals are shifted against each other, and fits a line through the lags of
 * several windows. crossCorrelation() works in the frequency domain on zero-padded copies;
 * fitLags() takes medians, so a single stray window hardly moves the line.
 */
#include "PodcastDSP/Correlation.hpp"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/FFT.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

namespace PodcastDSP {

std::vector<double> crossCorrelation(const double* a, size_t lengthA, const double* b, size_t lengthB,
                                     const ZBCancellation* cancel) {
    // Padding to at least the sum of both lengths keeps positive and negative lags from wrapping
    // onto each other.
    const size_t n = FFT::powerOfTwoAtLeast(lengthA + lengthB);
    FFT fft(n);
    std::vector<std::complex<double>> A(n), B(n);
    for (size_t i = 0; i < lengthA; ++i)
        A[i] = {a[i], 0};
    for (size_t i = 0; i < lengthB; ++i)
        B[i] = {b[i], 0};
    fft.forward(A.data());
    fft.forward(B.data());
    for (size_t i = 0; i < n; ++i) {
        // ai is negated to conjugate A; the product conj(A) * B is what yields correlation instead
        // of convolution.
        const double ar = A[i].real(), ai = -A[i].imag(), br = B[i].real(), bi = B[i].imag();
        A[i] = {ar * br - ai * bi, ar * bi + ai * br};
    }
    B.clear();
    B.shrink_to_fit();
    fft.inverse(A.data());
    if (isCancelled(cancel))
        return {};
    std::vector<double> c(lengthA + lengthB - 1);
    for (size_t index = 0; index < c.size(); ++index) {
        // Negative lags sit at the end of the circular result: with lengthA 3 and n 8, index 0 is
        // lag -2 and reads A[6].
        const long long lag = static_cast<long long>(index) - static_cast<long long>(lengthA - 1);
        c[index] = A[lag >= 0 ? static_cast<size_t>(lag) : n - static_cast<size_t>(-lag)].real();
    }
    return c;
}

LagFit fitLags(const std::vector<WindowLag>& windows, double minimumDistance) {
    LagFit fit;
    if (windows.empty())
        return fit;
    std::vector<double> slopes;
    for (size_t i = 0; i < windows.size(); ++i) {
        for (size_t j = 0; j < windows.size(); ++j) {
            // Signed distance: with a minimum of 0 or more, each pair counts once, in ascending
            // position.
            const double distance = windows[j].position - windows[i].position;
            if (distance > minimumDistance)
                slopes.push_back((windows[j].lag - windows[i].lag) / distance);
        }
    }
    if (!slopes.empty()) {
        std::sort(slopes.begin(), slopes.end());
        // Windows (position, lag) (0, 10), (100, 12), (200, 13) give slopes 0.01, 0.015, 0.02, so
        // 0.015; the offsets 10, 10, 10.5 then give 10, and the residual is 0.5.
        fit.slope = slopes[slopes.size() / 2];
    }
    std::vector<double> offsets;
    double confidence = 0;
    for (const auto& w : windows) {
        offsets.push_back(w.lag - fit.slope * w.position);
        confidence += w.confidence;
    }
    std::sort(offsets.begin(), offsets.end());
    fit.offset = offsets[offsets.size() / 2];
    for (const auto& w : windows)
        fit.residual = std::max(fit.residual, std::fabs(w.lag - fit.slope * w.position - fit.offset));
    fit.confidence = confidence / static_cast<double>(windows.size());
    return fit;
}

} // namespace PodcastDSP
