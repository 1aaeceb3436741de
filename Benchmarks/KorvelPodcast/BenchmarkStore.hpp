#pragma once

// A studio store for benchmarks: memory settings, a temporary data folder and a recovery queue run by hand.

#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCoreTests/Support/ManualRecoveryQueue.hpp"
#include "Support/TempFolder.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace BenchmarkStore {

// Ids that stay the same from run to run: a family byte and a number.
inline Base::UUID numbered(std::uint8_t family, std::uint32_t n) {
    Base::UUID id;
    id.bytes.fill(0x11);
    id.bytes[0] = family;
    for (int i = 0; i < 4; ++i)
        id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    return id;
}

// An hour-long mono and stereo asset and 1,250 clips on each track of a new podcast session.
inline PodcastCore::Session sessionWithClips() {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    PodcastCore::AudioAsset mono, stereo;
    mono.id = numbered(1, 1);
    stereo.id = numbered(1, 2);
    for (auto* a : {&mono, &stereo}) {
        a->filename = a->id.text() + ".f32";
        a->name = "Aufnahme";
        a->frames = 48000LL * 3600;
        a->waveform.assign(8192, 0.5f);
    }
    mono.channels = 1;
    stereo.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    std::uint32_t n = 0;
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        std::vector<PodcastCore::Clip> clips;
        const auto& asset = s.tracks[t].channels == 1 ? mono : stereo;
        for (int i = 0; i < 1250; ++i, ++n)
            clips.push_back(PodcastCore::Clip::make(numbered(3, n), asset.id, "Clip", i * 2000LL, i * 10LL,
                                                    1000, 0, 0, 0));
        s.tracks[t].clips = clips;
    }
    return s;
}

// The longest gap between ticks of a 1 ms timer on the GUI thread while it runs.
struct GapProbe {
    using Clock = std::chrono::steady_clock;
    QTimer timer;
    Clock::time_point last;
    Clock::duration longest{};
    GapProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start() {
        last = Clock::now();
        timer.start(1);
    }
    void stop() { timer.stop(); }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest).count(); }
};

// Runs the GUI thread's events until `done` holds.
inline void spinUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The store's jobs and timers need a Qt application around the benchmarks.
inline int runWithQt(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

struct StoreRig {
    TestSupport::TempFolder home;
    std::shared_ptr<TestSupport::ManualRecoveryQueue> queue =
        std::make_shared<TestSupport::ManualRecoveryQueue>();
    std::unique_ptr<KorvelPodcast::StudioStore> store;

    StoreRig(const char* folder, const PodcastCore::Session& session) : home(folder) {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        KorvelPodcast::StoreEnvironment env;
        env.settings = std::make_shared<Platform::MemorySettingsStore>();
        env.recoveryQueue = queue;
        env.devices = std::make_shared<KorvelPodcast::AudioDeviceList>();
        KorvelPodcast::composeStoreEnvironment(env);
        store = std::make_unique<KorvelPodcast::StudioStore>(env);
        store->setSession(session);
    }
    ~StoreRig() {
        store.reset();
        queue->runReady(); // queued work holds the writer
    }
};

} // namespace BenchmarkStore
