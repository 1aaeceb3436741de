#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

const std::array<double, 31>& RealTimeAnalyzer::centers() {
    static const std::array<double, 31> values = [] {
        std::array<double, 31> c{};
        for (int k = -17; k <= 13; ++k) {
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

const double RealTimeAnalyzer::highBandEdge = 1000 * std::pow(10.0, 1.35);

std::vector<double> RealTimeAnalyzer::frequencies(bool highBand) {
    std::vector<double> f(centers().begin(), centers().end());
    if (highBand) {
        f.push_back(std::sqrt(highBandEdge * rate * 0.5));
    }
    return f;
}

RealTimeAnalyzer::RealTimeAnalyzer(const SpectrumSettings& settings)
    : channel_(settings.channel), ballistics_(settings.ballistics), highBand_(settings.highBand) {
    // Base-ten third-octave edges: 10^(∓0.05).
    for (const double c : centers()) {
        const auto s = RTAFilters::bandPass(c * 0.8912509381337456, c * 1.1220184543019633, rate);
        filters_.push_back(Filter{s.at(0), s.at(1), s.at(2)});
    }
    if (highBand_) {
        const auto s = RTAFilters::highPass(highBandEdge, rate);
        filters_.push_back(Filter{s.at(0), s.at(1), s.at(2)});
    }
    first_.assign(filters_.size(), State{});
    second_.assign(filters_.size(), State{});
    power_.assign(filters_.size(), 0.0);
    held_.assign(filters_.size(), 0.0);
    alpha_ = 1 - std::exp(-1 / (riseSeconds(ballistics_) * rate));
    const auto fall = fallDBPerSecond(ballistics_);
    fall_ = fall ? std::pow(10.0, -*fall / 10 / rate) : 1.0;
}

namespace {

constexpr double kFlush = 1e-25;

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

void flush(RealTimeAnalyzer::State& s) {
    const double largest = std::max({std::fabs(s.a0), std::fabs(s.b0), std::fabs(s.a1), std::fabs(s.b1),
                                     std::fabs(s.a2), std::fabs(s.b2)});
    if (largest < kFlush) {
        s = RealTimeAnalyzer::State{};
    }
}

// One band over the whole block, everything in locals; written back once.
template <bool Stereo, bool Hold>
void runBand(const RealTimeAnalyzer::Filter& filter, RealTimeAnalyzer::State& first,
             RealTimeAnalyzer::State& second, double& power, double& held, const double* x, const double* y,
             size_t n, double alpha, double fall) {
    const RealTimeAnalyzer::Filter f = filter;
    RealTimeAnalyzer::State s = first;
    RealTimeAnalyzer::State t = second;
    double p = power;
    double h = held;
    for (size_t i = 0; i < n; ++i) {
        const double u = cascade(f, s, x[i]);
        double instant = u * u;
        if constexpr (Stereo) {
            const double v = cascade(f, t, y[i]);
            instant = (instant + v * v) * 0.5;
        }
        p += alpha * (instant - p);
        if constexpr (Hold) {
            const double decayed = h * fall;
            h = p > decayed ? p : decayed;
        }
    }
    flush(s);
    first = s;
    if constexpr (Stereo) {
        flush(t);
        second = t;
    }
    power = p < kFlush ? 0.0 : p;
    held = h < kFlush ? 0.0 : h;
}

inline double sample(float v) {
    return std::isnormal(v) ? double(v) : 0.0;
}

} // namespace

bool RealTimeAnalyzer::process(std::span<const float> left, std::span<const float> right) {
    const size_t n = std::min(left.size(), right.size());
    if (n == 0) {
        return false;
    }
    const bool stereo = channel_ == SpectrumChannel::stereo;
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
            break;
        case SpectrumChannel::side:
            x_[i] = (l - r) * 0.5;
            break;
        }
    }
    const bool hold = fallDBPerSecond(ballistics_).has_value();
    auto run = stereo ? (hold ? &runBand<true, true> : &runBand<true, false>)
                      : (hold ? &runBand<false, true> : &runBand<false, false>);
    for (size_t b = 0; b < filters_.size(); ++b) {
        run(filters_[b], first_[b], second_[b], power_[b], held_[b], x_.data(), y_.data(), n, alpha_, fall_);
    }
    pending_ += int64_t(n);
    if (pending_ >= framesPerDisplay) {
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
