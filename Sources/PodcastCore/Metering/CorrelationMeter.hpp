// The master's phase correlation meter (21 lamps from −1 to +1 with a memory of the most negative reading)
// and the split of the meter panel. Pure values, advanced on the main thread once per display tick.
#pragma once

#include <cstdint>
#include <optional>

namespace PodcastCore {

// Readings in tenths, −10 … +10.
struct CorrelationDisplay {
    int64_t live = 0;
    int64_t memory = 0;

    CorrelationDisplay() = default;
    CorrelationDisplay(int64_t live, int64_t memory); // each limited to −10 … +10

    bool operator==(const CorrelationDisplay&) const = default;

    int64_t led(bool showMemory) const { return showMemory ? memory : live; }
    // The number printed beside the lamps.
    static double reading(int64_t tenths) { return double(tenths) / 10; }
};

struct CorrelationMeter {
    static constexpr double timeConstant = 0.47; // seconds

    double value = 0;  // averaged correlation, −1 … +1
    double memory = 0; // lowest value since the memory was last cleared

    bool operator==(const CorrelationMeter&) const = default;

    // One exponential step of `seconds` (at most 60 count) towards the product, limited to −1 … +1; an
    // absent or non-finite product pulls towards 0; a step that is not finite and positive is ignored.
    void advance(std::optional<double> product, double seconds);
    void clearMemory() { memory = value; }
    CorrelationDisplay display() const;
    // Tenths rounded half away from zero, −10 … +10; 0 for a non-finite value.
    static int64_t led(double correlation);
};

// The level meter takes two thirds and the correlation meter one third of the width left after the gap.
struct MeterPanelWidths {
    double peak = 0;
    double correlation = 0;

    MeterPanelWidths(double available, double gap);

    bool operator==(const MeterPanelWidths&) const = default;
};

} // namespace PodcastCore
