/*
 * Splits blocks of audio into third-octave bands and tracks a smoothed power for each one.
 * process() selects the channel signal, runs every band's three biquads over it, and carries
 * filter registers, powers and held values on to the next block, so blocks must arrive in order.
 * Bands are worked in pairs with vector arithmetic, and a scalar version takes a leftover one.
 * levels() reads the result as decibels, and RTAPeakHold separately keeps markers over such
 * levels.
 */
#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

const std::array<double, 31>& RealTimeAnalyzer::centers() {
    static const std::array<double, 31> values = [] {
        std::array<double, 31> c{};
        for (int k = -17; k <= 13; ++k) {
            // k = 0 gives exactly 1000 Hz at index 17; k = −17 gives about 19.95 Hz, the band
            // labelled 20.
            c[size_t(k + 17)] = 1000 * std::pow(10.0, double(k) / 10);
        }
        return c;
    }();
    return values;
}

const std::array<std::string_view, 31> RealTimeAnalyzer::labels = {
    "20",    "25",  "31.5", "40",   "50",  "63",  "80",    "100",   "125",  "160", "200",
    "250",   "315", "400",  "500",  "630", "800", "1k",    "1.25k", "1.6k", "2k",  "2.5k",
    "3.15k", "4k",  "5k",   "6.3k", "8k",  "10k", "12.5k", "16k",   "20k"};

// About 22,387 Hz, which leaves a narrow band below the 24,000 Hz Nyquist frequency.
const double RealTimeAnalyzer::highBandEdge = 1000 * std::pow(10.0, 1.35);

std::vector<double> RealTimeAnalyzer::frequencies(bool highBand) {
    std::vector<double> f(centers().begin(), centers().end());
    if (highBand) {
        // The geometric mean of about 22,387 and 24,000 Hz is about 23,180 Hz. It is appended
        // last, matching the filter order set up in the constructor.
        f.push_back(std::sqrt(highBandEdge * rate * 0.5));
    }
    return f;
}

RealTimeAnalyzer::RealTimeAnalyzer(const SpectrumSettings& settings)
    : channel_(settings.channel), ballistics_(settings.ballistics), highBand_(settings.highBand) {
    // Base-ten third-octave edges: 10^(∓0.05).
    for (const double c : centers()) {
        // Neighbouring bands share an edge: the 1000 Hz band spans about 891 to 1122 Hz, and the
        // next one starts at 1122 Hz.
        const auto s = RTAFilters::bandPass(c * 0.8912509381337456, c * 1.1220184543019633, rate);
        filters_.push_back(Filter{s.at(0), s.at(1), s.at(2)});
    }
    if (highBand_) {
        const auto s = RTAFilters::highPass(highBandEdge, rate);
        filters_.push_back(Filter{s.at(0), s.at(1), s.at(2)});
    }
    // All per-band vectors must have the length of filters_, since the runners index them in
    // parallel. second_ is filled even for a single signal because runAll() takes the address of
    // its elements regardless.
    first_.assign(filters_.size(), State{});
    second_.assign(filters_.size(), State{});
    power_.assign(filters_.size(), 0.0);
    held_.assign(filters_.size(), 0.0);
    // Coefficient of a one-pole average: after a step in power, the value covers about 63 % of the
    // way within the rise time. For 0.125 s that is 6000 frames, so alpha is about 1/6000.
    alpha_ = 1 - std::exp(-1 / (riseSeconds(ballistics_) * rate));
    const auto fall = fallDBPerSecond(ballistics_);
    // The divisor is 10, not 20, because the held values are powers. At 40/3 dB per second, 48,000
    // multiplications bring a held value down to about 0.046 of its start.
    fall_ = fall ? std::pow(10.0, -*fall / 10 / rate) : 1.0;
}

namespace {

// Decaying values below this become zero at the end of a block, so they don't shrink into
// subnormal numbers, which can be slow to compute with. It lies well below the 1e-20 floor in
// levels(), so zeroing a power cannot change a displayed level.
constexpr double kFlush = 1e-25;

// One biquad in transposed direct form II. The order matters: the output uses the old a, and a
// must take in the old b before b is overwritten.
inline double step(const Biquad& f, double& a, double& b, double v) {
    const double w = f.b0 * v + a;
    a = f.b1 * v - f.a1 * w + b;
    b = f.b2 * v - f.a2 * w;
    return w;
}

inline double cascade(const RealTimeAnalyzer::Filter& f, RealTimeAnalyzer::State& s, double v) {
    v = step(f.s0, s.a0, s.b0, v);
    v = step(f.s1, s.a1, s.b1, v);
    return step(f.s2, s.a2, s.b2, v);
}

// Clears the registers only when all six are tiny. A single small one may just be a live signal
// crossing zero, and clearing it alone would disturb the filter.
void flush(RealTimeAnalyzer::State& s) {
    const double largest = std::max({std::fabs(s.a0), std::fabs(s.b0), std::fabs(s.a1), std::fabs(s.b1),
                                     std::fabs(s.a2), std::fabs(s.b2)});
    if (largest < kFlush) {
        s = RealTimeAnalyzer::State{};
    }
}

// K bands over the whole block, each band's coefficients, registers, power and held value in locals,
// written back once (the pairs below do the same two bands at a time; this form takes the odd band out).
template <bool Stereo, bool Hold, size_t K>
void runBands(const RealTimeAnalyzer::Filter* filter, RealTimeAnalyzer::State* first,
              RealTimeAnalyzer::State* second, double* power, double* held, const double* x, const double* y,
              size_t n, double alpha, double fall) {
    RealTimeAnalyzer::Filter f[K];
    RealTimeAnalyzer::State s[K];
    RealTimeAnalyzer::State t[K];
    double p[K];
    double h[K];
    for (size_t k = 0; k < K; ++k) {
        f[k] = filter[k];
        s[k] = first[k];
        t[k] = second[k];
        p[k] = power[k];
        h[k] = held[k];
    }
    for (size_t i = 0; i < n; ++i) {
        const double vx = x[i];
        double vy = 0;
        // Without Stereo, y is never read, so the caller may pass an empty buffer's pointer.
        if constexpr (Stereo) {
            vy = y[i];
        }
        for (size_t k = 0; k < K; ++k) {
            const double u = cascade(f[k], s[k], vx);
            double instant = u * u;
            if constexpr (Stereo) {
                const double v = cascade(f[k], t[k], vy);
                // Averages the powers of the two channels, not their samples, so content in
                // opposite phase doesn't cancel: 1 and −1 give 1, where their mid signal would
                // give 0.
                instant = (instant + v * v) * 0.5;
            }
            p[k] += alpha * (instant - p[k]);
            if constexpr (Hold) {
                // The held value follows a rising average at once and otherwise decays by a fixed
                // factor per frame, never dropping below the average.
                const double decayed = h[k] * fall;
                h[k] = p[k] > decayed ? p[k] : decayed;
            }
        }
    }
    for (size_t k = 0; k < K; ++k) {
        flush(s[k]);
        first[k] = s[k];
        if constexpr (Stereo) {
            flush(t[k]);
            second[k] = t[k];
        }
        power[k] = p[k] < kFlush ? 0.0 : p[k];
        held[k] = h[k] < kFlush ? 0.0 : h[k];
    }
}

// Two bands in the two lanes of a vector register: the same operations on each band as one at a time, half
// the instructions.
typedef double Pair __attribute__((vector_size(16)));

// Lane 0 belongs to the lower band index and lane 1 to the one after it.
struct PairSection {
    Pair b0, b1, b2, a1, a2;
};
struct PairState {
    Pair a0, b0, a1, b1, a2, b2;
};

// Must stay the same arithmetic as the scalar step(), or the leftover band would respond
// differently from the paired ones.
inline Pair step(const PairSection& f, Pair& a, Pair& b, Pair v) {
    const Pair w = f.b0 * v + a;
    a = f.b1 * v - f.a1 * w + b;
    b = f.b2 * v - f.a2 * w;
    return w;
}

inline Pair cascade(const PairSection (&f)[3], PairState& s, Pair v) {
    v = step(f[0], s.a0, s.b0, v);
    v = step(f[1], s.a1, s.b1, v);
    return step(f[2], s.a2, s.b2, v);
}

PairSection pairOf(const Biquad& lo, const Biquad& hi) {
    return PairSection{Pair{lo.b0, hi.b0}, Pair{lo.b1, hi.b1}, Pair{lo.b2, hi.b2}, Pair{lo.a1, hi.a1},
                       Pair{lo.a2, hi.a2}};
}

// Relies on State and PairState declaring their registers in the same order, as does lane() on the
// way back.
PairState pairOf(const RealTimeAnalyzer::State& lo, const RealTimeAnalyzer::State& hi) {
    return PairState{Pair{lo.a0, hi.a0}, Pair{lo.b0, hi.b0}, Pair{lo.a1, hi.a1},
                     Pair{lo.b1, hi.b1}, Pair{lo.a2, hi.a2}, Pair{lo.b2, hi.b2}};
}

RealTimeAnalyzer::State lane(const PairState& s, int k) {
    return RealTimeAnalyzer::State{s.a0[k], s.b0[k], s.a1[k], s.b1[k], s.a2[k], s.b2[k]};
}

template <bool Stereo, bool Hold>
void runPair(const RealTimeAnalyzer::Filter* filter, RealTimeAnalyzer::State* first,
             RealTimeAnalyzer::State* second, double* power, double* held, const double* x, const double* y,
             size_t n, double alpha, double fall) {
    const PairSection f[3] = {pairOf(filter[0].s0, filter[1].s0), pairOf(filter[0].s1, filter[1].s1),
                              pairOf(filter[0].s2, filter[1].s2)};
    PairState s = pairOf(first[0], first[1]);
    PairState t = pairOf(second[0], second[1]);
    Pair p = {power[0], power[1]};
    Pair h = {held[0], held[1]};
    const Pair a = {alpha, alpha};
    const Pair phi = {fall, fall};
    const Pair half = {0.5, 0.5};
    for (size_t i = 0; i < n; ++i) {
        // Both lanes receive the same sample; the bands differ only in coefficients and state.
        const Pair u = cascade(f, s, Pair{x[i], x[i]});
        Pair instant = u * u;
        if constexpr (Stereo) {
            const Pair v = cascade(f, t, Pair{y[i], y[i]});
            instant = (instant + v * v) * half;
        }
        p += a * (instant - p);
        if constexpr (Hold) {
            const Pair decayed = h * phi;
            // The comparison and the choice work lane by lane, so one band can rise while the
            // other decays.
            h = p > decayed ? p : decayed;
        }
    }
    for (int k = 0; k < 2; ++k) {
        // Each band is unpacked before flushing, so a silent band is cleared even if its neighbour
        // is still sounding.
        RealTimeAnalyzer::State one = lane(s, k);
        flush(one);
        first[k] = one;
        if constexpr (Stereo) {
            RealTimeAnalyzer::State other = lane(t, k);
            flush(other);
            second[k] = other;
        }
        power[k] = p[k] < kFlush ? 0.0 : p[k];
        held[k] = h[k] < kFlush ? 0.0 : h[k];
    }
}

template <bool Stereo, bool Hold>
void runAll(std::vector<RealTimeAnalyzer::Filter>& filters, std::vector<RealTimeAnalyzer::State>& first,
            std::vector<RealTimeAnalyzer::State>& second, std::vector<double>& power,
            std::vector<double>& held, const double* x, const double* y, size_t n, double alpha,
            double fall) {
    size_t b = 0;
    // 31 bands make 15 pairs and one single; with the high band, 32 make 16 pairs and the second
    // loop does nothing.
    for (; b + 2 <= filters.size(); b += 2) {
        runPair<Stereo, Hold>(&filters[b], &first[b], &second[b], &power[b], &held[b], x, y, n, alpha, fall);
    }
    for (; b < filters.size(); ++b) {
        runBands<Stereo, Hold, 1>(&filters[b], &first[b], &second[b], &power[b], &held[b], x, y, n, alpha,
                                  fall);
    }
}

// A NaN or infinity must not reach the recursive filters, whose registers would carry it into
// every later sample. Zero isn't a normal number either, but maps to itself.
inline double sample(float v) {
    return std::isnormal(v) ? double(v) : 0.0;
}

} // namespace

bool RealTimeAnalyzer::process(std::span<const float> left, std::span<const float> right) {
    // Frames beyond the shorter span are dropped. An empty block returns without touching any
    // state.
    const size_t n = std::min(left.size(), right.size());
    if (n == 0) {
        return false;
    }
    const bool stereo = channel_ == SpectrumChannel::stereo;
    // Shrinking a vector keeps its capacity, so memory is allocated only when a block is larger
    // than those before.
    x_.resize(n);
    if (stereo) {
        y_.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
        const double l = sample(left[i]);
        const double r = sample(right[i]);
        switch (channel_) {
        case SpectrumChannel::stereo:
            x_[i] = l;
            y_[i] = r;
            break;
        case SpectrumChannel::left:
            x_[i] = l;
            break;
        case SpectrumChannel::right:
            x_[i] = r;
            break;
        case SpectrumChannel::mid:
            x_[i] = (l + r) * 0.5;
            // The half keeps mid at the level of the inputs: two samples of 0.5 give mid 0.5 and
            // side 0.
            break;
        case SpectrumChannel::side:
            x_[i] = (l - r) * 0.5;
            break;
        }
    }
    const bool hold = fallDBPerSecond(ballistics_).has_value();
    // Picks the template variant once per block, which keeps the stereo and hold decisions out of
    // the per-sample loops.
    auto run = stereo ? (hold ? &runAll<true, true> : &runAll<true, false>)
                      : (hold ? &runAll<false, true> : &runAll<false, false>);
    run(filters_, first_, second_, power_, held_, x_.data(), y_.data(), n, alpha_, fall_);
    pending_ += int64_t(n);
    if (pending_ >= framesPerDisplay) {
        // The remainder carries over: two blocks of 1000 frames report a picture on the second and
        // leave 400. A block of 4800 frames spans three pictures but still reports true once.
        pending_ %= framesPerDisplay;
        return true;
    }
    return false;
}

std::vector<double> RealTimeAnalyzer::levels() const {
    const bool hold = fallDBPerSecond(ballistics_).has_value();
    std::vector<double> out(filters_.size());
    for (size_t b = 0; b < out.size(); ++b) {
        const double value = hold ? held_[b] : power_[b];
        // A full-scale sine has a mean power of 0.5, so doubling it gives 1, or 0 dB. The floor of
        // 1e-20 gives −200 dB and keeps zero out of the logarithm.
        out[b] = 10 * std::log10(std::max(2 * value, 1e-20));
    }
    return out;
}

void RTAPeakHold::update(const std::vector<double>& levels, double now, double holdSeconds) {
    if (peaks.size() != levels.size()) {
        peaks = levels;
        times.assign(levels.size(), now);
        return;
    }
    for (size_t b = 0; b < levels.size(); ++b) {
        // A level equal to the peak renews its time, so a steady level doesn't expire.
        if (levels[b] >= peaks[b]) {
            peaks[b] = levels[b];
            times[b] = now;
        } else if (holdSeconds > 0 && now - times[b] >= holdSeconds) {
            peaks[b] = levels[b];
            times[b] = now;
        }
    }
}

} // namespace PodcastCore
