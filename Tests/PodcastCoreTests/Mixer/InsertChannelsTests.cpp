/*
 * Checks how a session addresses its insert chains and what it reports about a channel. A channel
 * value stands for a track, a subgroup or the master; inserts() reads the slots behind it and
 * setInserts() writes them. For a channel the session lacks, the read gives empty slots and the
 * write does nothing. The format, name and audibility tests run tables of cases against a session.
 * Subgroup numbers in channels and routes start at one while the subgroup array starts at zero, so
 * subgroup(4) is subgroups[3].
 */
#include "MixerFixtures.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace MixerFixtures;

TEST(InsertChannels, ListsTracksThenSubgroupsThenMasterWithTheirSlots) {
    Session s = Session::podcast();
    s.tracks[2].inserts[1] = vst3(1);
    s.subgroups[3].inserts[0] = audioUnit(2);
    s.masterInserts[3] = vst3(3);

    auto channels = s.insertChannels();
    ASSERT_EQ(channels.size(), s.tracks.size() + 4 + 1);
    // A track's key is its id text, not its position, so a key does not depend on the order of the
    // tracks.
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        EXPECT_EQ(channels[i].key(), s.tracks[i].id.text());
    EXPECT_EQ(channels[s.tracks.size()].key(), "subgroup1");
    EXPECT_EQ(channels[s.tracks.size() + 3].key(), "subgroup4");
    EXPECT_EQ(channels.back().key(), "master");

    EXPECT_EQ(s.inserts(channels[2])[1], vst3(1));
    EXPECT_EQ(s.inserts(InsertChannel::subgroup(4))[0], audioUnit(2));
    EXPECT_EQ(s.inserts(InsertChannel::master())[3], vst3(3));
}

TEST(InsertChannels, SetInsertsReplacesOnlyAnExistingChannelAndStoresTheArrayAsGiven) {
    Session s = Session::podcast();
    const Session before = s;
    InsertSlots three = {vst3(1), std::nullopt, audioUnit(2)};

    for (auto unknown : {InsertChannel::subgroup(7), InsertChannel::track(TestSupport::fixedID(99))}) {
        EXPECT_EQ(s.inserts(unknown), emptyInsertSlots());
        s.setInserts(three, unknown);
        // Comparing the whole session also catches a write that lands on some other channel by
        // mistake.
        EXPECT_EQ(s, before);
    }

    // The second track is written; the track array shared with `before` is not.
    s.setInserts(three, InsertChannel::track(s.tracks[1].id));
    EXPECT_EQ(s.tracks[1].inserts, three);
    EXPECT_EQ(before.tracks[1].inserts, emptyInsertSlots());
    EXPECT_EQ(s.tracks[0].inserts, emptyInsertSlots());
    s.setInserts(three, InsertChannel::subgroup(2));
    s.setInserts(three, InsertChannel::master());
    EXPECT_EQ(s.subgroups[1].inserts, three);
    EXPECT_EQ(s.masterInserts, three);
    // The stored arrays have three slots where validation wants four. setInserts() neither pads
    // nor refuses them, so the error appears only once validate() runs.
    EXPECT_EQ(errorOf([&] { s.validate(); }), "Jeder Kanal benötigt genau vier Insert-Slots.");
}

TEST(InsertChannels, FormatAndNameWithDefaultsForUnknownChannels) {
    Session s = Session::podcast();
    const Track* mono = nullptr;
    const Track* stereo = nullptr;
    // as_const makes this a read-only walk over the track array. The pointers kept here hold only
    // while that array is left alone, and among several tracks of one format the last one wins.
    for (const auto& t : std::as_const(s.tracks))
        (t.channels == 1 ? mono : stereo) = &t;
    ASSERT_TRUE(mono && stereo);

    struct Case {
        InsertChannel channel;
        std::int64_t format;
        std::string name;
    } cases[] = {
        {InsertChannel::track(mono->id), 1, mono->name},
        {InsertChannel::track(stereo->id), 2, stereo->name},
        {InsertChannel::track(TestSupport::fixedID(99)), 1, "Spur"},
        {InsertChannel::subgroup(2), 2, s.subgroups[1].name},
        {InsertChannel::subgroup(7), 2, "Subgruppe"},
        {InsertChannel::master(), 2, "Master"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.channelFormat(c.channel), c.format) << c.channel.key();
        EXPECT_EQ(s.channelName(c.channel), c.name) << c.channel.key();
    }
}

TEST(InsertChannels, AudibilityBeforeAndAfterTheSubgroupMute) {
    // Track 0 is the one judged; track 1 is another track; subgroup 2 is the route of track 0 when routed.
    struct Case {
        const char* name;
        bool mute, solo, otherSolo, routed, subgroupSolo, subgroupMute, otherSubgroupSolo;
        bool beforeSubgroup, audible;
    } cases[] = {
        {"muted and soloed", true, true, false, false, false, false, false, false, false},
        {"no solo anywhere", false, false, false, false, false, false, false, true, true},
        {"soloed itself", false, true, true, false, false, false, false, true, true},
        {"other soloed, routed to master", false, false, true, false, false, false, false, false, false},
        {"other soloed, routed to a soloed subgroup", false, false, true, true, true, false, false, true,
         true},
        {"only its subgroup soloed", false, false, false, true, true, false, false, true, true},
        {"subgroup muted", false, false, false, true, false, true, false, true, false},
        {"soloed, subgroup muted", false, true, false, true, false, true, false, true, false},
        {"another subgroup soloed", false, false, false, false, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        Session s = Session::podcast();
        s.tracks[0].mute = c.mute;
        s.tracks[0].solo = c.solo;
        s.tracks[1].solo = c.otherSolo;
        // Route 0 leads to the master and route 2 to subgroups[1], whose flags are set next.
        // subgroups[2] is on neither route, so its solo acts purely as a solo elsewhere.
        s.tracks[0].route = c.routed ? 2 : 0;
        s.subgroups[1].solo = c.subgroupSolo;
        s.subgroups[1].mute = c.subgroupMute;
        s.subgroups[2].solo = c.otherSubgroupSolo;
        // The first answer leaves out the mute of the subgroup and the second includes it:
        // "soloed, subgroup muted" gives true, then false, so a track's own solo does not override
        // that mute.
        EXPECT_EQ(s.audibleBeforeSubgroup(s.tracks[0]), c.beforeSubgroup) << c.name;
        EXPECT_EQ(s.audible(s.tracks[0]), c.audible) << c.name;
    }
}
