#pragma once

// Reading the test movies that carry their frame number as 16 luma bars, and a clock the test moves by hand.

#include "Platform/Media/VideoFrame.hpp"

#include <chrono>
#include <mutex>

namespace TestSupport {

// The frame number the bars of a decoded BGRA picture show; -1 for no picture.
inline int barsOf(const Platform::Media::VideoFrame& f) {
    if (f.empty())
        return -1;
    int n = 0;
    const int bar = f.width / 16;
    for (int k = 0; k < 16; ++k)
        if (f.row(f.height / 2)[4 * (k * bar + bar / 2) + 1] > 128)
            n |= 1 << k;
    return n;
}

// A steady clock standing still until the test advances it; readable from any thread.
struct ManualClock {
    std::mutex mutex;
    std::chrono::steady_clock::time_point now =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
    std::chrono::steady_clock::time_point read() {
        std::lock_guard lock(mutex);
        return now;
    }
    void advance(double seconds) {
        const std::chrono::duration<double> by(seconds);
        std::lock_guard lock(mutex);
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
    }
};

} // namespace TestSupport
