// The master meter's ballistics: raw linear readings of one display tick become the displayed levels with
// time-based fall and hold. A value type fed on the main thread at every display tick; allocates nothing.
#pragma once

#include "PodcastCore/Metering/MeterSettings.hpp"

#include <optional>

namespace PodcastCore {

// One reading per display tick, linear (1.0 is full scale).
struct StereoMeterInput {
    float peakLeft = 0;
    float peakRight = 0;
    float rmsLeft = 0;
    float rmsRight = 0;
    bool clipLeft = false;
    bool clipRight = false;

    bool operator==(const StereoMeterInput&) const = default;
};

// What the console draws for one channel, in dBFS.
struct MeterChannelDisplay {
    double peakDB = -120;
    double rmsDB = -120;
    double holdDB = -120;
    double maximumDB = -120;
    bool clipped = false;
    double holdUntil = 0; // seconds on the caller's clock until which a three-second hold stays put

    bool operator==(const MeterChannelDisplay&) const = default;
};

class MeterBallistics {
  public:
    static constexpr double floorDB = -120;
    static constexpr double holdSeconds = 3;

    // 20·log10 of a positive finite input, never below −120; −120 for anything else.
    static double decibels(float linear);

    const MeterChannelDisplay& left() const { return left_; }
    const MeterChannelDisplay& right() const { return right_; }
    const std::optional<double>& previousTime() const { return previousTime_; }
    const std::optional<MeterHold>& previousHold() const { return previousHold_; }

    // `time` is seconds of a monotonic clock; a non-finite time is ignored, an earlier one counts as the
    // previous time.
    void update(const StereoMeterInput& input, double time, const MeterSettings& settings);
    void reset() { *this = MeterBallistics(); }

    bool operator==(const MeterBallistics&) const = default;

  private:
    MeterChannelDisplay left_;
    MeterChannelDisplay right_;
    std::optional<double> previousTime_;
    std::optional<MeterHold> previousHold_;
};

} // namespace PodcastCore
