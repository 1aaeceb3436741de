/*
 * Checks when a capture run must be aborted: begin() hands out a token and stores a format, and
 * shouldAbort() says yes only for the current token with a stopped engine or another format.
 */
#include "PodcastCore/Mixer/CaptureRunGate.hpp"

#include <gtest/gtest.h>

#include <cmath>

using PodcastCore::CaptureRunGate;

TEST(CaptureRunGate, OnlyTheCurrentRunAbortsOnAStoppedEngineOrAChangedFormat) {
    // Without a run, neither a random nor a default-constructed token is taken for the current
    // one.
    CaptureRunGate idle;
    Base::UUID stranger = Base::UUID::random();
    EXPECT_FALSE(idle.shouldAbort(stranger, 48'000, 2, false));
    EXPECT_FALSE(idle.shouldAbort(Base::UUID{}, 0, 0, true));

    CaptureRunGate gate;
    Base::UUID token = gate.begin(48'000, 2);
    EXPECT_EQ(token.bytes[6] >> 4, 4) << "version 4";
    // The rate is compared exactly: 48'000.000001 already aborts, and NaN does because it equals
    // no number.
    struct Case {
        double rate;
        std::int64_t channels;
        bool running;
        bool abort;
    } cases[] = {
        {48'000, 2, true, false}, {48'000, 2, false, true},      {44'100, 2, true, true},
        {48'000, 1, true, true},  {std::nan(""), 2, true, true}, {48'000.000001, 2, true, true},
        {48'000, 3, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gate.shouldAbort(token, c.rate, c.channels, c.running), c.abort)
            << c.rate << " " << c.channels;
        EXPECT_FALSE(gate.shouldAbort(stranger, c.rate, c.channels, c.running)) << "foreign token";
    }

    // A copy taken by the observer keeps its answer whatever happens to the recorder's gate later.
    CaptureRunGate observed = gate;
    gate.end();
    EXPECT_FALSE(gate.shouldAbort(token, 44'100, 1, false)) << "ended run";
    EXPECT_TRUE(observed.shouldAbort(token, 44'100, 1, true));

    // A new run makes the old token stale and is judged by its own format; end() kept the old format.
    EXPECT_FALSE(gate.shouldAbort(token, 48'000, 2, false));
    Base::UUID second = gate.begin(44'100, 1);
    EXPECT_NE(second, token);
    EXPECT_FALSE(gate.shouldAbort(token, 48'000, 2, false)) << "stale token";
    EXPECT_FALSE(gate.shouldAbort(second, 44'100, 1, true));
    EXPECT_TRUE(gate.shouldAbort(second, 48'000, 2, true));
    // begin() without end() replaces the second run, whose token goes stale at once.
    Base::UUID third = gate.begin(96'000, 2);
    EXPECT_FALSE(gate.shouldAbort(second, 44'100, 1, false));
    EXPECT_FALSE(gate.shouldAbort(third, 96'000, 2, true));
}
