// The flag's layout, for the engine's own loops that poll it.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <atomic>
#include <cstdint>

struct ZBCancellation {
    std::atomic<uint8_t> state{0}; // 0 = running, 1 = cancelled
};

namespace PodcastDSP {

// A byte load; a loop that misses a fresh cancel sees it at its next poll.
inline bool isCancelled(const ZBCancellation* flag) {
    return flag != nullptr && flag->state.load(std::memory_order_relaxed) != 0;
}

} // namespace PodcastDSP
