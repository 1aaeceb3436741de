// The third-octave real-time analyser of the stereo master at 48 kHz, and the peak markers of its display.
// A `RealTimeAnalyzer` lives on the analyser's worker queue only, one block at a time; `RTAPeakHold`
// belongs to the display on the main thread. Weighting, reference and scale are the display's business.
#pragma once

#include "PodcastCore/Metering/RTAFilters.hpp"
#include "PodcastCore/Metering/SpectrumSettings.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace PodcastCore {

class RealTimeAnalyzer {
  public:
    static constexpr double rate = 48000;
    static constexpr int64_t framesPerDisplay = 1600; // 30 pictures per second of audio
    static const std::array<double, 31>& centers();   // 1000·10^(k/10) Hz, k = −17 … 13
    static const std::array<std::string_view, 31> labels;
    static const double highBandEdge; // 1000·10^1.35 Hz: top edge of the 20 kHz band, cutoff of the high band

    // One band's three sections, applied in order.
    struct Filter {
        Biquad s0;
        Biquad s1;
        Biquad s2;
    };
    // The two delay registers of each section.
    struct State {
        double a0 = 0, b0 = 0;
        double a1 = 0, b1 = 0;
        double a2 = 0, b2 = 0;
    };

    // The 31 centres, and with the high band the geometric middle of its cutoff and the Nyquist frequency.
    static std::vector<double> frequencies(bool highBand);

    explicit RealTimeAnalyzer(const SpectrumSettings& settings);

    SpectrumChannel channel() const { return channel_; }
    RTABallistics ballistics() const { return ballistics_; }
    bool highBand() const { return highBand_; }
    const std::vector<Filter>& filters() const { return filters_; }
    const std::vector<State>& first() const { return first_; }
    const std::vector<State>& second() const { return second_; }
    const std::vector<double>& power() const { return power_; }
    const std::vector<double>& held() const { return held_; }
    int64_t pending() const { return pending_; }
    size_t bandCount() const { return filters_.size(); }

    // Consumes min(left, right) frames; true once when at least one display picture became due. Samples
    // that are not normal numbers (NaN, infinities, subnormals) count as silence.
    bool process(std::span<const float> left, std::span<const float> right);
    // Band levels in dB, never below −200; a full-scale sine reads 0 dB in its band.
    std::vector<double> levels() const;

  private:
    SpectrumChannel channel_;
    RTABallistics ballistics_;
    bool highBand_;
    std::vector<Filter> filters_;
    std::vector<State> first_;
    std::vector<State> second_;
    std::vector<double> power_;
    std::vector<double> held_;
    int64_t pending_ = 0;

    double alpha_;
    double fall_; // per frame; 1 where nothing is held
    // Block buffers, kept to spare the worker an allocation per tick.
    std::vector<double> x_;
    std::vector<double> y_;
};

// Peak markers of the displayed band levels.
struct RTAPeakHold {
    std::vector<double> peaks; // dB per band
    std::vector<double> times; // seconds at which each peak was last set

    bool operator==(const RTAPeakHold&) const = default;

    // A level count that differs from the peaks' (first call, band count change, after clear) restarts the
    // peaks at the levels. `holdSeconds` 0 keeps a peak until clear().
    void update(const std::vector<double>& levels, double now, double holdSeconds);
    void clear() {
        peaks.clear();
        times.clear();
    }
};

} // namespace PodcastCore
