#include "PodcastDSP/Sync.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/Correlation.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using PodcastDSP::isCancelled;

// Means of 6 consecutive frames with the window's mean removed. Non-finite samples count as 0, so that
// one broken sample cannot turn every score into NaN.
std::vector<double> decimated(const float* x, uint64_t start, uint64_t length) {
    const size_t L = static_cast<size_t>(length / 6);
    std::vector<double> out(L);
    double total = 0;
    for (size_t i = 0; i < L; ++i) {
        double sum = 0;
        for (int j = 0; j < 6; ++j) {
            const double v = x[start + 6 * i + j];
            sum += std::isfinite(v) ? v : 0.0;
        }
        out[i] = sum / 6;
        total += out[i];
    }
    const double mean = L > 0 ? total / static_cast<double>(L) : 0;
    for (double& v : out)
        v -= mean;
    return out;
}

int32_t align(const float* reference, uint64_t referenceFrames, const float* target, uint64_t targetFrames,
              ZBAlignment* result, const ZBCancellation* cancel, double maxLag, double minConfidence,
              double maxDrift) {
    if (reference == nullptr || target == nullptr || result == nullptr)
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
    std::vector<PodcastDSP::WindowLag> kept;
    for (int w = 0; w < planned; ++w) {
        if (isCancelled(cancel))
            return 0;
        const uint64_t start = planned == 9 ? (n - K) * static_cast<uint64_t>(w) / 8 : 0;
        const auto a = decimated(reference, start, length);
        const auto b = decimated(target, start, length);
        const long long L = static_cast<long long>(a.size());
        if (L == 0)
            continue;
        const auto c = PodcastDSP::crossCorrelation(a.data(), a.size(), b.data(), b.size(), cancel);
        if (c.empty())
            return 0;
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
            const double s = energy > 0.00000000000001
                                 ? std::fabs(c[static_cast<size_t>(k + L - 1)]) / std::sqrt(energy)
                                 : 0;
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
        const double confidence = std::clamp((top - runnerUp) / 0.08, 0.0, 1.0) * std::min(top, 1.0);
        if (confidence >= minConfidence) {
            kept.push_back({static_cast<double>(start + length / 2),
                            6.0 * (static_cast<double>(best) + shift), confidence});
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

int32_t resample(const float* samples, uint64_t frames, const char* path, uint64_t outputFrames,
                 const ZBCancellation* cancel, double offset, double ratio) {
    if (samples == nullptr || path == nullptr || frames == 0 || outputFrames == 0)
        return 0;
    if (!std::isfinite(offset) || !(ratio >= 0.995 && ratio <= 1.005))
        return 0;
    if (frames > (1ull << 52) || outputFrames > (1ull << 52))
        return 0; // positions stay exact in a double
    PodcastDSP::OutputFile file(path);
    if (!file.isOpen())
        return 0;
    const double count = static_cast<double>(frames);
    std::vector<float> piece(4096);
    for (uint64_t start = 0; start < outputFrames; start += 4096) {
        if (isCancelled(cancel))
            return 0;
        const uint64_t n = std::min<uint64_t>(4096, outputFrames - start);
        for (uint64_t j = 0; j < n; ++j) {
            const double h = static_cast<double>(start + j) * ratio + offset;
            double value = 0;
            if (h >= 0 && h < count) {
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
                value = std::fabs(weights) <= 0.000000001 ? 0.0 : sum / weights;
            }
            // A non-finite source sample would spread into the file; such a file is not written.
            if (!std::isfinite(value))
                return 0;
            piece[j] = static_cast<float>(value);
        }
        if (!file.write(piece.data(), n * sizeof(float)))
            return 0;
    }
    return file.commit() ? 1 : 0;
}

} // namespace

extern "C" {

int32_t ZBAlignMono(const float* reference, uint64_t referenceFrames, const float* target,
                    uint64_t targetFrames, ZBAlignment* result, const ZBCancellation* cancel,
                    double maxLagSeconds, double minConfidence, double maxDriftPPM) {
    try {
        return align(reference, referenceFrames, target, targetFrames, result, cancel, maxLagSeconds,
                     minConfidence, maxDriftPPM);
    } catch (...) {
        return 0;
    }
}

int32_t ZBResampleMonoFile(const float* samples, uint64_t frames, const char* path, uint64_t outputFrames,
                           const ZBCancellation* cancel, double offset, double ratio) {
    try {
        return resample(samples, frames, path, outputFrames, cancel, offset, ratio);
    } catch (...) {
        return 0;
    }
}

} // extern "C"
