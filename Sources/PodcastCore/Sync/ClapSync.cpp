// Clap detector (waveform method and merge with the onset matcher), speech envelope and sync file reader,
// envelope verification and drift measurement, and the windowed clap sync analysis.

#include "PodcastCore/Sync/ClapSync.hpp"

#include "Base/FileIO.hpp"
#include "Base/GermanNumber.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <system_error>
#include <unistd.h>

namespace PodcastCore {

namespace {

// The detector works at 8,000 samples per second, so these limits are half a second and ten
// minutes. Outside them events finds nothing, and ClapSyncAnalysis::match checks the lower one
// itself before it searches.
constexpr std::int64_t minimumSamples = 4'000;
constexpr std::int64_t maximumSamples = 4'800'000;
const char* const invalidSamples = "Clap-Sync enthält ungültige Audiosamples.";

// ---- Waveform method --------------------------------------------------------------------------------------

struct Event {
    // Index of the loudest sample, counted from the start of the signal even when only a range is
    // searched.
    std::int64_t frame = 0;
    double peak = 0;
    // Peak divided by the RMS level just before it; high for a bang out of quiet, low for a loud
    // spot within loud speech.
    double prominence = 0;
};

// Finds up to `limit` sharp bangs, strongest first. A sample qualifies when it reaches a quarter
// of the signal's peak and stands at least six times above the level shortly before it. Peak and
// mean level come from the whole signal, while `range` only limits where events may lie.
std::vector<Event> events(std::span<const float> x, std::optional<HalfOpenRange<std::int64_t>> range,
                          int limit) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n < minimumSamples || n > maximumSamples)
        return {};
    // Prefix sums of the squared samples: energy[b] - energy[a] is the energy of samples a to b-1,
    // so the level before each candidate costs one subtraction.
    std::vector<double> energy(static_cast<std::size_t>(n) + 1, 0.0);
    double peak = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = x[static_cast<std::size_t>(i)];
        // A single NaN or infinity would spoil every later prefix sum, so the whole call is
        // refused.
        if (!std::isfinite(v))
            throw PodcastError(invalidSamples);
        energy[static_cast<std::size_t>(i) + 1] = energy[static_cast<std::size_t>(i)] + v * v;
        peak = std::max(peak, std::abs(v));
    }
    // Practically silent input has no clap; without this the thresholds relative to the peak would
    // pick events out of noise.
    if (!(peak > 0.002))
        return {};
    std::int64_t lower = 0;
    std::int64_t upper = n - 1;
    if (range) {
        lower = std::max<std::int64_t>(range->lower, 0);
        upper = std::min(range->upper, n - 1);
    }
    if (lower >= upper)
        return {};
    // Lower bound for the background power, 40 dB under the signal's mean power. It keeps digital
    // silence before a bang from giving a division by zero or an endless prominence.
    const double floor = std::max(energy[static_cast<std::size_t>(n)] / double(n) * 0.0001, 1e-10);
    std::vector<Event> list;
    // Only the loudest sample of each group of eight is examined, which is 1 ms of sound.
    for (std::int64_t s = lower; s < upper; s += 8) {
        const std::int64_t end = std::min(s + 8, upper);
        std::int64_t o = s;
        double t = std::abs(double(x[static_cast<std::size_t>(s)]));
        for (std::int64_t i = s + 1; i < end; ++i) {
            const double v = std::abs(double(x[static_cast<std::size_t>(i)]));
            if (v > t) {
                t = v;
                o = i;
            }
        }
        if (t < 0.25 * peak)
            continue;
        // The background is measured from 300 ms to 8 ms before the peak; the gap keeps the bang's
        // own rise out of it. For o = 10,000 that is samples 7,600 to 9,935. Right at the start of
        // the signal nothing is left to measure and the floor is used.
        const std::int64_t a = std::max<std::int64_t>(o - 2400, 0);
        const std::int64_t b = std::max(o - 64, a);
        const double local =
            b > a
                ? (energy[static_cast<std::size_t>(b)] - energy[static_cast<std::size_t>(a)]) / double(b - a)
                : floor;
        const double prominence = t / std::sqrt(std::max(floor, local));
        if (prominence < 6)
            continue;
        // Peaks less than 150 ms apart are one event, represented by the louder one, so an echo or
        // the second bounce of a clap does not use up a place in the list. The distance is taken
        // from the peak currently stored, which moves when a louder one replaces it.
        if (!list.empty() && o - list.back().frame <= 1199) {
            if (t > list.back().peak)
                list.back() = {o, t, prominence};
            continue;
        }
        list.push_back({o, t, prominence});
    }
    // Ranks by loudness times prominence. The cap at 100 stops a quiet click after near silence
    // from beating a real bang; equal keys stay in time order because the sort is stable.
    const auto key = [](const Event& e) { return e.peak * std::min(e.prominence, 100.0); };
    std::stable_sort(list.begin(), list.end(),
                     [&](const Event& a, const Event& b) { return key(a) > key(b); });
    if (static_cast<std::int64_t>(list.size()) > std::max(limit, 0))
        list.resize(static_cast<std::size_t>(std::max(limit, 0)));
    return list;
}

} // namespace

std::string formatFixed(double value, int precision, bool sign) {
    return Base::GermanNumber::fixed(value, precision, {.plus = sign});
}

// ---- Detector ---------------------------------------------------------------------------------------------

namespace ClapSyncDetector {

// Pairs each of the strongest reference events with every target event and scores how alike the
// sound around them is. An offset is target position minus reference position in 8 kHz samples,
// positive when the bang comes later in the target. Results are sorted by falling score, and
// waveformVerdict relies on that.
std::vector<WaveformMatch> waveformMatches(std::span<const float> reference, std::span<const float> target,
                                           std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                           int targetEvents, const CancellationCheck& checkCancellation) {
    const auto referenceEvents = events(reference, referenceRange, 12);
    const auto targetList = events(target, std::nullopt, targetEvents);
    if (referenceEvents.empty() || targetList.empty())
        return {};
    const auto rn = static_cast<std::int64_t>(reference.size());
    const auto tn = static_cast<std::int64_t>(target.size());
    std::vector<WaveformMatch> matches;
    // Twelve reference events are ranked, but only the best four are compared, which bounds the
    // costly inner loops.
    const std::size_t referenceCount = std::min<std::size_t>(4, referenceEvents.size());
    for (std::size_t r = 0; r < referenceCount; ++r) {
        const std::int64_t e = referenceEvents[r].frame;
        for (const Event& targetEvent : targetList) {
            checkCancellation();
            const std::int64_t o = targetEvent.frame;
            double best = 0;
            std::int64_t bestLag = 0;
            // The peak sample may differ between two microphones, so the target is shifted by up
            // to 6 ms either way to find the best fit.
            for (std::int64_t lag = -48; lag <= 48; ++lag) {
                double sxy = 0, sxx = 0, syy = 0;
                // The compared stretch runs from 20 ms before the event to 60 ms after it, mostly
                // the bang and its decay.
                for (std::int64_t m = -160; m < 480; ++m) {
                    const std::int64_t ri = e + m;
                    const std::int64_t ti = o + lag + m;
                    // Near the edges the missing samples are left out of all three sums, so the
                    // score stays normalised over what both signals have.
                    if (ri < 0 || ri >= rn || ti < 0 || ti >= tn)
                        continue;
                    const double a = reference[static_cast<std::size_t>(ri)];
                    const double b = target[static_cast<std::size_t>(ti)];
                    sxy += a * b;
                    sxx += a * a;
                    syy += b * b;
                }
                // The absolute value lets a recording with reversed polarity match just as well.
                // Nearly silent stretches score 0 instead of dividing by almost nothing.
                const double value = sxx > 1e-12 && syy > 1e-12 ? std::abs(sxy) / std::sqrt(sxx * syy) : 0.0;
                if (value > best) {
                    best = value;
                    bestLag = lag;
                }
            }
            // With the reference event at 8,000, the target event at 12,040 and a best lag of -8,
            // the offset is 4,032 samples, or 504 ms.
            const std::int64_t offset = o + bestLag - e;
            // Pairs whose offsets differ by less than 20 ms describe the same alignment and are
            // merged, the better score winning. Otherwise the runner-up in waveformVerdict could
            // be the winner itself and no match would stand out.
            const auto close = std::find_if(matches.begin(), matches.end(), [&](const WaveformMatch& stored) {
                return std::abs(stored.offset - offset) < 160;
            });
            if (close == matches.end())
                matches.push_back({best, offset, e});
            else if (best > close->score)
                *close = {best, offset, e};
        }
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const WaveformMatch& a, const WaveformMatch& b) { return a.score > b.score; });
    return matches;
}

std::optional<ClapSyncMatch> waveformVerdict(const std::vector<WaveformMatch>& matches) {
    if (matches.empty() || matches.front().score < 0.35)
        return std::nullopt;
    const auto& best = matches.front();
    const double second = matches.size() > 1 ? matches[1].score : 0.0;
    // Six turns 8 kHz samples into the 48 kHz frames used outside the detector. The score is
    // capped because rounding can lift a perfect correlation slightly above 1.
    return ClapSyncMatch{best.offset * 6, std::min(best.score, 1.0),
                         best.score >= 0.65 && best.score - second >= 0.08};
}

// Merges the two methods' verdicts. An accepted onset match wins, but loses its acceptance when
// the waveform verdict lies more than 10 ms away. If the onset is not accepted, the more confident
// one is returned as it is. Callers here ask only when the waveform verdict is missing or not
// accepted.
std::optional<ClapSyncMatch> combine(std::optional<ClapSyncMatch> waveform,
                                     std::optional<ClapSyncMatch> onset) {
    if (!onset)
        return waveform;
    if (!waveform)
        return onset;
    if (onset->accepted) {
        if (std::abs(onset->offset - waveform->offset) > 480)
            onset->accepted = false;
        return onset;
    }
    return onset->confidence > waveform->confidence ? onset : waveform;
}

// Lists possible alignments of both methods by falling confidence. `limit` applies to each input
// separately, so the merged list can be longer than it.
std::vector<ClapSyncCandidate> candidateList(const std::vector<WaveformMatch>& waveforms,
                                             const std::vector<TransientMatch>& onsets, int limit) {
    const auto count = static_cast<std::size_t>(std::max(limit, 0));
    std::vector<ClapSyncCandidate> list;
    for (std::size_t i = 0; i < std::min(count, waveforms.size()); ++i) {
        const auto& w = waveforms[i];
        if (w.score >= 0.35)
            list.push_back({w.offset * 6, w.referenceFrame * 6, std::min(w.score, 1.0)});
    }
    for (std::size_t i = 0; i < std::min(count, onsets.size()); ++i) {
        const auto& onset = onsets[i];
        if (onset.score < 0.45)
            continue;
        const std::int64_t offset = onset.offset * 6;
        // An onset within 20 ms of a listed candidate adds no entry and can only raise its
        // confidence; the offset and reference frame already stored stay.
        const auto close = std::find_if(list.begin(), list.end(), [&](const ClapSyncCandidate& c) {
            return std::abs(c.offset - offset) < 960;
        });
        if (close == list.end())
            list.push_back({offset, onset.referenceFrame * 6, std::min(onset.score, 1.0)});
        else if (onset.score > close->confidence)
            close->confidence = std::min(onset.score, 1.0);
    }
    std::stable_sort(list.begin(), list.end(), [](const ClapSyncCandidate& a, const ClapSyncCandidate& b) {
        return a.confidence > b.confidence;
    });
    return list;
}

std::optional<ClapSyncMatch> match(std::span<const float> reference, std::span<const float> target,
                                   std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                   const CancellationCheck& checkCancellation) {
    const auto waveform =
        waveformVerdict(waveformMatches(reference, target, referenceRange, 12, checkCancellation));
    // A clear waveform match settles the question and spares the onset search.
    if (waveform && waveform->accepted)
        return waveform;
    const auto onset = TransientClapSync::verdict(
        TransientClapSync::rankedMatches(reference, target, referenceRange, 12, checkCancellation));
    return combine(waveform, onset);
}

ClapSyncEvaluation evaluate(std::span<const float> reference, std::span<const float> target,
                            std::optional<HalfOpenRange<std::int64_t>> referenceRange, int limit,
                            const CancellationCheck& checkCancellation) {
    ClapSyncEvaluation result;
    result.match = match(reference, target, referenceRange, checkCancellation);
    // Computed anew and not taken from match, which looks at twelve target events, while the list
    // uses candidateEvents.
    const auto waveforms =
        waveformMatches(reference, target, referenceRange, candidateEvents, checkCancellation);
    const auto onsets = TransientClapSync::rankedMatches(reference, target, referenceRange, candidateEvents,
                                                         checkCancellation);
    result.candidates = candidateList(waveforms, onsets, limit);
    return result;
}

std::vector<ClapSyncCandidate> candidates(std::span<const float> reference, std::span<const float> target,
                                          std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                          int limit, const CancellationCheck& checkCancellation) {
    return evaluate(reference, target, referenceRange, limit, checkCancellation).candidates;
}

} // namespace ClapSyncDetector

// ---- Envelope ---------------------------------------------------------------------------------------------

void ClapSyncEnvelope::Builder::append(std::span<const float> samples) {
    for (const float sample : samples) {
        if (!std::isfinite(sample))
            throw PodcastError(invalidSamples);
        // Sum and fill level outlive the call, so a signal appended in pieces of any size gives
        // the same envelope as one appended whole.
        power += double(sample) * double(sample);
        if (++filled == hop) {
            // The mean power of one hop in decibels; the tiny addend turns pure silence into -200
            // dB instead of minus infinity.
            values.push_back(static_cast<float>(10.0 * std::log10(power / hop + 1e-20)));
            power = 0;
            filled = 0;
        }
    }
}

// Works on a copy and leaves the builder as it was. Samples of an unfinished last hop are not
// included.
ClapSyncEnvelope ClapSyncEnvelope::Builder::finish() const {
    if (values.empty())
        return {};
    std::vector<float> finished = values;
    // Levels more than 60 dB under the loudest are raised to that limit, so that digital silence
    // does not dominate the correlations. This has to wait until the end because the loudest value
    // is known only then.
    const float floor = *std::max_element(finished.begin(), finished.end()) - 60.0f;
    for (float& v : finished)
        v = std::max(v, floor);
    return ClapSyncEnvelope(std::move(finished));
}

ClapSyncEnvelope::ClapSyncEnvelope(std::span<const float> samples) {
    Builder builder;
    builder.append(samples);
    values = builder.finish().values;
}

// Returns the quietest window of each block, as its centre in seconds and its mean level. With
// block 1,000, window 50 and 2,500 bins there are three blocks, the last one half as long; a best
// start at bin 120 gives (120 + 25) / 100 = 1.45 s. Unusable sizes give an empty list.
std::vector<ClapSyncPause> ClapSyncEnvelope::pauses(int block, int window) const {
    const auto n = static_cast<std::int64_t>(values.size());
    if (block <= 0 || window <= 0 || n < window || block < window)
        return {};
    std::vector<double> prefix(values.size() + 1, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i)
        prefix[i + 1] = prefix[i] + values[i];
    std::vector<ClapSyncPause> result;
    for (std::int64_t f = 0; f + window <= n; f += block) {
        const std::int64_t end = std::min(f + block, n);
        std::int64_t bestStart = -1;
        double bestMean = 0;
        // Starts are tried every 40 ms, and the window must end within its own block, so windows
        // of neighbouring blocks never overlap. On equal means the earliest start stays.
        for (std::int64_t start = f; start + window <= end; start += 4) {
            const double mean =
                (prefix[static_cast<std::size_t>(start + window)] - prefix[static_cast<std::size_t>(start)]) /
                window;
            if (bestStart < 0 || mean < bestMean) {
                bestStart = start;
                bestMean = mean;
            }
        }
        if (bestStart >= 0)
            result.push_back({double(bestStart + window / 2) / 100.0, static_cast<float>(bestMean)});
    }
    return result;
}

// ---- Sync source data -------------------------------------------------------------------------------------

ClapSyncSourceData::ClapSyncSourceData(std::span<const float> samples) {
    envelope = ClapSyncEnvelope(samples);
    // Only the beginning is kept as samples, for the clap search; the comparison of speech needs
    // just the envelope, which covers the whole signal.
    head.assign(samples.begin(),
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), headSamples)));
    sampleCount = static_cast<std::int64_t>(samples.size());
}

namespace {
// Closes the descriptor on every way out of load, including the exceptions from cancellation,
// failed reads and invalid samples.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};
} // namespace

// Reads a file of raw 32-bit floats in the machine's byte order piece by piece, so that memory
// holds the head and the envelope but never the whole signal. It throws on a read error, on a
// non-finite sample and when the file ends within a sample.
ClapSyncSourceData ClapSyncSourceData::load(const std::string& path,
                                            const CancellationCheck& checkCancellation) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Base::FileIO::SystemError(errno, path);
    const FileCloser closer{fd};
    constexpr std::size_t pieceBytes = 4'194'304;

    std::vector<float> head;
    head.reserve(headSamples);
    ClapSyncEnvelope::Builder builder;
    std::int64_t count = 0;
    // A read may end inside a sample (pipes, slow disks): its bytes wait for the next read.
    std::vector<char> buffer(pieceBytes + 4);
    std::size_t carried = 0;
    std::vector<float> samples(pieceBytes / 4 + 1);
    while (true) {
        checkCancellation();
        ssize_t got;
        do
            got = ::read(fd, buffer.data() + carried, pieceBytes);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw Base::FileIO::SystemError(errno, path);
        if (got == 0) {
            if (carried != 0)
                throw PodcastError("Ungültiger Clap-Cache.");
            break;
        }
        const std::size_t bytes = carried + static_cast<std::size_t>(got);
        // After a read of 4,098 bytes, 1,024 samples are whole and two bytes move to the front;
        // the next read continues behind them.
        const std::size_t whole = bytes / 4;
        std::memcpy(samples.data(), buffer.data(), whole * 4);
        carried = bytes - whole * 4;
        std::memmove(buffer.data(), buffer.data() + whole * 4, carried);
        const std::span<const float> piece(samples.data(), whole);
        if (head.size() < headSamples) {
            const std::size_t take = std::min(headSamples - head.size(), whole);
            head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
        }
        builder.append(piece);
        count += static_cast<std::int64_t>(whole);
    }
    return ClapSyncSourceData(std::move(head), builder.finish(), count);
}

// ---- Verification and drift -------------------------------------------------------------------------------

std::string toString(ClapSyncVerification::Verdict verdict) {
    switch (verdict) {
    case ClapSyncVerification::Verdict::confirmed:
        return "confirmed";
    case ClapSyncVerification::Verdict::contradicted:
        return "contradicted";
    case ClapSyncVerification::Verdict::inconclusive:
        break;
    }
    return "inconclusive";
}

std::optional<ClapSyncVerification::Verdict> verdictFromString(const std::string& raw) {
    using V = ClapSyncVerification::Verdict;
    // Compares with toString's own output, so that both directions share one spelling. Unknown
    // text gives nothing.
    for (const V v : {V::confirmed, V::contradicted, V::inconclusive})
        if (toString(v) == raw)
            return v;
    return std::nullopt;
}

namespace {

struct Scan {
    // Best shift in bins relative to `base`, with a fraction from the interpolation.
    double lag = 0;
    double correlation = 0;
    // Best correlation away from the main peak; the distance to `correlation` shows how
    // unambiguous the fit is.
    double runnerUp = 0;
    // Bins actually compared, which can be fewer than asked for.
    std::int64_t count = 0;
};

// Correlates a stretch of the reference envelope with the target at every shift from base + lo to
// base + hi. Gives nothing when fewer than 200 common bins, two seconds, remain or the reference
// is flat.
std::optional<Scan> scan(const std::vector<float>& reference, const std::vector<float>& target,
                         std::int64_t start, std::int64_t count, std::int64_t base, std::int64_t lo,
                         std::int64_t hi, std::int64_t exclusion) {
    const auto rc = static_cast<std::int64_t>(reference.size());
    const auto tc = static_cast<std::int64_t>(target.size());
    // The stretch is trimmed until it fits the target at every lag, so all lags compare the same
    // bins and the loops below need no bounds checks. With start 1,000, base -1,200 and lo -100 it
    // begins at bin 1,300, where the smallest lag reads target bin 0.
    const std::int64_t i0 = std::max({start, std::int64_t{0}, -(base + lo)});
    const std::int64_t i1 = std::min({rc, start + count, tc - base - hi});
    const std::int64_t n = i1 - i0;
    if (n < 200)
        return std::nullopt;
    double mean = 0;
    for (std::int64_t i = i0; i < i1; ++i)
        mean += reference[static_cast<std::size_t>(i)];
    mean /= double(n);
    std::vector<double> centred(static_cast<std::size_t>(n));
    double sxx = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = reference[static_cast<std::size_t>(i0 + i)] - mean;
        centred[static_cast<std::size_t>(i)] = v;
        sxx += v * v;
    }
    if (!(sxx > 1e-6))
        return std::nullopt;

    const std::int64_t lags = hi - lo + 1;
    std::vector<double> correlations(static_cast<std::size_t>(lags), 0.0);
    // Running sums of the target window as it slides one bin per lag.
    const std::int64_t first = i0 + base + lo;
    double sy = 0, syy = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = target[static_cast<std::size_t>(first + i)];
        sy += v;
        syy += v * v;
    }
    for (std::int64_t k = 0; k < lags; ++k) {
        const std::int64_t t0 = first + k;
        if (k > 0) {
            // One bin leaves at the front and one enters at the back, which keeps each step's sums
            // constant in cost instead of running over all n bins again.
            const double out = target[static_cast<std::size_t>(t0 - 1)];
            const double in = target[static_cast<std::size_t>(t0 + n - 1)];
            sy += in - out;
            syy += in * in - out * out;
        }
        const double vy = syy - sy * sy / double(n);
        // A flat target window has no shape to compare; its correlation stays 0.
        if (!(vy > 1e-6))
            continue;
        // The target's mean need not be subtracted here: the centred reference adds up to zero, so
        // a constant in the target cancels out.
        double sxy = 0;
        const float* t = target.data() + t0;
        for (std::int64_t i = 0; i < n; ++i)
            sxy += centred[static_cast<std::size_t>(i)] * t[i];
        correlations[static_cast<std::size_t>(k)] = sxy / std::sqrt(vy * sxx);
    }
    std::int64_t best = 0;
    for (std::int64_t k = 1; k < lags; ++k)
        if (correlations[static_cast<std::size_t>(k)] > correlations[static_cast<std::size_t>(best)])
            best = k;
    double lag = double(lo + best);
    // Places a parabola through the peak and its neighbours to get below the 10 ms grid. With
    // 0.80, 0.90 and 0.86 the curvature is -0.14 and the shift -0.03 / -0.14, about 0.21 bins
    // towards the higher neighbour. A peak at the edge has only one neighbour and stays on its
    // bin.
    if (best > 0 && best < lags - 1) {
        const double a = correlations[static_cast<std::size_t>(best - 1)];
        const double b = correlations[static_cast<std::size_t>(best)];
        const double c = correlations[static_cast<std::size_t>(best + 1)];
        const double curvature = a - 2 * b + c;
        if (curvature < 0)
            lag += std::clamp((a - c) * 0.5 / curvature, -0.5, 0.5);
    }
    double runnerUp = -1;
    // Lags close to the best one belong to the same broad peak and would always look like strong
    // rivals, so they are skipped.
    for (std::int64_t k = 0; k < lags; ++k)
        if (std::abs(k - best) > exclusion)
            runnerUp = std::max(runnerUp, correlations[static_cast<std::size_t>(k)]);
    return Scan{lag, correlations[static_cast<std::size_t>(best)], std::max(runnerUp, 0.0), n};
}

struct Fit {
    double slope = 0;
    double intercept = 0;
};

// Least-squares line through the points, weighted by squared correlation so that clear windows
// count more: 0.8 weighs four times as much as 0.4. The slope is in milliseconds per second. Fewer
// than three points, or points all at one time, give no line.
std::optional<Fit> weightedFit(const std::vector<ClapSyncDrift::Point>& points) {
    if (points.size() < 3)
        return std::nullopt;
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& p : points) {
        const double w = p.correlation * p.correlation;
        sw += w;
        sx += w * p.referenceSeconds;
        sy += w * p.deviationMilliseconds;
        sxx += w * p.referenceSeconds * p.referenceSeconds;
        sxy += w * p.referenceSeconds * p.deviationMilliseconds;
    }
    const double d = sw * sxx - sx * sx;
    if (!(d > 1e-9))
        return std::nullopt;
    const double slope = (sw * sxy - sx * sy) / d;
    return Fit{slope, (sy - sx * slope) / sw};
}

double residual(const ClapSyncDrift::Point& p, const Fit& fit) {
    return std::abs(p.deviationMilliseconds - (fit.slope * p.referenceSeconds + fit.intercept));
}

} // namespace

namespace ClapSyncVerifier {

// Checks a clap offset against the level curve of the sound away from the clap. One stretch after
// and one before the clap are matched near the claimed offset, and the longer usable one decides.
// Both frame arguments count at 48 kHz, and 480 frames make one bin of 10 ms.
ClapSyncVerification verify(const ClapSyncEnvelope& reference, const ClapSyncEnvelope& target,
                            std::int64_t offset, std::int64_t referenceFrame) {
    const double exact = double(offset) / 480.0;
    // Rounded down also for negative offsets: -240 frames are -0.5 bins and give base -1. The
    // deviation below restores the fraction.
    const auto base = static_cast<std::int64_t>(std::floor(exact));
    const std::int64_t clap = referenceFrame / 480;
    const auto after = scan(reference.values, target.values, clap + guardBins, spanBins, base, -searchBins,
                            searchBins, exclusionBins);
    // The stretch before the clap covers at most 92 s (9,200 bins) and ends guardBins before it,
    // so the bang itself cannot confirm its own pairing. A clap within the first two seconds
    // leaves nothing to compare; the count of 0 makes scan return nothing.
    const std::int64_t beforeStart = referenceFrame < 4'416'000 ? 0 : clap - 9'200;
    const std::int64_t beforeCount =
        referenceFrame < 96'000 ? 0 : std::min<std::int64_t>(clap, 9'200) - guardBins;
    const auto before = scan(reference.values, target.values, beforeStart, beforeCount, base, -searchBins,
                             searchBins, exclusionBins);
    std::optional<Scan> chosen;
    if (after && after->count >= minimumSpanBins)
        chosen = after;
    if (before && before->count >= minimumSpanBins && (!chosen || before->count > chosen->count))
        chosen = before;
    if (!chosen)
        return {};
    // How far the speech match lies from the claimed offset. For an offset of 24,240 frames, exact
    // is 50.5 and base 50; a lag of 1.0 gives (50 + 1 - 50.5) * 10 = 5 ms, positive meaning later
    // in the target.
    const double deviation = (double(base) + chosen->lag - exact) * 10.0;
    using V = ClapSyncVerification::Verdict;
    V verdict = V::inconclusive;
    // Only a strong and unambiguous match may judge the clap at all; a weak one stays inconclusive
    // however far away it lies.
    if (chosen->correlation >= minimumCorrelation && chosen->correlation - chosen->runnerUp >= minimumMargin)
        verdict = std::abs(deviation) <= toleranceMilliseconds ? V::confirmed : V::contradicted;
    return {verdict, chosen->correlation, chosen->runnerUp, deviation, double(chosen->count) / 100.0};
}

// Measures how the offset changes over the recording by matching windows spread along it and
// fitting a line through their deviations. Gives nothing when the common stretch is under two
// minutes, too few windows match, or the points kept span less than 90 s.
std::optional<ClapSyncDrift> drift(const ClapSyncEnvelope& reference, const ClapSyncEnvelope& target,
                                   std::int64_t offset, std::int64_t referenceFrame,
                                   HalfOpenRange<std::int64_t> referenceBins,
                                   const CancellationCheck& checkCancellation) {
    const double s = double(offset) / 480.0;
    const auto base = static_cast<std::int64_t>(std::floor(s));
    const auto rc = static_cast<std::int64_t>(reference.count());
    const auto tc = static_cast<std::int64_t>(target.count());
    // The range is cut to the bins that have a counterpart in the target at the claimed offset.
    const std::int64_t start = std::max({referenceBins.lower, -base, std::int64_t{0}});
    const std::int64_t end = std::min({rc, referenceBins.upper, tc - base});
    const std::int64_t span = end - start;
    if (span < 12'000)
        return std::nullopt;
    // Windows last up to 45 s and number 5 to 40. A span of 36,000 bins gives 4,500-bin windows,
    // nine of them, starting 0, 3,937, 7,875 bins and so on after `start`, the last ending exactly
    // at `end`.
    const std::int64_t length = std::min<std::int64_t>(span / 3, 4'500);
    const std::int64_t windows = span < 18'000 ? 5 : std::min<std::int64_t>(span / 4'500, 39) + 1;
    std::int64_t centre = 0;
    std::vector<ClapSyncDrift::Point> points;
    for (std::int64_t v = 0; v < windows; ++v) {
        checkCancellation();
        const std::int64_t nominal = start + (span - length) * v / (windows - 1);
        // The search reaches one second either way around the last accepted lag, so it can follow
        // a drift that adds up to far more than that over a long recording.
        const auto result = scan(reference.values, target.values, nominal, length, base, centre - 100,
                                 centre + 100, exclusionBins);
        if (!result)
            continue;
        // A window counts only with three quarters of its length, a fair correlation and a clear
        // lead. A rejected one adds no point and leaves `centre` alone, so a false match cannot
        // lead the following windows astray.
        if (result->count < 3 * length / 4 || result->correlation < 0.35 ||
            result->correlation - result->runnerUp < 0.1)
            continue;
        points.push_back({double(nominal + result->count / 2) / 100.0,
                          (result->lag + double(base) - s) * 10.0, result->correlation});
        centre = std::llround(result->lag);
    }
    auto fit = weightedFit(points);
    if (!fit)
        return std::nullopt;
    std::vector<double> residuals;
    for (const auto& p : points)
        residuals.push_back(residual(p, *fit));
    std::vector<double> sorted = residuals;
    std::sort(sorted.begin(), sorted.end());
    // Points further from the line than three robust standard deviations are dropped; 1.4826
    // scales the median residual to one. A median of 2 ms gives about 8.9 ms, while 1 ms would
    // give 4.4 and is raised to 8, so that a very tight fit does not discard good points.
    const double threshold = std::max(sorted[sorted.size() / 2] * 1.4826 * 3.0, 8.0);
    std::vector<ClapSyncDrift::Point> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (residuals[i] <= threshold)
            kept.push_back(points[i]);
    // The line is fitted again without the outliers. If too little is left for that, the first
    // line stays, together with all its points.
    if (kept.size() != points.size()) {
        if (const auto refit = weightedFit(kept))
            fit = refit;
        else
            kept = points;
    }
    if (kept.back().referenceSeconds - kept.front().referenceSeconds < 90.0)
        return std::nullopt;
    double squares = 0;
    for (const auto& p : kept)
        squares += residual(p, *fit) * residual(p, *fit);
    ClapSyncDrift result;
    result.points = kept;
    // Milliseconds per second times 1,000 is parts per million: a slope of 0.02 is 20 ppm.
    result.ppm = fit->slope * 1000.0;
    result.clapSeconds = double(referenceFrame) / 48'000.0;
    // The fitted line read at the clap's time, which may lie outside the measured stretch.
    result.clapDeviationMilliseconds = fit->intercept + fit->slope * result.clapSeconds;
    result.residualMilliseconds = std::sqrt(squares / double(kept.size()));
    result.startSeconds = double(start) / 100.0;
    result.endSeconds = double(end) / 100.0;
    return result;
}

} // namespace ClapSyncVerifier

std::string ClapSyncDrift::summary(bool pictureAgainstSound) const {
    const double a = accumulatedMilliseconds();
    std::string text = "Uhrendrift " + formatFixed(ppm, 1, true) + " ppm \u00b7 bis " +
                       formatFixed((endSeconds - clapSeconds) / 60.0, 0) + " min nach dem Clap " +
                       formatFixed(a, 0, true) + " ms";
    // Under 10 ms in total no direction is named.
    if (std::abs(a) >= 10) {
        if (pictureAgainstSound)
            text += a > 0 ? " (Ton läuft dem Bild voraus)" : " (Bild läuft dem Ton voraus)";
        else
            text += a > 0 ? " (Quelle hinkt der Referenz nach)" : " (Quelle läuft der Referenz voraus)";
    }
    text += " \u00b7 " + std::to_string(points.size()) + " Messpunkte, Streuung " +
            formatFixed(residualMilliseconds, 0) + " ms";
    return text;
}

// ---- Analysis ---------------------------------------------------------------------------------------------

std::string ClapSyncResult::summary() const {
    std::string text = "Clap " + formatFixed(match.confidence * 100.0, 0) + " %";
    // The half second of slack keeps rounding from being reported as a widened search.
    if (searchedSeconds > requestedSeconds + 0.5)
        text += " \u00b7 Suchfenster automatisch auf " + formatFixed(searchedSeconds, 0) + " s erweitert";
    if (!verification) {
        text += " \u00b7 kein Sprachvergleich möglich";
        return text;
    }
    const auto& v = *verification;
    switch (v.verdict) {
    case ClapSyncVerification::Verdict::confirmed:
        text += " \u00b7 durch Sprachverlauf bestätigt (r " + formatFixed(v.correlation, 2) +
                ", nächster Treffer " + formatFixed(v.runnerUp, 2) + ", " + formatFixed(v.spanSeconds, 0) +
                " s verglichen)";
        break;
    case ClapSyncVerification::Verdict::contradicted:
        text += " \u00b7 Sprachverlauf widerspricht (r " + formatFixed(v.correlation, 2) + ")";
        break;
    case ClapSyncVerification::Verdict::inconclusive:
        text += " \u00b7 Sprachverlauf nicht eindeutig (r " + formatFixed(v.correlation, 2) +
                ", nächster Treffer " + formatFixed(v.runnerUp, 2) + ")";
        break;
    }
    return text;
}

std::optional<std::string> ClapSyncResult::contradiction() const {
    if (!verification || verification->verdict != ClapSyncVerification::Verdict::contradicted)
        return std::nullopt;
    return "Clap und Sprachverlauf widersprechen sich: Der Sprachverlauf liegt " +
           formatFixed(verification->deviationMilliseconds, 0, true) +
           " ms neben dem Clap. Wahrscheinlich wurde ein anderer Knall gepaart. Host-Bereich enger markieren "
           "und "
           "erneut analysieren.";
}

namespace ClapSyncAnalysis {

// Lengths in seconds to try in turn, rising to maximumSearchSeconds. A start of 10 is followed by
// 40, 80 and 160 as far as the maximum allows; growing by at least 30 s avoids many tiny steps
// after a short start. A value that is not finite counts as 60.
std::vector<double> searchWindows(double initialSeconds) {
    const double s = std::isfinite(initialSeconds) ? initialSeconds : 60.0;
    std::vector<double> windows{std::clamp(s, 2.0, maximumSearchSeconds)};
    while (windows.back() < maximumSearchSeconds) {
        const double w = windows.back();
        windows.push_back(std::min(std::max(2 * w, w + 30), maximumSearchSeconds));
    }
    return windows;
}

namespace {

// Offsets are grouped by 10 ms and reference positions by whole seconds. Offsets 24,000 and 24,400
// in the same second both start with "50/" and share one comparison.
std::string cacheKey(std::int64_t offset, std::int64_t referenceFrame) {
    return std::to_string(offset / 480) + "/" + std::to_string(referenceFrame / 48'000);
}

} // namespace

// Looks for the clap in growing windows from the start of both recordings and returns at once when
// the speech comparison confirms a candidate. Without a confirmation it returns the best
// unconfirmed clap of all windows, or nothing if none was found.
std::optional<ClapSyncResult> match(const ClapSyncSourceData& reference, const ClapSyncSourceData& target,
                                    double initialSeconds,
                                    std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                    std::optional<HalfOpenRange<std::int64_t>> referenceVisible,
                                    std::optional<HalfOpenRange<std::int64_t>> targetVisible,
                                    const CancellationCheck& checkCancellation) {
    const auto windows = searchWindows(initialSeconds);
    const double requested = windows.front();
    // Kept across all windows: the comparison uses the complete envelopes, so a longer search
    // window does not change its result.
    std::map<std::string, ClapSyncVerification> cache;
    const auto verification = [&](std::int64_t offset, std::int64_t referenceFrame) {
        const auto key = cacheKey(offset, referenceFrame);
        const auto found = cache.find(key);
        if (found != cache.end())
            return found->second;
        const auto v = ClapSyncVerifier::verify(reference.envelope, target.envelope, offset, referenceFrame);
        cache.emplace(key, v);
        return v;
    };
    std::optional<ClapSyncResult> best;

    for (std::size_t w = 0; w < windows.size(); ++w) {
        const double seconds = windows[w];
        checkCancellation();
        const auto d = static_cast<std::size_t>(seconds * 8'000.0);
        // Once both heads are shorter than the window, a longer one would bring no new samples,
        // and this pass is the last.
        const bool exhausted = reference.head.size() < d && target.head.size() < d;
        const bool last = exhausted || w + 1 == windows.size();
        const std::span<const float> referenceHead(reference.head.data(), std::min(d, reference.head.size()));
        const std::span<const float> targetHead(target.head.data(), std::min(d, target.head.size()));
        // Too few samples for the detector. If only one head is short, the remaining windows are
        // still tried.
        if (referenceHead.size() < minimumSamples || targetHead.size() < minimumSamples) {
            if (exhausted)
                return best;
            continue;
        }

        namespace D = ClapSyncDetector;
        auto clap = D::waveformVerdict(
            D::waveformMatches(referenceHead, targetHead, referenceRange, 12, checkCancellation));
        if (!clap || !clap->accepted)
            clap = D::combine(clap, TransientClapSync::verdict(TransientClapSync::rankedMatches(
                                        referenceHead, targetHead, referenceRange, 12, checkCancellation)));
        const auto candidates =
            D::candidateList(D::waveformMatches(referenceHead, targetHead, referenceRange, D::candidateEvents,
                                                checkCancellation),
                             TransientClapSync::rankedMatches(referenceHead, targetHead, referenceRange,
                                                              D::candidateEvents, checkCancellation),
                             24);
        // Within 20 ms of the detector's verdict, the same distance at which candidateList merges.
        // Without a verdict no candidate is near.
        const auto near = [&](const ClapSyncCandidate& c) {
            return clap && std::abs(c.offset - clap->offset) < 960;
        };
        std::vector<std::size_t> order(candidates.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Candidates that agree with the verdict are checked first, the others by falling
        // confidence. Since the first confirmed one is returned, this order decides the result.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const bool na = near(candidates[a]), nb = near(candidates[b]);
            if (na != nb)
                return na;
            return candidates[a].confidence > candidates[b].confidence;
        });

        for (const std::size_t index : order) {
            checkCancellation();
            const auto& c = candidates[index];
            const auto v = verification(c.offset, c.referenceFrame);
            if (v.verdict != ClapSyncVerification::Verdict::confirmed)
                continue;
            ClapSyncResult result;
            // A confirmed candidate near the verdict takes over the verdict's offset and the
            // higher of the two confidences. Any other is accepted on the strength of the speech
            // comparison alone, which clapAccepted = false records.
            if (near(c)) {
                result.match = {clap->offset, std::max(clap->confidence, c.confidence), true};
                result.clapAccepted = clap->accepted;
            } else {
                result.match = {c.offset, c.confidence > 0 ? c.confidence : 0.0, true};
                result.clapAccepted = false;
            }
            result.referenceFrame = c.referenceFrame;
            result.verification = v;
            result.searchedSeconds = seconds;
            result.requestedSeconds = requested;
            const std::int64_t offset = result.match.offset;
            const auto bins = static_cast<std::int64_t>(reference.envelope.count());
            std::int64_t lower = 0;
            std::int64_t upper = bins;
            // The drift is measured only where both visible ranges overlap. Frames become bins,
            // and the target's range is moved onto the reference's time line: with an offset of
            // 48,000, target frame 96,000 is reference bin 100. Keeping upper at or above lower
            // turns disjoint ranges into an empty one, for which drift gives nothing.
            if (referenceVisible) {
                lower = std::max<std::int64_t>(referenceVisible->lower / 480, 0);
                upper = std::max(lower, std::min(referenceVisible->upper / 480, bins));
            }
            if (targetVisible) {
                lower = std::max(lower, (targetVisible->lower - offset) / 480);
                upper = std::max(lower, std::min((targetVisible->upper - offset) / 480, upper));
            }
            result.drift = ClapSyncVerifier::drift(reference.envelope, target.envelope, offset,
                                                   c.referenceFrame, {lower, upper}, checkCancellation);
            return result;
        }

        // Nothing in this window was confirmed, so the clap is kept as a fallback while longer
        // windows are tried.
        if (clap) {
            const auto nearCandidate = std::find_if(candidates.begin(), candidates.end(), near);
            ClapSyncResult result;
            if (nearCandidate != candidates.end()) {
                result.referenceFrame = nearCandidate->referenceFrame;
                // Checked at the clap's own offset; only the reference frame comes from the
                // candidate. Without a candidate nearby the result has no verification.
                result.verification = verification(clap->offset, result.referenceFrame);
            }
            const bool contradicted = result.verification && result.verification->verdict ==
                                                                 ClapSyncVerification::Verdict::contradicted;
            // A contradiction withdraws the acceptance, while an inconclusive or absent comparison
            // leaves it as the detector gave it.
            result.match = {clap->offset, clap->confidence, clap->accepted && !contradicted};
            result.clapAccepted = clap->accepted;
            result.searchedSeconds = seconds;
            result.requestedSeconds = requested;
            // An accepted result replaces one that is not, and among unaccepted ones the higher
            // confidence wins. An accepted fallback stays, so a longer window can displace it only
            // by a confirmed match, which returns above.
            if (!best || (result.match.accepted && !best->match.accepted) ||
                (!result.match.accepted && !best->match.accepted &&
                 result.match.confidence > best->match.confidence))
                best = result;
        }
        if (last)
            return best;
    }
    // Reached when the last window was skipped because one head was too short.
    return best;
}

} // namespace ClapSyncAnalysis

} // namespace PodcastCore
