// The window's bars over a real playback on the null audio device that the test pumps: the clock, the
// peak readings and the transport buttons follow the engine, and the transport stops at the end.

// Before any Qt header: the playback fixture names variables `slots`, which Qt defines as a keyword.
#include "PlaybackBridgeTests/Support/BridgeFixture.hpp"

#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Window/MixerBuses.hpp"
#include "KorvelPodcast/Window/TransportBar.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <QLabel>
#include <QToolButton>

using Platform::Audio::NullAudioDevice;
using Platform::Audio::NullDeviceSettings;

namespace {

class WindowPlayback : public AppTest::StoreTest {
  protected:
    NullAudioDevice* device = nullptr;

    KorvelPodcast::StudioStore& make() {
        auto env = environment();
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            auto made = std::make_unique<NullAudioDevice>(NullDeviceSettings{48'000, 2, 0, 256, false});
            device = made.get();
            return made;
        };
        return makeStore(std::move(env));
    }
};

} // namespace

TEST_F(WindowPlayback, BarsFollowAPumpedPlaybackToItsEnd) {
    auto& s = make();
    // Ten seconds of a sox tone on the first track, routed through subgroup 1 as the podcast layout does.
    auto session = PodcastCore::Session::podcast();
    auto asset = BridgeTest::soxAsset(s.workRoot(), 1, 1, "sine 440 vol 0.5", 10);
    session.assets.push_back(asset);
    session.tracks[0].clips.push_back(
        PodcastCore::Clip::make(AppTest::clipID(1), asset.id, "Ton", 0, 0, 480'000, 0, 0, 0));
    session.validate();
    s.setSession(session);

    KorvelPodcast::StudioTransportBar bar(s);
    KorvelPodcast::MixerBuses mixer(s);
    mixer.show();
    auto* play = bar.findChild<QToolButton*>(QStringLiteral("play"));
    ASSERT_NE(play, nullptr);
    play->click();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(play->property("active").toBool());

    const std::int64_t start = s.transport().display().position;
    // The clock shows what is heard: it reaches the pumped frames once real time has caught up.
    device->pump(48'000);
    ASSERT_TRUE(AppTest::runUntil(
        [&] {
            s.tick();
            return s.transport().display().position - start >= 48'000;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(s.transport().display().position - start, 48'000);
    EXPECT_EQ(bar.clock()->text(), QStringLiteral("00:01.000"));
    const auto& display = s.transport().display();
    float loudest = display.masterPeak;
    for (const auto& [key, level] : display.channels)
        loudest = std::max({loudest, level.left, level.right});
    EXPECT_GT(loudest, 0.1f);
    auto* masterPeak = mixer.findChild<QWidget*>(QStringLiteral("masterStrip"))
                           ->findChild<KorvelPodcast::ChannelLevelMeter*>(QStringLiteral("peak"));
    EXPECT_NE(masterPeak->reading().text, QStringLiteral("−∞"));

    device->pump(480'000);
    EXPECT_TRUE(AppTest::runUntil(
        [&] {
            s.tick();
            return !s.isPlaying();
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(play->property("active").toBool());
}
