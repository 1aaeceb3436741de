#include "PodcastCore/Transcript/FlatHashSet.hpp"

#include "Base/UUID.hpp"

#include <gtest/gtest.h>

#include <set>

using PodcastCore::FlatHashSet;

// Identifiers that differ in one byte only, as sequential fixture ids do, past the expected size so that
// the table grows; a std::set answers the same questions.
TEST(FlatHashSet, AgreesWithAnOrderedSetWhileGrowing) {
    FlatHashSet<Base::UUID> flat(4);
    std::set<Base::UUID> reference;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; i += 1 + round) {
            Base::UUID id{};
            id.bytes[14] = static_cast<std::uint8_t>(i >> 8);
            id.bytes[15] = static_cast<std::uint8_t>(i);
            EXPECT_EQ(flat.insert(id), reference.insert(id).second) << i;
        }
    EXPECT_EQ(flat.size(), reference.size());
    for (int i = 0; i < 4000; ++i) {
        Base::UUID id{};
        id.bytes[14] = static_cast<std::uint8_t>(i >> 8);
        id.bytes[15] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(flat.contains(id), reference.count(id) == 1) << i;
    }
}
