#include "AudioCoreTests/Renderer/AllocationGuard.hpp"
#include "Platform/Audio/InputMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct MonitorDeleter {
    void operator()(ZBInputMonitor* monitor) const { ZBInputMonitorDestroy(monitor); }
};
using Monitor = std::unique_ptr<ZBInputMonitor, MonitorDeleter>;

Monitor make(std::vector<ZBMonitorChannel> routes, std::uint32_t inputs, std::uint32_t ring) {
    return Monitor(
        ZBInputMonitorCreate(routes.data(), static_cast<std::uint32_t>(routes.size()), inputs, ring));
}

// Pushes `frames` frames of constant values, one per device input.
void pushConstant(ZBInputMonitor* monitor, std::vector<float> values, std::uint32_t frames) {
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;
    for (float value : values)
        channels.emplace_back(frames, value);
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    ZBInputMonitorPush(monitor, pointers.data(), static_cast<std::uint32_t>(pointers.size()), frames);
}

// Reads one frame, rounded to 1e-5 (cos of the float pi/2 is not exactly 0).
std::pair<float, float> readOne(ZBInputMonitor* monitor) {
    float left = -9;
    float right = -9;
    ZBInputMonitorRead(monitor, &left, &right, 1);
    return {std::round(left * 1e5f) / 1e5f, std::round(right * 1e5f) / 1e5f};
}

} // namespace

TEST(InputMonitor, CreateRefusesBadRoutesAndRings) {
    const ZBMonitorChannel mono{0, 1, 1, 0};
    struct Case {
        const char* name;
        std::vector<ZBMonitorChannel> routes;
        std::uint32_t inputs;
        std::uint32_t ring;
        bool created;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"28 routes", std::vector<ZBMonitorChannel>(28, mono), 2, 1024, true},
        {"29 routes", std::vector<ZBMonitorChannel>(29, mono), 2, 1024, false},
        {"no routes", {}, 2, 1024, false},
        {"ring 63", {mono}, 2, 63, false},
        {"ring 64", {mono}, 2, 64, true},
        {"ring 1,048,576", {mono}, 2, 1'048'576, true},
        {"ring 1,048,577", {mono}, 2, 1'048'577, false},
        {"no device inputs", {mono}, 0, 1024, false},
        {"stereo on the last input", {{1, 2, 1, 0}}, 2, 1024, false},
        {"stereo on the first two", {{0, 2, 1, 0}}, 2, 1024, true},
        {"input beyond the device", {{2, 1, 1, 0}}, 2, 1024, false},
        {"three channels", {{0, 3, 1, 0}}, 4, 1024, false},
        {"NaN gain", {{0, 1, nan, 0}}, 2, 1024, false},
        {"pan 1.5", {{0, 1, 1, 1.5f}}, 2, 1024, false},
        {"NaN pan", {{0, 1, 1, nan}}, 2, 1024, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make(c.routes, c.inputs, c.ring) != nullptr, c.created) << c.name;
    EXPECT_EQ(ZBInputMonitorCreate(nullptr, 1, 2, 1024), nullptr);
}

TEST(InputMonitor, PanLawsForMonoAndStereoRoutes) {
    struct Case {
        const char* name;
        ZBMonitorChannel route;
        float left;
        float right;
    };
    // Inputs carry 1 on the left/mono input and 1 on the right input.
    for (const Case& c : {Case{"mono centre", {0, 1, 1, 0}, 0.70710677f, 0.70710677f},
                          Case{"mono hard left", {0, 1, 1, -1}, 1.0f, 0.0f},
                          Case{"mono hard right, gain 2", {0, 1, 2, 1}, 0.0f, 2.0f},
                          Case{"stereo balance 0.5", {0, 2, 1, 0.5f}, 0.5f, 1.0f},
                          Case{"stereo balance -0.25", {0, 2, 1, -0.25f}, 1.0f, 0.75f}}) {
        auto monitor = make({c.route}, 2, 64);
        ASSERT_NE(monitor, nullptr) << c.name;
        ZBInputMonitorSetEnabled(monitor.get(), 1);
        pushConstant(monitor.get(), {1, 1}, 1);
        const auto [left, right] = readOne(monitor.get());
        EXPECT_NEAR(left, c.left, 1e-5) << c.name;
        EXPECT_NEAR(right, c.right, 1e-5) << c.name;
    }
}

TEST(InputMonitor, MixSwitchesAndIgnoredCalls) {
    auto monitor = make({{0, 1, 1, -1}, {1, 1, 1, 1}}, 2, 64);
    ZBInputMonitorSetEnabled(monitor.get(), 1);
    ZBInputMonitorSetChannelMix(monitor.get(), 0, -1, 0);   // negative gain: ignored
    ZBInputMonitorSetChannelMix(monitor.get(), 0, 1, 1.5f); // bad pan: ignored
    ZBInputMonitorSetChannelMix(monitor.get(), 5, 0, 0);    // no such route: ignored
    ZBInputMonitorSetChannelEnabled(monitor.get(), 5, 0);
    pushConstant(monitor.get(), {0.5f, 0.25f}, 1);
    EXPECT_EQ(readOne(monitor.get()), (std::pair{0.5f, 0.25f}));

    ZBInputMonitorSetChannelMix(monitor.get(), 1, 0, 0); // gain 0 is accepted
    pushConstant(monitor.get(), {0.5f, 0.25f}, 1);
    EXPECT_EQ(readOne(monitor.get()), (std::pair{0.5f, 0.0f}));

    ZBInputMonitorSetChannelEnabled(monitor.get(), 0, 0);
    pushConstant(monitor.get(), {0.5f, std::nanf("")}, 1);
    EXPECT_EQ(readOne(monitor.get()), (std::pair{0.0f, 0.0f}));

    pushConstant(monitor.get(), {1, 1, 1}, 4); // three buffers for two inputs: ignored
    float left[4];
    float right[4];
    EXPECT_EQ(ZBInputMonitorRead(monitor.get(), left, right, 4), 0u);

    const float* missing[2] = {nullptr, nullptr};
    ZBInputMonitorPush(monitor.get(), missing, 2, 4);
    EXPECT_EQ(ZBInputMonitorRead(monitor.get(), left, right, 4), 0u);
    EXPECT_EQ(ZBInputMonitorRead(nullptr, left, right, 4), 0u);
    EXPECT_EQ(left[0], 0.0f);
}

TEST(InputMonitor, ReaderSkipsAheadOnlyBeyondHalfTheRing) {
    struct Case {
        std::uint32_t ring;
        std::uint32_t pending;
        std::uint32_t expectedFirst; // index of the first frame read back
    };
    for (const Case& c :
         {Case{32'768, 20'000, 20'000 - 1'024}, Case{32'768, 16'384, 0}, Case{1'000, 600, 100}}) {
        auto monitor = make({{0, 1, 1, -1}}, 1, c.ring);
        ZBInputMonitorSetEnabled(monitor.get(), 1);
        std::vector<float> ramp(c.pending);
        for (std::uint32_t i = 0; i < c.pending; ++i)
            ramp[i] = static_cast<float>(i);
        const float* pointer = ramp.data();
        ZBInputMonitorPush(monitor.get(), &pointer, 1, c.pending);
        std::vector<float> left(c.pending + 1);
        std::vector<float> right(c.pending + 1);
        const std::uint32_t taken =
            ZBInputMonitorRead(monitor.get(), left.data(), right.data(), c.pending + 1);
        EXPECT_EQ(taken, c.pending - c.expectedFirst) << c.ring << "/" << c.pending;
        EXPECT_EQ(left[0], static_cast<float>(c.expectedFirst)) << c.ring << "/" << c.pending;
        EXPECT_EQ(left[taken], 0.0f) << "padded with silence";
    }
}

TEST(InputMonitor, FullRingDropsAndDisabledMonitorStillConsumes) {
    auto monitor = make({{0, 1, 1, -1}}, 1, 1'000);
    std::vector<float> ramp(1'200);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    const float* pointer = ramp.data();
    ZBInputMonitorPush(monitor.get(), &pointer, 1, 1'200); // frames 1,000 ... 1,199 do not fit
    std::vector<float> left(1'200);
    std::vector<float> right(1'200);
    ZBInputMonitorSetEnabled(monitor.get(), 1);
    EXPECT_EQ(ZBInputMonitorRead(monitor.get(), left.data(), right.data(), 1'200), 500u);
    EXPECT_EQ(left[0], 500.0f);
    EXPECT_EQ(left[499], 999.0f);

    ZBInputMonitorPush(monitor.get(), &pointer, 1, 10);
    ZBInputMonitorSetEnabled(monitor.get(), 0);
    EXPECT_EQ(ZBInputMonitorRead(monitor.get(), left.data(), right.data(), 20), 10u) << "disabled: consumed";
    EXPECT_EQ(left[0], 0.0f);
    ZBInputMonitorSetEnabled(monitor.get(), 1);
    EXPECT_EQ(ZBInputMonitorRead(monitor.get(), left.data(), right.data(), 20), 0u) << "no stale audio";
}

TEST(InputMonitor, PushAndReadOnTwoThreadsKeepOrder) {
    auto monitor = make({{0, 1, 1, -1}}, 1, 4'096);
    ZBInputMonitorSetEnabled(monitor.get(), 1);
    constexpr std::uint32_t total = 200'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> block(97);
        std::uint32_t next = 0;
        // The tap thread's side never allocates, as a device callback must not.
        RendererTest::AllocationGuardScope guard;
        while (next < total) {
            for (std::uint32_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<float>(next + i);
            const float* pointer = block.data();
            ZBInputMonitorPush(monitor.get(), &pointer, 1, static_cast<std::uint32_t>(block.size()));
            next += static_cast<std::uint32_t>(block.size());
            std::this_thread::yield();
        }
        done.store(true);
    });
    float last = -1;
    bool ordered = true;
    std::vector<float> left(128);
    std::vector<float> right(128);
    std::uint64_t taken = 0;
    for (RendererTest::AllocationGuardScope guard;;) {
        const bool finished = done.load();
        const std::uint32_t n = ZBInputMonitorRead(monitor.get(), left.data(), right.data(), 128);
        taken += n;
        if (finished && n == 0)
            break;
        for (std::uint32_t i = 0; i < n; ++i) {
            ordered = ordered && left[i] > last; // skips allowed, never backwards or repeated
            last = left[i];
        }
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(taken, 0u);
    EXPECT_GT(last, 0.0f);
}
