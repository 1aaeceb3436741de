/*
 * Checks that a TaskScope ties a stop token to the thread that opened it for as long as the scope
 * lives, and that the cancellation queries follow the innermost scope.
 */
#include "Base/Tasks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(Tasks, StopRequestReachesOnlyTheThreadRunningTheTask) {
    EXPECT_FALSE(Base::isTaskCancelled());
    EXPECT_NO_THROW(Base::checkTaskCancellation());

    std::stop_source source;
    // Both start with the wrong answer, so the checks below pass only if the assignments ran.
    bool seenInside = false, seenOnOtherThread = true;
    {
        Base::TaskScope scope(source.get_token());
        EXPECT_FALSE(Base::isTaskCancelled());
        source.request_stop();
        seenInside = Base::isTaskCancelled();
        std::thread other([&] { seenOnOtherThread = Base::isTaskCancelled(); });
        other.join();
        EXPECT_THROW(Base::checkTaskCancellation(), Base::CancellationError);
    }
    EXPECT_TRUE(seenInside);
    EXPECT_FALSE(seenOnOtherThread);
    EXPECT_FALSE(Base::isTaskCancelled());
}

TEST(Tasks, InnerScopeCountsAndOuterComesBack) {
    std::stop_source outer, inner;
    Base::TaskScope a(outer.get_token());
    outer.request_stop();
    {
        Base::TaskScope b(inner.get_token());
        // The outer source is already stopped, so false shows that b covers a.
        EXPECT_FALSE(Base::isTaskCancelled());
    }
    EXPECT_TRUE(Base::isTaskCancelled());
    const std::string text = Base::CancellationError().what();
    EXPECT_TRUE(text.ends_with(" abgebrochen."));
}
