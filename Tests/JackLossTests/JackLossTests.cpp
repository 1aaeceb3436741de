// A JACK server killed while it plays: the studio hears of it as a changed device, stopping never waits on
// the dead stream, and playback starts again on the next device.
#include "PlaybackBridgeTests/Support/BridgeFixture.hpp"
#include "PlaybackBridgeTests/Support/JackServer.hpp"

#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"

#include <chrono>
#include <functional>
#include <thread>

using namespace BridgeTest;

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "thread:libjack.so\n";
}
#endif

namespace {

bool until(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(JackLoss, AKilledServerIsAChangedDeviceAndNeverHoldsTheCaller) {
    JackServer server(256);
    if (!server.running())
        GTEST_SKIP() << "jackd cannot start here";
    ::setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    std::uint32_t jack = 0;
    for (const auto& device : Platform::Audio::AudioDevices::all())
        if (device.hostAPI.find("JACK") != std::string::npos && device.outputChannels >= 2)
            jack = device.id;
    ASSERT_NE(jack, 0u) << "PortAudio lists no JACK device";

    TestSupport::TempFolder root("jack-loss");
    const auto noise = soxAsset(root.path, 1, 1, "pinknoise vol 0.2", 30);
    Session session;
    session.assets = {noise};
    auto voice = track(1, 1, 0, 0, 0);
    voice.clips = {clip(1, noise, 0, 0, 30 * 48'000)};
    session.tracks = {voice};

    // The first device is the server's; after it is gone the next one is the null device, as the app's
    // device choice falls back to what is there.
    int made = 0;
    Platform::Audio::NullAudioDevice* fallback = nullptr;
    DelayBank bank;
    KorvelPodcast::NativeAudio audio(
        [&]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            if (made++ == 0) {
                return std::make_unique<Platform::Audio::PortAudioEngine>();
            }
            Platform::Audio::NullDeviceSettings settings;
            settings.ownThread = true;
            auto device = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
            fallback = device.get();
            return device;
        },
        [](std::function<void()> work) { work(); });
    audio.play(session, root.path, 0, jack, std::nullopt, bank);
    ASSERT_TRUE(until([&] { return audio.position() > 24'000; }, 10)) << "the server plays";
    EXPECT_FALSE(audio.configurationChanged());

    server.kill();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return audio.configurationChanged(); }, 20)) << "the loss is noticed";
    EXPECT_LT(secondsSince(killed), 10.0);
    // Ten seconds stand for "forever": a stop that waited on the dead stream would never come back.
    const auto stopping = std::chrono::steady_clock::now();
    audio.stop();
    EXPECT_LT(secondsSince(stopping), 10.0);
    EXPECT_FALSE(audio.configurationChanged());

    audio.play(session, root.path, 0, 0, std::nullopt, bank);
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(until([&] { return fallback->renderedFrames() > 4800; }, 10)) << "plays on the next device";
    EXPECT_FALSE(audio.configurationChanged());
    audio.stop();
}
