// Opening a large folder session whose working copy differs from its document, through the store, next to
// the storage layer's own loadWorking plus load of the same folder in the same run. A 1 ms probe timer
// on the main thread records the longest gap between its ticks while the open runs.

#include "BenchmarkStore.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
namespace Files = PodcastCore::ProjectFiles;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Transcript words make up the document; about 45 MB of it.
Session largeSession(std::uint32_t words) {
    Session s = Session::podcast();
    s.title = "Gross";
    PodcastCore::AudioAsset mono;
    mono.id = numbered(1, 1);
    mono.filename = mono.id.text() + ".f32";
    mono.name = "Aufnahme";
    mono.frames = 4800;
    mono.channels = 1;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono};
    PodcastCore::AssetTranscript transcript;
    transcript.assetID = mono.id;
    transcript.engine = "whisper.cpp";
    transcript.locale = "de-DE";
    for (std::uint32_t w = 0; w < words; ++w)
        transcript.words.push_back({numbered(7, w), "Wort", w * 48LL, w * 48LL + 47, 0.9});
    s.sourceTranscripts = std::vector<PodcastCore::AssetTranscript>{transcript};
    s.validate();
    return s;
}

struct Folder {
    TestSupport::TempFolder home{"session-open-bench"};
    std::string root;
    std::string document;
    std::int64_t bytes = 0;

    Folder() {
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        root = home.path + "/Gross";
        const char* words = std::getenv("OPEN_WORDS");
        Session session =
            largeSession(static_cast<std::uint32_t>(words != nullptr ? std::atoi(words) : 270000));
        Session empty = Session::podcast();
        empty.title = session.title;
        document = Files::createFolderSession(empty, root);
        std::string media = PodcastCore::SessionPaths::media(root);
        ::mkdir(media.c_str(), 0755);
        TestSupport::writeFile(PodcastCore::SessionPaths::join(media, session.assets[0].filename),
                               std::string(4800 * sizeof(float), '\0'));
        Files::saveInPlace(session, root);
        Session working = session;
        working.title = "Gross (bearbeitet)";
        Files::writeRecovery(working, root);
        struct stat st {};
        ::stat(document.c_str(), &st);
        bytes = st.st_size;
    }
};

// Replaces the open session whenever asked.
struct ReplacingPrompts final : Prompts {
    AlertAnswer alert(const Alert&) override { return {}; }
    std::vector<std::string> open(const OpenPanel&) override { return {}; }
    std::optional<std::string> save(const SavePanel&) override { return std::nullopt; }
};

void OpenDifferingFolderSession(benchmark::State& state) {
    Folder folder;
    StoreEnvironment env;
    env.settings = std::make_shared<Platform::MemorySettingsStore>();
    env.recoveryQueue = std::make_shared<PodcastCore::SerialRecoveryQueue>("bench.recovery");
    env.prompts = std::make_shared<ReplacingPrompts>();
    auto store = std::make_unique<StudioStore>(env);
    QThreadPool pool;
    store->workers = &pool;

    double baseline = 0;
    double opening = 0;
    double maxGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    Clock::time_point last;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto now = Clock::now();
        maxGap = std::max(maxGap, seconds(now - last));
        last = now;
    });

    for (auto _ : state) {
        auto start = Clock::now();
        Session working = Files::loadWorking(folder.root);
        Session saved = Files::load(folder.root);
        baseline += seconds(Clock::now() - start);
        benchmark::DoNotOptimize(working);
        benchmark::DoNotOptimize(saved);

        last = Clock::now();
        probe.start();
        start = Clock::now();
        store->openProject(folder.document, false);
        while (store->isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        opening += seconds(Clock::now() - start);
        probe.stop();
        if (store->session().title != "Gross (bearbeitet)" || !store->dirty()) {
            state.SkipWithError(store->status().c_str());
            break;
        }
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    double n = static_cast<double>(state.iterations());
    state.counters["documentMB"] = static_cast<double>(folder.bytes) / 1e6;
    state.counters["loadWorkingPlusLoadMs"] = 1000 * baseline / n;
    state.counters["openMs"] = 1000 * opening / n;
    state.counters["ratio"] = opening / baseline;
    state.counters["maxMainGapMs"] = 1000 * maxGap;
    store.reset();
    pool.waitForDone();
}
BENCHMARK(OpenDifferingFolderSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
