/*
 * Turns 48 kHz audio into 8 kHz mono float files and estimates the offset and clock drift between
 * two such files. Preparation filters and decimates by six, piece by piece, and commits the output
 * only after the last piece is written. Matching maps both files and correlates their 20 ms energy
 * envelopes to get a few candidate lags. It then refines each candidate by sample-level
 * correlation in one or seven windows and fits a line through the window lags. Both correlation
 * passes use the same peak finder, so its lags are in whatever unit its input has. The exported
 * functions turn exceptions into 0, so none crosses the C boundary.
 */
#include "PodcastDSP/MediaSync.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/Correlation.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using PodcastDSP::isCancelled;

// Hann-windowed sinc with its cutoff at 4 kHz, half the output rate, so that little above that
// folds back when five of six samples are dropped. The table is built on the first call and shared
// afterwards.
const std::array<double, 61>& lowPass() {
    static const std::array<double, 61> taps = [] {
        std::array<double, 61> h{};
        double sum = 0;
        for (int i = -30; i <= 30; ++i) {
            const double window = 0.5 + 0.5 * std::cos(M_PI * i / 31.0);
            const double x = M_PI * i / 6.0;
            // The centre tap is set directly because sin(x) / x is 0 / 0 there.
            const double sinc = i == 0 ? 1.0 : std::sin(x) / x;
            h[i + 30] = window * sinc;
            sum += h[i + 30];
        }
        // Taps that sum to 1 keep the level of a constant signal unchanged.
        for (double& v : h)
            v /= sum;
        return h;
    }();
    return taps;
}

int32_t prepare(const float* samples, uint64_t frames, uint32_t channels, const char* path,
                const ZBCancellation* cancel) {
    if (samples == nullptr || path == nullptr || (channels != 1 && channels != 2))
        return 0;
    // The upper limit is six hours at 48 kHz. It bounds the output to 172,800,000 floats, which is
    // exactly the largest file validSyncFile accepts.
    if (frames < 6 || frames > 1036800000ull)
        return 0;

    // Stereo: a pair whose channels largely cancel is taken from its louder channel.
    int mode = 0; // 0 mono or mean, 1 left, 2 right
    if (channels == 2) {
        // Probes spread over the whole input, fewer than 96,000 of them, are enough to choose the
        // mode. Frames between probes are checked for non-finite values later, in mono.
        const uint64_t step = std::max<uint64_t>(1, frames / 48000);
        double eL = 0, eR = 0, eM = 0;
        for (uint64_t f = 0; f < frames; f += step) {
            const double l = samples[2 * f], r = samples[2 * f + 1];
            if (!std::isfinite(l) || !std::isfinite(r))
                return 0;
            eL += l * l;
            eR += r * r;
            eM += 0.25 * (l + r) * (l + r);
        }
        // With r = -l the mean has no energy, so one channel is used instead. With one silent
        // channel the mean keeps 0.25 of the louder energy, which is above 0.2, so the mean stays.
        // Equal energies choose left, and silence keeps the mean because 0 > 0 is false.
        if (0.2 * std::max(eL, eR) > eM)
            mode = eR > eL ? 2 : 1;
    }
    // Reports a non-finite sample through the flag and returns 0, so the filter loop needs no exit
    // of its own. The flag is tested once per piece, before that piece is written.
    auto mono = [&](uint64_t f, bool& invalid) {
        double v;
        if (channels == 1)
            v = samples[f];
        else if (mode == 1)
            v = samples[2 * f];
        else if (mode == 2)
            v = samples[2 * f + 1];
        else {
            const double l = samples[2 * f], r = samples[2 * f + 1];
            if (!std::isfinite(l) || !std::isfinite(r)) {
                invalid = true;
                return 0.0;
            }
            v = 0.5 * (l + r);
        }
        if (!std::isfinite(v)) {
            invalid = true;
            return 0.0;
        }
        return v;
    };

    PodcastDSP::OutputFile file(path);
    if (!file.isOpen())
        return 0;
    const auto& h = lowPass();
    // Rounds up so that the tail gets an output too: 7 frames give 2 outputs, centred on frames 0
    // and 6.
    const uint64_t outputs = (frames + 5) / 6;
    std::vector<float> piece(4096);
    bool invalid = false;
    for (uint64_t start = 0; start < outputs; start += 4096) {
        if (isCancelled(cancel))
            return 0;
        const uint64_t n = std::min<uint64_t>(4096, outputs - start);
        for (uint64_t j = 0; j < n; ++j) {
            const int64_t centre = static_cast<int64_t>(6 * (start + j));
            double sum = 0;
            for (int i = -30; i <= 30; ++i) {
                // Signed, because the first outputs reach before frame 0. Taps outside the input
                // are skipped without rescaling the rest, which amounts to padding with silence.
                const int64_t f = centre + i;
                if (f < 0 || f >= static_cast<int64_t>(frames))
                    continue;
                sum += h[i + 30] * mono(static_cast<uint64_t>(f), invalid);
            }
            piece[j] = static_cast<float>(sum);
        }
        if (invalid)
            return 0;
        if (!file.write(piece.data(), n * sizeof(float)))
            return 0;
    }
    return file.commit() ? 1 : 0;
}

// 20 ms log-energy envelope with its local mean removed; empty for a non-finite sample.
std::optional<std::vector<double>> envelope(const float* x, size_t samples, const ZBCancellation* cancel) {
    // A tail shorter than 160 samples is left out, and input shorter than one hop gives an empty
    // envelope. The caller must tell the outcomes apart: nullopt means cancelled and makes match
    // fail, while an empty vector ends as a comparison without a match.
    const size_t hops = samples / 160;
    std::vector<double> e(hops);
    for (size_t h = 0; h < hops; ++h) {
        if (h % 4096 == 0 && isCancelled(cancel))
            return std::nullopt;
        const float* p = x + 160 * h;
        // The pre-emphasis starts afresh in each hop, so a hop's energy depends on its own 160
        // samples alone.
        double sum = 0, previous = 0;
        for (int j = 0; j < 160; ++j) {
            const double v = p[j];
            if (!std::isfinite(v))
                return std::vector<double>{};
            const double y = v - 0.97 * previous;
            previous = v;
            sum += y * y;
        }
        // The small addend keeps the logarithm finite: digital silence gives -12.
        e[h] = std::log10(sum / 160 + 0.000000000001);
    }
    std::vector<double> prefix(hops + 1, 0.0);
    for (size_t h = 0; h < hops; ++h)
        prefix[h + 1] = prefix[h] + e[h];
    std::vector<double> out(hops);
    for (size_t h = 0; h < hops; ++h) {
        // The mean covers up to 101 hops, about 2 s, and is cut short at both ends. Since hi is at
        // least h + 1 and lo at most h, the divisor is never 0.
        const size_t lo = h >= 50 ? h - 50 : 0, hi = std::min(hops, h + 51);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        // Limits how much a jump into or out of digital silence can dominate the correlation.
        out[h] = std::clamp(e[h] - mean, -4.0, 4.0);
    }
    return out;
}

// A positive lag means that a[i] lines up with b[i + lag]. It is fractional, in elements of the
// input: hops in the coarse pass, samples in the fine one.
struct Peak {
    double lag, score, confidence;
};

// Normalised correlation peaks of b against a over lags with at least `minOverlap` common samples.
std::vector<Peak> correlationPeaks(const std::vector<double>& a, const std::vector<double>& b,
                                   long long minOverlap, long long maxLag, long long radius, int count,
                                   const ZBCancellation* cancel) {
    const long long la = static_cast<long long>(a.size()), lb = static_cast<long long>(b.size());
    // Lag k pairs a[i] with b[i + k]. For sizes 1000 and 800 with an overlap of 400, the lags run
    // from -600 to 400 unless maxLag narrows them.
    const long long lo = std::max(minOverlap - la, -maxLag), hi = std::min(lb - minOverlap, maxLag);
    if (la == 0 || lb == 0 || lo > hi)
        return {};
    // Running sums of values and squares give the sums over any overlap in constant time, so
    // scoring all lags stays linear.
    std::vector<double> pa(la + 1, 0), paa(la + 1, 0), pb(lb + 1, 0), pbb(lb + 1, 0);
    for (long long i = 0; i < la; ++i) {
        pa[i + 1] = pa[i] + a[i];
        paa[i + 1] = paa[i] + a[i] * a[i];
    }
    for (long long i = 0; i < lb; ++i) {
        pb[i + 1] = pb[i] + b[i];
        pbb[i + 1] = pbb[i] + b[i] * b[i];
    }
    if (isCancelled(cancel))
        return {};
    const std::vector<double> c =
        PodcastDSP::crossCorrelation(a.data(), a.size(), b.data(), b.size(), cancel);
    // Cancellation can look like an absence of peaks here, so match polls the flag again after
    // using this function.
    if (c.empty())
        return {};
    std::vector<double> score(static_cast<size_t>(hi - lo + 1));
    for (long long k = lo; k <= hi; ++k) {
        const long long i0 = std::max(0LL, -k), i1 = std::min(la, lb - k);
        const double n = static_cast<double>(i1 - i0);
        const double sa = pa[i1] - pa[i0], saa = paa[i1] - paa[i0];
        const double sb = pb[i1 + k] - pb[i0 + k], sbb = pbb[i1 + k] - pbb[i0 + k];
        // These are variances times n, taken over the overlap alone, so each lag is normalised by
        // the samples it really compares.
        const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        double s = 0;
        // A flat stretch has no shape to compare and scores 0, which also avoids dividing by
        // almost nothing. The absolute value lets a polarity-inverted copy match, and the cap
        // absorbs rounding above 1.
        if (va > 0.000000000001 && vb > 0.000000000001) {
            s = std::min(std::fabs(c[static_cast<size_t>(k + la - 1)] - sa * sb / n) / std::sqrt(va * vb),
                         1.0);
        }
        score[static_cast<size_t>(k - lo)] = s;
    }
    std::vector<Peak> peaks;
    const long long span = hi - lo + 1;
    for (int found = 0; found < count; ++found) {
        long long best = 0;
        for (long long i = 1; i < span; ++i)
            if (score[i] > score[best])
                best = i;
        const double top = score[best];
        if (!(top > 0))
            break;
        // The rival is sought outside the radius, since the slopes of the same peak are no
        // competitor.
        double runnerUp = 0;
        for (long long i = 0; i < span; ++i)
            if (std::llabs(i - best) > radius)
                runnerUp = std::max(runnerUp, score[i]);
        double shift = 0;
        // A parabola through the peak and its neighbours gives the fraction. Scores 0.6, 0.8, 0.7
        // give -0.05 / -0.3, a shift of about +0.17. A peak at either end of the range lacks a
        // neighbour and stays whole.
        if (best > 0 && best < span - 1) {
            const double left = score[best - 1], right = score[best + 1];
            const double den = left - 2 * top + right;
            if (std::fabs(den) > 0.000000000001)
                shift = std::clamp(0.5 * (left - right) / den, -0.5, 0.5);
        }
        // A lead of 0.08 earns the full score, a smaller one a share: 0.60 against 0.56 gives 0.5
        // * 0.60 = 0.30.
        const double confidence = std::clamp((top - runnerUp) / 0.08, 0.0, 1.0) * top;
        peaks.push_back(Peak{static_cast<double>(best + lo) + shift, top, confidence});
        // Blanking the neighbourhood makes the next round find a different peak, so peaks come out
        // in descending score.
        for (long long i = std::max(0LL, best - radius); i <= std::min(span - 1, best + radius); ++i)
            score[i] = 0;
    }
    return peaks;
}

// Unlike the envelope's hops, the window is filtered as one run. On false, out is only partly
// filled and must not be used.
bool preEmphasised(const float* x, size_t n, std::vector<double>& out) {
    out.resize(n);
    double previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (!std::isfinite(v))
            return false;
        out[i] = v - 0.97 * previous;
        previous = v;
    }
    return true;
}

bool validSyncFile(const PodcastDSP::MappedFile& file) {
    return file.size() >= 4 && file.size() <= 691200000ull && file.size() % 4 == 0;
}

int32_t match(const char* referencePath, const char* targetPath, ZBMediaSyncMatch* result,
              const ZBCancellation* cancel) {
    if (referencePath == nullptr || targetPath == nullptr || result == nullptr)
        return 0;
    PodcastDSP::MappedFile refFile, tgtFile;
    if (!refFile.open(referencePath) || !validSyncFile(refFile))
        return 0;
    if (!tgtFile.open(targetPath) || !validSyncFile(tgtFile))
        return 0;
    // Mapped pages are page-aligned, so the floats are aligned too.
    const float* ref = reinterpret_cast<const float*>(refFile.data());
    const float* tgt = reinterpret_cast<const float*>(tgtFile.data());
    const long long refSamples = static_cast<long long>(refFile.size() / 4);
    const long long tgtSamples = static_cast<long long>(tgtFile.size() / 4);

    const auto a = envelope(ref, static_cast<size_t>(refSamples), cancel);
    if (!a)
        return 0;
    const auto b = envelope(tgt, static_cast<size_t>(tgtSamples), cancel);
    if (!b)
        return 0;
    // The result is cleared only after this poll, so a failure up to here leaves the caller's
    // struct untouched. From then on, zeros mean that no match was found.
    if (isCancelled(cancel))
        return 0;
    *result = ZBMediaSyncMatch{};
    // The shorter file needs at least 100 hops, 2 s. An envelope emptied by a non-finite sample
    // also ends here.
    const long long shorter = static_cast<long long>(std::min(a->size(), b->size()));
    if (a->empty() || b->empty() || shorter / 2 < 50)
        return 1;

    // Asks for an overlap of half the shorter file, at most 8 s, and for up to six peaks more than
    // half a second apart. The huge maxLag leaves the overlap as the only limit.
    const auto coarse =
        correlationPeaks(*a, *b, std::min<long long>(shorter / 2, 400), 1LL << 62, 25, 6, cancel);
    struct Candidate {
        PodcastDSP::LagFit fit;
        long long overlap;
        int windows, planned;
        bool negligible;
    };
    std::optional<Candidate> best;
    bool ambiguous = false;
    std::vector<double> refWindow, tgtWindow;
    for (const Peak& peak : coarse) {
        if (isCancelled(cancel))
            return 0;
        if (peak.score < 0.18)
            continue;
        // Reference sample i corresponds to target sample i + R. V is the first reference sample
        // with a partner and S the common length: R = -800 gives V = 800, where target sample 0
        // lies.
        const long long R = std::llround(peak.lag * 160.0);
        const long long V = std::max(0LL, -R);
        const long long S = std::min(tgtSamples - R, refSamples) - V;
        if (S < 16000)
            continue;
        const int planned = S <= 28000 ? 1 : 7;
        std::vector<PodcastDSP::WindowLag> accepted;
        bool rejected = false;
        for (int X = 0; X < planned && !rejected; ++X) {
            // Seven windows spread evenly with the last ending exactly at V + S. For S = 72000
            // they start 10000 apart, the last at V + 60000. The multiplication comes before the
            // division to avoid accumulating rounding.
            const long long start = planned == 1 ? V : V + X * (S - 12000) / 6;
            if (!preEmphasised(ref + start, 12000, refWindow) ||
                !preEmphasised(tgt + start + R, 12000, tgtWindow)) {
                rejected = true;
                break;
            }
            // Lags of up to 4000 leave the required 8000 of 12000 samples in common. The search
            // thus corrects the hop-sized coarse lag by up to half a second.
            const auto fine = correlationPeaks(refWindow, tgtWindow, 8000, 4000, 32, 1, cancel);
            if (isCancelled(cancel))
                return 0;
            if (!fine.empty() && fine[0].score >= 0.3 && fine[0].confidence >= 0.28) {
                accepted.push_back({static_cast<double>(start + 6000), fine[0].lag + static_cast<double>(R),
                                    fine[0].confidence});
            }
        }
        if (rejected)
            continue;
        if (accepted.size() < (planned == 1 ? 1u : 3u))
            continue;
        const auto fit = PodcastDSP::fitLags(accepted, 8000);
        // Written as a negated conjunction so that a NaN from the fit is rejected too. The
        // residual limit of 48 samples is 6 ms.
        if (!(std::fabs(fit.slope) <= 0.005 && fit.confidence >= 0.3 && fit.residual <= 48))
            continue;
        // Drift is negligible if it adds up to at most 20 ms over the overlap: 10 ppm over 1000 s
        // is 10 ms.
        const bool negligible = std::fabs(fit.slope) * static_cast<double>(S) / 8000.0 <= 0.02;
        if (best) {
            // Two fits over half a second apart with nearly equal confidence leave the offset
            // undecided. The numbers are still reported, but matched becomes 0.
            if (std::fabs(6 * fit.offset - 6 * best->fit.offset) > 24000 &&
                std::fabs(fit.confidence - best->fit.confidence) < 0.08)
                ambiguous = true;
            if (!(fit.confidence > best->fit.confidence))
                continue;
        }
        best = Candidate{fit, S, static_cast<int>(accepted.size()), planned, negligible};
    }
    if (isCancelled(cancel))
        return 0;
    if (best) {
        result->offsetFrames = 6 * best->fit.offset;
        result->confidence = best->fit.confidence;
        result->driftPPM = best->fit.slope * 1000000.0;
        result->residualFrames = 6 * best->fit.residual;
        result->overlapSeconds = static_cast<double>(best->overlap) / 8000.0;
        result->windows = best->windows;
        result->plannedWindows = best->planned;
        result->matched = ambiguous ? 0 : 1;
        result->driftNegligible = (!ambiguous && best->negligible) ? 1 : 0;
    }
    return 1;
}

} // namespace

extern "C" {

int32_t ZBPrepareMediaSyncPCM(const float* samples, uint64_t frames, uint32_t channels, const char* path,
                              const ZBCancellation* cancel) {
    try {
        return prepare(samples, frames, channels, path, cancel);
    } catch (...) {
        return 0;
    }
}

int32_t ZBMatchMediaSyncFiles(const char* referencePath, const char* targetPath, ZBMediaSyncMatch* match,
                              const ZBCancellation* cancel) {
    try {
        // The qualification is needed because the parameter named match hides the function.
        return ::match(referencePath, targetPath, match, cancel);
    } catch (...) {
        return 0;
    }
}

} // extern "C"
