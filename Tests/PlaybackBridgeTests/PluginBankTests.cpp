/*
 * Checks PluginBank's strip numbering, its refusals and its bookkeeping without loading a plug-in.
 * insert() and withTracks() build sessions with predictable ids, and message() turns a thrown
 * PodcastError into text that can be compared. The tests rely on bypassed inserts needing no
 * instance, while an active insert has to be prepared before a live graph can be built.
 */
#include "KorvelPodcast/Engine/PluginBank.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using PodcastCore::InsertChannel;
using PodcastCore::PluginInsert;
using PodcastCore::Session;

namespace {

// The same n gives the same id, so a test can call this again just to get the key of an insert.
// The path is built before name is moved from.
PluginInsert insert(std::uint8_t n, std::string name, bool bypassed) {
    PluginInsert p;
    p.id = TestSupport::fixedID(n, 0xE1);
    p.bundlePath = "/usr/lib/vst3/" + name + ".vst3";
    p.classID = "0123456789abcdef0123456789ABCDEF";
    p.name = std::move(name);
    p.vendor = "Werkstatt";
    p.bypassed = bypassed;
    return p;
}

// Track i gets id i + 1. The cast to 8 bits keeps ids distinct up to 255 tracks.
Session withTracks(std::size_t count) {
    Session s;
    for (std::size_t i = 0; i < count; ++i)
        s.tracks.push_back(PodcastCore::Track::make(TestSupport::fixedID(static_cast<std::uint8_t>(i + 1)),
                                                    "Spur", 0, 1, 0, 0, 0, false, false, false, 0));
    return s;
}

// Only PodcastError becomes text; another exception type leaves this function and fails the test.
template <typename F> std::string message(F&& body) {
    try {
        body();
    } catch (const PodcastCore::PodcastError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

} // namespace

TEST(PluginBank, InsertStripIndexOfEveryChannelKind) {
    const Session s = withTracks(28);
    struct Case {
        InsertChannel channel;
        std::optional<std::uint32_t> strip;
    };
    // Tracks 0 to 11 take strips 0 to 11, subgroups 1 to 4 take 12 to 15, the master 16, and later
    // tracks continue at 17. Subgroup numbers outside 1 to 4 and unknown track ids have no strip.
    const Case cases[] = {
        {InsertChannel::track(s.tracks[0].id), 0u},
        {InsertChannel::track(s.tracks[11].id), 11u},
        {InsertChannel::track(s.tracks[12].id), 17u},
        {InsertChannel::track(s.tracks[27].id), 32u},
        {InsertChannel::subgroup(1), 12u},
        {InsertChannel::subgroup(4), 15u},
        {InsertChannel::master(), 16u},
        {InsertChannel::subgroup(0), std::nullopt},
        {InsertChannel::subgroup(5), std::nullopt},
        {InsertChannel::track(TestSupport::fixedID(99)), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(insertStripIndex(s, c.channel), c.strip) << c.channel.key();
}

TEST(PluginBank, SessionWithoutActiveInsertsNeedsNothing) {
    Session s = withTracks(2);
    s.tracks[1].inserts[2] = insert(1, "Hall", true); // bypassed: never needs an instance
    PluginBank bank;
    EXPECT_NO_THROW(bank.prepare(s));
    EXPECT_TRUE(bank.install(nullptr, s).empty());
    const LiveInsertGraph graph = bank.liveInsertGraph(s);
    EXPECT_TRUE(graph.inserts.empty());
    EXPECT_TRUE(graph.instances.empty());
    EXPECT_EQ(bank.tailFrames(s), 0);
    EXPECT_FALSE(bank.error(s));
    EXPECT_FALSE(bank.needsPreload(s));
    EXPECT_FALSE(bank.consumeChanges());
    EXPECT_EQ(bank.capture(s), s);
}

TEST(PluginBank, FirstActiveInsertInWalkingOrderIsRefused) {
    Session s = withTracks(2);
    // The inserts are assigned from the master down to the track, the reverse of the walking
    // order, so the order of assignment cannot explain the result.
    s.masterInserts[0] = insert(1, "Limiter", false);
    s.subgroups[1].inserts[0] = insert(2, "Kompressor", false);
    s.tracks[1].inserts[3] = insert(3, "De-Esser", false);
    s.tracks[1].inserts[1] = insert(4, "Hall", true);
    PluginBank bank;
    // Tracks before subgroups before the master; the bypassed slot 1 is passed over.
    EXPECT_EQ(message([&] { bank.liveInsertGraph(s); }), "De-Esser: Effekt ist noch nicht vorbereitet.");
    EXPECT_TRUE(bank.needsPreload(s));
    // With the track's insert bypassed, the walk reaches subgroup 2 before the master.
    s.tracks[1].inserts[3]->bypassed = true;
    EXPECT_EQ(message([&] { bank.liveInsertGraph(s); }), "Kompressor: Effekt ist noch nicht vorbereitet.");
    // These bundles do not exist: creating the first active insert fails and creates nothing.
    EXPECT_NE(message([&] { bank.prepare(s); }), "(kein Fehler)");
    EXPECT_TRUE(bank.instances.empty());
}

TEST(PluginBank, PrepareForgetsInsertsGoneFromTheSession) {
    Session s = withTracks(1);
    s.tracks[0].inserts[0] = insert(1, "Hall", true);
    PluginBank bank;
    // Null instances are enough here, since only the map keys matter. Insert 1 is in the session
    // and insert 2 is not, so prepare must drop 2 from both maps and keep 1 with its version 3,
    // even though it is bypassed.
    bank.instances[insert(1, "Hall", true).id] = nullptr;
    bank.versions[insert(1, "Hall", true).id] = 3;
    bank.instances[insert(2, "Alt", true).id] = nullptr;
    bank.versions[insert(2, "Alt", true).id] = 4;
    bank.prepare(s);
    EXPECT_EQ(bank.instances.size(), 1u);
    EXPECT_EQ(bank.versions, (std::map<Base::UUID, std::uint32_t>{{insert(1, "Hall", true).id, 3}}));
    bank.reset();
    EXPECT_TRUE(bank.instances.empty() && bank.versions.empty());
}
