// Audio import through the store next to the conversion alone: ten stereo 44.1 kHz files of five minutes
// (made by sox) converted by MediaFiles.importAudio into a plain folder, then imported through the store,
// one file per import onto a stereo track of a session with 10,000 clips. Reports the ratio of the two
// and the longest gap a 1 ms timer on the GUI thread saw while the store imported.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int fileCount = 10;

Session sessionWithClips() {
    Session s = Session::podcast();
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

void ImportTenStereoFiles(benchmark::State& state) {
    static Sources sources;
    for (auto _ : state) {
        // The conversion alone.
        double alone = 0;
        {
            TestSupport::TempFolder root("import-alone");
            auto start = Clock::now();
            for (const auto& path : sources.paths)
                MediaFiles::importAudio(path, root.path);
            alone = seconds(Clock::now() - start);
        }

        // Through the store, with a 1 ms probe on the GUI thread.
        BenchmarkStore::StoreRig rig("import-store", sessionWithClips());
        StudioStore& store = *rig.store;
        const Base::UUID target = store.session().tracks[4].id;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        int imported = 0;
        auto start = Clock::now();
        probe.start(1);
        last = Clock::now();
        for (int i = 0; i < fileCount; ++i) {
            store.importFiles({sources.paths[static_cast<std::size_t>(i)]}, target, 48000LL * 300 * i);
            while (store.isBusy())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            imported += store.status() == "Audio importiert." ? 1 : 0;
        }
        probe.stop();
        const double viaStore = seconds(Clock::now() - start);
        state.SetIterationTime(viaStore);
        state.counters["aloneSeconds"] = alone;
        state.counters["storeSeconds"] = viaStore;
        state.counters["ratio"] = viaStore / alone;
        state.counters["longestGapMs"] = std::chrono::duration<double, std::milli>(longest).count();
        state.counters["imported"] = imported;
    }
}
BENCHMARK(ImportTenStereoFiles)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
