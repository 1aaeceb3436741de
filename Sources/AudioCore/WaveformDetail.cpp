/*
 * Condenses audio samples into minimum/maximum peaks, one per group of consecutive frames, and
 * merges existing peaks into coarser ones. Each of the two entry points checks its arguments and
 * the output capacity before it writes, and returns the number of peaks written, or 0 when it
 * refuses. Sample groups go through an AVX2 path where the processor has it. That path hands
 * groups that are too short, or that hold a non-finite sample, to the scalar code, which also
 * finishes the samples left over after the last full vector.
 */
#include "AudioCore/WaveformDetail.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
// Only the functions marked with the avx2 target use those instructions, so the rest of the file
// still runs on x86-64 processors without them.
#define ZB_WAVEFORM_AVX2 1
#endif

namespace {

// Upper bound on the frames or peaks taken in one call; a larger input is refused, not cut short.
constexpr uint32_t maxReduceCount = 1048576;

// The comparison is false for NaN as well as for the infinities, so one test catches both.
inline float finiteOrZero(float x) {
    return std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// Smallest and largest of `n` values spaced `step` floats apart (step 1 or 2), non-finite counting as 0.
inline void scalarRange(const float* p, std::size_t n, std::size_t step, float& lo, float& hi) {
    // With `n` = 0 the loop leaves `lo` and `hi` as the caller seeded them, which one-sample
    // groups and empty tails rely on.
    for (std::size_t i = 0; i < n; ++i) {
        float v = finiteOrZero(p[i * step]);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
}

// One mono peak over `n` ≥ 1 consecutive samples.
inline ZBWaveformPeak monoPeakScalar(const float* p, std::size_t n) {
    // Seeding from the first sample instead of 0 keeps ranges that do not cross zero: 0.2 and 0.5
    // give 0.2 ... 0.5, not 0 ... 0.5.
    float lo = finiteOrZero(p[0]);
    float hi = lo;
    scalarRange(p + 1, n - 1, 1, lo, hi);
    return {lo, hi, lo, hi};
}

// One stereo peak over `n` ≥ 1 interleaved frames.
inline ZBWaveformPeak stereoPeakScalar(const float* p, std::size_t n) {
    float llo = finiteOrZero(p[0]), lhi = llo;
    float rlo = finiteOrZero(p[1]), rhi = rlo;
    scalarRange(p + 2, n - 1, 2, llo, lhi);
    scalarRange(p + 3, n - 1, 2, rlo, rhi);
    return {llo, lhi, rlo, rhi};
}

#if defined(ZB_WAVEFORM_AVX2)
// Four independent accumulators of eight lanes, so that the min/max chains do not wait on each other.
// Non-finite samples are only detected here (largest exponent pattern); a peak holding one is redone
// by the scalar path, which counts them as 0. min and max return one of their inputs, so the result
// equals the scalar one exactly.
struct Range8 {
    // Lane k covers the floats whose index is k modulo 8, so for interleaved stereo the even lanes
    // are left and the odd ones right.
    __m256 lo, hi;
};

// Needs `floats` ≥ 32, since the first four loads are unconditional. On success `done` is the
// multiple of 8 reached: 45 floats give 40, and the caller handles the last 5. On failure `r` and
// `done` are not set.
__attribute__((target("avx2"))) inline bool rangeAVX2(const float* p, std::size_t floats, Range8& r,
                                                      std::size_t& done) {
    // Without its sign bit a float's pattern orders as an integer by magnitude, with infinity and
    // NaN above every finite value, so one running integer maximum is enough to reveal them.
    const __m256i absMask = _mm256_set1_epi32(0x7fffffff);
    __m256 a0 = _mm256_loadu_ps(p), a1 = _mm256_loadu_ps(p + 8), a2 = _mm256_loadu_ps(p + 16),
           a3 = _mm256_loadu_ps(p + 24);
    __m256 lo0 = a0, hi0 = a0, lo1 = a1, hi1 = a1, lo2 = a2, hi2 = a2, lo3 = a3, hi3 = a3;
    __m256i bits = _mm256_max_epi32(_mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(a0), absMask),
                                                     _mm256_and_si256(_mm256_castps_si256(a1), absMask)),
                                    _mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(a2), absMask),
                                                     _mm256_and_si256(_mm256_castps_si256(a3), absMask)));
    std::size_t i = 32;
    for (; i + 32 <= floats; i += 32) {
        a0 = _mm256_loadu_ps(p + i);
        a1 = _mm256_loadu_ps(p + i + 8);
        a2 = _mm256_loadu_ps(p + i + 16);
        a3 = _mm256_loadu_ps(p + i + 24);
        lo0 = _mm256_min_ps(lo0, a0);
        hi0 = _mm256_max_ps(hi0, a0);
        lo1 = _mm256_min_ps(lo1, a1);
        hi1 = _mm256_max_ps(hi1, a1);
        lo2 = _mm256_min_ps(lo2, a2);
        hi2 = _mm256_max_ps(hi2, a2);
        lo3 = _mm256_min_ps(lo3, a3);
        hi3 = _mm256_max_ps(hi3, a3);
        bits = _mm256_max_epi32(
            bits, _mm256_max_epi32(_mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(a0), absMask),
                                                    _mm256_and_si256(_mm256_castps_si256(a1), absMask)),
                                   _mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(a2), absMask),
                                                    _mm256_and_si256(_mm256_castps_si256(a3), absMask))));
    }
    for (; i + 8 <= floats; i += 8) {
        a0 = _mm256_loadu_ps(p + i);
        lo0 = _mm256_min_ps(lo0, a0);
        hi0 = _mm256_max_ps(hi0, a0);
        bits = _mm256_max_epi32(bits, _mm256_and_si256(_mm256_castps_si256(a0), absMask));
    }
    // Any lane at or above the infinity pattern is an infinity or a NaN.
    __m256i nonFinite = _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff));
    if (!_mm256_testz_si256(nonFinite, nonFinite))
        return false;
    r.lo = _mm256_min_ps(_mm256_min_ps(lo0, lo1), _mm256_min_ps(lo2, lo3));
    r.hi = _mm256_max_ps(_mm256_max_ps(hi0, hi1), _mm256_max_ps(hi2, hi3));
    done = i;
    return true;
}

// Folds eight lanes to four, then to lanes 0 and 1 (the L and R of interleaved stereo).
__attribute__((target("avx2"))) inline __m128 foldMin(__m256 v) {
    __m128 x = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    // Lanes 2 and 3 of the result are leftovers of the first fold; callers may use only lanes 0
    // and 1.
    return _mm_min_ps(x, _mm_movehl_ps(x, x));
}
__attribute__((target("avx2"))) inline __m128 foldMax(__m256 v) {
    __m128 x = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    return _mm_max_ps(x, _mm_movehl_ps(x, x));
}

__attribute__((target("avx2"))) inline ZBWaveformPeak monoPeakAVX2(const float* p, std::size_t n) {
    Range8 r;
    std::size_t i = 0;
    if (n < 32 || !rangeAVX2(p, n, r, i))
        return monoPeakScalar(p, n);
    __m128 lo = foldMin(r.lo), hi = foldMax(r.hi);
    // In mono both remaining lanes belong to the same channel, so one more fold joins them.
    lo = _mm_min_ss(lo, _mm_shuffle_ps(lo, lo, 1));
    hi = _mm_max_ss(hi, _mm_shuffle_ps(hi, hi, 1));
    float l = _mm_cvtss_f32(lo), h = _mm_cvtss_f32(hi);
    scalarRange(p + i, n - i, 1, l, h);
    return {l, h, l, h};
}

__attribute__((target("avx2"))) inline ZBWaveformPeak stereoPeakAVX2(const float* p, std::size_t n) {
    Range8 r;
    std::size_t i = 0;
    // 16 stereo frames are the 32 floats that rangeAVX2 needs at least.
    if (n < 16 || !rangeAVX2(p, 2 * n, r, i))
        return stereoPeakScalar(p, n);
    alignas(16) float lo[4], hi[4];
    _mm_store_ps(lo, foldMin(r.lo));
    _mm_store_ps(hi, foldMax(r.hi));
    float llo = lo[0], lhi = hi[0], rlo = lo[1], rhi = hi[1];
    // For example, 21 frames are 42 floats: `i` ends at 40, `frame` is 20, and one frame is left
    // for the scalar loops.
    const std::size_t frame = i / 2; // i is a multiple of 8 floats, so whole frames
    scalarRange(p + 2 * frame, n - frame, 2, llo, lhi);
    scalarRange(p + 2 * frame + 1, n - frame, 2, rlo, rhi);
    return {llo, lhi, rlo, rhi};
}

__attribute__((target("avx2"))) void reduceAVX2(const float* samples, uint32_t frames, uint32_t channels,
                                                uint32_t framesPerPeak, ZBWaveformPeak* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const std::size_t first = std::size_t{i} * framesPerPeak;
        // The last group takes what remains: 1000 frames at 300 per peak give groups of 300, 300,
        // 300 and 100.
        const std::size_t count = (i + 1 == n) ? frames - first : framesPerPeak;
        out[i] =
            channels == 1 ? monoPeakAVX2(samples + first, count) : stereoPeakAVX2(samples + 2 * first, count);
    }
}

// Static initialisers of other files may run first, so the CPU model is set up here explicitly.
const bool hasAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

inline ZBWaveformPeak monoPeak(const float* p, std::size_t n) {
    return monoPeakScalar(p, n);
}
inline ZBWaveformPeak stereoPeak(const float* p, std::size_t n) {
    return stereoPeakScalar(p, n);
}

// Infinite or reversed ranges are refused too; a NaN would make the merge comparisons depend on
// the order of the peaks.
inline bool validPeak(const ZBWaveformPeak& p) {
    return std::isfinite(p.leftMin) && std::isfinite(p.leftMax) && std::isfinite(p.rightMin) &&
           std::isfinite(p.rightMax) && p.leftMin <= p.leftMax && p.rightMin <= p.rightMax;
}

} // namespace

extern "C" uint32_t ZBWaveformReduceSamples(const float* samples, uint32_t frames, uint32_t channels,
                                            uint32_t framesPerPeak, ZBWaveformPeak* out,
                                            uint32_t outCapacity) {
    // Refusing zero frames also guarantees that each group has the first sample the peak functions
    // read unconditionally.
    if (frames == 0 || frames > maxReduceCount || samples == nullptr || out == nullptr ||
        (channels != 1 && channels != 2) || framesPerPeak == 0)
        return 0;
    // Rounds up in 64 bits. With 1000 frames and 4294967295 per peak, a 32-bit sum would wrap to
    // 998 and give 0 peaks instead of 1.
    const uint32_t n = static_cast<uint32_t>((uint64_t{frames} + framesPerPeak - 1) / framesPerPeak);
    if (n > outCapacity)
        return 0;
#if defined(ZB_WAVEFORM_AVX2)
    if (hasAVX2) {
        reduceAVX2(samples, frames, channels, framesPerPeak, out, n);
        return n;
    }
#endif
    // Splits the groups exactly as reduceAVX2 does; a change to one must be made in the other.
    for (uint32_t i = 0; i < n; ++i) {
        const std::size_t first = std::size_t{i} * framesPerPeak;
        const std::size_t count = (i + 1 == n) ? frames - first : framesPerPeak;
        out[i] = channels == 1 ? monoPeak(samples + first, count) : stereoPeak(samples + 2 * first, count);
    }
    return n;
}

// Merging loses nothing: peaks of 256 frames reduced by 4 equal peaks taken over 1024 frames
// directly, the short last group included.
extern "C" uint32_t ZBWaveformReducePeaks(const ZBWaveformPeak* peaks, uint32_t count, uint32_t factor,
                                          ZBWaveformPeak* out, uint32_t outCapacity) {
    if (factor == 0 || count == 0 || count > maxReduceCount || peaks == nullptr || out == nullptr)
        return 0;
    const uint32_t n = static_cast<uint32_t>((uint64_t{count} + factor - 1) / factor);
    if (n > outCapacity)
        return 0;
    // All input is checked before the first write, so a bad peak near the end leaves `out`
    // untouched.
    for (uint32_t i = 0; i < count; ++i)
        if (!validPeak(peaks[i]))
            return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const std::size_t first = std::size_t{i} * factor;
        const std::size_t end = (i + 1 == n) ? count : first + factor;
        // Merging into a local copy, with `i` never above `first`, means a write cannot land on a
        // peak still to be read, even when `out` is the same array as `peaks`.
        ZBWaveformPeak m = peaks[first];
        for (std::size_t j = first + 1; j < end; ++j) {
            const ZBWaveformPeak& p = peaks[j];
            m.leftMin = p.leftMin < m.leftMin ? p.leftMin : m.leftMin;
            m.leftMax = p.leftMax > m.leftMax ? p.leftMax : m.leftMax;
            m.rightMin = p.rightMin < m.rightMin ? p.rightMin : m.rightMin;
            m.rightMax = p.rightMax > m.rightMax ? p.rightMax : m.rightMax;
        }
        out[i] = m;
    }
    return n;
}
