// Correlation averaging, lamps and memory; the meter panel split.
#include "PodcastCore/Metering/CorrelationMeter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PodcastCore;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(CorrelationMeter, ApproachesTheProductWithItsTimeConstant) {
    CorrelationMeter m;
    // A step of 0.47 s is exactly one time constant: from 0 towards 1 the value reaches 1 − 1/e ≈
    // 0.632, and after the second step about 0.865.
    m.advance(1.0, 0.47);
    EXPECT_NEAR(m.value, 1 - std::exp(-1.0), 1e-15);
    m.advance(1.0, 0.47);
    EXPECT_NEAR(m.value, 1 - std::exp(-2.0), 1e-15);
    EXPECT_EQ(m.memory, 0.0) << "the memory follows down only";

    // The expected values follow target + (start − target) · exp(−seconds / 0.47). A product of
    // 2.5 is limited to 1, so −0.5 goes to 1 − 1.5/e ≈ 0.448. A missing or non-finite product
    // counts as target 0, so −0.5 decays to about −0.184.
    struct Case {
        std::optional<double> product;
        double seconds, value;
    };
    // One long step from a value of −0.5: the step counts at most 60 s; products beyond ±1 are limited.
    for (const Case c :
         {Case{2.5, 0.47, 1 - 1.5 * std::exp(-1.0)}, Case{-7.0, 0.47, -1 + 0.5 * std::exp(-1.0)},
          Case{1.0, 120, 1 - 1.5 * std::exp(-60 / 0.47)}, Case{std::nullopt, 0.47, -0.5 * std::exp(-1.0)},
          Case{kInf, 0.47, -0.5 * std::exp(-1.0)}, Case{kNaN, 0.47, -0.5 * std::exp(-1.0)}}) {
        CorrelationMeter from;
        from.value = -0.5;
        from.advance(c.product, c.seconds);
        EXPECT_DOUBLE_EQ(from.value, c.value) << c.seconds;
    }
    CorrelationMeter big;
    big.advance(-1.0, 120);
    // Exact equality holds because what remains after 60 s is far smaller than the spacing of
    // doubles near 1.
    EXPECT_EQ(big.value, -1.0);

    // A step that is zero, negative or non-finite changes neither the value nor the memory.
    for (const double bad : {0.0, -1.0, kInf, -kInf, kNaN}) {
        CorrelationMeter same;
        same.value = 0.3;
        same.advance(1.0, bad);
        EXPECT_EQ(same, (CorrelationMeter{0.3, 0})) << bad;
    }
}

TEST(CorrelationMeter, DecaysToExactlyZeroAndKeepsTheLowestValue) {
    CorrelationMeter m;
    m.advance(-1.0, 1);
    const double low = m.value;
    EXPECT_EQ(m.memory, low);
    int steps = 0;
    // From about −0.88 it takes some 580 steps of 1/60 s to get below 1e-9; the bound of 1000 only
    // stops the loop if the snap to zero never happens.
    while (m.value != 0 && steps < 1000) {
        m.advance(std::nullopt, 1.0 / 60);
        EXPECT_TRUE(m.value == 0 || std::fabs(m.value) >= 1e-9);
        ++steps;
    }
    EXPECT_EQ(m.value, 0.0) << "snaps to zero once below 1e-9";
    EXPECT_EQ(m.memory, low);
    EXPECT_EQ(m.display(), CorrelationDisplay(0, CorrelationMeter::led(low)));
    m.advance(1.0, 1);
    EXPECT_EQ(m.memory, low);
    m.clearMemory();
    // Clearing sets the memory to the present value, not to zero.
    EXPECT_EQ(m.memory, m.value);
}

TEST(CorrelationMeter, LampsRoundHalfAwayFromZero) {
    struct Case {
        double value;
        int64_t lamp;
    };
    // The lamp is ten times the value, rounded and limited to ±10: 0.25 gives 2.5 and so 3, while
    // 0.949 gives 9.49 and so 9. A non-finite value gives the middle lamp, not an end one.
    for (const Case c : {Case{0.05, 1}, Case{-0.05, -1}, Case{0.04, 0}, Case{0.25, 3}, Case{-0.25, -3},
                         Case{0.949, 9}, Case{0.95, 10}, Case{-0.949, -9}, Case{-0.95, -10}, Case{1.7, 10},
                         Case{-3, -10}, Case{kNaN, 0}, Case{kInf, 0}, Case{-kInf, 0}, Case{-0.0, 0}}) {
        EXPECT_EQ(CorrelationMeter::led(c.value), c.lamp) << c.value;
    }
    // The constructor limits both lamps, the live one first and the memory second; led(true)
    // returns the memory.
    const CorrelationDisplay d(14, -12);
    EXPECT_EQ(d, CorrelationDisplay(10, -10));
    EXPECT_EQ(d.led(true), -10);
    EXPECT_EQ(d.led(false), 10);
    EXPECT_EQ(CorrelationDisplay(std::numeric_limits<int64_t>::min(), 3).live, -10);
    EXPECT_DOUBLE_EQ(CorrelationDisplay::reading(-3), -0.3);
    // A value that someone set outside the range still draws a lamp in range.
    EXPECT_EQ((CorrelationMeter{kNaN, -4}).display(), CorrelationDisplay(0, -10));
}

TEST(MeterPanelWidths, TwoThirdsAndOneThirdOfTheRest) {
    struct Case {
        double available, gap, peak, correlation;
    };
    // The gap comes off first, then the rest is split: 308 − 8 = 300 gives 200 and 100. A negative
    // or non-finite gap counts as 0; an available width that is non-finite or no larger than the
    // gap gives two zeros.
    for (const Case c : {Case{308, 8, 200, 100}, Case{5, 8, 0, 0}, Case{300, -4, 200, 100},
                         Case{300, kNaN, 200, 100}, Case{300, kInf, 200, 100}, Case{kNaN, 8, 0, 0},
                         Case{kInf, 8, 0, 0}, Case{-50, 8, 0, 0}, Case{8, 8, 0, 0}}) {
        const MeterPanelWidths w(c.available, c.gap);
        EXPECT_EQ(w.peak, c.peak) << c.available << " " << c.gap;
        EXPECT_EQ(w.correlation, c.correlation) << c.available << " " << c.gap;
    }
}
