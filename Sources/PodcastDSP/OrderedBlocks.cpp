/*
 * Runs a worker pool whose whole state sits behind one mutex and one condition variable, while
 * both callbacks run with the mutex released. Workers claim block numbers in rising order and mark
 * their slot when done; the calling thread waits for the slot of the next block due. Handing a
 * block over advances the window and frees its slot.
 */
#include "PodcastDSP/OrderedBlocks.hpp"

#include "PodcastDSP/CancellationFlag.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using PodcastDSP::OrderedBlocksEnd;

// Always uses slot 0 and lets exceptions pass straight to the caller, as there are no threads to
// join.
OrderedBlocksEnd oneByOne(uint64_t count, const ZBCancellation* cancel,
                          const std::function<bool(uint64_t, uint64_t)>& compute,
                          const std::function<bool(uint64_t, uint64_t)>& consume) {
    for (uint64_t b = 0; b < count; ++b) {
        if (PodcastDSP::isCancelled(cancel))
            return OrderedBlocksEnd::Stopped;
        if (!compute(b, 0))
            return OrderedBlocksEnd::Refused;
        if (PodcastDSP::isCancelled(cancel) || !consume(b, 0))
            return OrderedBlocksEnd::Stopped;
    }
    return OrderedBlocksEnd::Done;
}

} // namespace

PodcastDSP::OrderedBlocksEnd
PodcastDSP::computeInOrder(uint64_t count, unsigned workers, uint64_t slots, const ZBCancellation* cancel,
                           const std::function<bool(uint64_t, uint64_t)>& compute,
                           const std::function<bool(uint64_t, uint64_t)>& consume) {
    slots = std::max<uint64_t>(slots, 1);
    // A leftover entry names an older block and the initial value matches no block, so slots need
    // no reset.
    std::vector<uint64_t> ready(slots, UINT64_MAX); // the block a slot holds once computed
    std::mutex lock;
    std::condition_variable changed;
    uint64_t next = 0, handed = 0;
    bool stopped = false, refused = false;
    std::exception_ptr error; // the first one thrown, by a worker or by the hand-over
    const auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            // With 4 slots and 2 blocks handed over, blocks up to 5 may start. Block 6 would
            // overwrite slot 2, which block 2 still occupies.
            changed.wait(held, [&] { return stopped || next >= count || next < handed + slots; });
            if (stopped || next >= count)
                return;
            const uint64_t b = next++;
            held.unlock();
            // Read once, so that a block skipped for cancellation is not mistaken for a refusal
            // below.
            const bool cancelled = isCancelled(cancel);
            bool computed = false;
            std::exception_ptr thrown;
            try {
                computed = !cancelled && compute(b, b % slots);
            } catch (...) {
                thrown = std::current_exception();
            }
            held.lock();
            if (computed) {
                ready[b % slots] = b;
            } else {
                stopped = true;
                refused = refused || (!cancelled && !thrown);
                if (!error)
                    error = thrown;
            }
            // Workers and the caller wait on the same variable for different conditions, so all
            // must be woken.
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers && count > 0; ++w) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break; // fewer workers
        }
    }
    if (threads.empty())
        return oneByOne(count, cancel, compute, consume);

    std::unique_lock<std::mutex> held(lock);
    while (handed < count) {
        changed.wait(held, [&] { return stopped || ready[handed % slots] == handed; });
        if (stopped)
            break;
        // The slot stays reserved during consume because handed advances only afterwards.
        const uint64_t b = handed;
        held.unlock();
        bool kept = false;
        std::exception_ptr thrown;
        try {
            kept = !isCancelled(cancel) && consume(b, b % slots);
        } catch (...) {
            thrown = std::current_exception();
        }
        held.lock();
        if (kept) {
            ++handed;
        } else {
            stopped = true;
            if (!error)
                error = thrown;
        }
        changed.notify_all();
    }
    // Workers need the mutex to finish, so holding it while joining would deadlock. They also
    // refer to this function's locals, so every path out must join first.
    held.unlock();
    for (auto& t : threads)
        t.join();
    if (error)
        std::rethrow_exception(error);
    return refused ? OrderedBlocksEnd::Refused : stopped ? OrderedBlocksEnd::Stopped : OrderedBlocksEnd::Done;
}
