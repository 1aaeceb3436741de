// The audible playhead position from the renderer's clock.
#include "PodcastCore/Metering/PlaybackPresentation.hpp"

#include <gtest/gtest.h>

#include <limits>

using PodcastCore::PlaybackPresentation::position;

namespace {
// Feeds position() a table of inputs and compares the frame it returns. For accepted input the
// result is the anchor plus elapsed minus latency at 48 kHz, rounded to a frame and held between
// the origin and the lower of rendered and limit. When elapsed or latency is out of range or not a
// number, the rendered position comes back unclamped. The rows share no state, so their order does
// not matter.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Adding the 48000 frames of one second to this would overflow a signed 64-bit integer, so its row
// demands saturation.
constexpr int64_t maxFrame = std::numeric_limits<int64_t>::max();
constexpr int64_t minFrame = std::numeric_limits<int64_t>::min();
} // namespace

TEST(PlaybackPresentation, Positions) {
    struct Case {
        int64_t anchor;
        double elapsed, latency;
        int64_t origin, rendered, limit, expected;
        const char* what;
    };
    // First row: 0.5 s less 0.1 s is 0.4 s or 19200 frames, and 48000 + 19200 = 67200. The origin
    // wins over both upper bounds: with origin 50000, a limit or rendered count of 40000 still
    // gives 50000. An elapsed time of exactly ±2.0 s is refused, while a latency of exactly 2.0 s
    // is accepted.
    const Case cases[] = {
        {48000, 0.5, 0.1, 0, 100000, 1000000, 67200, "advanced, latency taken off"},
        {48000, 0.5, 0.6, 0, 100000, 1000000, 43200, "behind the anchor"},
        {48000, 0.5, 0.6, 45000, 100000, 1000000, 45000, "not before the origin"},
        {48000, 1.5, 0, 0, 100000, 1000000, 100000, "not beyond what is rendered"},
        {48000, 1.5, 0, 0, 200000, 90000, 90000, "at or beyond the limit"},
        {48000, 0, 0, 0, 200000, 48000, 48000, "exactly the limit"},
        {48000, 0, 0, 50000, 200000, 40000, 50000, "limit below origin"},
        {48000, 0, 0, 50000, 40000, 1000000, 50000, "rendered below origin"},
        {48000, 0, 0, 48000, 200000, 1000000, 48000, "equal to origin"},
        {100000, -1.9, 0, 10000, 200000, 1000000, 10000, "-1.9 s accepted, clamped"},
        {100000, -1.9, 0, 0, 200000, 1000000, 8800, "-1.9 s accepted"},
        {0, 0, 2.0, -1000000, 200000, 1000000, -96000, "latency 2.0 accepted"},
        {0, 0.3, -0.0, -1000000, 200000, 1000000, 14400, "negative zero latency"},
        // Rounding of the offset, halves away from zero.
        {1000, 0.5 / 48000, 0, 0, 200000, 1000000, 1001, "+0.5 frame"},
        {1000, -0.5 / 48000, 0, 0, 200000, 1000000, 999, "-0.5 frame"},
        {1000, 1.49 / 48000, 0, 0, 200000, 1000000, 1001, "1.49 frames"},
        {1000, 1.51 / 48000, 0, 0, 200000, 1000000, 1002, "1.51 frames"},
        // Outside the accepted range: the render position itself, even outside origin and limit.
        {48000, 2.0, 0, 0, 5000000, 1000000, 5000000, "elapsed 2.0"},
        {48000, -2.0, 0, 0, -7, 1000000, -7, "elapsed -2.0"},
        {48000, kInf, 0, 0, 123, 1000000, 123, "elapsed kInf"},
        {48000, kNaN, 0, 0, 123, 1000000, 123, "elapsed NaN"},
        {48000, 0, 2.0000001, 0, 123, 1000000, 123, "latency 2.0000001"},
        {48000, 0, -0.001, 0, 123, 1000000, 123, "latency -0.001"},
        {48000, 0, kInf, 0, 123, 1000000, 123, "latency kInf"},
        {48000, 0, kNaN, 0, 123, 1000000, 123, "latency NaN"},
        // No overflow at the ends of the frame range.
        {maxFrame, 1.0, 0, 0, maxFrame, maxFrame, maxFrame, "saturates up"},
        {minFrame, -1.0, 0, minFrame, maxFrame, maxFrame, minFrame, "saturates down"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(position(c.anchor, c.elapsed, c.latency, c.origin, c.rendered, c.limit), c.expected)
            << c.what;
    }
    // Dividing and multiplying back must give exactly 0.5 in doubles; a hair less and the
    // half-frame rows would test ordinary rounding instead of ties.
    EXPECT_EQ((0.5 / 48000) * 48000, 0.5) << "the half-frame cases really are halves";
}
