// Audio import through the store next to the conversion alone: ten stereo 44.1 kHz files of five minutes
// (made by sox), each converted by MediaFiles.importAudio into a plain folder and imported through the
// store, one file per import onto a stereo track of a session with 10,000 clips (four stereo tracks at
// most, so one import cannot take ten stereo files there). Reports the ratio of the two and the longest
// gap a 1 ms timer on the GUI thread saw while the store imported, next to the gap it saw while the GUI
// thread only waited.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int fileCount = 10;

Session sessionWithClips() {
    Session s = BenchmarkStore::sessionWithClips();
    s.validate();
    return s;
}

struct Sources {
    TestSupport::TempFolder folder{"import-sources"};
    std::vector<std::string> paths;
    Sources() {
        for (int i = 0; i < fileCount; ++i) {
            std::string path = folder / ("Quelle " + std::to_string(i) + ".wav");
            std::string command = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 300 sine " +
                                  std::to_string(200 + 10 * i) + " sine 330 vol 0.5 >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                std::abort();
            paths.push_back(path);
        }
    }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// File by file in turn, so that a change of the machine's load falls on both sides alike: the conversion
// alone on a thread of its own (the GUI thread idle with the probe, as a control) and the same file
// through the store.
void ImportTenStereoFiles(benchmark::State& state) {
    static Sources sources;
    for (auto _ : state) {
        TestSupport::TempFolder aloneRoot("import-alone");
        BenchmarkStore::StoreRig rig("import-store", sessionWithClips());
        StudioStore& store = *rig.store;
        const Base::UUID target = store.session().tracks[4].id;
        BenchmarkStore::GapProbe control, probe;
        double alone = 0, viaStore = 0;
        int imported = 0;
        for (int i = 0; i < fileCount; ++i) {
            const std::string& path = sources.paths[static_cast<std::size_t>(i)];
            auto aloneRun = [&] {
                std::atomic<bool> finished{false};
                auto start = Clock::now();
                control.start();
                std::thread worker([&] {
                    MediaFiles::importAudio(path, aloneRoot.path);
                    finished = true;
                });
                BenchmarkStore::spinUntil([&] { return finished.load(); });
                worker.join();
                control.stop();
                alone += seconds(Clock::now() - start);
            };
            auto storeRun = [&] {
                auto start = Clock::now();
                probe.start();
                Editing::importFiles(store, {path}, target, 48000LL * 300 * i);
                BenchmarkStore::spinUntil([&] { return !store.isBusy(); });
                probe.stop();
                viaStore += seconds(Clock::now() - start);
            };
            // Each side goes first every other file: the writeback of the first one's output would
            // otherwise always slow the second.
            if (i % 2 == 0) {
                aloneRun();
                storeRun();
            } else {
                storeRun();
                aloneRun();
            }
            imported += studioStatus(store).status() == "Audio importiert." ? 1 : 0;
        }
        state.SetIterationTime(viaStore);
        state.counters["aloneSeconds"] = alone;
        state.counters["storeSeconds"] = viaStore;
        state.counters["ratio"] = viaStore / alone;
        state.counters["longestGapMs"] = probe.longestMs();
        state.counters["controlGapMs"] = control.longestMs();
        state.counters["imported"] = imported;
    }
}
BENCHMARK(ImportTenStereoFiles)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
