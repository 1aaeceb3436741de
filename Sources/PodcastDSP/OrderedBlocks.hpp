// Blocks computed side by side into a ring of slots and handed over in order: the engine's block writers.
//
// computeInOrder: workers compute blocks out of order into a ring of slots, the calling thread hands them over in
// order, no block is taken more than a ring ahead of the hand-over; the first refusal, failed hand-over or
// cancellation stops the workers after the block they hold (a refusal counts over a stop), and an exception is
// rethrown once every worker has ended; without a thread it goes block by block on the caller. Its test checks every
// outcome against a plain loop for 0, 1, 2 and 4 workers, and the thread-sanitizer build runs it with both writers'
// block tests (PodcastDSPTests.threads).
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <cstdint>
#include <functional>

namespace PodcastDSP {

enum class OrderedBlocksEnd {
    Done,    // every block computed and handed over
    Refused, // a block's computation returned false
    Stopped, // cancelled, or a hand-over returned false
};

// Computes blocks 0 … count-1 on up to `workers` threads, each into a slot of a ring of `slots`
// (compute(block, slot)), and hands them over in block order on the calling thread (consume(block, slot)). A
// worker takes the next block as soon as it is free, so a slow one holds up only its own block, and no block
// is taken more than `slots` ahead of the hand-over. Without a worker (0, or no thread to be had) each block
// is computed and handed over here, in slot 0.
// Cancellation is polled before each computation and each hand-over. The first false or cancellation lets
// the workers finish the block they hold and take no other; a refusal counts over a stop. An exception from
// either function is rethrown here once every worker has ended.
OrderedBlocksEnd computeInOrder(uint64_t count, unsigned workers, uint64_t slots,
                                const ZBCancellation* cancel,
                                const std::function<bool(uint64_t block, uint64_t slot)>& compute,
                                const std::function<bool(uint64_t block, uint64_t slot)>& consume);

} // namespace PodcastDSP
