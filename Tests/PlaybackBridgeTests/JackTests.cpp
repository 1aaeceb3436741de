// End to end on a real audio server without hardware: jackd's dummy backend, PortAudio's JACK host API,
// the played signal taken back through the input tap over a loopback connection.
#include "Support/BridgeFixture.hpp"
#include "Support/JackServer.hpp"

#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/HardwareSettingsBackend.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"

#include <cmath>
#include <thread>

using namespace BridgeTest;
using Platform::Audio::AudioDevices::all;

#if defined(__SANITIZE_THREAD__)
// PortAudio stays initialised for the process, and libjack leaves a finished thread of its device scan
// unjoined; that third-party thread is not ours to join.
extern "C" const char* __tsan_default_suppressions() {
    return "thread:libjack.so\n";
}
#endif

namespace {

// Lag (from ... to) of `needle` in `haystack` with the best normalised correlation, and that correlation.
std::pair<std::int64_t, double> bestLag(const std::vector<float>& haystack, const std::vector<float>& needle,
                                        std::size_t from, std::size_t to) {
    double needleEnergy = 0;
    for (float x : needle)
        needleEnergy += double(x) * x;
    std::pair<std::int64_t, double> best{-1, 0.0};
    for (std::size_t lag = from; lag <= to && lag + needle.size() <= haystack.size(); ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            dot += double(haystack[lag + i]) * needle[i];
            energy += double(haystack[lag + i]) * haystack[lag + i];
        }
        const double r = energy > 0 ? dot / std::sqrt(energy * needleEnergy) : 0.0;
        if (r > best.second)
            best = {static_cast<std::int64_t>(lag), r};
    }
    return best;
}

// One server for every test here: PortAudio stays initialised for the process, and its JACK host API
// keeps the client of the first server it met.
class Jack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new JackServer(256);
        ::setenv("JACK_DEFAULT_SERVER", server_->name.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->running())
            GTEST_SKIP() << "jackd cannot start here";
    }
    static inline JackServer* server_ = nullptr;
    JackServer& server = *server_;
};

} // namespace

TEST_F(Jack, PlaysThroughTheServerAndComesBackOverALoopback) {
    std::uint32_t jack = 0;
    for (const auto& device : all())
        if (device.hostAPI.find("JACK") != std::string::npos && device.outputChannels >= 2 &&
            device.inputChannels >= 2)
            jack = device.id;
    ASSERT_NE(jack, 0u) << "PortAudio lists no JACK device";

    TestSupport::TempFolder root("bridge");
    const auto noise = soxAsset(root.path, 1, 1, "pinknoise vol 0.4", 3);
    Session session;
    session.assets = {noise};
    auto voice = track(1, 1, 0, 0, 0);
    voice.clips = {clip(1, noise, 0, 0, 144'000)};
    session.tracks = {voice};
    const auto exported = exportMix(session, root.path);

    // The tap keeps up to 6 s of the left input in memory reserved up front.
    std::vector<float> captured(6 * 48'000);
    std::atomic<std::size_t> capturedFrames{0};
    DelayBank bank;
    KorvelPodcast::NativeAudio audio([&] {
        auto engine = std::make_unique<Platform::Audio::PortAudioEngine>();
        engine->selectInputDevice(jack);
        engine->installTap(256, [&](const float* const* channels, std::uint32_t count, std::uint32_t frames,
                                    const Platform::Audio::RenderTime&) {
            const std::size_t at = capturedFrames.load(std::memory_order_relaxed);
            const std::size_t n = std::min<std::size_t>(frames, captured.size() - at);
            if (count > 0)
                std::copy_n(channels[0], n, captured.begin() + static_cast<std::ptrdiff_t>(at));
            capturedFrames.store(at + n, std::memory_order_release);
        });
        return engine;
    });
    audio.play(session, root.path, 0, jack, std::nullopt, bank);
    const std::int64_t startTime = server.frameTime();

    const auto outs = server.ports("PortAudio", JackPortIsOutput);
    const auto ins = server.ports("PortAudio", JackPortIsInput);
    ASSERT_GE(outs.size(), 2u);
    ASSERT_GE(ins.size(), 2u);
    EXPECT_TRUE(server.connect(outs[0], ins[0]));
    EXPECT_TRUE(server.connect(outs[1], ins[1]));

    std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
    const std::int64_t serverFrames = server.frameTime() - startTime;
    const std::int64_t playhead = audio.position();
    // The playhead follows the server's clock: never ahead of it by more than a period, and behind it only
    // by the output latency and the cycles a loaded machine's dummy server skips (its clock runs on).
    EXPECT_LE(playhead, serverFrames + 256) << "server " << serverFrames;
    EXPECT_GE(playhead, serverFrames - 24'000)
        << "server " << serverFrames << ", latency " << audio.engine()->outputPresentationLatency();
    // A loaded machine's dummy server skips cycles, so the end may come a little later than 3 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (audio.position() < audio.playbackLimit() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(audio.position(), audio.playbackLimit()) << "3 s played to the end";
    EXPECT_FALSE(audio.configurationChanged());
    audio.stop();

    // A tenth of a second from the middle of the mix is found in what came back, nearly unchanged, within
    // a second of where it was played (the input stream starts about when the output does).
    const std::size_t got = capturedFrames.load(std::memory_order_acquire);
    ASSERT_GT(got, 96'000u);
    const std::vector<float> needle(exported[0].begin() + 72'000, exported[0].begin() + 76'800);
    const std::vector<float> haystack(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(got));
    const auto [lag, correlation] = bestLag(haystack, needle, 24'000, 120'000);
    EXPECT_GT(correlation, 0.99) << "at lag " << lag;
}

TEST_F(Jack, HardwareSettingsReadTheServerAndSetTheNextStream) {
    std::optional<Platform::Audio::AudioDeviceInfo> jack;
    for (const auto& device : all())
        if (device.hostAPI.find("JACK") != std::string::npos && device.outputChannels >= 2)
            jack = device;
    ASSERT_TRUE(jack) << "PortAudio lists no JACK device";

    Platform::Audio::PortAudioHardwareLayer layer;
    Platform::Audio::HardwareSettingsBackend backend(layer);
    const auto snapshot = backend.snapshot(jack->id);
    EXPECT_EQ(snapshot.sampleRate, 48'000);
    EXPECT_EQ(snapshot.uid, jack->hostAPI + "/" + jack->name);
    EXPECT_EQ(snapshot.name, jack->name);
    // The server runs at 48 kHz only: the standard rates PortAudio accepts, each a point range.
    ASSERT_FALSE(snapshot.rates.empty());
    bool has48 = false;
    for (const auto& range : snapshot.rates) {
        EXPECT_EQ(range.minimum, range.maximum);
        has48 |= range.minimum == 48'000;
    }
    EXPECT_TRUE(has48);
    EXPECT_TRUE(snapshot.outputLatency);

    backend.setBuffer(128, jack->id);
    EXPECT_EQ(Platform::Audio::AudioDevices::preferences(jack->id).bufferFrames, 128u);
    EXPECT_EQ(backend.snapshot(jack->id).bufferFrames, 128);
    EXPECT_EQ(errorText([&] { backend.setBuffer(65'537, jack->id); }), "Ungültige Puffergröße.");
    EXPECT_EQ(Platform::Audio::AudioDevices::preferences(jack->id).bufferFrames, 128u) << "device untouched";

    // The next stream opens with the chosen buffer and plays.
    TestSupport::TempFolder root("bridge");
    const auto tone = soxAsset(root.path, 1, 1, "sine 440 vol 0.3", 1);
    Session session;
    session.assets = {tone};
    auto voice = track(1, 1, 0, 0, 0);
    voice.clips = {clip(1, tone, 0, 0, 48'000)};
    session.tracks = {voice};
    DelayBank bank;
    KorvelPodcast::NativeAudio audio([] { return std::make_unique<Platform::Audio::PortAudioEngine>(); });
    audio.play(session, root.path, 0, jack->id, std::nullopt, bank);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.position() < 4'800 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(audio.position(), 4'800);
    audio.stop();
    Platform::Audio::AudioDevices::setPreferredBuffer(jack->id, 256);
}
