/*
 * Runs computeInOrder over a ring of slots and checks that it hands over the same values, and ends
 * the same way, as a plain loop over the same blocks. A Case says which block refuses, throws,
 * cancels or is dropped; plainLoop turns it into the expected Outcome, throughRing into the
 * measured one. Computations write into the shared ring and the hand-overs read from it, while the
 * atomics in Watch record what the output alone cannot show: which thread ran what, and how far
 * ahead. A Watchdog bounds each run.
 */
#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/OrderedBlocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using PodcastDSP::OrderedBlocksEnd;

namespace {

constexpr uint64_t kValues = 257; // per block
// Block numbers stay below count, so a field left at this value matches no block.
constexpr uint64_t kNever = UINT64_MAX;

// Each position has its own input: block 1 starts at 257, right after block 0's last, 256. A
// swapped block or a stale slot therefore shows up when the outputs are compared.
uint32_t valueOf(uint64_t block, uint64_t i) {
    uint64_t x = block * kValues + i + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(x ^ (x >> 29));
}

struct Case {
    const char* name;
    uint64_t count = 40;
    bool gather = false;               // the first blocks wait until as many are computed at once as may be
    bool slowHandOver = false;         // each hand-over takes a while, so the workers run ahead
    uint64_t refuseAt = kNever;        // that block's computation returns false
    bool cancelWithRefusal = false;    // and sets the flag before it does
    uint64_t throwAt = kNever;         // that block's computation throws
    uint64_t cancelAfter = kNever;     // that block's hand-over sets the flag
    uint64_t dropAt = kNever;          // that block's hand-over returns false
    uint64_t throwInHandOver = kNever; // that block's hand-over throws
};

// After a throw, end keeps its initial Done and means nothing; out still holds the blocks handed
// over before it.
struct Outcome {
    OrderedBlocksEnd end = OrderedBlocksEnd::Done;
    bool threw = false;
    std::vector<uint32_t> out;
};

// The same blocks one after another in a plain loop: what the ring must hand over, and how it must end.
Outcome plainLoop(const Case& c) {
    Outcome o;
    bool cancelled = false;
    for (uint64_t b = 0; b < c.count; ++b) {
        // Looked at before the next block only: cancelAfter = 9 leaves ten blocks and ends
        // Stopped, while 39, the last of 40, ends Done.
        if (cancelled)
            return o.end = OrderedBlocksEnd::Stopped, o;
        if (b == c.throwAt || b == c.throwInHandOver)
            return o.threw = true, o;
        if (b == c.refuseAt)
            return o.end = OrderedBlocksEnd::Refused, o;
        if (b == c.dropAt)
            return o.end = OrderedBlocksEnd::Stopped, o;
        for (uint64_t i = 0; i < kValues; ++i)
            o.out.push_back(valueOf(b, i));
        cancelled = b == c.cancelAfter;
    }
    return o;
}

// Polls on the calling thread and gives up with false after 10 s, well before the Watchdog's 60 s,
// so a wait that fails can still end in an ordinary test failure.
bool waitUntil(const auto& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// A ring that deadlocks would hold the test until ctest's time-out; this ends the run at once, naming the
// case.
class Watchdog {
  public:
    explicit Watchdog(std::string what)
        : thread_([this, what = std::move(what)] {
              std::unique_lock<std::mutex> held(lock_);
              // The predicate is checked before sleeping too, so an end announced before this
              // thread got here is not missed. False means that 60 s passed with ended_ still
              // unset.
              if (!changed_.wait_for(held, std::chrono::seconds(60), [&] { return ended_; })) {
                  std::fprintf(stderr, "no end: %s\n", what.c_str());
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            // Setting ended_ under the lock keeps the change from falling between the thread's
            // check and its sleep, where the notification would be lost.
            std::lock_guard<std::mutex> held(lock_);
            ended_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    // Must stay the last member: the thread starts during construction and uses the three members
    // above at once.
    std::thread thread_;
};

// Written from the workers and the calling thread, hence atomic. handed is also the number of the
// next block due, since blocks are handed over in order from 0.
struct Watch {
    std::atomic<uint64_t> handed{0}, inFlight{0}, mostInFlight{0};
    std::atomic<bool> aheadOfRing{false}, computedHere{false}, handedElsewhere{false};
};

Outcome throughRing(const Case& c, unsigned workers, uint64_t slots, Watch& watch) {
    ZBCancellation flag;
    const auto caller = std::this_thread::get_id();
    // A block that fails waits for the blocks before it to be handed over, so the outcome is exact.
    const auto afterThoseBefore = [&](uint64_t b) {
        return waitUntil([&] { return watch.handed.load() == b; });
    };
    // The most blocks that can be in computation at once: 4 workers with 1 slot give 1, with 8
    // slots 4. Waiting for more would run into waitUntil's time-out.
    const uint64_t together = workers == 0 ? 1 : std::min<uint64_t>({workers, slots, c.count});
    std::vector<uint32_t> ring(slots * kValues);
    Outcome o;
    const auto compute = [&](uint64_t b, uint64_t slot) {
        if (std::this_thread::get_id() == caller && workers > 0)
            watch.computedHere = true;
        // With 8 slots and 3 blocks handed over, block 10 may be computed but 11 may not: its slot
        // would still belong to block 3.
        if (b >= watch.handed.load() + slots)
            watch.aheadOfRing = true;
        const uint64_t now = ++watch.inFlight;
        // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once
        // this thread has stored its count or another has stored one at least as high.
        for (uint64_t most = watch.mostInFlight.load();
             now > most && !watch.mostInFlight.compare_exchange_weak(most, now);)
            ;
        // Waits on the maximum, not on inFlight: the maximum never falls, so a block that wakes
        // late still sees the mark after others have left.
        if (c.gather && b < together)
            waitUntil([&] { return watch.mostInFlight.load() >= together; });
        bool ok = true;
        if (b == c.refuseAt || b == c.throwAt) {
            afterThoseBefore(b);
            // plainLoop ignores this flag, so the run must still end as Refused and not as
            // Stopped.
            if (c.cancelWithRefusal)
                ZBCancellationCancel(&flag);
            ok = false;
        }
        for (uint64_t i = 0; i < kValues; ++i)
            ring[slot * kValues + i] = valueOf(b, i);
        // Counted down before the throw, so a failing block does not stay in flight.
        --watch.inFlight;
        if (b == c.throwAt)
            throw std::runtime_error("block");
        return ok;
    };
    const auto consume = [&](uint64_t b, uint64_t slot) {
        if (std::this_thread::get_id() != caller)
            watch.handedElsewhere = true;
        // Throwing and dropping come before the copy, so out ends with the block before, as in
        // plainLoop.
        if (b == c.throwInHandOver)
            throw std::runtime_error("hand-over");
        if (b == c.dropAt)
            return false;
        if (c.slowHandOver)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        o.out.insert(o.out.end(), ring.begin() + slot * kValues, ring.begin() + (slot + 1) * kValues);
        if (b == c.cancelAfter)
            ZBCancellationCancel(&flag);
        // Last, after the copy: from here on compute accepts a block that reuses this slot.
        ++watch.handed;
        return true;
    };
    try {
        o.end = PodcastDSP::computeInOrder(c.count, workers, slots, &flag, compute, consume);
    } catch (const std::runtime_error&) {
        o.threw = true;
    }
    return o;
}

std::string describe(OrderedBlocksEnd end) {
    switch (end) {
    case OrderedBlocksEnd::Done:
        return "done";
    case OrderedBlocksEnd::Refused:
        return "refused";
    case OrderedBlocksEnd::Stopped:
        return "stopped";
    }
    return "?";
}

} // namespace

TEST(OrderedBlocks, HandsOverWhatAPlainLoopWouldForEveryWorkerCount) {
    const Case cases[] = {
        {.name = "every block, all workers at once", .gather = true},
        {.name = "slow hand-over", .slowHandOver = true},
        {.name = "one block", .count = 1},
        {.name = "no block", .count = 0},
        {.name = "refused mid-way", .refuseAt = 17},
        {.name = "refused first block", .refuseAt = 0},
        {.name = "refused while cancelled", .refuseAt = 12, .cancelWithRefusal = true},
        {.name = "cancelled mid-way", .cancelAfter = 9},
        {.name = "cancelled at the last block", .cancelAfter = 39},
        {.name = "hand-over fails", .dropAt = 23},
        {.name = "computation throws", .throwAt = 5},
        {.name = "hand-over throws", .throwInHandOver = 30},
    };
    for (const Case& c : cases) {
        const Outcome expected = plainLoop(c);
        for (unsigned workers : {0u, 1u, 2u, 4u}) {
            // One slot forces the blocks through one at a time whatever the worker count; the
            // other size gives two slots per worker, or 2 without workers.
            for (uint64_t slots : {uint64_t{1}, uint64_t{2} * std::max(workers, 1u)}) {
                const std::string what = std::string(c.name) + ", " + std::to_string(workers) + " workers, " +
                                         std::to_string(slots) + " slots";
                SCOPED_TRACE(what);
                Watch watch;
                Outcome got;
                {
                    Watchdog dog(what);
                    got = throughRing(c, workers, slots, watch);
                }
                EXPECT_EQ(got.threw, expected.threw);
                if (!expected.threw) {
                    EXPECT_EQ(describe(got.end), describe(expected.end));
                }
                // Compared in blocks first, so a failure prints two short counts; the values are
                // compared as a plain truth to keep whole vectors out of the message.
                EXPECT_EQ(got.out.size() / kValues, expected.out.size() / kValues);
                EXPECT_TRUE(got.out == expected.out);
                EXPECT_FALSE(watch.aheadOfRing) << "a block was taken into a slot not yet handed over";
                EXPECT_FALSE(watch.computedHere);
                EXPECT_FALSE(watch.handedElsewhere);
                const uint64_t most = workers == 0 ? 1 : std::min<uint64_t>(workers, slots);
                EXPECT_LE(watch.mostInFlight.load(), most);
                // The 40 blocks of this case outnumber the workers, so the limit must be reached
                // and not just kept.
                if (c.gather) {
                    EXPECT_EQ(watch.mostInFlight.load(), most);
                }
            }
        }
    }
}
