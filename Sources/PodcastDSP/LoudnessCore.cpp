#include "PodcastDSP/LoudnessCore.hpp"

#include "PodcastDSP/TruePeakTaps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace PodcastDSP {

namespace {

// Taps of each phase in reverse, so that a phase is a dot product over the window oldest .. newest.
struct ReversedTaps {
    double phase[4][12];
    ReversedTaps() {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 12; ++i)
                phase[k][i] = truePeakTaps[12 * k + 11 - i];
    }
};
const ReversedTaps reversed;

inline double windowPeak(const double* window) {
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    for (int i = 0; i < 12; ++i) {
        p0 += reversed.phase[0][i] * window[i];
        p1 += reversed.phase[1][i] * window[i];
        p2 += reversed.phase[2][i] * window[i];
        p3 += reversed.phase[3][i] * window[i];
    }
    const double m = std::max(std::max(std::fabs(p0), std::fabs(p1)), std::max(std::fabs(p2), std::fabs(p3)));
    return std::max(std::fabs(window[11]), m);
}

} // namespace

KFilter KFilter::forRate(uint32_t rate) {
    KFilter f;
    if (rate == 48000) {
        f.shelf = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                   0.73248077421585};
        f.highPass = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        return f;
    }
    const double fs = static_cast<double>(rate);
    {
        const double K = std::tan(5284.078578647628 / fs);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double a0 = 1 + K / Q + K * K;
        f.shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        f.shelf.b1 = 2 * (K * K - Vh) / a0;
        f.shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        f.shelf.a1 = 2 * (K * K - 1) / a0;
        f.shelf.a2 = (1 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1 + K / Q + K * K;
        f.highPass.b0 = 1;
        f.highPass.b1 = -2;
        f.highPass.b2 = 1;
        f.highPass.a1 = 2 * (K * K - 1) / a0;
        f.highPass.a2 = (1 - K / Q + K * K) / a0;
    }
    return f;
}

double TruePeak::step(double x) {
    double window[12];
    std::memcpy(window, last_, sizeof last_);
    window[11] = x;
    const double peak = windowPeak(window);
    std::memmove(last_, last_ + 1, (history - 1) * sizeof(double));
    last_[history - 1] = x;
    return peak;
}

namespace {

// The largest |phase output| over m windows starting at x. Built for AVX2 as well where the processor has
// it; without contraction (ISO mode) both builds compute the same products and sums. Not under the thread
// sanitizer: its instrumented ifunc resolver runs before the sanitizer's runtime and crashes the program
// at load time.
#if defined(__SANITIZE_THREAD__)
#define BRISOLETTE_PHASE_CLONES
#else
#define BRISOLETTE_PHASE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
BRISOLETTE_PHASE_CLONES double phasePeaks(const double* x, size_t m) {
    constexpr size_t run = 256;
    double acc[run];
    double peak = 0;
    for (int k = 0; k < 4; ++k) {
        const double* h = reversed.phase[k];
        for (size_t j = 0; j < m; ++j)
            acc[j] = h[0] * x[j];
        for (int i = 1; i < 12; ++i) {
            const double c = h[i];
            const double* xi = x + i;
            for (size_t j = 0; j < m; ++j)
                acc[j] += c * xi[j];
        }
        for (size_t j = 0; j < m; ++j)
            peak = std::max(peak, std::fabs(acc[j]));
    }
    return peak;
}

// GCC 12 warns inside its own AVX-512 intrinsics, which start from an undefined vector.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// |v| and the largest lane.
[[gnu::target("avx512f,avx512dq,avx512vl")]] inline __m512d magnitude512(__m512d v) {
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(0x7fffffffffffffffLL)));
}
[[gnu::target("avx512f,avx512dq,avx512vl")]] inline double largestLane512(__m512d v) {
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, v);
    double largest = lanes[0];
    for (int i = 1; i < 8; ++i)
        largest = std::max(largest, lanes[i]);
    return largest;
}

// The same in 512-bit vectors, eight outputs at a time with the twelve shifted windows and the four phases'
// sums in registers (the plain build streams its sums through memory, twelve passes a phase). Each output is
// the same products added in the same order, multiplies and adds kept apart (no fused multiply-add), so its
// value is the plain build's to the bit. Also returns the largest |sample| of x[11 … m + 11).
[[gnu::target("avx512f,avx512dq,avx512vl")]] double phasePeaks512(const double* x, size_t m) {
    __m512d best = _mm512_setzero_pd();
    size_t j = 0;
    for (; j + 8 <= m; j += 8) {
        __m512d w[12];
        for (int i = 0; i < 12; ++i)
            w[i] = _mm512_loadu_pd(x + j + i);
        for (int k = 0; k < 4; ++k) {
            const double* h = reversed.phase[k];
            __m512d acc = _mm512_mul_pd(_mm512_set1_pd(h[0]), w[0]);
            for (int i = 1; i < 12; ++i)
                acc = _mm512_add_pd(acc, _mm512_mul_pd(_mm512_set1_pd(h[i]), w[i]));
            best = _mm512_max_pd(best, magnitude512(acc));
        }
        best = _mm512_max_pd(best, magnitude512(w[11]));
    }
    double peak = largestLane512(best);
    for (; j < m; ++j) {
        for (int k = 0; k < 4; ++k) {
            const double* h = reversed.phase[k];
            double acc = h[0] * x[j];
            for (int i = 1; i < 12; ++i)
                acc += h[i] * x[j + i];
            peak = std::max(peak, std::fabs(acc));
        }
        peak = std::max(peak, std::fabs(x[j + 11]));
    }
    return peak;
}

// The largest |x| of n samples.
[[gnu::target("avx512f,avx512dq,avx512vl")]] double largest512(const double* x, size_t n) {
    __m512d best = _mm512_setzero_pd();
    size_t j = 0;
    for (; j + 8 <= n; j += 8)
        best = _mm512_max_pd(best, magnitude512(_mm512_loadu_pd(x + j)));
    double largest = largestLane512(best);
    for (; j < n; ++j)
        largest = std::max(largest, std::fabs(x[j]));
    return largest;
}

#pragma GCC diagnostic pop

const bool widePhases = [] {
    __builtin_cpu_init(); // during static initialisation
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}();

// Largest sum of |taps| of a phase: no phase output can exceed it times the window's largest |sample|.
const double tapBound = [] {
    double bound = 0;
    for (int k = 0; k < 4; ++k) {
        double sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += std::fabs(truePeakTaps[12 * k + i]);
        bound = std::max(bound, sum);
    }
    return bound * (1 + 1e-12);
}();

} // namespace

double TruePeak::process(double* buffer, size_t n, double known) {
    if (n == 0)
        return known;
    std::memcpy(buffer, last_, sizeof last_);
    // In runs of 256 samples; a run whose samples are too small to beat the peak known so far is skipped,
    // which changes no result.
    constexpr size_t run = 256;
    double peak = known;
    for (size_t start = 0; start < n; start += run) {
        const size_t m = std::min(run, n - start);
        const double* x = buffer + start;
        double largest = 0;
        if (widePhases) {
            largest = largest512(x, m + 11);
        } else {
            for (size_t j = 0; j < m + 11; ++j)
                largest = std::max(largest, std::fabs(x[j]));
        }
        if (largest * tapBound <= peak)
            continue;
        if (widePhases) {
            peak = std::max(peak, phasePeaks512(x, m));
            continue;
        }
        peak = std::max(peak, phasePeaks(x, m));
        for (size_t j = 0; j < m; ++j)
            peak = std::max(peak, std::fabs(x[j + 11]));
    }
    std::memcpy(last_, buffer + n, sizeof last_);
    return peak;
}

} // namespace PodcastDSP
