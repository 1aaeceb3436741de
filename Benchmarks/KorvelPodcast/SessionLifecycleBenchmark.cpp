// The template list and the media pool browser. reloadTemplates() reads 200 template files of about 1 MB
// each (tracks with effect inserts carrying parameters and state); its peer is python3's json.load of the
// same files in the same run, reported as the counter peer_json_load_s. The pool rows of a session with
// 2,000 media are built from the session, and 100 status-only changes of the store are counted for the
// rebuilds they cause (the counter must stay 0).

#include "BenchmarkStore.hpp"

#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Window/SessionMediaBrowser.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"
#include "Support/CommandOutput.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;

namespace {

// A podcast layout whose eight tracks each carry an effect with 1,000 parameters and 96 KiB of state.
PodcastCore::Session heavyLayout() {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        PodcastCore::PluginInsert insert;
        insert.id = numbered(7, static_cast<std::uint32_t>(t));
        insert.bundlePath = "/usr/lib/vst3/Kompressor.vst3";
        insert.classID = "0123456789ABCDEF0123456789ABCDEF";
        insert.name = "Kompressor";
        insert.vendor = "Beispiel";
        for (int p = 0; p < 1000; ++p)
            insert.parameters[std::to_string(p)] = (p % 97) / 97.0;
        insert.componentState.resize(96 * 1024);
        for (std::size_t i = 0; i < insert.componentState.size(); ++i)
            insert.componentState[i] = static_cast<std::uint8_t>(i * 31 + t);
        PodcastCore::InsertSlots filled = s.tracks[t].inserts;
        filled[0] = insert;
        s.tracks[t].inserts = filled;
    }
    return s;
}

// A store in a temporary data folder with memory settings.
struct Rig : BenchmarkStore::StoreRig {
    Rig() : StoreRig("lifecycle-bench", PodcastCore::Session::podcast()) {}
};

void BM_ReloadTemplates(benchmark::State& state) {
    Rig rig;
    const std::string folder = SessionCreationDisplay::templateFolder();
    PodcastCore::Session layout = heavyLayout();
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < 200; ++i) {
        auto made = PodcastCore::SessionTemplate::make("Vorlage " + std::to_string(i), layout);
        std::string text = made.encoded();
        bytes += text.size();
        TestSupport::writeFile(folder + "/" + made.id.text() + ".zbtemplate", text);
    }
    SessionCreationDisplay& display = sessionCreation(*rig.store);
    for (auto _ : state) {
        display.reloadTemplates();
        benchmark::DoNotOptimize(display.templates().size());
    }
    if (display.templates().size() != PodcastCore::SessionTemplate::quickStarts().size() + 200 ||
        display.templateError())
        state.SkipWithError("not all templates were read");
    std::string peer =
        TestSupport::commandOutput("python3 -c 'import glob,json,sys,time; "
                                   "fs=glob.glob(sys.argv[1]+\"/*.zbtemplate\"); t=time.perf_counter(); "
                                   "[json.load(open(f)) for f in fs]; print(time.perf_counter()-t)' '" +
                                   folder + "'");
    state.counters["peer_json_load_s"] = std::atof(peer.c_str());
    state.counters["megabytes"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReloadTemplates)->Unit(benchmark::kMillisecond)->Iterations(5);

PodcastCore::Session pool(std::size_t media) {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    std::vector<PodcastCore::AudioAsset> assets;
    for (std::uint32_t i = 0; i < media; ++i) {
        Base::UUID id = numbered(1, i);
        assets.push_back(PodcastCore::AudioAsset::make(
            id, id.text() + ".f32", "Aufnahme " + std::to_string(i), 48000LL * 60, 1 + i % 2, {}));
    }
    s.assets = assets;
    return s;
}

void BM_PoolRows(benchmark::State& state) {
    PodcastCore::Session session = pool(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(SessionMediaRow::rows(session));
}
BENCHMARK(BM_PoolRows)->Unit(benchmark::kMillisecond);

void BM_StatusChangesRebuildNothing(benchmark::State& state) {
    Rig rig;
    rig.store->setSession(pool(2000));
    SessionMediaBrowser browser(*rig.store);
    std::int64_t before = browser.rebuilds();
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            studioStatus(*rig.store).setStatus("Status " + std::to_string(i));
    state.counters["rebuilds"] = static_cast<double>(browser.rebuilds() - before);
}
BENCHMARK(BM_StatusChangesRebuildNothing)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
