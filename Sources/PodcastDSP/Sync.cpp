#include "PodcastDSP/Sync.h"

#include "PodcastDSP/FrameReader.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/Correlation.hpp"
#include "PodcastDSP/EngineFiles.hpp"
#include "PodcastDSP/OrderedBlocks.hpp"
#include "PodcastDSP/SideBySide.hpp"
#include "PodcastDSP/SyncKernels.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <immintrin.h>
#include <initializer_list>
#include <vector>

namespace {

using PodcastDSP::isCancelled;

// A whole source held in memory: every window is the array itself.
struct WholeSource {
    const float* samples;
    const float* window(uint64_t, uint64_t) const { return samples; }
    WholeSource own(std::vector<float>&) const { return *this; }
};

// A source read a window at a time into a buffer of its own. The pointer handed out is the buffer moved back
// by the window's first frame, so that the callers index frames as they index a whole array.
struct ReadSource {
    void* context;
    ZBFrameReader read;
    std::vector<float>* buffer;

    // The same source read into `other`, for another thread.
    ReadSource own(std::vector<float>& other) const { return {context, read, &other}; }

    // nullptr when the frames could not be read.
    const float* window(uint64_t first, uint64_t end) const {
        if (end <= first)
            return buffer->data();
        if (buffer->size() < end - first)
            buffer->resize(static_cast<size_t>(end - first));
        if (read(context, first, end - first, buffer->data()) == 0)
            return nullptr;
        return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(buffer->data()) -
                                              static_cast<uintptr_t>(first * sizeof(float)));
    }
};

// Means of 6 consecutive frames p = start, start + 1, ... (each valued frame(p)), the window's mean removed.
template <typename Frame>
std::vector<double> sixFrameMeans(uint64_t start, uint64_t length, const Frame& frame) {
    const size_t L = static_cast<size_t>(length / 6);
    std::vector<double> out(L);
    double total = 0;
    for (size_t i = 0; i < L; ++i) {
        double sum = 0;
        for (int j = 0; j < 6; ++j)
            sum += frame(start + 6 * i + j);
        out[i] = sum / 6;
        total += out[i];
    }
    const double mean = L > 0 ? total / static_cast<double>(L) : 0;
    for (double& v : out)
        v -= mean;
    return out;
}

// Non-finite samples count as 0, so that one broken sample cannot turn every score into NaN.
std::vector<double> decimated(const float* x, uint64_t start, uint64_t length) {
    return sixFrameMeans(start, length, [x](uint64_t p) {
        const double v = x[p];
        return std::isfinite(v) ? v : 0.0;
    });
}

// The target read at centre + (p - centre) x ratio for the window's frames p (linear interpolation, 0 outside
// the target), so that a window under drift meets the reference at one lag.
std::vector<double> decimatedStretched(const float* x, uint64_t frames, uint64_t start, uint64_t length,
                                       double ratio) {
    const double centre = static_cast<double>(start + length / 2);
    const auto at = [&](long long k) {
        const double v = k >= 0 && k < static_cast<long long>(frames) ? x[k] : 0.0;
        return std::isfinite(v) ? v : 0.0;
    };
    return sixFrameMeans(start, length, [&](uint64_t p) {
        const double h = centre + (static_cast<double>(p) - centre) * ratio;
        const double whole = std::floor(h);
        const long long k = static_cast<long long>(whole);
        return at(k) + (h - whole) * (at(k + 1) - at(k));
    });
}

struct WindowScore {
    bool ran = false;   // false when cancelled
    bool empty = false; // no frames to compare
    double lag = 0;     // frames from the window's centre in the reference to the target
    double confidence = 0;
};

// The window's lag at its best correlation; with ratio != 1 against the target stretched by it around the
// window's centre.
template <typename Source>
WindowScore scoreWindow(const Source& reference, const Source& target, uint64_t targetFrames, uint64_t start,
                        uint64_t length, double ratio, double maxLag, const ZBCancellation* cancel) {
    WindowScore out;
    // The stretched target reads within (length / 2) x ratio + 1 frames of the window's centre.
    const uint64_t centre = start + length / 2;
    const auto reach = static_cast<uint64_t>(std::ceil(static_cast<double>(length) * ratio / 2)) + 4;
    const float* x = reference.window(start, start + length);
    const float* y = ratio == 1 ? target.window(start, start + length)
                                : target.window(centre > reach ? centre - reach : 0,
                                                std::min(targetFrames, centre + reach));
    if (x == nullptr || y == nullptr)
        return out;
    const auto a = decimated(x, start, length);
    const auto b = ratio == 1 ? decimated(y, start, length)
                              : decimatedStretched(y, targetFrames, start, length, ratio);
    const long long L = static_cast<long long>(a.size());
    if (L == 0) {
        out.ran = out.empty = true;
        return out;
    }
    const auto c = PodcastDSP::crossCorrelation(a.data(), a.size(), b.data(), b.size(), cancel);
    if (c.empty())
        return out;
    out.ran = true;
    std::vector<double> pa(L + 1, 0), pb(L + 1, 0);
    for (long long i = 0; i < L; ++i) {
        pa[i + 1] = pa[i] + a[i] * a[i];
        pb[i + 1] = pb[i] + b[i] * b[i];
    }
    const long long range = std::min(L / 2, static_cast<long long>(8000 * maxLag));
    std::vector<double> score(static_cast<size_t>(2 * range + 1), 0.0);
    long long best = -range;
    for (long long k = -range; k <= range; ++k) {
        // Overlap: reference i, target i + k.
        const long long i0 = std::max(0LL, -k), i1 = std::min(L, L - k);
        const double energy = (pa[i1] - pa[i0]) * (pb[i1 + k] - pb[i0 + k]);
        const double s =
            energy > 0.00000000000001 ? std::fabs(c[static_cast<size_t>(k + L - 1)]) / std::sqrt(energy) : 0;
        score[static_cast<size_t>(k + range)] = s;
        if (s > score[static_cast<size_t>(best + range)])
            best = k;
    }
    const double top = score[static_cast<size_t>(best + range)];
    double runnerUp = 0;
    for (long long k = -range; k <= range; ++k)
        if (std::llabs(k - best) > 32)
            runnerUp = std::max(runnerUp, score[static_cast<size_t>(k + range)]);
    double shift = 0;
    if (best > -range && best < range) {
        const double left = std::fabs(c[static_cast<size_t>(best - 1 + L - 1)]);
        const double middle = std::fabs(c[static_cast<size_t>(best + L - 1)]);
        const double right = std::fabs(c[static_cast<size_t>(best + 1 + L - 1)]);
        const double den = left - 2 * middle + right;
        if (std::fabs(den) > 0.000000000001)
            shift = std::clamp(0.5 * (left - right) / den, -0.5, 0.5);
    }
    out.confidence = std::clamp((top - runnerUp) / 0.08, 0.0, 1.0) * std::min(top, 1.0);
    // The stretched target's lag counts on its own timeline: ratio times as many frames.
    out.lag = 6.0 * (static_cast<double>(best) + shift) * ratio;
    return out;
}

// Below this confidence a window's lag is too uncertain even for a first estimate of the drift.
constexpr double kRoughConfidence = 0.15;

template <typename Source>
int32_t align(const Source& reference, uint64_t referenceFrames, const Source& target, uint64_t targetFrames,
              ZBAlignment* result, const ZBCancellation* cancel, double maxLag, double minConfidence,
              double maxDrift) {
    if (result == nullptr)
        return 0;
    if (!(maxLag > 0 && maxLag <= 10) || !(minConfidence >= 0.1 && minConfidence <= 1) ||
        !(maxDrift >= 0 && maxDrift <= 5000))
        return 0;
    *result = ZBAlignment{0, 1, 0, 0, 0, 0, 0};
    const uint64_t n = std::min(referenceFrames, targetFrames);
    if (n < 48000)
        return 1;
    const uint64_t K = std::max<uint64_t>(192000, static_cast<uint64_t>(144000 * maxLag));
    const int planned = n > K ? 9 : 1;
    const uint64_t length = planned == 9 ? K : n;
    result->plannedWindows = planned;
    const auto startOf = [&](int w) { return planned == 9 ? (n - K) * static_cast<uint64_t>(w) / 8 : 0; };
    std::vector<WindowScore> scores(static_cast<size_t>(planned));
    // false when cancelled or failed. Each window is scored on its own frames alone: the windows are scored
    // side by side, each run reading through buffers of its own.
    const auto scoreAll = [&](double ratio) {
        std::atomic<bool> ok{true};
        PodcastDSP::sideBySide(static_cast<uint64_t>(planned), 1, [&](uint64_t first, uint64_t end) {
            try {
                std::vector<float> referenceBuffer, targetBuffer;
                const Source mine = reference.own(referenceBuffer), theirs = target.own(targetBuffer);
                for (uint64_t w = first; w < end && ok; ++w) {
                    if (isCancelled(cancel)) {
                        ok = false;
                        break;
                    }
                    scores[w] = scoreWindow(mine, theirs, targetFrames, startOf(static_cast<int>(w)), length,
                                            ratio, maxLag, cancel);
                    if (!scores[w].ran)
                        ok = false;
                }
            } catch (...) {
                ok = false; // a window that cannot be scored fails the alignment, as it did in one pass
            }
        });
        return ok.load();
    };
    const auto windowsFrom = [&](double minimum) {
        std::vector<PodcastDSP::WindowLag> windows;
        for (int w = 0; w < planned; ++w) {
            const auto& s = scores[static_cast<size_t>(w)];
            if (!s.empty && s.confidence >= minimum)
                windows.push_back({static_cast<double>(startOf(w) + length / 2), s.lag, s.confidence});
        }
        return windows;
    };
    if (!scoreAll(1))
        return 0;
    auto kept = windowsFrom(minConfidence);
    const auto measured = static_cast<size_t>(
        std::count_if(scores.begin(), scores.end(), [](const WindowScore& s) { return !s.empty; }));
    // Drift blurs a window's peak by its length x drift. Only where that cost windows, the windows sure
    // enough for a rough lag estimate the drift; where at least three agree within 48 frames on more than a
    // decimated frame across a window, every window is measured again against the target stretched by it.
    // Its windows count only when more of them are kept, so a take whose windows all held keeps its result.
    if (planned == 9 && kept.size() < measured) {
        const auto rough = windowsFrom(kRoughConfidence);
        const auto coarse = PodcastDSP::fitLags(rough, 48000);
        const auto agreeing = std::count_if(rough.begin(), rough.end(), [&](const PodcastDSP::WindowLag& w) {
            return std::fabs(w.lag - coarse.slope * w.position - coarse.offset) <= 48;
        });
        if (agreeing >= 3 && std::fabs(coarse.slope) * static_cast<double>(length) > 6 &&
            std::fabs(coarse.slope) < 0.005) {
            if (!scoreAll(1 + coarse.slope))
                return 0;
            auto again = windowsFrom(minConfidence);
            if (again.size() > kept.size())
                kept = std::move(again);
        }
    }
    if (isCancelled(cancel))
        return 0;
    result->windows = static_cast<int32_t>(kept.size());
    if (kept.empty())
        return 1;
    if (planned == 9 && kept.size() < 3) {
        result->confidence = kept[0].confidence;
        return 1;
    }
    const auto fit = PodcastDSP::fitLags(kept, 48000);
    result->offset = fit.offset;
    result->ratio = 1 + fit.slope;
    result->confidence = fit.confidence;
    result->residual = fit.residual;
    result->accepted = (std::fabs(fit.slope) * 1000000.0 <= maxDrift && fit.residual <= 96 &&
                        std::fabs(fit.offset) <= maxLag * 48000)
                           ? 1
                           : 0;
    return 1;
}

// The interpolation exactly as defined: 32 taps around h, each weight evaluated with its own sin and cos.
// Every faster path below either reproduces this bit for bit or falls back to it.
double direct(const float* samples, uint64_t frames, double h) {
    const long long base = static_cast<long long>(std::floor(h));
    double sum = 0, weights = 0;
    for (long long k = base - 15; k <= base + 16; ++k) {
        if (k < 0 || k >= static_cast<long long>(frames))
            continue;
        const double d = h - static_cast<double>(k);
        if (std::fabs(d) >= 16)
            continue;
        const double sinc = std::fabs(d) < 0.000000001 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
        const double weight = sinc * (0.5 + 0.5 * std::cos(M_PI * d / 16));
        sum += weight * samples[k];
        weights += weight;
    }
    return std::fabs(weights) <= 0.000000001 ? 0.0 : sum / weights;
}

constexpr int kTaps = 32;

// Far enough from both ends that all 32 taps exist and h - k is exact (h >= 32 > |h - k|), so the taps of a
// frame depend only on the fraction h - floor(h).
bool interior(long long base, uint64_t frames) {
    return base >= 32 && base + 16 < static_cast<long long>(frames);
}

// At ratio 1 the fraction only changes where h = j + offset crosses a power of two and rounds differently,
// so one set of taps, computed by the formula itself, serves long runs of frames. The sums run in the
// formula's order, so the result is the formula's to the bit.
struct PhaseTaps {
    double fraction = -1;
    double weight[kTaps] = {};
    double sum = 0;

    void prepare(double h, long long base) {
        fraction = h - static_cast<double>(base);
        sum = 0;
        for (int m = 0; m < kTaps; ++m) {
            const double d = h - static_cast<double>(base - 15 + m);
            const double sinc = std::fabs(d) < 0.000000001 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
            weight[m] = sinc * (0.5 + 0.5 * std::cos(M_PI * d / 16));
            sum += weight[m];
        }
    }

    double apply(const float* x) const {
        double s = 0;
        for (int m = 0; m < kTaps; ++m)
            s += weight[m] * x[m];
        return std::fabs(sum) <= 0.000000001 ? 0.0 : s / sum;
    }

    // Eight consecutive frames of the same fraction; each keeps its own sum in the formula's order.
    void apply8(const float* x, double* out) const {
        double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int m = 0; m < kTaps; ++m)
            for (int l = 0; l < 8; ++l)
                s[l] += weight[m] * x[m + l];
        for (int l = 0; l < 8; ++l)
            out[l] = std::fabs(sum) <= 0.000000001 ? 0.0 : s[l] / sum;
    }
};

// sin(x) for |x| <= pi/2 by its Taylor series to x^21 (relative remainder below 2e-16), and for
// |x| <= pi/32 to x^11 (below 1e-20).
[[gnu::always_inline]] inline double sinHalfPi(double x) {
    const double y = x * x;
    double p = 1.0 / 51090942171709440000.0; // 1/21!
    for (double c :
         {-1.0 / 121645100408832000.0, 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
          -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0})
        p = p * y + c;
    return p * x;
}

[[gnu::always_inline]] inline double sinSmall(double x) {
    const double y = x * x;
    double p = -1.0 / 39916800.0;
    for (double c : {1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0})
        p = p * y + c;
    return p * x;
}

// cos(x) for |x| <= pi/32 to x^12 (below 1e-22).
[[gnu::always_inline]] inline double cosSmall(double x) {
    const double y = x * x;
    double p = 1.0 / 479001600.0;
    for (double c : {-1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -1.0 / 2.0, 1.0})
        p = p * y + c;
    return p;
}

// With drift every frame has its own fraction. Its 32 sines are one sine up to sign, sin(pi (g + n)) =
// (-1)^n sin(pi g), and its window cosines follow from one sine and cosine of pi g / 16 by the angle sum
// (these three by their Taylor series).
// That differs from the formula only in the last bits of each weight (well below 1e-14); the result is
// kept only when no value within a generous bound of it rounds to another float, else the frame is
// evaluated directly. The stored float is therefore the same as the formula's.
struct DriftTaps {
    // For g = h - base (near = 0) and g = h - (base + 1) (near = 1): n = near + 15 - m for tap m, with
    // (-1)^n / pi, cos(pi n / 16) / 2 and sin(pi n / 16) / 2.
    double distance[2][kTaps], sign[2][kTaps], cosine[2][kTaps], sine[2][kTaps];
    // For taps n and -n together (driftFrames256): cos(pi n / 16) / 2 and sin(pi n / 16) / 2.
    double pairCosine[16], pairSine[16];

    DriftTaps() {
        for (int near = 0; near < 2; ++near)
            for (int m = 0; m < kTaps; ++m) {
                const int n = near + 15 - m;
                distance[near][m] = n;
                sign[near][m] = ((n % 2 == 0) ? 1.0 : -1.0) / M_PI;
                cosine[near][m] = 0.5 * std::cos(M_PI * n / 16);
                sine[near][m] = 0.5 * std::sin(M_PI * n / 16);
            }
        for (int n = 0; n < 16; ++n) {
            pairCosine[n] = 0.5 * std::cos(M_PI * n / 16);
            pairSine[n] = 0.5 * std::sin(M_PI * n / 16);
        }
    }
};

// false when the frame must be evaluated directly.
[[gnu::always_inline]] inline bool driftFrame(const DriftTaps& t, const float* x, double h, long long base,
                                              float* out) {
    const double f = h - static_cast<double>(base);
    const int near = f > 0.5 ? 1 : 0;
    const double g = near ? f - 1 : f; // exact
    if (std::fabs(g) < 0.000001)
        return false; // the sinc's special case and the |d| = 16 edge are left to the formula
    const double sg = sinHalfPi(M_PI * g);
    const double sw = sinSmall(M_PI * g / 16), cw = cosSmall(M_PI * g / 16);
    // 1 / (g + n) for n = -16 ... 16, at index n + 16: by pairs, 1 / (g + k) = (g - k) / ((g + k)(g - k)),
    // half the divisions for a few more roundings (about 5e-16 relative), far inside the bound below.
    double inverse[33];
    for (int k = 1; k < 16; ++k) {
        const double q = 1.0 / ((g + k) * (g - k));
        inverse[16 + k] = (g - k) * q;
        inverse[16 - k] = (g + k) * q;
    }
    inverse[16] = 1.0 / g;
    inverse[0] = 1.0 / (g - 16);
    inverse[32] = 1.0 / (g + 16);
    double w[kTaps];
    for (int m = 0; m < kTaps; ++m)
        w[m] = t.sign[near][m] * sg * inverse[near + 31 - m] *
               (0.5 + cw * t.cosine[near][m] - sw * t.sine[near][m]);
    double s[4] = {0, 0, 0, 0}, ws[4] = {0, 0, 0, 0}, a[4] = {0, 0, 0, 0};
    for (int m = 0; m < kTaps; m += 4)
        for (int l = 0; l < 4; ++l) {
            s[l] += w[m + l] * x[m + l];
            ws[l] += w[m + l];
            a[l] += std::fabs(static_cast<double>(x[m + l]));
        }
    const double sum = (s[0] + s[1]) + (s[2] + s[3]);
    const double weights = (ws[0] + ws[1]) + (ws[2] + ws[3]);
    const double magnitude = (a[0] + a[1]) + (a[2] + a[3]);
    if (!std::isfinite(magnitude) || !(weights >= 0.5))
        return false;
    const double value = sum / weights;
    // Weights within 1e-14 of the formula's (their own error is about 3e-15) and both sums' rounding put the
    // formula's value within 4e-14 * magnitude + 7.1e-13 * |value| of this one.
    const double bound = 0.0000000000001 * magnitude + 0.000000000002 * std::fabs(value);
    const float low = static_cast<float>(value - bound), high = static_cast<float>(value + bound);
    if (low != high)
        return false;
    *out = low;
    return true;
}

// Built for wider vector units too: the guard makes the result independent of how these sums are rounded.
[[gnu::target("avx2,fma")]] bool driftFrameWide(const DriftTaps& t, const float* x, double h, long long base,
                                                float* out) {
    return driftFrame(t, x, h, base, out);
}

bool driftFrameNarrow(const DriftTaps& t, const float* x, double h, long long base, float* out) {
    return driftFrame(t, x, h, base, out);
}

template <typename Step>
[[gnu::always_inline, gnu::target("avx2,fma")]] inline __m256d series256(__m256d y, double last,
                                                                         Step coefficients) {
    __m256d p = _mm256_set1_pd(last);
    for (double c : coefficients)
        p = _mm256_fmadd_pd(p, y, _mm256_set1_pd(c));
    return p;
}

[[gnu::always_inline, gnu::target("avx2")]] inline __m256d tapSamples(const float* centre, int n) {
    return _mm256_cvtps_pd(_mm_loadu_ps(centre - n));
}

// G groups of four consecutive frames whose bases follow each other, one frame a lane, for processors with
// AVX2 but without AVX-512; two groups a call keep both vector units busy while each waits for its sums.
// Tap n's weight is (-1)^n sin(pi g) / pi x window(g + n) / (g + n) for g = f - side, the fraction
// f = h - base taken from the group's side of the half (|g| stays below 0.52 since each frame moves f by at
// most 0.005).
// The factor sin(pi g) / pi is common to all 32 and cancels in their quotient, so the weights are taken
// without it and only the check on their sum puts it back. Taps n and -n share their sign, window cosines
// (cos(pi (g +- n) / 16) from one product each) and, as in driftFrame, one division for both reciprocals; the
// distances g + n are exact. The magnitude is all groups' samples summed as floats, above every lane's own
// but for a few float roundings, which the guard's bound has room for. All this moves the value by far less
// than that bound, so a lane it keeps holds the formula's float; the others are left for the single-frame
// path. Returns the kept lanes, four bits a group.
template <int G>
[[gnu::always_inline, gnu::target("avx2,fma")]] inline unsigned
driftGroups256(const DriftTaps& t, const float* x, const double* h, long long base, float* out) {
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    int side[G];
    __m256d g[G], cw[G], sw[G], pg[G];
    unsigned kept[G];
    const float* centre[G];
#pragma GCC unroll 4
    for (int k = 0; k < G; ++k) {
        const long long b = base + 4 * k;
        side[k] = h[4 * k] - static_cast<double>(b) > 0.5 ? 1 : 0;
        g[k] = _mm256_sub_pd(_mm256_loadu_pd(h + 4 * k),
                             _mm256_add_pd(_mm256_set1_pd(static_cast<double>(b + side[k])),
                                           _mm256_setr_pd(0, 1, 2, 3))); // exact
        kept[k] = static_cast<unsigned>(_mm256_movemask_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(signBit, g[k]), _mm256_set1_pd(0.000001), _CMP_GE_OQ)));
        pg[k] = _mm256_mul_pd(_mm256_set1_pd(M_PI), g[k]);
        const __m256d pw = _mm256_mul_pd(pg[k], _mm256_set1_pd(0.0625)); // exact, as pi g / 16
        const __m256d yw = _mm256_mul_pd(pw, pw);
        sw[k] = _mm256_mul_pd(series256(yw, -1.0 / 39916800.0,
                                        std::initializer_list<double>{1.0 / 362880.0, -1.0 / 5040.0,
                                                                      1.0 / 120.0, -1.0 / 6.0, 1.0}),
                              pw);
        cw[k] = series256(yw, 1.0 / 479001600.0,
                          std::initializer_list<double>{-1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0,
                                                        1.0 / 24.0, -1.0 / 2.0, 1.0});
        centre[k] = x + 4 * k + side[k] + 15;
    }
    __m256d s0[G], s1[G], w0[G], w1[G], plus[G], minus[G];
#pragma GCC unroll 4
    for (int k = 0; k < G; ++k) {
        s0[k] = s1[k] = w0[k] = w1[k] = _mm256_setzero_pd();
        plus[k] = minus[k] = g[k];
    }
#pragma GCC unroll 15
    for (int n = 1; n < 16; ++n) {
        const __m256d c = _mm256_set1_pd(t.pairCosine[n]), s = _mm256_set1_pd(t.pairSine[n]);
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            plus[k] = _mm256_add_pd(plus[k], one); // g + n and g - n, exact
            minus[k] = _mm256_sub_pd(minus[k], one);
            const __m256d q = _mm256_div_pd(one, _mm256_mul_pd(plus[k], minus[k]));
            const __m256d even = _mm256_fmadd_pd(cw[k], c, half);
            const __m256d odd = _mm256_mul_pd(sw[k], s);
            const __m256d wp = _mm256_mul_pd(_mm256_sub_pd(even, odd), _mm256_mul_pd(minus[k], q));
            const __m256d wm = _mm256_mul_pd(_mm256_add_pd(even, odd), _mm256_mul_pd(plus[k], q));
            if (n % 2 == 0) {
                s0[k] = _mm256_fmadd_pd(wp, tapSamples(centre[k], n), s0[k]);
                s1[k] = _mm256_fmadd_pd(wm, tapSamples(centre[k], -n), s1[k]);
                w0[k] = _mm256_add_pd(w0[k], wp);
                w1[k] = _mm256_add_pd(w1[k], wm);
            } else { // (-1)^n
                s0[k] = _mm256_fnmadd_pd(wp, tapSamples(centre[k], n), s0[k]);
                s1[k] = _mm256_fnmadd_pd(wm, tapSamples(centre[k], -n), s1[k]);
                w0[k] = _mm256_sub_pd(w0[k], wp);
                w1[k] = _mm256_sub_pd(w1[k], wm);
            }
        }
    }
    // One magnitude for all groups: their 4 G + 31 samples summed as floats (a few twice).
    const __m256 absolute = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 a = _mm256_and_ps(absolute, _mm256_loadu_ps(x));
#pragma GCC unroll 4
    for (int i = 8; i < 4 * G + 24; i += 8)
        a = _mm256_add_ps(a, _mm256_and_ps(absolute, _mm256_loadu_ps(x + i)));
    a = _mm256_add_ps(a, _mm256_and_ps(absolute, _mm256_loadu_ps(x + 4 * G + 23)));
    __m128 a4 = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    a4 = _mm_add_ps(a4, _mm_movehl_ps(a4, a4));
    a4 = _mm_add_ss(a4, _mm_shuffle_ps(a4, a4, 1));
    const __m256d magnitude = _mm256_set1_pd(static_cast<double>(_mm_cvtss_f32(a4)));
    const unsigned finite = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ)));

    unsigned all = 0;
#pragma GCC unroll 4
    for (int k = 0; k < G; ++k) {
        // n = 0 and the far end, -16 below the half and 16 above it (window 1/2 - cos(pi g / 16) / 2).
        const int far = side[k] ? 16 : -16;
        const __m256d end = _mm256_add_pd(g[k], _mm256_set1_pd(far));
        const __m256d q = _mm256_div_pd(one, _mm256_mul_pd(g[k], end));
        const __m256d wc = _mm256_mul_pd(_mm256_fmadd_pd(cw[k], half, half), _mm256_mul_pd(end, q));
        const __m256d we = _mm256_mul_pd(_mm256_fnmadd_pd(cw[k], half, half), _mm256_mul_pd(g[k], q));
        const __m256d sum = _mm256_add_pd(_mm256_fmadd_pd(wc, tapSamples(centre[k], 0), s0[k]),
                                          _mm256_fmadd_pd(we, tapSamples(centre[k], far), s1[k]));
        const __m256d parts = _mm256_add_pd(_mm256_add_pd(w0[k], wc), _mm256_add_pd(w1[k], we));

        // The weights' sum is parts x sin(pi g) / pi, at least parts x g (1 - (pi g)^2 / 6).
        const __m256d lowest = _mm256_fnmadd_pd(_mm256_mul_pd(pg[k], pg[k]), _mm256_set1_pd(1.0 / 6), one);
        const __m256d weights = _mm256_mul_pd(_mm256_mul_pd(parts, g[k]), lowest);
        kept[k] &= finite;
        kept[k] &= static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(weights, half, _CMP_GE_OQ)));
        const __m256d value = _mm256_add_pd(_mm256_div_pd(sum, parts), _mm256_setzero_pd());
        const __m256d bound =
            _mm256_fmadd_pd(_mm256_set1_pd(0.0000000000001), magnitude,
                            _mm256_mul_pd(_mm256_set1_pd(0.000000000002), _mm256_andnot_pd(signBit, value)));
        const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(value, bound));
        const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(value, bound));
        kept[k] &= static_cast<unsigned>(_mm_movemask_ps(
            _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high)))));
        if (kept[k] == 0xF) {
            _mm_storeu_ps(out + 4 * k, low);
        } else {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, low);
            for (int l = 0; l < 4; ++l)
                if (kept[k] & (1u << l))
                    out[4 * k + l] = lanes[l];
        }
        all |= kept[k] << (4 * k);
    }
    return all;
}

[[gnu::target("avx2,fma")]] unsigned driftFrames256x2(const DriftTaps& t, const float* x, const double* h,
                                                      long long base, float* out) {
    return driftGroups256<2>(t, x, h, base, out);
}

[[gnu::target("avx2,fma")]] unsigned driftFrames256(const DriftTaps& t, const float* x, const double* h,
                                                    long long base, float* out) {
    return driftGroups256<1>(t, x, h, base, out);
}

// GCC 12's AVX-512 intrinsics start from an undefined vector it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// The same frame in 512-bit vectors: eight taps a vector, and the 32 reciprocals by two Newton steps from
// the 14-bit estimate (relative error about 2^-56 before their last two roundings, below the pair trick's),
// so the weights keep the bound the guard assumes.
[[gnu::target("avx512f,avx512dq,fma")]] bool driftFrame512(const DriftTaps& t, const float* x, double h,
                                                           long long base, float* out) {
    const double f = h - static_cast<double>(base);
    const int near = f > 0.5 ? 1 : 0;
    const double g = near ? f - 1 : f; // exact
    if (std::fabs(g) < 0.000001)
        return false;
    const double sg = sinHalfPi(M_PI * g);
    const double sw = sinSmall(M_PI * g / 16), cw = cosSmall(M_PI * g / 16);
    const __m512d vg = _mm512_set1_pd(g), vsg = _mm512_set1_pd(sg);
    const __m512d vcw = _mm512_set1_pd(cw), vsw = _mm512_set1_pd(sw);
    const __m512d half = _mm512_set1_pd(0.5), one = _mm512_set1_pd(1.0);
    __m512d s = _mm512_setzero_pd(), ws = _mm512_setzero_pd(), a = _mm512_setzero_pd();
    for (int v = 0; v < kTaps / 8; ++v) {
        const int m = 8 * v;
        const __m512d d = _mm512_add_pd(vg, _mm512_loadu_pd(&t.distance[near][m]));
        __m512d r = _mm512_rcp14_pd(d);
        r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, one), r);
        r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, one), r);
        const __m512d window =
            _mm512_fnmadd_pd(vsw, _mm512_loadu_pd(&t.sine[near][m]),
                             _mm512_fmadd_pd(vcw, _mm512_loadu_pd(&t.cosine[near][m]), half));
        const __m512d w =
            _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_loadu_pd(&t.sign[near][m]), vsg), r), window);
        const __m512d xv = _mm512_cvtps_pd(_mm256_loadu_ps(x + m));
        s = _mm512_fmadd_pd(w, xv, s);
        ws = _mm512_add_pd(ws, w);
        a = _mm512_add_pd(a, _mm512_abs_pd(xv));
    }
    const double sum = _mm512_reduce_add_pd(s);
    const double weights = _mm512_reduce_add_pd(ws);
    const double magnitude = _mm512_reduce_add_pd(a);
    if (!std::isfinite(magnitude) || !(weights >= 0.5))
        return false;
    const double value = sum / weights;
    const double bound = 0.0000000000001 * magnitude + 0.000000000002 * std::fabs(value);
    const float low = static_cast<float>(value - bound), high = static_cast<float>(value + bound);
    if (low != high)
        return false;
    *out = low;
    return true;
}

// Eight consecutive frames whose bases follow each other, one frame a lane: the lanes read the same 32
// source vectors shifted by one frame, so no gather is needed, and the sines and cosines of all eight come
// from one polynomial each. The weights are those of driftFrame512 but for the order of the sums (one
// running sum of 32 terms a lane), which moves the value by far less than the guard's bound. Returns the
// lanes whose float is the formula's; the others are left for the single-frame path.
template <typename Step>
[[gnu::always_inline, gnu::target("avx512f,avx512dq,avx512vl,fma")]] inline __m512d
series512(__m512d y, double last, Step coefficients) {
    __m512d p = _mm512_set1_pd(last);
    for (double c : coefficients)
        p = _mm512_fmadd_pd(p, y, _mm512_set1_pd(c));
    return p;
}

[[gnu::target("avx512f,avx512dq,avx512vl,fma")]] unsigned
driftFrames512(const DriftTaps& t, const float* x, const double* h, long long base, float* out) {
    const __m512d hv = _mm512_loadu_pd(h);
    const __m512d bases =
        _mm512_add_pd(_mm512_set1_pd(static_cast<double>(base)), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512d f = _mm512_sub_pd(hv, bases);
    const __m512d one = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
    const __mmask8 near = _mm512_cmp_pd_mask(f, half, _CMP_GT_OQ);
    const __m512d g = _mm512_mask_sub_pd(f, near, f, one); // exact
    const __m512d nearv = _mm512_mask_blend_pd(near, _mm512_setzero_pd(), one);
    __mmask8 kept = _mm512_cmp_pd_mask(_mm512_abs_pd(g), _mm512_set1_pd(0.000001), _CMP_GE_OQ);

    const __m512d pg = _mm512_mul_pd(_mm512_set1_pd(M_PI), g);
    const __m512d sg = _mm512_mul_pd(
        series512(_mm512_mul_pd(pg, pg), 1.0 / 51090942171709440000.0,
                  std::initializer_list<double>{-1.0 / 121645100408832000.0, 1.0 / 355687428096000.0,
                                                -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                                                1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0}),
        pg);
    const __m512d pw = _mm512_mul_pd(pg, _mm512_set1_pd(0.0625)); // exact, as pi g / 16
    const __m512d yw = _mm512_mul_pd(pw, pw);
    const __m512d sw = _mm512_mul_pd(
        series512(yw, -1.0 / 39916800.0,
                  std::initializer_list<double>{1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0}),
        pw);
    const __m512d cw = series512(yw, 1.0 / 479001600.0,
                                 std::initializer_list<double>{-1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0,
                                                               1.0 / 24.0, -1.0 / 2.0, 1.0});
    // (-1)^n for n = near + 15 - m: the near lanes flip the sign of the tap's own.
    const __m512d signedSine = _mm512_mask_sub_pd(sg, near, _mm512_setzero_pd(), sg);

    __m512d s = _mm512_setzero_pd(), ws = _mm512_setzero_pd(), a = _mm512_setzero_pd();
    if (near == 0 || near == 0xFF) {
        // All eight on the same side of the half, as under drift all but one group in thousands: the
        // blends fall away and (-1)^n / pi times the sine is one product up to its sign (both exact
        // steps), so every weight is the one below to the bit.
        const int side = near ? 1 : 0;
        const __m512d scaled = _mm512_mul_pd(_mm512_set1_pd(1.0 / M_PI), signedSine);
        const __m512d negated = _mm512_xor_pd(scaled, _mm512_set1_pd(-0.0));
        for (int m = 0; m < kTaps; ++m) {
            const __m512d d = _mm512_add_pd(g, _mm512_set1_pd(side + 15 - m));
            __m512d r = _mm512_rcp14_pd(d);
            r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, one), r);
            r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, one), r);
            const __m512d window =
                _mm512_fnmadd_pd(sw, _mm512_set1_pd(t.sine[side][m]),
                                 _mm512_fmadd_pd(cw, _mm512_set1_pd(t.cosine[side][m]), half));
            const __m512d w = _mm512_mul_pd(_mm512_mul_pd((m % 2 == 1) ? scaled : negated, r), window);
            const __m512d xv = _mm512_cvtps_pd(_mm256_loadu_ps(x + m));
            s = _mm512_fmadd_pd(w, xv, s);
            ws = _mm512_add_pd(ws, w);
            a = _mm512_add_pd(a, _mm512_abs_pd(xv));
        }
    } else {
        for (int m = 0; m < kTaps; ++m) {
            const __m512d d = _mm512_add_pd(g, _mm512_add_pd(nearv, _mm512_set1_pd(15 - m)));
            __m512d r = _mm512_rcp14_pd(d);
            r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, one), r);
            r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, one), r);
            const __m512d cosine =
                _mm512_mask_blend_pd(near, _mm512_set1_pd(t.cosine[0][m]), _mm512_set1_pd(t.cosine[1][m]));
            const __m512d sine =
                _mm512_mask_blend_pd(near, _mm512_set1_pd(t.sine[0][m]), _mm512_set1_pd(t.sine[1][m]));
            const __m512d window = _mm512_fnmadd_pd(sw, sine, _mm512_fmadd_pd(cw, cosine, half));
            const __m512d w = _mm512_mul_pd(
                _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(t.sign[0][m]), signedSine), r), window);
            const __m512d xv = _mm512_cvtps_pd(_mm256_loadu_ps(x + m));
            s = _mm512_fmadd_pd(w, xv, s);
            ws = _mm512_add_pd(ws, w);
            a = _mm512_add_pd(a, _mm512_abs_pd(xv));
        }
    }
    kept &= _mm512_cmp_pd_mask(a, _mm512_set1_pd(HUGE_VAL), _CMP_LT_OQ);
    kept &= _mm512_cmp_pd_mask(ws, half, _CMP_GE_OQ);
    const __m512d value = _mm512_div_pd(s, ws);
    const __m512d bound =
        _mm512_fmadd_pd(_mm512_set1_pd(0.0000000000001), a,
                        _mm512_mul_pd(_mm512_set1_pd(0.000000000002), _mm512_abs_pd(value)));
    const __m256 low = _mm512_cvtpd_ps(_mm512_sub_pd(value, bound));
    const __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(value, bound));
    kept &= _mm256_cmp_ps_mask(low, high, _CMP_EQ_OQ);
    _mm256_mask_storeu_ps(out, kept, low);
    return kept;
}

// PhaseTaps::apply8 in one 512-bit vector, a frame a lane: the same products and sums in the same order,
// each rounded on its own (AVX-512 has fused multiply-add, so contraction is turned off here; clang's builds
// turn it off everywhere, CMakeLists.txt).
#if defined(__clang__)
[[gnu::target("avx512f,avx512dq,avx512vl")]] bool
#else
[[gnu::target("avx512f,avx512dq,avx512vl"), gnu::optimize("fp-contract=off")]] bool
#endif
phaseFrames512(const PhaseTaps& p, const float* x, float* out) {
    __m512d s = _mm512_setzero_pd();
    for (int m = 0; m < kTaps; ++m)
        s = _mm512_add_pd(
            s, _mm512_mul_pd(_mm512_set1_pd(p.weight[m]), _mm512_cvtps_pd(_mm256_loadu_ps(x + m))));
    const __m512d value =
        std::fabs(p.sum) <= 0.000000001 ? _mm512_setzero_pd() : _mm512_div_pd(s, _mm512_set1_pd(p.sum));
    if (_mm512_cmp_pd_mask(_mm512_abs_pd(value), _mm512_set1_pd(HUGE_VAL), _CMP_LT_OQ) != 0xFF)
        return false;
    _mm256_storeu_ps(out, _mm512_cvtpd_ps(value));
    return true;
}
#pragma GCC diagnostic pop

// PhaseTaps::apply8 in two 256-bit vectors, a frame a lane, with the same products and sums in the same order
// (contraction off, as for the 512-bit one).
#if defined(__clang__)
[[gnu::target("avx2")]] bool
#else
[[gnu::target("avx2"), gnu::optimize("fp-contract=off")]] bool
#endif
phaseFrames256(const PhaseTaps& p, const float* x, float* out) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (int m = 0; m < kTaps; ++m) {
        const __m256d w = _mm256_set1_pd(p.weight[m]);
        low = _mm256_add_pd(low, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(x + m))));
        high = _mm256_add_pd(high, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(x + m + 4))));
    }
    const bool silent = std::fabs(p.sum) <= 0.000000001;
    const __m256d sum = _mm256_set1_pd(p.sum);
    const __m256d a = silent ? _mm256_setzero_pd() : _mm256_div_pd(low, sum);
    const __m256d b = silent ? _mm256_setzero_pd() : _mm256_div_pd(high, sum);
    const __m256d magnitude = _mm256_set1_pd(-0.0), huge = _mm256_set1_pd(HUGE_VAL);
    const int finite = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(magnitude, a), huge, _CMP_LT_OQ)) &
                       _mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(magnitude, b), huge, _CMP_LT_OQ));
    if (finite != 0xF)
        return false;
    _mm_storeu_ps(out, _mm256_cvtpd_ps(a));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(b));
    return true;
}

using DriftFrame = bool (*)(const DriftTaps&, const float*, double, long long, float*);

int widestKernel() {
    __builtin_cpu_init(); // also called during static initialisation
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
        return 2;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 1 : 0;
}

std::atomic<int> chosenKernel{widestKernel()};

DriftFrame driftKernel() {
    switch (chosenKernel.load(std::memory_order_relaxed)) {
    case 2:
        return driftFrame512;
    case 1:
        return driftFrameWide;
    default:
        return driftFrameNarrow;
    }
}

struct Resampling {
    const float* samples;
    uint64_t frames;
    double offset;
    double ratio;
    bool copy;
};

// Output frames start .. start + n - 1 into out; false when a non-finite value came up.
bool renderBlock(const Resampling& r, uint64_t start, uint64_t n, float* out) {
    static const DriftTaps drift;
    const DriftFrame driftFrameHere = driftKernel();
    const bool wide = driftFrameHere == driftFrame512;
    const bool four = driftFrameHere == driftFrameWide;
    PhaseTaps phase;
    const double count = static_cast<double>(r.frames);
    for (uint64_t j = 0; j < n; ++j) {
        const double h = static_cast<double>(start + j) * r.ratio + r.offset;
        if (!(h >= 0 && h < count)) {
            out[j] = 0.0f;
            continue;
        }
        const long long base = static_cast<long long>(h); // h >= 0: floor
        if (r.copy) {
            out[j] = r.samples[base];
            continue;
        }
        if (interior(base, r.frames)) {
            const float* x = r.samples + (base - 15);
            if (r.ratio == 1 && h != static_cast<double>(base)) {
                if (h - static_cast<double>(base) != phase.fraction)
                    phase.prepare(h, base);
                // Eight frames at once when they all share the fraction and the taps.
                bool run = j + 8 <= n && interior(base + 7, r.frames);
                for (int l = 1; run && l < 8; ++l) {
                    const double hl = static_cast<double>(start + j + l) * r.ratio + r.offset;
                    run = std::floor(hl) == static_cast<double>(base + l) &&
                          hl - static_cast<double>(base + l) == phase.fraction;
                }
                if (run && wide) {
                    if (!phaseFrames512(phase, x, &out[j]))
                        return false;
                    j += 7;
                    continue;
                }
                if (run && four) {
                    if (!phaseFrames256(phase, x, &out[j]))
                        return false;
                    j += 7;
                    continue;
                }
                if (run) {
                    double values[8];
                    phase.apply8(x, values);
                    for (int l = 0; l < 8; ++l) {
                        if (!std::isfinite(values[l]))
                            return false;
                        out[j + l] = static_cast<float>(values[l]);
                    }
                    j += 7;
                    continue;
                }
                const double value = phase.apply(x);
                if (!std::isfinite(value))
                    return false;
                out[j] = static_cast<float>(value);
                continue;
            }
            if (r.ratio != 1 && wide && j + 8 <= n && interior(base + 7, r.frames)) {
                double hs[8];
                hs[0] = h;
                bool run = true;
                for (int l = 1; run && l < 8; ++l) {
                    hs[l] = static_cast<double>(start + j + l) * r.ratio + r.offset;
                    run = std::floor(hs[l]) == static_cast<double>(base + l);
                }
                if (run) {
                    const unsigned kept = driftFrames512(drift, x, hs, base, &out[j]);
                    for (int l = 0; l < 8; ++l) {
                        if (kept & (1u << l))
                            continue;
                        if (driftFrameHere(drift, x + l, hs[l], base + l, &out[j + l]))
                            continue;
                        const double value = direct(r.samples, r.frames, hs[l]);
                        if (!std::isfinite(value))
                            return false;
                        out[j + l] = static_cast<float>(value);
                    }
                    j += 7;
                    continue;
                }
            }
            if (r.ratio != 1 && four && j + 4 <= n && interior(base + 3, r.frames)) {
                // Eight frames at once where their bases follow each other, else four.
                const int most = j + 8 <= n && interior(base + 7, r.frames) ? 8 : 4;
                double hs[8];
                hs[0] = h;
                int frames = 1;
                for (; frames < most; ++frames) {
                    hs[frames] = static_cast<double>(start + j + frames) * r.ratio + r.offset;
                    const double whole = static_cast<double>(base + frames); // floor(hs[frames]) == whole
                    if (!(hs[frames] >= whole && hs[frames] < whole + 1))
                        break;
                }
                if (frames >= 4) {
                    frames = frames == 8 ? 8 : 4;
                    const unsigned kept = frames == 8 ? driftFrames256x2(drift, x, hs, base, &out[j])
                                                      : driftFrames256(drift, x, hs, base, &out[j]);
                    for (int l = 0; l < frames; ++l) {
                        if (kept & (1u << l))
                            continue;
                        if (driftFrameHere(drift, x + l, hs[l], base + l, &out[j + l]))
                            continue;
                        const double value = direct(r.samples, r.frames, hs[l]);
                        if (!std::isfinite(value))
                            return false;
                        out[j + l] = static_cast<float>(value);
                    }
                    j += frames - 1;
                    continue;
                }
            }
            if (r.ratio != 1 && driftFrameHere(drift, x, h, base, &out[j]))
                continue;
        }
        const double value = direct(r.samples, r.frames, h);
        // A non-finite source sample would spread into the file; such a file is not written.
        if (!std::isfinite(value))
            return false;
        out[j] = static_cast<float>(value);
    }
    return true;
}

// Source frames a block's output frames can touch: their taps, and the vector kernels' loads, stay within 64
// frames of the first and last frame's bases.
constexpr uint64_t kBlock = 65536;
constexpr long long kReach = 64;
struct BlockSpan {
    uint64_t first = 0, end = 0;
};
BlockSpan blockSpan(uint64_t frames, uint64_t start, uint64_t n, double offset, double ratio) {
    const double from = std::floor(static_cast<double>(start) * ratio + offset) - kReach;
    const double to = std::floor(static_cast<double>(start + n - 1) * ratio + offset) + kReach + 1;
    const double count = static_cast<double>(frames);
    BlockSpan span;
    span.first = static_cast<uint64_t>(std::clamp(from, 0.0, count));
    span.end = static_cast<uint64_t>(std::clamp(to, 0.0, count));
    if (span.end < span.first)
        span.end = span.first;
    return span;
}

// `window(slot, first, end)` gives the source for frames [first, end) indexed by frame (nullptr when it
// cannot be read), valid until the slot is used again.
template <typename Window>
int32_t resample(uint64_t frames, const char* path, uint64_t outputFrames, const ZBCancellation* cancel,
                 double offset, double ratio, const Window& window) {
    if (path == nullptr || frames == 0 || outputFrames == 0)
        return 0;
    if (!std::isfinite(offset) || !(ratio >= 0.995 && ratio <= 1.005))
        return 0;
    if (frames > (1ull << 52) || outputFrames > (1ull << 52))
        return 0; // positions stay exact in a double
    // Not handed to the disk while written: the caller syncs it once, while other work goes on.
    PodcastDSP::OutputFile file(path, PodcastDSP::OutputFile::Writeback::deferred);
    if (!file.isOpen())
        return 0;
    Resampling r{nullptr, frames, offset, ratio, false};
    // A plain shift by whole frames copies. The interpolation would refuse a non-finite source frame
    // within its taps' reach of any output frame, so the copy checks those frames, block by block.
    long long checkFirst = 0, checkLast = -1;
    if (ratio == 1 && offset == std::floor(offset) &&
        std::fabs(offset) < static_cast<double>(frames) + static_cast<double>(outputFrames)) {
        r.copy = true;
        const long long first = std::max(0LL, static_cast<long long>(offset));
        const long long last =
            std::min(static_cast<long long>(frames) - 1,
                     static_cast<long long>(offset) + static_cast<long long>(outputFrames) - 1);
        if (first <= last) {
            checkFirst = std::max(0LL, first - 15);
            checkLast = std::min(static_cast<long long>(frames) - 1, last + 15);
        }
    }

    // Blocks are rendered by up to eight workers into a ring of slots and written in order here.
    const unsigned workers = std::clamp(PodcastDSP::usableCores(), 1u, 8u);
    const uint64_t blocks = (outputFrames + kBlock - 1) / kBlock;
    const uint64_t slots = 3 * static_cast<uint64_t>(workers);
    std::vector<float> ring(slots * kBlock);
    const auto framesOf = [&](uint64_t b) { return std::min(kBlock, outputFrames - b * kBlock); };
    const auto end = PodcastDSP::computeInOrder(
        blocks, workers, slots, cancel,
        [&](uint64_t b, uint64_t slot) {
            const BlockSpan span = blockSpan(frames, b * kBlock, framesOf(b), offset, ratio);
            Resampling here = r;
            here.samples = window(slot, span.first, span.end);
            if (here.samples == nullptr)
                return false;
            const long long from = std::max(checkFirst, static_cast<long long>(span.first));
            const long long to = std::min(checkLast, static_cast<long long>(span.end) - 1);
            for (long long k = from; k <= to; ++k)
                if (!std::isfinite(here.samples[k]))
                    return false;
            return renderBlock(here, b * kBlock, framesOf(b), ring.data() + slot * kBlock);
        },
        [&](uint64_t b, uint64_t slot) {
            return file.write(ring.data() + slot * kBlock, framesOf(b) * sizeof(float));
        });
    if (end != PodcastDSP::OrderedBlocksEnd::Done || isCancelled(cancel))
        return 0;
    return file.commit() ? 1 : 0;
}

} // namespace

int PodcastDSP::useSyncKernel(int widest) noexcept {
    const int chosen = std::clamp(widest, 0, widestKernel());
    chosenKernel.store(chosen);
    return chosen;
}

extern "C" {

int32_t ZBAlignMono(const float* reference, uint64_t referenceFrames, const float* target,
                    uint64_t targetFrames, ZBAlignment* result, const ZBCancellation* cancel,
                    double maxLagSeconds, double minConfidence, double maxDriftPPM) {
    try {
        if (reference == nullptr || target == nullptr)
            return 0;
        return align(WholeSource{reference}, referenceFrames, WholeSource{target}, targetFrames, result,
                     cancel, maxLagSeconds, minConfidence, maxDriftPPM);
    } catch (...) {
        return 0;
    }
}

int32_t ZBAlignMonoFromReaders(void* reference, uint64_t referenceFrames, void* target, uint64_t targetFrames,
                               ZBFrameReader read, ZBAlignment* result, const ZBCancellation* cancel,
                               double maxLagSeconds, double minConfidence, double maxDriftPPM) {
    try {
        if (read == nullptr)
            return 0;
        std::vector<float> referenceWindow, targetWindow;
        return align(ReadSource{reference, read, &referenceWindow}, referenceFrames,
                     ReadSource{target, read, &targetWindow}, targetFrames, result, cancel, maxLagSeconds,
                     minConfidence, maxDriftPPM);
    } catch (...) {
        return 0;
    }
}

int32_t ZBResampleMonoFile(const float* samples, uint64_t frames, const char* path, uint64_t outputFrames,
                           const ZBCancellation* cancel, double offset, double ratio) {
    try {
        if (samples == nullptr)
            return 0;
        const WholeSource source{samples};
        return resample(frames, path, outputFrames, cancel, offset, ratio,
                        [&](uint64_t, uint64_t first, uint64_t end) { return source.window(first, end); });
    } catch (...) {
        return 0;
    }
}

int32_t ZBResampleMonoFileFromReader(void* context, ZBFrameReader read, uint64_t frames, const char* path,
                                     uint64_t outputFrames, const ZBCancellation* cancel, double offset,
                                     double ratio) {
    try {
        if (read == nullptr)
            return 0;
        // One window buffer a slot, a block's frames x 1.005 and both reaches, made here: a buffer first
        // allocated on a worker would have each worker's thread reserve an allocator arena of its own.
        const unsigned workers = std::clamp(PodcastDSP::usableCores(), 1u, 8u);
        const auto most = static_cast<size_t>(static_cast<double>(kBlock) * 1.005) + 2 * kReach + 4;
        std::vector<std::vector<float>> windows(3 * static_cast<size_t>(workers), std::vector<float>(most));
        return resample(frames, path, outputFrames, cancel, offset, ratio,
                        [&](uint64_t slot, uint64_t first, uint64_t end) {
                            const ReadSource source{context, read, &windows[static_cast<size_t>(slot)]};
                            return source.window(first, end);
                        });
    } catch (...) {
        return 0;
    }
}

} // extern "C"
