// What the render state hands the renderer: strip gains, phase, meter names, correlation and spectrum.
#include "Support/BridgeFixture.hpp"

using namespace BridgeTest;
using Platform::Audio::NullDeviceSettings;

TEST(Mix, MutedOrUnsoloedTracksKeepTheirClipsAndInsertsRunning) {
    TestSupport::TempFolder root("bridge");
    Session session = editSession(root.path);
    for (const bool solo : {false, true}) {
        SCOPED_TRACE(solo);
        // Soloing track 0 and muting track 1 must both silence the music on track 1, which carries
        // the session's one insert, "Halb".
        Session s = session;
        if (solo)
            s.tracks.at(0).solo = true;
        else
            s.tracks.at(1).mute = true;
        // The reference is silent for another reason: track 1 stays audible but has no clips. The
        // bit-exact comparison then shows that mute and solo leave nothing of the track in the
        // mix.
        Session silent = session;
        silent.tracks.at(1).clips = std::vector<PodcastCore::Clip>{};
        const auto wanted = exportMix(silent, root.path);
        DelayBank bank;
        Player player(NullDeviceSettings{48'000, 2, 0, 256, false}, 100'000);
        player.audio.play(s, root.path, 0, 0, std::nullopt, bank);
        const auto played = pumpPlayed(player, static_cast<std::int64_t>(wanted[0].size()), 256);
        EXPECT_EQ(firstDifference(played[0], wanted[0]), -1);
        // The voice clip is 40'000 frames long, about 157 blocks of 256, so more than 100 calls
        // means that the insert ran through most of the playback.
        EXPECT_GT(bank.delays.begin()->second->calls.load(), 100) << "the muted track's insert still runs";
        EXPECT_EQ(player.audio.state()->levels().at(s.tracks[1].id.text()).left, 0.0f);
    }
}

TEST(Mix, PhaseInvertedClipNegatesItsTrack) {
    TestSupport::TempFolder root("bridge");
    Session session = editSession(root.path);
    // Without the voice, the mix holds nothing but the inverted clip's track, so the whole output
    // has to change sign.
    session.tracks.at(0).clips = std::vector<PodcastCore::Clip>{};
    Session inverted = session;
    inverted.tracks.at(1).clips.at(0).phaseInverted = true;
    const auto plain = exportMix(session, root.path);
    const auto negated = exportMix(inverted, root.path);
    ASSERT_EQ(plain[0].size(), negated[0].size());
    // This compares by value, so 0.0f and -0.0f count as equal in the silent frames.
    // firstDifference compares bit patterns and would report them.
    for (std::size_t i = 0; i < plain[0].size(); ++i)
        ASSERT_EQ(negated[0][i], -plain[0][i]) << i;
}

TEST(Mix, MetersAreNamedByTrackIdSubgroupNumberAndMaster) {
    TestSupport::TempFolder root("bridge");
    Session session = editSession(root.path);
    // The most ordinary tracks a session holds: 8 mono and 4 stereo.
    for (std::uint8_t n = 3; n <= 12; ++n)
        session.tracks.push_back(track(n, n <= 9 ? 1 : 2, 0, 0, 0));
    // Index 8 holds the track with id 9, a mono track routed past the subgroups. Its clip starts
    // at frame 0 without a fade, so its meter moves within the first pump.
    session.tracks.at(8).clips = {clip(9, session.assets[0], 0, 0, 10'000)};
    DelayBank bank;
    Player player(NullDeviceSettings{48'000, 2, 0, 256, false});
    player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
    const auto& meters = player.audio.state()->meterChannels();
    ASSERT_EQ(meters.size(), 12u + 4u + 1u);
    EXPECT_EQ(meters[11], (std::pair<std::string, std::uint32_t>{session.tracks[11].id.text(), 11}));
    // Subgroup n sits on strip 11 + n, so subgroup 2 is on 13, and the master follows the four
    // subgroups on 16.
    EXPECT_EQ(meters[13], (std::pair<std::string, std::uint32_t>{"subgroup2", 13}));
    // Camera sound tracks go beyond position 11 and skip the subgroup and master strips.
    EXPECT_EQ(KorvelPodcast::trackInsertStrip(12), 17u);
    // From position 12 on, a track's strip is its position plus 5: 27 + 5 = 32.
    EXPECT_EQ(KorvelPodcast::trackInsertStrip(27), 32u);
    EXPECT_EQ(meters.back(), (std::pair<std::string, std::uint32_t>{"master", 16}));

    player.device->pump(4'096);
    // One read is kept for all the checks that follow, because reading resets the meters. A call
    // to levels() per check would find zeros after the first.
    auto levels = player.audio.state()->levels();
    EXPECT_GT(levels.at(session.tracks[8].id.text()).left, 0.01f);
    EXPECT_GT(levels.at("subgroup2").left, 0.01f) << "the voice is routed to subgroup 2";
    EXPECT_EQ(levels.at("subgroup1").left, 0.0f);
    EXPECT_GT(levels.at("master").right, 0.01f);
    EXPECT_EQ(player.audio.state()->levels().at("master").right, 0.0f) << "a read resets the meter";

    // Correlation: a value after rendered blocks, none when nothing was rendered in between.
    const auto first = player.audio.correlationProduct();
    ASSERT_TRUE(first);
    EXPECT_GE(*first, -1.0);
    EXPECT_LE(*first, 1.0);
    // The read above used up the rendered blocks, so there is no value until the device is pumped
    // again.
    EXPECT_FALSE(player.audio.correlationProduct());
    player.device->pump(256);
    EXPECT_TRUE(player.audio.correlationProduct());

    EXPECT_FALSE(player.audio.spectrumSamples(false, 512));
    // The first call with true only switches capturing on; the blocks pumped earlier do not count.
    // The 1'024 frames pumped next are enough for the 512 requested.
    EXPECT_FALSE(player.audio.spectrumSamples(true, 512)) << "nothing captured since enabling";
    player.device->pump(1'024);
    const auto spectrum = player.audio.spectrumSamples(true, 512);
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(spectrum->first.size(), 512u);
    EXPECT_EQ(spectrum->second.size(), 512u);
}
