// The store's table of attached feature objects on its own: one of each type, gone in reverse order.

#include "KorvelPodcast/Store/StoreAttachments.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using KorvelPodcast::StoreAttachments;

namespace {

// Notes its own end into a shared log, so the order of destruction can be read after the table is gone.
template <int N> struct Noted {
    explicit Noted(std::vector<std::string>& log) : log(log) {}
    ~Noted() { log.push_back("gone " + std::to_string(N)); }
    std::vector<std::string>& log;
    int value = N;
};

TEST(StoreAttachments, KeepsOneOfEachTypeAndDestroysThemInReverseOrderOfAttachment) {
    std::vector<std::string> log;
    {
        StoreAttachments table;
        Noted<1>& first = table.attach(std::make_unique<Noted<1>>(log));
        table.attach(std::make_unique<Noted<2>>(log));
        table.attach(std::make_unique<Noted<3>>(log));
        EXPECT_EQ(&table.get<Noted<1>>(), &first);
        EXPECT_EQ(table.get<Noted<3>>().value, 3);
        EXPECT_TRUE(table.has<Noted<2>>());
        EXPECT_FALSE(table.has<Noted<4>>());
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"gone 3", "gone 2", "gone 1"}));
}

TEST(StoreAttachments, AttachingTwiceOrReadingBeforeAttachingFailsLoudly) {
    std::vector<std::string> log;
    StoreAttachments table;
    EXPECT_THROW(table.get<Noted<1>>(), std::logic_error);
    table.attach(std::make_unique<Noted<1>>(log));
    EXPECT_THROW(table.attach(std::make_unique<Noted<1>>(log)), std::logic_error);
    // The refused second one is dropped at once; the first stays attached.
    EXPECT_EQ(log, (std::vector<std::string>{"gone 1"}));
    EXPECT_EQ(table.get<Noted<1>>().value, 1);
}

} // namespace
