// The app's Audio Sync analysis (the store command, its worker, the posted progress and the plan in the
// display) against `media-probe sync` on the same saved session and sources, as a child process: a host
// microphone with about five minutes of German speech after a clap and two camera movies carrying it 1.234 s
// and 2.5 s later, in clap mode. The store's run once with an idle main thread and once with a busy one (a
// 60 Hz timer whose every tick paints for 10 ms). Five interleaved rounds, the fastest of each kind.

#include "Base/JSONCoding.hpp"
#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcastTests/Production/MediaSyncFixtures.hpp"
#include "Support/TestPaths.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace MediaSyncUITest;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double storeRun(const SyncSession& media, bool busy, bool& planned) {
    BenchmarkStore::StoreRig rig("media-sync-bench-home", media.session);
    KorvelPodcast::StudioStore& store = *rig.store;
    store.setWorkRoot(media.root);
    KorvelPodcast::StudioMediaSync::showMediaSync(store);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [] {
        const auto until = Clock::now() + std::chrono::milliseconds(10);
        while (Clock::now() < until) {
        }
    });
    if (busy)
        timer.start(16);
    const auto t0 = Clock::now();
    KorvelPodcast::StudioMediaSync::analyzeMediaSync(store);
    BenchmarkStore::spinUntil([&] { return !mediaSync(store).running(); });
    const double took = seconds(t0);
    timer.stop();
    planned = mediaSync(store).plan().has_value();
    return took;
}

void MediaSyncTwoCamerasAndHost(benchmark::State& state) {
    SyncSession media({{recordings().cameraA, 1.234}, {recordings().cameraB, 2.5}});
    // The probe reads a saved document and the sources as the model writes them.
    const std::string document = media.root + "/session.json";
    Base::JSON::Document saved;
    media.session.toJSON(saved.root());
    std::ofstream(document) << Base::JSON::write(saved.root());
    const auto sources = PodcastCore::MediaSyncSource::sources(media.session);
    Base::JSON::Document list;
    Base::JSON::encode(list.root(), sources);
    const std::string sourcesFile = media.root + "/sources.json";
    std::ofstream(sourcesFile) << Base::JSON::write(list.root());
    const std::string probe = std::string(BRISOLETTE_BIN_DIR) + "/media-probe sync '" + media.root + "' '" +
                              document + "' '" + sourcesFile + "' " + media.hostClip.text() +
                              " --clap 60 >/dev/null 2>&1";
    double direct = 0, idle = 0, loaded = 0;
    bool planned = false, plannedBusy = false;
    for (auto _ : state) {
        // Five rounds, interleaved, the fastest of each kind: the machine is shared.
        direct = idle = loaded = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = Clock::now();
            if (std::system(probe.c_str()) != 0)
                std::abort();
            direct = std::min(direct, seconds(t0));
            idle = std::min(idle, storeRun(media, false, planned));
            loaded = std::min(loaded, storeRun(media, true, plannedBusy));
        }
        state.SetIterationTime(idle);
    }
    state.counters["probe_s"] = direct;
    state.counters["store_s"] = idle;
    state.counters["store_busy_s"] = loaded;
    state.counters["store_to_probe"] = idle / direct;
    state.counters["busy_to_idle"] = loaded / idle;
    state.counters["planned"] = planned && plannedBusy ? 1 : 0;
}
BENCHMARK(MediaSyncTwoCamerasAndHost)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
