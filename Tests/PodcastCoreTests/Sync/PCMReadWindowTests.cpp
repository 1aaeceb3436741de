/*
 * Checks the arithmetic that decides which frames of a decoded buffer are copied, and to where.
 * One table fixes the resulting offset, count and output position, the other the metadata that
 * must be refused with a PodcastError, and two calls at the limits show what is still accepted.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/PCMReadWindow.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using PodcastCore::PCMReadWindow;
using PodcastCore::PodcastError;

namespace {

// p is the time of the first frame kept after the start trim, b the buffer's frames, ts and te its
// trims, w the output already written and e the expected length. The last three are results, which
// the refusal table does not read.
struct WindowCase {
    const char* name;
    std::int64_t p, b, ts, te, w, e;
    std::int64_t sourceOffset, count, outputStart;
};

TEST(PCMReadWindow, CopiesTheKeptFramesThatFallOnUnwrittenOutput) {
    // In the case before the origin, 200 - 10 - 20 leaves 170 frames from -50 on. The first 50
    // fall before output 0, so the offset is 10 + 50 = 60 and 120 frames remain. Even with a count
    // of 0, outputStart stays between w and e, so a caller can continue from it.
    const WindowCase cases[] = {
        {"plain buffer", 0, 1024, 0, 0, 0, 10000, 0, 1024, 0},
        {"priming trim", 0, 4096, 2112, 0, 0, 10000, 2112, 1984, 0},
        {"overlaps written output", 900, 200, 0, 0, 1000, 10000, 100, 100, 1000},
        {"wholly before written output", 100, 200, 0, 0, 1000, 10000, 200, 0, 1000},
        {"after a gap", 1500, 300, 7, 3, 1000, 10000, 7, 290, 1500},
        {"reaches past the end", 9900, 200, 0, 0, 9900, 10000, 0, 100, 9900},
        {"at the end", 10000, 200, 0, 0, 9990, 10000, 0, 0, 10000},
        {"after the end", 12000, 200, 0, 0, 9990, 10000, 0, 0, 10000},
        {"starts before the origin", -50, 200, 10, 20, 0, 10000, 60, 120, 0},
        {"end trim only", 0, 200, 0, 200, 0, 10000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PCMReadWindow window(c.p, c.b, c.ts, c.te, c.w, c.e);
        EXPECT_EQ(window.sourceOffset, c.sourceOffset);
        EXPECT_EQ(window.count, c.count);
        EXPECT_EQ(window.outputStart, c.outputStart);
    }
}

TEST(PCMReadWindow, RefusesInconsistentMetadata) {
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t maximum = 124'416'000'000;
    // 60 + 41 exceeds 100 although each trim alone fits. Near the integer limit, w - p would
    // overflow, so the bounds have to be checked before such a difference is formed.
    const WindowCase cases[] = {
        {"trim larger than the buffer", 0, 1024, 2112, 0, 0, 10000, 0, 0, 0},
        {"both trims larger than the buffer", 0, 100, 60, 41, 0, 10000, 0, 0, 0},
        {"negative start trim", 0, 100, -1, 0, 0, 10000, 0, 0, 0},
        {"negative end trim", 0, 100, 0, -1, 0, 10000, 0, 0, 0},
        {"negative buffer", 0, -1, 0, 0, 0, 10000, 0, 0, 0},
        {"negative written", 0, 100, 0, 0, -1, 10000, 0, 0, 0},
        {"expected below written", 0, 100, 0, 0, 500, 499, 0, 0, 0},
        {"presentation beyond the timeline", maximum + 1, 100, 0, 0, 0, 10000, 0, 0, 0},
        {"presentation before the timeline", -maximum - 1, 100, 0, 0, 0, 10000, 0, 0, 0},
        {"written near the integer limit", -maximum, 100, 0, 0, big - 1, big, 0, 0, 0},
        {"expected beyond the timeline", 0, 100, 0, 0, 0, maximum + 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PCMReadWindow(c.p, c.b, c.ts, c.te, c.w, c.e);
            ADD_FAILURE() << "accepted";
        } catch (const PodcastError& error) {
            EXPECT_EQ(error.message(), "Ungültige dekodierte PCM-Zeitmarke oder Decoder-Trimmung.");
        }
    }
    // Both limits are inclusive, and an expected length of 0 is valid.
    EXPECT_NO_THROW(PCMReadWindow(maximum, 100, 0, 0, maximum, maximum));
    EXPECT_NO_THROW(PCMReadWindow(-maximum, 100, 0, 0, 0, 0));
}

} // namespace
