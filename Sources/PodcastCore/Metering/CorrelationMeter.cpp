/*
 * Smooths correlation readings into a live value and a held minimum, rounds both to lamp steps for
 * display, and divides the meter panel's width.
 */
#include "PodcastCore/Metering/CorrelationMeter.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

CorrelationDisplay::CorrelationDisplay(int64_t l, int64_t m)
    : live(std::clamp<int64_t>(l, -10, 10)), memory(std::clamp<int64_t>(m, -10, 10)) {}

void CorrelationMeter::advance(std::optional<double> product, double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) {
        return;
    }
    const double target = product && std::isfinite(*product) ? std::clamp(*product, -1.0, 1.0) : 0.0;
    // Depends on elapsed time, not on the tick rate: from 0 towards 1, 0.47 seconds give 1 - 1/e,
    // about 0.63, which lights lamp 6.
    value = target + (value - target) * std::exp(-std::min(seconds, 60.0) / timeConstant);
    // Ends the endless decay, so a silent meter settles at exactly 0.
    if (std::fabs(value) < 1e-9) {
        value = 0;
    }
    memory = std::min(memory, value);
}

int64_t CorrelationMeter::led(double correlation) {
    if (!std::isfinite(correlation)) {
        return 0;
    }
    return int64_t(std::round(std::clamp(correlation, -1.0, 1.0) * 10));
}

CorrelationDisplay CorrelationMeter::display() const {
    return CorrelationDisplay(led(value), led(memory));
}

MeterPanelWidths::MeterPanelWidths(double available, double gap) {
    if (!std::isfinite(gap) || gap < 0) {
        gap = 0;
    }
    if (!std::isfinite(available)) {
        available = 0;
    }
    // Width 310 with gap 10 leaves 300, split 200 to 100; a gap wider than the panel gives two
    // zeros.
    const double rest = std::max(available - gap, 0.0);
    peak = 2 * rest / 3;
    correlation = rest / 3;
}

} // namespace PodcastCore
