// The display tick while a 28-track session with 10,000 clips plays on the null device: 3,600 ticks (a
// minute at 60 Hz) driven through the store's tick hook with a scripted playhead, the device pumped by
// one display frame between ticks, with and without a knob drag that reassigns the session every tick.
// The analyser is on. Reports the tick's p50, p99 and largest time (the target: p99 at most 1 ms) and
// the load.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include "Platform/Audio/NullAudioDevice.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

// One pass covers ticks × framesPerTick = 3,600 × 800 = 2,880,000 frames, which is 60 s at 48 kHz.
constexpr int ticks = 3600;
constexpr std::int64_t framesPerTick = 800; // 1/60 s
constexpr std::int64_t assetFrames = 480'000;

// Silence of the right length; the renderer only needs the mapping.
void writeMedia(const std::string& root, const PodcastCore::AudioAsset& asset) {
    // The file is only extended, never written: ftruncate makes it read as zeros, which are silent
    // float samples. The size is frames × channels × 4 bytes, so the mono asset takes 480,000 × 1
    // × 4 = 1,920,000 bytes and the stereo one twice that. It must match the asset's frames and
    // channels, so both are set before this is called.
    std::filesystem::create_directories(root + "/Media");
    const std::string path = root + "/Media/" + asset.filename;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, asset.frames * asset.channels * 4) != 0)
        std::abort();
    ::close(fd);
}

// Builds the session in memory, but writes the two media files under `root` on the way, so `root`
// has to be the folder the store will later read from.
Session largeSession(const std::string& root) {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono, stereo;
    mono.id = numbered(1, 1);
    stereo.id = numbered(1, 2);
    for (auto* a : {&mono, &stereo}) {
        a->filename = a->id.text() + ".f32";
        a->name = "Aufnahme";
        a->frames = assetFrames;
        a->waveform.assign(512, 0.5f);
    }
    mono.channels = 1;
    stereo.channels = 2;
    writeMedia(root, mono);
    writeMedia(root, stereo);
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    // The twelve ordinary tracks carry the clips; sixteen camera sound tracks fill the session to its 28.
    const std::size_t ordinary = s.tracks.size();
    std::vector<PodcastCore::VideoTrack> videoTracks;
    for (std::int64_t v = 1; v <= 16; ++v) {
        videoTracks.push_back(PodcastCore::VideoTrack::make(v));
        // A copy, not a reference, because the push_back below may move the vector's storage. It
        // is taken before the generated clips are handed out, so the camera tracks do not get any
        // of them.
        PodcastCore::Track camera = s.tracks[ordinary - 1];
        camera.id = numbered(2, static_cast<std::uint32_t>(v));
        camera.name = "Kamera " + std::to_string(v);
        camera.channels = 2;
        camera.armed = false;
        camera.videoTrackID = v;
        s.tracks.push_back(camera);
    }
    s.video.tracks = videoTracks;
    std::vector<std::vector<PodcastCore::Clip>> clips(ordinary);
    for (std::uint32_t n = 0; n < 10'000; ++n) {
        // Clips are dealt round the ordinary tracks in turn, and `i` counts the rounds. With
        // twelve tracks, n = 25 gives track 1 and i = 2: the clip starts at frame 4,000 and reads
        // the asset from frame 20. Each clip is 1,000 frames long in a 2,000-frame slot, so clips
        // on a track never overlap. The modulo keeps the source range inside the 480,000-frame
        // asset.
        const std::size_t t = n % ordinary;
        const auto& asset = s.tracks[t].channels == 1 ? mono : stereo;
        const std::int64_t i = n / static_cast<std::int64_t>(ordinary);
        clips[t].push_back(PodcastCore::Clip::make(numbered(3, n), asset.id, "Clip", i * 2000,
                                                   (i * 10) % 400'000, 1000, 0, 0, 0));
    }
    for (std::size_t t = 0; t < ordinary; ++t)
        s.tracks[t].clips = clips[t];
    s.validate();
    return s;
}

// A playing store with its surroundings. The environment's callbacks capture `this`, so the object
// must stay where it was built. Members are destroyed in reverse order, which leaves the temporary
// folder in place until the store and the queue are gone.
struct PlayingStore {
    TestSupport::TempFolder home{"transport-bench"};
    std::shared_ptr<TestSupport::ManualRecoveryQueue> queue =
        std::make_shared<TestSupport::ManualRecoveryQueue>();
    // Not owned: the playback engine factory notes the device here as it hands ownership over. It
    // may be used only while the store still keeps that device.
    Platform::Audio::NullAudioDevice* device = nullptr;
    std::unique_ptr<StudioStore> store;
    std::int64_t position = 0;

    PlayingStore() {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        StoreEnvironment env;
        env.settings = std::make_shared<Platform::MemorySettingsStore>();
        env.recoveryQueue = queue;
        env.devices = std::make_shared<AudioDeviceList>();
        env.playbackEngines = [this] {
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>(
                Platform::Audio::NullDeviceSettings{48'000, 2, 0, 800, false});
            device = made.get();
            return made;
        };
        env.playhead = [this] { return position; };
        composeStoreEnvironment(env);
        store = std::make_unique<StudioStore>(env);
        // The analyser's block read and hand-over are part of the tick.
        auto spectrum = KorvelPodcast::spectrum(*store).settings();
        spectrum.enabled = true;
        KorvelPodcast::spectrum(*store).setSettings(spectrum);
        // The argument is evaluated first, so the media files already lie in the store's work
        // folder when the session is set.
        store->setSession(largeSession(store->workRoot()));
        store->playPause();
        if (!store->isPlaying())
            std::abort();
    }
    ~PlayingStore() {
        // The store goes first, then the queue runs what is still waiting in it. This happens in
        // the destructor's body, while the temporary folder still exists.
        store.reset();
        queue->runReady();
    }
};

// Sorts its own copy, so the caller's order is kept, and picks an entry without interpolating. For
// 3,600 values p = 0.99 gives 0.99 × 3,599 = 3,563.01, so index 3,563, and p = 1 gives the last
// entry, the maximum. `values` must not be empty, since size() - 1 would wrap round.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void tickRun(benchmark::State& state, bool knob) {
    PlayingStore rig;
    StudioStore& store = *rig.store;
    std::vector<double> times;
    double db = -1;
    for (auto _ : state) {
        times.clear();
        for (int n = 0; n < ticks; ++n) {
            state.PauseTiming();
            // The device and the scripted playhead advance by the same frame count, both with the
            // timer paused, so only the tick itself is measured. The modulo makes the playhead
            // start over before it gets to playbackEnd.
            rig.device->pump(framesPerTick);
            rig.position = (rig.position + framesPerTick) % (store.playbackEnd - 1);
            // The drag runs from -1.25 dB down in steps of 0.25 to -30.25, then jumps back to -1,
            // so the level differs from one tick to the next and no call repeats the last value.
            if (knob)
                setMaster(store, db = db < -30 ? -1 : db - 0.25);
            state.ResumeTiming();
            // Each tick gets its own clock reading because the library reports only the total of a
            // pass, from which no percentile can be taken.
            const auto start = std::chrono::steady_clock::now();
            store.tick();
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // Checked after the loop: had playback ended on the way, the later ticks would have timed an
    // idle store.
    if (!store.isPlaying())
        state.SkipWithError("playback stopped");
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["p50_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
    state.counters["max_us"] = percentile(times, 1.0);
    state.counters["load1"] = load[0];
}

void TickWhilePlaying(benchmark::State& state) {
    tickRun(state, false);
}
// One iteration is already a full run of 3,600 ticks. Without the fixed count the library would
// choose how often to repeat it.
BENCHMARK(TickWhilePlaying)->Unit(benchmark::kMillisecond)->Iterations(1);

void TickWhilePlayingWithKnobDrag(benchmark::State& state) {
    tickRun(state, true);
}
BENCHMARK(TickWhilePlayingWithKnobDrag)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
