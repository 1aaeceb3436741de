/*
 * Checks that a cancellation token reacts to its own flag and to a stopped task, and that gain
 * curves in decibels become linear points for the engine.
 */
#include "AutopilotCore/DSPBridge/NativePoints.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Tasks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using AutopilotCore::PipelineCancellation;

TEST(PipelineCancellation, CheckThrowsForTheFlagOrTheTaskAlone) {
    {
        PipelineCancellation token;
        ASSERT_NE(token.handle(), nullptr);
        EXPECT_NO_THROW(token.check());
        // The thread is joined before the check, so the flag is surely set when it is read. The
        // second cancel shows that repeating it changes nothing.
        std::thread([&] { token.cancel(); }).join();
        token.cancel();
        EXPECT_EQ(ZBCancellationIsCancelled(token.handle()), 1);
        EXPECT_THROW(token.check(), Base::CancellationError);
    }
    {
        PipelineCancellation token;
        std::stop_source task;
        // The cancellation object is not given the stop source; check() learns of it through this
        // scope.
        Base::TaskScope scope(task.get_token());
        EXPECT_NO_THROW(token.check());
        task.request_stop();
        EXPECT_THROW(token.check(), Base::CancellationError);
        // The engine flag itself stays clear: only the task was stopped.
        EXPECT_EQ(ZBCancellationIsCancelled(token.handle()), 0);
    }
}

TEST(NativePoints, KeepsOrderAndFramesAndConvertsDecibels) {
    const std::vector<PodcastCore::GainPoint> points{{0, 0.0}, {480, -6.0}, {96000, 12.5}, {96001, -120.0}};
    const auto native = AutopilotCore::nativePoints(points);
    ASSERT_EQ(native.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(native[i].frame, points[i].frame);
        // Exact equality works because the expected value takes one route: computed in double,
        // then narrowed to float once.
        EXPECT_EQ(native[i].gain, static_cast<float>(std::pow(10.0, points[i].gainDB / 20.0)));
    }
    EXPECT_EQ(native[0].gain, 1.0f);
    EXPECT_NEAR(native[1].gain, 0.501187, 1e-6);
    EXPECT_TRUE(AutopilotCore::nativePoints({}).empty());
    // Nothing is checked here: an unordered curve passes through unchanged.
    const auto unordered = AutopilotCore::nativePoints({{10, 0}, {5, 0}});
    EXPECT_EQ(unordered[1].frame, 5);
}
