/*
 * Holds the values shown while the transport runs and computes falling meter levels. `smooth()`
 * reads the displayed channels but does not write them: its result must come back through
 * `setDisplay()`, or the next call decays from the old levels again.
 */
#include "KorvelPodcast/Store/TransportState.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

namespace {

double systemUptime() {
    using namespace std::chrono;
    // A steady clock, so setting the system time cannot bend the decay.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

float decayed(float reading, float old, float factor) {
    float held = old * factor;
    return reading >= held ? reading : held;
}

// A misbehaving plug-in can deliver NaN or infinity: shown as full scale with the overload flag.
ChannelLevel sanitized(ChannelLevel level) {
    // Must run before the decay: an infinite level would stay infinite however often it is
    // multiplied by the factor.
    if (!std::isfinite(level.left)) {
        level.left = 1;
        level.leftOverload = true;
    }
    if (!std::isfinite(level.right)) {
        level.right = 1;
        level.rightOverload = true;
    }
    level.left = std::max(0.0f, level.left);
    level.right = std::max(0.0f, level.right);
    return level;
}

} // namespace

// An empty function is replaced here, so `smooth()` can call `uptime_` unchecked.
TransportState::TransportState(std::function<double()> uptime)
    : uptime_(uptime ? std::move(uptime) : std::function<double()>(systemUptime)) {}

void TransportState::setDisplay(PlaybackDisplay display) {
    display_ = std::move(display);
    emit displayChanged();
}

void TransportState::setPosition(std::int64_t position) {
    display_.position = position;
    emit displayChanged();
}

std::map<std::string, ChannelLevel>
TransportState::smooth(const std::map<std::string, ChannelLevel>& levels) {
    double now = uptime_();
    // The first call has no predecessor and assumes one frame at 60 Hz, a factor of about 0.96.
    double previous = lastMeterTime_ ? *lastMeterTime_ : now - 1.0 / 60.0;
    lastMeterTime_ = now;
    double elapsed = now - previous;
    // After 0.5 s the factor is about 0.316, so a shown 0.8 falls to 0.25 and a reading of 0.2
    // stays hidden behind it. From 1 s on it is held at 0.1, and a clock running backwards gives
    // 1, no decay.
    double decay = elapsed >= 0 ? std::pow(10.0, -elapsed) : 1.0;
    auto factor = static_cast<float>(elapsed < 1 ? decay : 0.1);

    // Built from the incoming keys alone, so a channel missing from `levels` drops out.
    std::map<std::string, ChannelLevel> result;
    for (const auto& [key, raw] : levels) {
        const ChannelLevel level = sanitized(raw);
        ChannelLevel old;
        if (auto it = display_.channels.find(key); it != display_.channels.end())
            old = it->second;
        result[key] =
            ChannelLevel{decayed(level.left, old.left, factor), decayed(level.right, old.right, factor),
                         level.leftOverload || old.leftOverload, level.rightOverload || old.rightOverload};
    }
    return result;
}

void TransportState::clearMeters() {
    // Works on a copy, so position and recording length survive and the single `setDisplay()`
    // publishes everything together.
    PlaybackDisplay cleared = display_;
    for (auto& [key, level] : cleared.channels) {
        level.left = 0;
        level.right = 0;
    }
    cleared.masterPeak = 0;
    cleared.subgroupPeaks = {0, 0, 0, 0};
    setDisplay(std::move(cleared));
}

} // namespace KorvelPodcast
