#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace Platform::Audio;

namespace {

// Writes frame index + channel / 10 so the recorder shows order and continuity.
RenderBlock ramp(std::int64_t& next) {
    return [&next](bool&, const RenderTime& time, std::uint32_t frames, float* const* buffers,
                   std::uint32_t count) -> std::int32_t {
        if (time.sampleTime != next)
            return -1;
        for (std::uint32_t c = 0; c < count; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                buffers[c][i] = static_cast<float>(time.sampleTime + i) + static_cast<float>(c) / 10;
        next += frames;
        return 0;
    };
}

} // namespace

TEST(NullAudioDevice, PumpRendersContiguousBlocksIntoTheRecorder) {
    for (std::uint32_t buffer : {64u, 256u, 1000u}) {
        NullAudioDevice device({48'000, 2, 2, buffer, false});
        std::int64_t next = 0;
        device.attachSource(standardFormat(48'000, 2), ramp(next));
        device.reserveRecording(5'000);
        device.start();
        device.pump(3'000);
        device.pump(1'500);
        const auto& out = device.recordedOutput();
        ASSERT_EQ(out.size(), 2u);
        ASSERT_EQ(out[0].size(), 4'500u) << buffer;
        for (std::size_t i = 0; i < 4'500; ++i) {
            ASSERT_EQ(out[0][i], static_cast<float>(i)) << buffer << " at " << i;
            ASSERT_FLOAT_EQ(out[1][i], static_cast<float>(i) + 0.1f);
        }
        EXPECT_EQ(device.renderedFrames(), 4'500);
        EXPECT_EQ(device.renderedBlocks(), (3'000 + buffer - 1) / buffer + (1'500 + buffer - 1) / buffer);
    }
}

TEST(NullAudioDevice, RefusedOrSilentBlocksReachTheDeviceAsZeros) {
    struct Case {
        const char* name;
        std::int32_t status;
        bool silence;
        std::uint32_t bufferCount;
    };
    for (const Case& c : {Case{"status -50", -50, false, 0}, Case{"silence flag", 0, true, 0},
                          Case{"one buffer", -50, false, 1}, Case{"three buffers", -50, false, 3}}) {
        NullAudioDevice device({48'000, 2, 0, 128, false});
        std::uint32_t offered = 0;
        device.attachSource(standardFormat(48'000, 2), [&](bool& silence, const RenderTime&, std::uint32_t,
                                                           float* const*, std::uint32_t count) {
            offered = count;
            silence = c.silence;
            return c.status; // leaves the buffers as they were
        });
        device.setBufferCountOverride(c.bufferCount);
        device.reserveRecording(256);
        device.start();
        device.pump(256);
        EXPECT_EQ(offered, c.bufferCount == 0 ? 2u : c.bufferCount) << c.name;
        const std::size_t zeroed = c.bufferCount == 1 ? 1 : 2;
        for (std::size_t ch = 0; ch < zeroed; ++ch)
            for (float sample : device.recordedOutput()[ch])
                ASSERT_EQ(sample, 0.0f) << c.name;
    }
}

TEST(NullAudioDevice, TapReceivesTheScriptedInputThenSilence) {
    NullAudioDevice device({48'000, 2, 3, 100, false});
    std::vector<std::vector<float>> seen(3);
    std::uint32_t channelsSeen = 0;
    device.installTap(
        100, [&](const float* const* channels, std::uint32_t count, std::uint32_t frames, const RenderTime&) {
            channelsSeen = count;
            for (std::uint32_t c = 0; c < count; ++c)
                seen[c].insert(seen[c].end(), channels[c], channels[c] + frames);
        });
    device.setScriptedInput({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    device.start();
    device.pump(250);
    EXPECT_EQ(channelsSeen, 3u);
    ASSERT_EQ(seen[2].size(), 250u);
    EXPECT_EQ((std::vector<float>(seen[1].begin(), seen[1].begin() + 4)), (std::vector<float>{4, 5, 6, 0}));
    EXPECT_EQ(seen[2][249], 0.0f);
}

TEST(NullAudioDevice, UnplugAndFormatChangeArePostedOnceThroughTheExecutor) {
    NullAudioDevice device({48'000, 2, 0, 64, false});
    std::vector<std::function<void()>> queue;
    int changes = 0;
    device.setConfigurationChangeHandler(
        [&](std::function<void()> work) { queue.push_back(std::move(work)); }, [&] { ++changes; });
    std::int64_t next = 0;
    device.attachSource(standardFormat(48'000, 2), ramp(next));
    device.start();
    device.pump(64);
    device.unplug();
    device.unplug();
    EXPECT_EQ(changes, 0) << "the handler runs on the executor, not in place";
    ASSERT_EQ(queue.size(), 1u);
    queue.front()();
    EXPECT_EQ(changes, 1);
    device.pump(64);
    EXPECT_EQ(device.renderedFrames(), 64) << "an unplugged device renders nothing";
    EXPECT_EQ(device.outputFormat().channels, 0u);
    EXPECT_FALSE(device.isRunning());
    EXPECT_THROW(device.start(), AudioEngineError);

    NullAudioDevice other({48'000, 2, 0, 64, false});
    other.setConfigurationChangeHandler([&](std::function<void()> work) { work(); }, [&] { ++changes; });
    other.attachSource(standardFormat(48'000, 2), ramp(next));
    other.start();
    other.changeFormat(44'100, 8);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(other.outputFormat(), (StreamFormat{44'100, 8}));
    EXPECT_FALSE(other.isRunning()) << "a reconfigured device stops the engine";
}

TEST(NullAudioDevice, StartRefusesBadSetups) {
    NullAudioDevice device({48'000, 2, 0, 64, false});
    EXPECT_THROW(device.start(), AudioEngineError) << "nothing attached";
    std::int64_t unused = 0;
    EXPECT_THROW(device.attachSource({0, 2}, ramp(unused)), AudioEngineError);
    EXPECT_THROW(device.attachSource({48'000, 0}, [](bool&, const RenderTime&, std::uint32_t, float* const*,
                                                     std::uint32_t) { return 0; }),
                 AudioEngineError);
    std::int64_t next = 0;
    device.attachSource(standardFormat(44'100, 2), ramp(next));
    EXPECT_THROW(device.start(), AudioEngineError) << "rate the device does not run at";
    EXPECT_FALSE(device.isRunning());
}

TEST(NullAudioDevice, OwnThreadPacesBlocksAndStallStopsThem) {
    NullAudioDevice device({48'000, 2, 2, 480, true}); // 10 ms blocks
    std::atomic<int> taps{0};
    std::atomic<std::int64_t> rendered{0};
    device.attachSource(standardFormat(48'000, 2), [&](bool&, const RenderTime&, std::uint32_t frames,
                                                       float* const* buffers, std::uint32_t count) {
        for (std::uint32_t c = 0; c < count; ++c)
            std::fill_n(buffers[c], frames, 0.5f);
        rendered += frames;
        return 0;
    });
    device.installTap(480,
                      [&](const float* const*, std::uint32_t, std::uint32_t, const RenderTime&) { ++taps; });
    device.start();
    const auto begin = std::chrono::steady_clock::now();
    while (rendered.load() < 4'800 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(rendered.load(), 4'800);
    EXPECT_GT(taps.load(), 0);
    device.setStalled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto stalledAt = rendered.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rendered.load(), stalledAt);
    device.stop();
    EXPECT_FALSE(device.isRunning());
}

TEST(AudioDevices, NoDeviceIsANormalState) {
    // This machine may have no sound card: listing must work and unknown ids resolve to nothing.
    const auto devices = AudioDevices::all();
    for (const auto& device : devices) {
        EXPECT_GE(device.id, 1u);
        EXPECT_EQ(AudioDevices::find(device.hostAPI, device.name) != 0, true);
    }
    EXPECT_EQ(AudioDevices::select(100'000, Scope::output), -1);
    EXPECT_EQ(AudioDevices::channelCount(100'000, Scope::input), 0u);
    EXPECT_EQ(AudioDevices::find("Keine API", "Kein Gerät"), 0u);
    PortAudioEngine engine;
    engine.selectOutputDevice(100'000);
    EXPECT_EQ(engine.outputFormat().channels, 0u);
    engine.attachSource(standardFormat(48'000, 2), [](bool&, const RenderTime&, std::uint32_t, float* const*,
                                                      std::uint32_t) { return 0; });
    EXPECT_THROW(engine.start(), AudioEngineError);
    EXPECT_FALSE(engine.isRunning());
}
