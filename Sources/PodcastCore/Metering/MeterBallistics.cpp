/*
 * Each tick's linear readings become decibel levels that jump up at once and fall with elapsed
 * time. update() turns the caller's clock into a step that never runs backwards, then applies the
 * same rules to both channels. The channel displays, last time and last hold mode carry over
 * between calls.
 */
#include "PodcastCore/Metering/MeterBallistics.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

double MeterBallistics::decibels(float linear) {
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(linear > 0.0f) || !std::isfinite(linear)) {
        return floorDB;
    }
    return std::max(20.0 * std::log10(double(linear)), floorDB);
}

namespace {

void advance(MeterChannelDisplay& d, float peakInput, float rmsInput, bool clip, MeterHold hold, double now,
             double dt, double rate) {
    const double peak = MeterBallistics::decibels(peakInput);
    d.peakDB = std::max(peak, d.peakDB - dt * rate);
    d.rmsDB = MeterBallistics::decibels(rmsInput);
    d.maximumDB = std::max(d.maximumDB, peak);
    // Latches: nothing here lowers the flag again until reset().
    if (clip || peakInput >= 1.0f) {
        d.clipped = true;
    }
    switch (hold) {
    case MeterHold::off:
        d.holdDB = peak;
        break;
    case MeterHold::threeSeconds:
        // An equal peak also renews the deadline, so a steady tone never lets its hold expire.
        if (peak >= d.holdDB) {
            d.holdDB = peak;
            d.holdUntil = now + MeterBallistics::holdSeconds;
        } else if (now > d.holdUntil) {
            // Only the part of the elapsed time after the deadline counts.
            d.holdDB = std::max(d.holdDB - rate * std::min(now - d.holdUntil, dt), peak);
        }
        break;
    case MeterHold::infinite:
        d.holdDB = std::max(d.holdDB, peak);
        break;
    }
}

} // namespace

void MeterBallistics::update(const StereoMeterInput& input, double time, const MeterSettings& settings) {
    if (!std::isfinite(time)) {
        return;
    }
    const double previous = previousTime_.value_or(time);
    const double now = std::max(time, previous);
    const double dt = std::max(now - previous, 0.0);
    // A changed hold mode grants the value already held a fresh three seconds, instead of judging
    // it by an old deadline.
    if (!previousHold_ || *previousHold_ != settings.hold) {
        left_.holdUntil = now + holdSeconds;
        right_.holdUntil = now + holdSeconds;
    }
    const double rate = decibelsPerSecond(settings.decay);
    advance(left_, input.peakLeft, input.rmsLeft, input.clipLeft, settings.hold, now, dt, rate);
    advance(right_, input.peakRight, input.rmsRight, input.clipRight, settings.hold, now, dt, rate);
    previousTime_ = now;
    previousHold_ = settings.hold;
}

} // namespace PodcastCore
