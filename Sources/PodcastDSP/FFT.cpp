/*
 * Transforms complex arrays in place. The constructor prepares the twiddles and bit-reversed
 * indices; transform reorders the data by those indices, then runs the butterfly stages, and
 * inverse adds the scaling. After construction only the caller's array changes, so threads with
 * arrays of their own can share one object.
 */
#include "PodcastDSP/FFT.hpp"

#include <cmath>
#include <utility>

namespace PodcastDSP {

FFT::FFT(size_t n) : n_(n), twiddles_(n / 2), reversed_(n) {
    for (size_t k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
        twiddles_[k] = {std::cos(angle), std::sin(angle)};
    }
    // Ends as log2(n): for n = 8 it is 3, and index 3 (011) reverses to 6 (110).
    size_t bits = 0;
    while ((size_t{1} << bits) < n)
        ++bits;
    for (size_t i = 0; i < n; ++i) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b)
            if (i & (size_t{1} << b))
                r |= size_t{1} << (bits - 1 - b);
        reversed_[i] = r;
    }
}

size_t FFT::powerOfTwoAtLeast(size_t n) {
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void FFT::transform(std::complex<double>* data, bool inverse) const {
    for (size_t i = 0; i < n_; ++i) {
        const size_t r = reversed_[i];
        // Reversal is its own inverse, so each pair is swapped once; a second swap would undo the
        // first.
        if (r > i)
            std::swap(data[i], data[r]);
    }
    for (size_t length = 2; length <= n_; length <<= 1) {
        // The table holds the full length's roots: with n = 16, the stage of length 4 reads
        // entries 0 and 4.
        const size_t half = length / 2, stride = n_ / length;
        for (size_t start = 0; start < n_; start += length) {
            for (size_t k = 0; k < half; ++k) {
                // Written out: std::complex's operator* takes a slow path for infinities.
                const double wr = twiddles_[k * stride].real();
                const double wi = inverse ? -twiddles_[k * stride].imag() : twiddles_[k * stride].imag();
                const std::complex<double> a = data[start + k];
                const std::complex<double> x = data[start + k + half];
                const double br = x.real() * wr - x.imag() * wi, bi = x.real() * wi + x.imag() * wr;
                data[start + k] = {a.real() + br, a.imag() + bi};
                data[start + k + half] = {a.real() - br, a.imag() - bi};
            }
        }
    }
}

void FFT::inverse(std::complex<double>* data) const {
    transform(data, true);
    const double scale = 1.0 / static_cast<double>(n_);
    for (size_t i = 0; i < n_; ++i)
        data[i] *= scale;
}

} // namespace PodcastDSP
