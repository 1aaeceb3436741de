// A track's level change reaching a playing renderer.

// Before any Qt header: the fixture names a variable `slots`, which Qt defines as a keyword.
#include "PlaybackBridgeTests/Support/BridgeFixture.hpp"

#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
using PodcastCore::Track;

using TrackPlayback = StoreTest;

// The store's own player plays through PortAudio only, so the renderer here is a null-device player fed
// with the session the command published, as the store feeds its running renderer.
TEST_F(TrackPlayback, LevelChangeReachesAPlayingRendererWithoutARebuild) {
    TestSupport::TempFolder root("track-level");
    const auto voice = BridgeTest::soxAsset(root.path, 1, 1, "sine 220 vol 0.5", 2);
    Session start = Session::podcast();
    start.assets = {voice};
    start.tracks[0].clips = {BridgeTest::clip(1, voice, 0, 0, 96000)};
    StudioStore& s = makeStore();
    s.setSession(start);

    constexpr std::uint32_t buffer = 256;
    BridgeTest::Player player{Platform::Audio::NullDeviceSettings{48'000, 2, 0, buffer, false}, 60'000};
    PluginBank bank;
    player.audio.play(s.session(), root.path, 0, 0, std::nullopt, bank);
    ZBRenderer* handle = player.audio.state()->handle();
    const auto rms = [](const std::vector<float>& side, std::size_t from) {
        double sum = 0;
        for (std::size_t i = from; i < side.size(); ++i)
            sum += double(side[i]) * side[i];
        return std::sqrt(sum / double(side.size() - from));
    };
    const auto before = BridgeTest::pumpPlayed(player, 19200, buffer);

    s.updateTrack(start.tracks[0].id, "volume", [](Track& t) { t.volumeDB = -6; });
    player.audio.state()->updateMix(s.session());
    const auto after = BridgeTest::pumpPlayed(player, 19200, buffer);
    EXPECT_EQ(player.audio.state()->handle(), handle) << "no new renderer";
    for (std::size_t side = 0; side < 2; ++side) {
        // Past the first blocks, where the gain may still glide.
        const double change = 20 * std::log10(rms(after[side], 4800) / rms(before[side], 4800));
        EXPECT_NEAR(change, -6.0, 0.05) << "side " << side;
    }
}
