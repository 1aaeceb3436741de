#include "Platform/Audio/HardwareSettingsBackend.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Platform::Audio;
using PodcastCore::HardwareValueRange;
using PodcastCore::PodcastError;

namespace {

// One scripted device; every property can fail with its own status.
struct ScriptedLayer final : AudioHardwareLayer {
    double rate = 48'000;
    std::int32_t rateStatus = 0;
    std::uint32_t buffer = 256;
    std::int32_t bufferStatus = 0;
    std::optional<std::string> deviceUID = "usb-1";
    std::optional<std::string> deviceName = "Pult";
    std::vector<HardwareValueRange> rates = {{44'100, 44'100}, {48'000, 96'000}};
    std::vector<HardwareValueRange> buffers = {{32, 4'096}};
    std::uint32_t inputs = 2;
    std::uint32_t outputs = 2;
    std::int32_t latencyStatus = 0;
    std::map<std::uint32_t, std::int32_t> streamLatencies = {{7, 12}, {8, 40}}; // negative = fails
    std::int32_t setRateStatus = 0;
    std::int32_t setBufferStatus = 0;
    int bufferWrites = 0;
    bool canSetBuffer = true;

    std::int32_t nominalRate(std::uint32_t, double& out) override {
        out = rate;
        return rateStatus;
    }
    std::int32_t bufferFrames(std::uint32_t, std::uint32_t& out) override {
        out = buffer;
        return bufferStatus;
    }
    std::optional<std::string> uid(std::uint32_t) override { return deviceUID; }
    std::optional<std::string> name(std::uint32_t) override { return deviceName; }
    std::int32_t rateRanges(std::uint32_t, std::vector<HardwareValueRange>& out) override {
        out = rates;
        return 0;
    }
    std::int32_t bufferRanges(std::uint32_t, std::vector<HardwareValueRange>& out) override {
        out = buffers;
        return 0;
    }
    bool rateSettable(std::uint32_t) override { return true; }
    bool bufferSettable(std::uint32_t) override { return canSetBuffer; }
    std::uint32_t channelCount(std::uint32_t, Scope scope) override {
        return scope == Scope::input ? inputs : outputs;
    }
    std::int32_t deviceLatency(std::uint32_t, Scope scope, std::uint32_t& out) override {
        out = scope == Scope::input ? 30 : 20;
        return latencyStatus;
    }
    std::int32_t safetyOffset(std::uint32_t, Scope, std::uint32_t& out) override {
        out = 8;
        return 0;
    }
    std::int32_t streams(std::uint32_t, Scope, std::vector<std::uint32_t>& out) override {
        for (const auto& [stream, latency] : streamLatencies)
            out.push_back(stream);
        return 0;
    }
    std::int32_t streamLatency(std::uint32_t stream, std::uint32_t& out) override {
        const std::int32_t latency = streamLatencies.at(stream);
        if (latency < 0)
            return -1;
        out = static_cast<std::uint32_t>(latency);
        return 0;
    }
    std::int32_t setNominalRate(std::uint32_t, double value) override {
        if (setRateStatus == 0)
            rate = value;
        return setRateStatus;
    }
    std::int32_t setBufferFrames(std::uint32_t, std::uint32_t value) override {
        ++bufferWrites;
        if (setBufferStatus == 0)
            buffer = value;
        return setBufferStatus;
    }
};

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PodcastError& error) {
        return error.message();
    }
    return "";
}

} // namespace

TEST(HardwareSettingsBackend, SnapshotReadsEveryPart) {
    ScriptedLayer layer;
    layer.canSetBuffer = false;
    HardwareSettingsBackend backend(layer);
    const auto snapshot = backend.snapshot(3);
    EXPECT_EQ(snapshot.id, 3u);
    EXPECT_EQ(snapshot.uid, "usb-1");
    EXPECT_EQ(snapshot.name, "Pult");
    EXPECT_EQ(snapshot.sampleRate, 48'000);
    EXPECT_EQ(snapshot.bufferFrames, 256);
    EXPECT_EQ(snapshot.rates, layer.rates);
    EXPECT_EQ(snapshot.bufferRange, (HardwareValueRange{32, 4'096}));
    EXPECT_TRUE(snapshot.rateSettable);
    EXPECT_FALSE(snapshot.bufferSettable);
    ASSERT_TRUE(snapshot.inputLatency);
    EXPECT_EQ(*snapshot.inputLatency, (PodcastCore::HardwareLatency{48'000, 256, 30, 8, 40}));
    EXPECT_EQ(snapshot.outputLatency->deviceFrames, 20);
}

TEST(HardwareSettingsBackend, RateAndBufferLimitsOfTheDriver) {
    struct Case {
        const char* name;
        double rate;
        std::uint32_t buffer;
        std::int32_t bufferStatus;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"0 Hz", 0, 256, 0, false},
        {"NaN", std::nan(""), 256, 0, false},
        {"768 kHz", 768'000, 256, 0, false},
        {"384 kHz", 384'000, 256, 0, true},
        {"buffer 0", 48'000, 0, 0, false},
        {"buffer 65,537", 48'000, 65'537, 0, false},
        {"buffer 65,536", 48'000, 65'536, 0, true},
        {"buffer unreadable", 48'000, 256, -50, false},
    };
    for (const Case& c : cases) {
        ScriptedLayer layer;
        layer.rate = c.rate;
        layer.buffer = c.buffer;
        layer.bufferStatus = c.bufferStatus;
        HardwareSettingsBackend backend(layer);
        EXPECT_EQ(messageOf([&] { backend.snapshot(1); }),
                  c.passes ? "" : "Audiotreiber meldet keine unterstützte Samplerate oder Puffergröße.")
            << c.name;
    }
    ScriptedLayer layer;
    layer.rateStatus = -50;
    HardwareSettingsBackend backend(layer);
    EXPECT_EQ(messageOf([&] { backend.snapshot(1); }), "Samplerate lesen: Audiosystem -50.");
}

TEST(HardwareSettingsBackend, OptionalPartsFallBackWithoutFailing) {
    ScriptedLayer layer;
    layer.deviceUID.reset();
    layer.deviceName.reset();
    layer.inputs = 0;
    layer.latencyStatus = -1;
    layer.buffers.clear();
    layer.streamLatencies[8] = -1; // one stream unreadable: no stream latency at all
    HardwareSettingsBackend backend(layer);
    const auto snapshot = backend.snapshot(1);
    EXPECT_EQ(snapshot.name, "Audiointerface");
    EXPECT_EQ(snapshot.uid, "");
    EXPECT_FALSE(snapshot.inputLatency) << "no input channels";
    ASSERT_TRUE(snapshot.outputLatency);
    EXPECT_FALSE(snapshot.outputLatency->deviceFrames);
    EXPECT_EQ(snapshot.outputLatency->safetyFrames, 8);
    EXPECT_FALSE(snapshot.outputLatency->streamFrames);
    EXPECT_FALSE(snapshot.bufferRange);
}

TEST(HardwareSettingsBackend, SettersCheckStatusAndBufferRange) {
    ScriptedLayer layer;
    HardwareSettingsBackend backend(layer);
    EXPECT_EQ(messageOf([&] { backend.setBuffer(0, 1); }), "Ungültige Puffergröße.");
    EXPECT_EQ(messageOf([&] { backend.setBuffer(65'537, 1); }), "Ungültige Puffergröße.");
    EXPECT_EQ(layer.bufferWrites, 0) << "device untouched";
    backend.setBuffer(65'536, 1);
    EXPECT_EQ(layer.buffer, 65'536u);
    layer.setBufferStatus = -10'851;
    EXPECT_EQ(messageOf([&] { backend.setBuffer(128, 1); }), "Audiopuffer setzen: Audiosystem -10851.");
    backend.setRate(96'000, 1);
    EXPECT_EQ(layer.rate, 96'000);
    layer.setRateStatus = 1'852'797'029;
    EXPECT_EQ(messageOf([&] { backend.setRate(44'100, 1); }), "Samplerate setzen: Audiosystem 1852797029.");
}

TEST(HardwareSettingsBackend, DrivesTheSettingsTransaction) {
    ScriptedLayer layer;
    HardwareSettingsBackend backend(layer);
    const auto noPause = [](double) {};
    const auto after =
        PodcastCore::AudioHardwareTransaction::apply({{1, 96'000.0, std::int64_t{128}}}, backend, noPause);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].sampleRate, 96'000);
    EXPECT_EQ(after[0].bufferFrames, 128);

    // A refused buffer rolls the rate back.
    layer.setBufferStatus = -1;
    EXPECT_THROW(
        PodcastCore::AudioHardwareTransaction::apply({{1, 48'000.0, std::int64_t{64}}}, backend, noPause),
        PodcastError);
    EXPECT_EQ(layer.rate, 96'000);
    EXPECT_EQ(layer.buffer, 128u);
}

TEST(PortAudioHardwareLayer, UnknownDeviceFailsTheRateRead) {
    PortAudioHardwareLayer layer;
    HardwareSettingsBackend backend(layer);
    const std::string message = messageOf([&] { backend.snapshot(100'000); });
    EXPECT_EQ(message.rfind("Samplerate lesen: Audiosystem -", 0), 0u) << message;
    EXPECT_EQ(messageOf([&] { backend.setBuffer(0, 100'000); }), "Ungültige Puffergröße.");
}
