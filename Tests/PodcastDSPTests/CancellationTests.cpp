/*
 * Exercises the cancellation flag: null handles are tolerated, and a flag starts at 0, turns to 1
 * when cancelled and stays there when cancelled again.
 */
#include "PodcastDSP/Cancellation.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Cancellation, NullIsAcceptedEverywhere) {
    EXPECT_EQ(ZBCancellationIsCancelled(nullptr), 0);
    ZBCancellationCancel(nullptr);
    ZBCancellationDestroy(nullptr);
}

TEST(Cancellation, StartsClearAndStaysSetOnceCancelledFromAnotherThread) {
    ZBCancellation* flag = ZBCancellationCreate();
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(ZBCancellationIsCancelled(flag), 0);
    std::thread canceller([flag] { ZBCancellationCancel(flag); });
    // Joining first guarantees that the cancel has happened before the flag is read.
    canceller.join();
    EXPECT_EQ(ZBCancellationIsCancelled(flag), 1);
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBCancellationIsCancelled(flag), 1);
    ZBCancellationDestroy(flag);
}
