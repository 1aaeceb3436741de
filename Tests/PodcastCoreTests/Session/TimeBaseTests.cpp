#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PodcastCore;

TEST(TimeBase, FramesFromSecondsAtTheirEdges) {
    struct {
        double seconds;
        std::int64_t frames;
    } cases[] = {
        {NAN, 0},
        {INFINITY, 0},
        {-INFINITY, 0},
        {-3, 0},
        {2592000.1, 124416000000},
        {1e12, 124416000000},
        {2592000, 124416000000},
        {1.0 / 96000.0, 1}, // half a frame rounds away from zero
        {1.5 / 48000.0, 2},
        {2.5 / 48000.0, 3},
        {1.0, 48000},
    };
    for (auto c : cases)
        EXPECT_EQ(frames(c.seconds), c.frames) << c.seconds;
    EXPECT_DOUBLE_EQ(seconds(24000), 0.5);
}

TEST(TimeBase, ClockText) {
    struct {
        std::int64_t frames;
        const char* text;
    } cases[] = {
        {0, "00:00.000"},
        {-48000, "00:00.000"},
        {std::numeric_limits<std::int64_t>::min(), "00:00.000"},
        {2880000, "01:00.000"},
        {72000, "00:01.500"},
        {static_cast<std::int64_t>(3723.5 * 48000), "62:03.500"},
        {2880000 - 1, "01:00.000"},  // 59.99998 s rounds up to the full minute
        {2880000 - 24, "01:00.000"}, // 59.9995 s: a half millisecond rounds up
        {2880000 - 25, "00:59.999"},
        {172800000 - 1, "60:00.000"},   // just below an hour
        {124416000000, "43200:00.000"}, // the 30-day bound
        {std::numeric_limits<std::int64_t>::max(), "3202559735019:01.163"},
    };
    for (auto c : cases)
        EXPECT_EQ(clock(c.frames), c.text) << c.frames;
}

TEST(TimeBase, GainFromDecibels) {
    EXPECT_EQ(gain(0), 1.0f);
    EXPECT_NEAR(gain(-6), 0.501, 0.001);
    EXPECT_NEAR(gain(6), 1.995, 0.001);
    EXPECT_EQ(gain(-INFINITY), 0.0f);
    EXPECT_EQ(gain(-20), static_cast<float>(0.1));
}
