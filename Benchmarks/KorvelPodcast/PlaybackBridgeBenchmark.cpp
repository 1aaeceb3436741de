// Playback of the standard 8-track session with four active inserts: the time one 64-frame render block
// takes on the null device, unpaced, against the 1.33 ms the block lasts; and the late cycles of a
// minute of playback on a private JACK dummy server at 64 frames. The inserts are the tests' delay
// effects, run by the renderer through the bank's interface (no hosted plug-in is needed for them).
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PlaybackBridgeTests/Support/BridgeFixture.hpp"
#include "PlaybackBridgeTests/Support/JackServer.hpp"

#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace BridgeTest;

namespace {

constexpr double budgetMicroseconds = 64.0 / 48'000 * 1e6; // 1,333 us

// Session::podcast's layout (4 mono, 4 stereo tracks), every track busy for 60 s, four delay inserts.
Session standardSession(const std::string& root) {
    // The six clips per track below end at frame 2,880,000, which is 60 s at 48 kHz.
    const auto mono = soxAsset(root, 1, 1, "pinknoise vol 0.3", 61);
    const auto stereo = soxAsset(root, 2, 2, "pinknoise vol 0.3", 61);
    Session s = Session::podcast();
    s.assets = {mono, stereo};
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        const bool isStereo = s.tracks[i].channels == 2;
        const auto& asset = isStereo ? stereo : mono;
        std::vector<PodcastCore::Clip> clips;
        // Clips lie end to end in both source and timeline. Six ids out of each block of eight
        // keep them distinct across tracks: track 1, k = 2 gives id 10 and start 960,000.
        for (std::int64_t k = 0; k < 6; ++k) // ten-second clips with fades
            clips.push_back(clip(static_cast<std::uint8_t>(i * 8 + k), asset, k * 480'000, k * 480'000,
                                 480'000, 2'400, 2'400, -3));
        s.tracks.at(i).clips = clips;
        // The points fall at 0, about 20.8 and 41.7 s, so the gain keeps changing during much of
        // the minute.
        s.tracks.at(i).gainAutomation = {{0, -2}, {1'000'000, 0}, {2'000'000, -4}};
    }
    s.tracks.at(0).inserts[0] = delayInsert(1, "Delay 64");
    s.tracks.at(4).inserts[0] = delayInsert(2, "Delay 128");
    s.subgroups[0].inserts[0] = delayInsert(3, "Halb");
    s.tracks.at(0).route = 1;
    s.masterInserts[0] = delayInsert(4, "Delay 256");
    return s;
}

// Each block is timed separately because the library's own mean would hide single slow blocks,
// which are what the p99, maximum and over-budget counters show.
void NullDeviceBlock64(benchmark::State& state) {
    TestSupport::TempFolder root("bridge-bench");
    const Session session = standardSession(root.path);
    DelayBank bank;
    // Declared after the bank, so it is destroyed first and the bank outlives the playback that
    // was given it.
    Player player(Platform::Audio::NullDeviceSettings{48'000, 2, 0, 64, false});
    player.audio.play(session, root.path, 0, 0, std::nullopt, bank);
    std::vector<double> times;
    // Room for every sample up front, so that no reallocation falls between two blocks.
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        player.device->pump(64);
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    // The percentile index, the maximum at the back and the binary search below all need ascending
    // order.
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    state.counters["mean_us"] = sum / static_cast<double>(times.size());
    // With 45,000 samples this is index 44,550.
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["max_us"] = times.back();
    state.counters["budget_share_pct"] = sum / static_cast<double>(times.size()) / budgetMicroseconds * 100;
    // Counts blocks strictly longer than the budget; one of exactly the budget is still on time.
    state.counters["over_budget"] =
        static_cast<double>(times.end() - std::upper_bound(times.begin(), times.end(), budgetMicroseconds));
}
// 45,000 blocks of 64 frames are 2,880,000 frames, exactly the span the clips cover, so no block
// is measured on an empty timeline.
BENCHMARK(NullDeviceBlock64)->Iterations(60 * 48'000 / 64)->Unit(benchmark::kMicrosecond);

void JackDummyMinute64(benchmark::State& state) {
    for (auto _ : state) {
        JackServer server(64);
        if (!server.running()) {
            state.SkipWithError("jackd cannot start");
            return;
        }
        ::setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // The variables are set before the devices are listed, so that JACK clients look for this
        // private server and do not start another. 0 means none found; with several matches the
        // last one wins.
        std::uint32_t jack = 0;
        for (const auto& device : Platform::Audio::AudioDevices::all())
            if (device.hostAPI.find("JACK") != std::string::npos && device.outputChannels >= 2)
                jack = device.id;
        if (jack == 0) {
            state.SkipWithError("no JACK device");
            return;
        }
        TestSupport::TempFolder root("bridge-bench");
        const Session session = standardSession(root.path);
        DelayBank bank;
        KorvelPodcast::NativeAudio audio([] { return std::make_unique<Platform::Audio::PortAudioEngine>(); });
        // Taken before playback starts, so late cycles during the start count too.
        const int before = server.xruns();
        audio.play(session, root.path, 0, jack, std::nullopt, bank);
        const std::int64_t start = server.frameTime();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        // The counters are read before the stop, while audio still runs; played_s can then be held
        // against the server's own clock in server_s.
        state.counters["late_cycles"] = server.xruns() - before;
        state.counters["played_s"] = static_cast<double>(audio.position()) / 48'000;
        state.counters["server_s"] = static_cast<double>(server.frameTime() - start) / 48'000;
        audio.stop();
    }
}
// Real time, because the thread sleeps through nearly the whole minute and its CPU time would say
// little.
BENCHMARK(JackDummyMinute64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
