// Onset matcher: sharp transients are found on 1 ms blocks, paired by the shape of their level envelopes and
// refined on the raw waveform.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace PodcastCore::TransientClapSync {

namespace {

// Eight samples fill a 1 ms block, so these limits are half a second and ten minutes.
constexpr std::int64_t minimumSamples = 4'000;
constexpr std::int64_t maximumSamples = 4'800'000;
constexpr int shapeLength = 112;

// A transient that was found: `frame` is its onset in samples, on a block boundary, `prominence`
// its level relative to the background, and `shape` the level envelope from 12 blocks before the
// onset to 99 after it.
struct Event {
    std::int64_t frame = 0;
    double prominence = 0;
    std::array<double, shapeLength> shape{};
};

// Returns at most `limit` onsets, strongest first. The range restricts where an onset may lie,
// while peak and background still come from the whole signal. Input that is too short, too long or
// silent gives an empty list; a sample that is not finite throws.
std::vector<Event> events(std::span<const float> s, std::optional<HalfOpenRange<std::int64_t>> range,
                          int limit, const CancellationCheck& cancel) {
    const auto n = static_cast<std::int64_t>(s.size());
    if (n < minimumSamples || n > maximumSamples)
        return {};
    const std::int64_t blocks = (n + 7) / 8;
    std::vector<double> rms(static_cast<std::size_t>(blocks));
    std::vector<double> prefix(static_cast<std::size_t>(blocks) + 1, 0.0);
    double peak = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (b % 2048 == 0)
            cancel();
        double sum = 0;
        const std::int64_t end = std::min(n, b * 8 + 8);
        for (std::int64_t i = b * 8; i < end; ++i) {
            const double x = s[static_cast<std::size_t>(i)];
            if (!std::isfinite(x))
                throw PodcastError("Clap-Sync enthält ungültige Audiosamples.");
            sum += x * x;
        }
        const double ms = sum * 0.125;
        // prefix[k] sums the mean squares of the blocks before k, so the background mean below
        // takes one subtraction however long its stretch is.
        prefix[static_cast<std::size_t>(b) + 1] = prefix[static_cast<std::size_t>(b)] + ms;
        rms[static_cast<std::size_t>(b)] = std::sqrt(ms);
        peak = std::max(peak, rms[static_cast<std::size_t>(b)]);
    }
    if (peak <= 1e-7)
        return {};
    std::int64_t first = 0;
    std::int64_t last = blocks;
    if (range) {
        // The range is widened to whole blocks: samples 10 up to 20 become blocks 1 and 2.
        first = std::max<std::int64_t>(0, range->lower / 8);
        last = std::min((range->upper + 7) / 8, blocks);
    }
    if (first >= last)
        return {};

    struct Candidate {
        std::int64_t block;
        double ratio;
    };
    std::vector<Candidate> candidates;
    for (std::int64_t j = first; j < last; ++j) {
        double background = 0;
        // The background leaves out the three blocks right before j, so that a rising attack does
        // not raise its own reference. For j = 200 it covers blocks 80 to 196.
        if (j > 3) {
            const std::int64_t a = std::max<std::int64_t>(0, j - 120);
            const std::int64_t b = j - 3;
            const double mean =
                (prefix[static_cast<std::size_t>(b)] - prefix[static_cast<std::size_t>(a)]) / double(b - a);
            background = std::sqrt(std::max(mean, 0.0));
        }
        const double level = rms[static_cast<std::size_t>(j)];
        // The floor of 0.003 * peak prevents a division by zero after digital silence and caps the
        // ratio at about 333.
        const double ratio = level / std::max(background, 0.003 * peak);
        if (level < 0.025 * peak || ratio < 3.5)
            continue;
        // Hits less than 120 blocks after the stored one belong to the same event, which moves to
        // the louder block. The distance counts from that block, so a growing sound can carry the
        // event further.
        if (!candidates.empty() && j - candidates.back().block <= 119) {
            auto& previous = candidates.back();
            if (level > rms[static_cast<std::size_t>(previous.block)]) {
                previous.block = j;
                previous.ratio = std::max(previous.ratio, ratio);
            }
            continue;
        }
        candidates.push_back({j, ratio});
    }
    const auto key = [&](const Candidate& c) {
        return rms[static_cast<std::size_t>(c.block)] * std::min(c.ratio, 100.0);
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& x, const Candidate& y) { return key(x) > key(y); });
    if (static_cast<int>(candidates.size()) > std::max(limit, 0))
        candidates.resize(static_cast<std::size_t>(std::max(limit, 0)));

    std::vector<Event> result;
    result.reserve(candidates.size());
    for (const auto& c : candidates) {
        const std::int64_t d = c.block;
        // Walks back from the loudest block to the onset while the preceding block is above 12 %
        // of that level, for at most 40 blocks and not past the start of the range.
        const double gate = 0.12 * rms[static_cast<std::size_t>(d)];
        const std::int64_t floor = std::max(d - 40, first);
        std::int64_t f = d;
        while (f > floor && rms[static_cast<std::size_t>(f - 1)] > gate)
            --f;
        Event event;
        event.frame = f * 8;
        event.prominence = c.ratio;
        for (int m = -12; m < shapeLength - 12; ++m) {
            const std::int64_t index = f + m;
            // The square root lifts the quiet parts, so the decay counts beside the attack.
            event.shape[static_cast<std::size_t>(m + 12)] =
                index < 0 || index >= blocks ? 0.0 : std::sqrt(rms[static_cast<std::size_t>(index)] / peak);
        }
        result.push_back(event);
    }
    return result;
}

// The best Pearson correlation of the two envelopes over shifts of up to four blocks, since the
// onsets of one sound may be found a few blocks apart. Negative correlation counts as 0.
double shapeScore(const Event& reference, const Event& target) {
    double best = 0;
    for (int lag = -4; lag <= 4; ++lag) {
        const int from = std::max(0, -lag);
        const int to = std::min(shapeLength, shapeLength - lag);
        const int count = to - from;
        if (count < 17)
            continue;
        double sx = 0, sy = 0;
        for (int i = from; i < to; ++i) {
            sx += reference.shape[static_cast<std::size_t>(i)];
            sy += target.shape[static_cast<std::size_t>(i + lag)];
        }
        const double mx = sx / count, my = sy / count;
        double sxx = 0, syy = 0, sxy = 0;
        for (int i = from; i < to; ++i) {
            const double x = reference.shape[static_cast<std::size_t>(i)] - mx;
            const double y = target.shape[static_cast<std::size_t>(i + lag)] - my;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
        // A flat stretch has no variance to divide by.
        if (sxx <= 1e-12 || syy <= 1e-12)
            continue;
        best = std::max(best, std::max(0.0, sxy / std::sqrt(sxx * syy)));
    }
    return best;
}

} // namespace

// Pairs the six strongest reference onsets with the target's onsets. The cheap envelope comparison
// sorts out unlikely pairs before the waveform search. An offset is target minus reference in
// samples, so it is positive when the sound comes later in the target.
std::vector<TransientMatch> rankedMatches(std::span<const float> reference, std::span<const float> target,
                                          std::optional<HalfOpenRange<std::int64_t>> referenceRange,
                                          int targetEvents, const CancellationCheck& checkCancellation) {
    const auto referenceEvents = events(reference, referenceRange, 12, checkCancellation);
    const auto targetList = events(target, std::nullopt, targetEvents, checkCancellation);
    if (referenceEvents.empty() || targetList.empty())
        return {};
    const auto rn = static_cast<std::int64_t>(reference.size());
    const auto tn = static_cast<std::int64_t>(target.size());
    std::vector<TransientMatch> matches;
    const std::size_t referenceCount = std::min<std::size_t>(6, referenceEvents.size());
    for (std::size_t r = 0; r < referenceCount; ++r) {
        const Event& re = referenceEvents[r];
        for (const Event& te : targetList) {
            checkCancellation();
            const double shape = shapeScore(re, te);
            if (shape < 0.55)
                continue;
            const std::int64_t rf = re.frame;
            const std::int64_t tf = te.frame;
            double c = -1;
            std::int64_t bestLag = 0;
            // Slides the target by up to 6 ms either way over 560 samples around the onset, which
            // refines the 1 ms grid to single samples.
            for (std::int64_t lag = -48; lag <= 48; ++lag) {
                double sxy = 0, sxx = 0, syy = 0;
                for (std::int64_t m = -80; m < 480; ++m) {
                    const std::int64_t ri = rf + m;
                    const std::int64_t ti = tf + m + lag;
                    if (ri < 0 || ri >= rn || ti < 0 || ti >= tn)
                        continue;
                    const double x = reference[static_cast<std::size_t>(ri)];
                    const double y = target[static_cast<std::size_t>(ti)];
                    sxy += x * y;
                    sxx += x * x;
                    syy += y * y;
                }
                // The absolute value lets a recording with inverted polarity match as well.
                const double value =
                    sxx <= 1e-20 || syy <= 1e-20 ? 0.0 : std::abs(sxy) / std::sqrt(sxx * syy);
                if (value > c) {
                    c = value;
                    bestLag = lag;
                }
            }
            // A weak waveform peak says little about the exact lag, so below 0.6 the block-level
            // offset stands.
            const std::int64_t offset = tf - rf + (c >= 0.6 ? bestLag : 0);
            // With shape 0.9 and c 0.5 the score is 0.765 + 0.075 = 0.84, so differently coloured
            // microphones can still match by envelope.
            const double score = std::max(c, 0.85 * shape + 0.15 * c);
            const bool reliable = c >= 0.65 || (shape >= 0.8 && re.prominence >= 4 && te.prominence >= 4);
            const TransientMatch match{offset, score, reliable, rf};
            const auto close =
                std::find_if(matches.begin(), matches.end(), [&](const TransientMatch& stored) {
                    // Offsets less than 20 ms apart are one answer, kept with its better score.
                    // Otherwise it would compete with itself for the lead that `verdict` asks for.
                    return std::abs(stored.offset - offset) < 160;
                });
            if (close == matches.end())
                matches.push_back(match);
            else if (score > close->score)
                *close = match;
        }
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const TransientMatch& x, const TransientMatch& y) { return x.score > y.score; });
    return matches;
}

// Expects the matches sorted by falling score, as `rankedMatches` returns them.
std::optional<ClapSyncMatch> verdict(const std::vector<TransientMatch>& matches) {
    if (matches.empty() || matches.front().score < 0.55)
        return std::nullopt;
    const auto& best = matches.front();
    const double second = matches.size() > 1 ? matches[1].score : 0.0;
    // The factor 6 turns 8 kHz samples into 48 kHz frames. The last value demands a clear lead
    // over the runner-up: 0.90 against 0.85 fails, while a lone match is compared with 0.
    return ClapSyncMatch{best.offset * 6, std::min(best.score, 1.0),
                         best.score >= 0.72 && best.reliable && best.score - second >= 0.08};
}

} // namespace PodcastCore::TransientClapSync
