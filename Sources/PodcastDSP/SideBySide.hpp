#pragma once

// The usable cores are counted from the process's affinity, not the machine's count.

#include <algorithm>
#include <cstdint>
#include <sched.h>
#include <thread>
#include <vector>

namespace PodcastDSP {

// The cores this process may run on (its affinity, not the machine's count), at least 1.
inline unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Splits [0, count) into at most one contiguous run per usable core, each of at least `grain` items, and
// calls work(first, end) for every run side by side. A run no thread can be started for is done on the
// calling thread.
template <typename Work> void sideBySide(uint64_t count, uint64_t grain, const Work& work) {
    const uint64_t most = std::max<uint64_t>(1, count / std::max<uint64_t>(1, grain));
    const auto runs = static_cast<unsigned>(std::min<uint64_t>(std::min(usableCores(), 16u), most));
    if (runs <= 1) {
        work(uint64_t{0}, count);
        return;
    }
    std::vector<std::thread> threads;
    for (unsigned r = 1; r < runs; ++r) {
        const uint64_t first = count * r / runs, end = count * (r + 1) / runs;
        try {
            threads.emplace_back([&work, first, end] { work(first, end); });
        } catch (...) {
            work(first, end);
        }
    }
    work(uint64_t{0}, count / runs);
    for (auto& t : threads)
        t.join();
}

} // namespace PodcastDSP
