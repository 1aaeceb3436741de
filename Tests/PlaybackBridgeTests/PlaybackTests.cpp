// Playback on the null device against the offline export of the same session, sample for sample.
#include "Support/BridgeFixture.hpp"

#include <chrono>
#include <thread>

using namespace BridgeTest;
using KorvelPodcast::NativeAudio;
using Platform::Audio::NullDeviceSettings;

namespace {

// Frames reserved for the device's recording. The longest export here is 150'000 frames, which
// leaves room for the priming blocks and the blocks pumped past the end.
constexpr std::uint32_t recordRoom = 400'000;

// Samples are compared by bit pattern, and only over the frames in [from, to) that both vectors
// have. A difference in length alone does not fail, so callers must pump as many frames as they
// want checked.
void expectSame(const std::vector<float>& played, const std::vector<float>& exported, const char* side,
                std::size_t from = 0, std::size_t to = SIZE_MAX) {
    const std::int64_t at = firstDifference(played, exported, from, to);
    EXPECT_EQ(at, -1) << side << " differs at frame " << at << ": "
                      << (at >= 0 && static_cast<std::size_t>(at) < played.size()
                              ? played[static_cast<std::size_t>(at)]
                              : 0)
                      << " vs "
                      << (at >= 0 && static_cast<std::size_t>(at) < exported.size()
                              ? exported[static_cast<std::size_t>(at)]
                              : 0);
}

} // namespace

TEST(Playback, NullDeviceOutputEqualsTheExportAtEveryBufferSize) {
    TestSupport::TempFolder root("bridge");
    const Session session = mixSession(root.path);
    const auto exported = exportMix(session, root.path);
    ASSERT_EQ(exported[0].size(), 150'000u); // the end of the last clip
    // 150'000 frames are not a whole number of blocks at 64 or 256 but exactly 150 blocks at
    // 1'000, so the session ends both inside a block and on a block boundary.
    for (const std::uint32_t buffer : {64u, 256u, 1'000u}) {
        SCOPED_TRACE(buffer);
        // A Delay keeps samples in its line between calls. A new bank for each buffer size keeps
        // the end of one run out of the start of the next.
        DelayBank bank;
        Player player(NullDeviceSettings{48'000, 2, 0, buffer, false}, recordRoom);
        player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
        EXPECT_EQ(player.audio.playbackLimit(), static_cast<std::int64_t>(exported[0].size()));
        EXPECT_FALSE(player.audio.hardwareOutputNotice());
        EXPECT_FALSE(player.audio.playsHardwareOutputs());
        // The inserts delay the moderation track by 300 + 128 + 64 = 492 frames on its way to the
        // master. The renderer primes that latency with silent blocks, which pumpPlayed cuts out
        // so that frame 0 lines up with the export.
        const auto played = pumpPlayed(player, static_cast<std::int64_t>(exported[0].size()), buffer);
        expectSame(played[0], exported[0], "left");
        expectSame(played[1], exported[1], "right");
        // The inserts really ran, and the limit holds: a playing player outputs silence there.
        for (const auto& [id, delay] : bank.delays)
            EXPECT_GT(delay->calls.load(), 0) << id.text();
        // The size is taken before the extra pump, so the loop looks only at the samples from the
        // block after the limit.
        const std::size_t before = player.device->recordedOutput()[0].size();
        player.device->pump(buffer);
        const auto& tail = player.device->recordedOutput()[0];
        for (std::size_t i = before; i < tail.size(); ++i)
            ASSERT_EQ(tail[i], 0.0f);
        // The position is what is audible now: a device pumped faster than real time is presenting its
        // last blocks up to 2 s later, and the playhead gets there as the clock does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (player.audio.position() != player.audio.playbackLimit() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(player.audio.position(), player.audio.playbackLimit());
    }
}

TEST(Playback, PlaysFromAStartFrameUpToARangeEnd) {
    TestSupport::TempFolder root("bridge");
    const Session session = mixSession(root.path);
    const auto exported = exportMix(session, root.path);
    DelayBank bank;
    Player player(NullDeviceSettings{48'000, 2, 0, 256, false}, recordRoom);
    player.audio.play(session, root.path, 40'000, 0, 90'000, bank);
    EXPECT_EQ(player.audio.playbackOrigin(), 40'000);
    EXPECT_EQ(player.audio.rangeEnd(), 90'000);
    // The range is 50'000 frames long, and the other 10'000 show what follows its end. pumpPlayed
    // keeps those blocks although the position no longer moves, because it drops a block with an
    // unmoved position only while that position is below the playback limit.
    const auto played = pumpPlayed(player, 60'000, 256);
    // Playback started at 40'000, so played frame 0 corresponds to frame 40'000 of the export.
    const std::vector<float> wanted(exported[0].begin() + 40'000, exported[0].begin() + 90'000);
    expectSame(played[0], wanted, "left", 0, 50'000);
    for (std::size_t i = 50'000; i < 60'000; ++i)
        ASSERT_EQ(played[0][i], 0.0f) << "past the range end at " << i;
    // Stopping discards the render state, and the limit, range end and position fall back to their
    // empty values. The origin alone survives.
    player.audio.stop();
    EXPECT_FALSE(player.audio.state());
    EXPECT_EQ(player.audio.playbackLimit(), 0);
    EXPECT_FALSE(player.audio.rangeEnd());
    EXPECT_EQ(player.audio.playbackOrigin(), 40'000) << "kept after stop";
    EXPECT_EQ(player.audio.position(), 0);
}

namespace {

// A voice on hardware outputs 2/3 and music on the mix only; master at 0 dB so the direct out (taken
// before the master) equals a mix of the voice alone.
Session directOutSession(const std::string& root) {
    const auto voice = soxAsset(root, 1, 1, "sine 220 vol 0.5", 1);
    const auto music = soxAsset(root, 2, 2, "sine 330 sine 550 vol 0.4", 1);
    Session s;
    s.assets = {voice, music};
    auto voiceTrack = track(1, 1, 0, -2, -0.4);
    voiceTrack.clips = {clip(1, voice, 0, 0, 40'000, 1'000, 1'000)};
    // Channels count from 0, so 2 means the third and fourth device channels, checked as played[2]
    // and played[3] below.
    voiceTrack.hardwareOutput = 2;
    auto musicTrack = track(2, 2, 0, -6, 0);
    // The music runs from 5'000 to 45'000 and overlaps the voice, which ends at 40'000. Music
    // leaking into the direct out would therefore show up as a difference.
    musicTrack.clips = {clip(2, music, 5'000, 0, 40'000)};
    s.tracks = {voiceTrack, musicTrack};
    return s;
}

} // namespace

TEST(Playback, DirectOutsOnAnEightChannelDevice) {
    TestSupport::TempFolder root("bridge");
    const Session session = directOutSession(root.path);
    const auto mix = exportMix(session, root.path);
    // Muting the music gives the reference for the direct out. The voice is panned to -0.4, so its
    // two sides differ and swapped channels would be noticed.
    Session voiceOnly = session;
    voiceOnly.tracks.at(1).mute = true;
    const auto voice = exportMix(voiceOnly, root.path);

    DelayBank bank;
    Player player(NullDeviceSettings{48'000, 8, 0, 256, false}, recordRoom);
    player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
    EXPECT_TRUE(player.audio.playsHardwareOutputs());
    EXPECT_FALSE(player.audio.hardwareOutputNotice());
    const auto played = pumpPlayed(player, static_cast<std::int64_t>(mix[0].size()), 256);
    ASSERT_EQ(played.size(), 8u);
    expectSame(played[0], mix[0], "mix left");
    expectSame(played[1], mix[1], "mix right");
    expectSame(played[2], voice[0], "direct out 2");
    expectSame(played[3], voice[1], "direct out 3");
    // Channels 4 to 7 belong neither to the mix nor to the direct out and must stay at exact zero.
    for (std::size_t c = 4; c < 8; ++c)
        for (float sample : played[c])
            ASSERT_EQ(sample, 0.0f) << "channel " << c;
}

TEST(Playback, HardwareOutputsTheInterfaceCannotPlayFallBackToStereo) {
    TestSupport::TempFolder root("bridge");
    const Session session = directOutSession(root.path);
    const auto mix = exportMix(session, root.path);
    struct Case {
        NullDeviceSettings device;
        const char* notice;
    };
    // Each device fails one condition: the first has the right rate but only channels 0 and 1, the
    // second has eight channels but runs at 44'100 Hz.
    const Case cases[] = {
        {{48'000, 2, 0, 256, false}, "Die gewählten Hardware-Ausgänge gibt es an diesem Interface nicht."},
        {{44'100, 8, 0, 256, false, true}, "Hardware-Ausgänge brauchen das Interface auf 48 kHz."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        DelayBank bank;
        Player player(c.device, recordRoom);
        player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
        EXPECT_EQ(player.audio.hardwareOutputNotice(), c.notice);
        EXPECT_FALSE(player.audio.playsHardwareOutputs());
        // Falling back must not change the stereo mix: in both cases the recorded samples have to
        // match the export bit for bit.
        const auto played = pumpPlayed(player, static_cast<std::int64_t>(mix[0].size()), 256);
        expectSame(played[0], mix[0], "left");
        expectSame(played[1], mix[1], "right");
        player.audio.stop();
        EXPECT_EQ(player.audio.hardwareOutputNotice(), c.notice) << "kept after stop";
    }
}
