/*
 * Filters 48 kHz sound down to 16 kHz and, separately, measures level, band flux and pitch of a 16
 * kHz signal in hops of 160 samples. Both entry points read one set of tables, built on first use
 * and constant afterwards. Frames are analysed in order, because flux compares a frame with band
 * levels kept in a ring of three rows, and a level gate decides whether pitch is searched. Pitch
 * follows the YIN method: a difference function over lags, normalised by its running mean.
 */
#include "PodcastDSP/VoiceFrames.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/FFT.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace {

struct Tables {
    std::array<float, 47> decimation{};
    std::array<double, 512> hann{};
    std::array<std::vector<std::pair<int, double>>, 24> bands;
    PodcastDSP::FFT fft{512};

    Tables() {
        // Hamming-windowed sinc with its cutoff at 7 kHz (0.29167 of 24 kHz), under the 8 kHz that
        // the output can carry. At the centre tap, 23, the quotient would be 0/0, so its limit is
        // written out.
        for (int n = 0; n < 47; ++n) {
            const double w = 0.54 - 0.46 * std::cos(2 * M_PI * n / 46.0);
            const double s =
                n == 23 ? 0.2916666666666667 : std::sin(0.9162978572970231 * (n - 23)) / (M_PI * (n - 23));
            decimation[n] = static_cast<float>(w * s);
        }
        for (int i = 0; i < 512; ++i)
            hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / 511.0);
        // 26 edges evenly spaced in mel from 100 Hz to 7 kHz; band b rises from edge b to its peak
        // at b + 1 and falls to b + 2. Band 0 spans about 100 to 259 Hz, so at 31.25 Hz a bin it
        // holds bins 4 to 8.
        double edges[26];
        for (int m = 0; m < 26; ++m) {
            const double mel = 150.48910240709708 + m * 2551.9249155784973 / 25;
            edges[m] = 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
        }
        for (int b = 0; b < 24; ++b) {
            for (int j = 0; j <= 256; ++j) {
                const double f = 31.25 * j;
                if (f < edges[b] || f > edges[b + 2])
                    continue;
                const double weight = f <= edges[b + 1] ? (f - edges[b]) / (edges[b + 1] - edges[b])
                                                        : (edges[b + 2] - f) / (edges[b + 2] - edges[b + 1]);
                bands[b].emplace_back(j, weight);
            }
        }
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

constexpr int pitchSpan = 743, window = 512, W = 400, maxLag = 230;

} // namespace

extern "C" {

int32_t ZBDecimateToSpeechRate(const float* samples, uint64_t count, float* output, uint64_t outputCount,
                               const ZBCancellation* cancel) {
    if (samples == nullptr || output == nullptr || count == 0 || count > static_cast<uint64_t>(INT64_MAX))
        return 0;
    if (outputCount != count / 3)
        return 0;
    const auto& h = tables().decimation;
    const int64_t n = static_cast<int64_t>(count);
    for (uint64_t i = 0; i < outputCount; ++i) {
        if (i % 4096 == 0 && PodcastDSP::isCancelled(cancel))
            return 0;
        // Tap 23 falls on input sample 3i, so the output has no delay: output 0 uses taps 23 to 46
        // on samples 0 to 23.
        const int64_t base = 3 * static_cast<int64_t>(i) - 23;
        double sum = 0;
        for (int t = 0; t < 47; ++t) {
            const int64_t k = base + t;
            if (k < 0 || k >= n)
                continue;
            const float x = samples[k];
            if (std::isfinite(x))
                sum += static_cast<double>(h[t]) * x;
        }
        output[i] = static_cast<float>(sum);
    }
    return PodcastDSP::isCancelled(cancel) ? 0 : 1;
}

int32_t ZBAnalyzeVoiceFrames(const float* samples, int64_t sampleCount, uint64_t firstFrame,
                             uint64_t frameCount, ZBVoiceFrame* frames, const ZBCancellation* cancel) {
    if (samples == nullptr || frames == nullptr || frameCount == 0 || sampleCount < 0)
        return 0;
    if (firstFrame > 57646075230342348ull || frameCount > (1ull << 40))
        return 0;
    try {
        const Tables& t = tables();
        std::vector<double> x(pitchSpan);
        std::vector<std::complex<double>> spectrum(window);
        std::array<std::array<double, 24>, 3> ring{};
        std::array<double, maxLag + 1> d{}, dn{}, cross{};
        uint64_t computed = 0;
        // Starts up to two frames early to fill the ring, so a split range gives the same flux.
        // For firstFrame 100, frames 98 and 99 are computed but not written.
        const uint64_t begin = firstFrame >= 2 ? firstFrame - 2 : 0, end = firstFrame + frameCount;
        for (uint64_t k = begin; k < end; ++k) {
            if (PodcastDSP::isCancelled(cancel))
                return 0;
            // Wide arithmetic: the last frames the limit allows reach past the signed 64-bit range.
            const __int128 origin = static_cast<__int128>(160) * k - 176;
            // Starting 176 samples before the hop puts the middle of the 512-sample window at 160k
            // + 80, the middle of the hop.
            for (int i = 0; i < pitchSpan; ++i) {
                const __int128 at = origin + i;
                double v = (at >= 0 && at < sampleCount)
                               ? static_cast<double>(samples[static_cast<int64_t>(at)])
                               : 0.0;
                x[i] = std::isfinite(v) ? v : 0.0;
            }
            double energy = 0;
            for (int i = 0; i < window; ++i)
                energy += x[i] * x[i];
            const double mean = energy / window;
            const double levelDB = mean > 0 ? 20.0 * std::log10(std::sqrt(mean)) : -200.0;

            for (int i = 0; i < window; ++i)
                spectrum[i] = {x[i] * t.hann[i], 0.0};
            t.fft.forward(spectrum.data());
            std::array<double, 24>& levels = ring[computed % 3];
            double loudest = -1e300;
            for (int b = 0; b < 24; ++b) {
                double e = 0;
                for (const auto& [bin, weight] : t.bands[b]) {
                    const double re = spectrum[bin].real(), im = spectrum[bin].imag();
                    e += weight * (re * re + im * im);
                }
                levels[b] = 10.0 * std::log10(std::max(e, 0.0000000001));
                loudest = std::max(loudest, levels[b]);
            }
            // Bands more than 50 dB under this frame's loudest are raised to that floor, which
            // limits their part in the flux: with the loudest at -20 dB, -90 becomes -70.
            const double floor = std::max(-100.0, loudest) - 50.0;
            for (double& level : levels)
                level = std::max(level, floor);
            double flux = 99.0;
            // Mean absolute deviation from the average change, so a plain gain change cancels: all
            // bands up 6 dB give 0, twelve up 6 and twelve unchanged give 3.
            if (computed >= 2) {
                const auto& earlier = ring[(computed - 2) % 3];
                double diff[24], sum = 0;
                for (int b = 0; b < 24; ++b) {
                    diff[b] = levels[b] - earlier[b];
                    sum += diff[b];
                }
                const double average = sum / 24;
                double deviation = 0;
                for (int b = 0; b < 24; ++b)
                    deviation += std::fabs(diff[b] - average);
                flux = deviation / 24;
            }
            ++computed;

            double f0 = 0, aperiodicity = 1;
            if (levelDB > -70.0) {
                double e0 = 0;
                for (int i = 0; i < W; ++i)
                    e0 += x[i] * x[i];
                // Sixteen lags side by side: each sum still adds its products in the same order, so the
                // result is bit for bit that of one lag at a time, but the chains run in parallel. The
                // last block reaches lag 240, whose samples lie inside the pitch span; only 1 … 230 are kept.
                static_assert(W - 1 + 240 < pitchSpan);
                for (int tau = 1; tau <= maxLag; tau += 16) {
                    double c[16] = {};
                    const double* y = x.data() + tau;
                    for (int i = 0; i < W; ++i) {
                        const double xi = x[i];
                        for (int j = 0; j < 16; ++j)
                            c[j] += xi * y[i + j];
                    }
                    std::copy(c, c + std::min(16, maxLag + 1 - tau), cross.begin() + tau);
                }
                // Energy of the 400 samples from tau on, slid one sample a lag, so lags must rise
                // one by one. e0 + eTau - 2 × cross equals the sum of (x[i] - x[i + tau])²;
                // rounding can take it just below zero, hence the clamp.
                double eTau = e0;
                for (int tau = 1; tau <= maxLag; ++tau) {
                    eTau += x[tau + W - 1] * x[tau + W - 1] - x[tau - 1] * x[tau - 1];
                    d[tau] = std::max(e0 + eTau - 2 * cross[tau], 0.0);
                }
                dn[0] = 1;
                // Dividing by the mean difference up to this lag keeps short lags from looking
                // periodic merely for being short. If all differences so far are zero, the value
                // is 1: no pitch.
                double running = 0;
                for (int tau = 1; tau <= maxLag; ++tau) {
                    running += d[tau];
                    dn[tau] = running > 0 ? tau * d[tau] / running : 1.0;
                }
                int chosen = -1;
                // Lags 40 to 229 cover 400 Hz down to about 70 Hz. The first dip under 0.2 wins
                // over a deeper later one, since a period of 80 also dips at 160, an octave low;
                // the walk then finds that dip's bottom.
                for (int tau = 40; tau <= 229; ++tau) {
                    if (dn[tau] < 0.2) {
                        chosen = tau;
                        while (chosen < 229 && dn[chosen + 1] < dn[chosen])
                            ++chosen;
                        break;
                    }
                }
                // Without a clear dip the lowest value is taken, the shortest lag on a tie,
                // provided it is under 1.
                if (chosen < 0) {
                    int best = 40;
                    for (int tau = 41; tau <= 229; ++tau)
                        if (dn[tau] < dn[best])
                            best = tau;
                    if (dn[best] < 1.0)
                        chosen = best;
                }
                if (chosen > 0) {
                    // A parabola through three values refines the lag: 0.3, 0.1, 0.2 around lag
                    // 100 give a shift of 0.167 and 159.7 Hz. The clamp matters where the chosen
                    // lag is no local minimum.
                    const double a = dn[chosen - 1], c = dn[chosen], e = dn[std::min(chosen, 229) + 1];
                    const double den = a - 2 * c + e;
                    const double shift = den != 0 ? std::clamp(0.5 * (a - e) / den, -1.0, 1.0) : 0.0;
                    f0 = 16000.0 / (chosen + shift);
                    aperiodicity = c;
                }
            }
            if (k >= firstFrame) {
                frames[k - firstFrame] =
                    ZBVoiceFrame{static_cast<float>(levelDB), static_cast<float>(f0),
                                 static_cast<float>(aperiodicity), static_cast<float>(flux)};
            }
        }
        return PodcastDSP::isCancelled(cancel) ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
