/*
 * Checks that copies of a CowArray share storage until one is written, and that a write through
 * one copy never shows in another. The tests look at sharing directly, through sharesStorageWith
 * and data addresses, and indirectly, by comparing contents after a change. Access through a const
 * view matters throughout: reading that way keeps the storage shared, while non-const access
 * counts as a write. The remaining tests cover empty arrays, assignment, JSON coding and copies
 * used on several threads.
 */
#include "Base/CowArray.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using Base::CowArray;

TEST(CowArray, CopiesShareUntilOneIsWritten) {
    CowArray<std::string> a = {"eins", "zwei", "drei"};
    CowArray<std::string> b = a;
    EXPECT_TRUE(b.sharesStorageWith(a));
    EXPECT_EQ(b, a);

    // Reading through a const view never clones.
    const CowArray<std::string>& view = b;
    EXPECT_EQ(view[1], "zwei");
    EXPECT_EQ(std::count(view.begin(), view.end(), "drei"), 1);
    EXPECT_TRUE(b.sharesStorageWith(a));

    // Non-const indexing has to detach b before it hands out the reference; otherwise the
    // assignment would also change a.
    b[1] = "ZWEI";
    EXPECT_FALSE(b.sharesStorageWith(a));
    EXPECT_EQ(a[1], "zwei");
    EXPECT_EQ(b[1], "ZWEI");
    EXPECT_NE(a, b);

    // A unique owner writes in place.
    const std::string* before = b.data();
    // b has been the sole owner since the write above, so an unchanged address shows that no
    // second clone was made.
    b[0] = "EINS";
    EXPECT_EQ(b.data(), before);
}

TEST(CowArray, EveryWritingOperationLeavesTheOtherCopyAlone) {
    const std::vector<int> original = {5, 3, 1, 4};
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)(CowArray<int>&);
    } cases[] = {
        {"push_back", [](CowArray<int>& c) { c.push_back(9); }},
        {"emplace_back", [](CowArray<int>& c) { c.emplace_back(9); }},
        {"pop_back", [](CowArray<int>& c) { c.pop_back(); }},
        {"insert", [](CowArray<int>& c) { c.insert(c.cbegin() + 1, 7); }},
        {"insert range",
         [](CowArray<int>& c) {
             std::vector<int> more = {8, 9};
             c.insert(c.cend(), more.begin(), more.end());
         }},
        {"erase", [](CowArray<int>& c) { c.erase(c.cbegin()); }},
        {"erase range", [](CowArray<int>& c) { c.erase(c.cbegin(), c.cbegin() + 2); }},
        {"sort", [](CowArray<int>& c) { std::sort(c.begin(), c.end()); }},
        {"front", [](CowArray<int>& c) { c.front() = 0; }},
        {"back", [](CowArray<int>& c) { c.back() = 0; }},
        {"resize", [](CowArray<int>& c) { c.resize(10); }},
        {"clear", [](CowArray<int>& c) { c.clear(); }},
        {"assign vector", [](CowArray<int>& c) { c = std::vector<int>{1}; }},
        {"mutable items", [](CowArray<int>& c) { c.mutableItems().push_back(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CowArray<int> a = original;
        // b shares a's storage when the change runs, so an operation that forgot to detach would
        // alter a as well.
        CowArray<int> b = a;
        c.change(b);
        EXPECT_EQ(a.items(), original);
        // Each change must therefore really alter the contents; sort does so only because the
        // original is unsorted.
        EXPECT_NE(b.items(), original);
    }
}

TEST(CowArray, EmptyArraysAndConversions) {
    CowArray<int> empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_EQ(empty, CowArray<int>(std::vector<int>{}));
    // Binds to the array as a const vector, which must work for an array that never held an
    // element.
    const std::vector<int>& asVector = empty;
    EXPECT_TRUE(asVector.empty());
    empty.push_back(1);
    EXPECT_EQ(empty, (std::vector<int>{1}));

    CowArray<int> moved = std::move(empty);
    EXPECT_EQ(moved.size(), 1u);
    CowArray<int> assigned;
    assigned = moved;
    EXPECT_TRUE(assigned.sharesStorageWith(moved));
    const CowArray<int>& same = assigned; // through a reference, as self-assignment happens in real code
    assigned = same;                      // self-assignment keeps the contents
    EXPECT_EQ(assigned.size(), 1u);
}

TEST(CowArray, JSONCodingIsThatOfTheArray) {
    CowArray<std::int64_t> a = {1, 2, 3};
    EXPECT_EQ(Base::JSON::encodeText(a, false), "[1,2,3]");
    EXPECT_EQ(Base::JSON::decodeText<CowArray<std::int64_t>>("[4, 5]"), (std::vector<std::int64_t>{4, 5}));
    // A fraction is refused for an integer element, not rounded.
    EXPECT_THROW(Base::JSON::decodeText<CowArray<std::int64_t>>("[4.5]"), Base::JSON::DecodingError);
}

TEST(CowArray, CopiesMayBeWrittenOnSeveralThreads) {
    CowArray<std::vector<int>> shared(100, std::vector<int>(100, 1));
    std::vector<std::thread> threads;
    std::vector<long> sums(4);
    for (int t = 0; t < 4; ++t) {
        // Threads only copy from shared, and each adds to its own slot of sums, so the test needs
        // no lock.
        threads.emplace_back([&shared, &sums, t] {
            for (int round = 0; round < 200; ++round) {
                CowArray<std::vector<int>> mine = shared;
                // Detaches this round's copy and changes the first number of one row; the next
                // round starts again from the unchanged shared array.
                mine[static_cast<std::size_t>(round % 100)][0] += t;
                long sum = 0;
                // as_const keeps the loop on the reading side of the array.
                for (const auto& row : std::as_const(mine))
                    sum += row[0];
                sums[static_cast<std::size_t>(t)] += sum;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every round sums 100 ones plus t: for t = 3 that is 103, and 200 rounds give 20600. A write
    // that leaked into shared would make later rounds larger.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(sums[static_cast<std::size_t>(t)], 200L * (100 + t));
    EXPECT_EQ(shared[0][0], 1);
}
