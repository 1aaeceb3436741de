// Opening a large folder session whose working copy differs from its document, through the store, next to
// the storage layer's own loadWorking plus load of the same folder in the same run. A 1 ms probe timer
// on the main thread records the longest gap between its ticks while the open runs, and the longest
// stretch of main-thread work (the open call and each pass of the event loop) is timed on its own, since
// on a loaded machine a gap can also be the scheduler's.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Shell/StoreComposition.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
namespace Files = PodcastCore::ProjectFiles;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::uint32_t setting(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<std::uint32_t>(std::atoi(text)) : fallback;
}

// The most transcript words a session may hold and clips on every track: a document of about 45 MB.
Session largeSession(std::uint32_t words, std::uint32_t clipsPerTrack) {
    Session s = Session::podcast();
    s.title = "Gross";
    PodcastCore::AudioAsset mono;
    mono.id = numbered(1, 1);
    mono.filename = mono.id.text() + ".f32";
    mono.name = "Aufnahme";
    mono.frames = std::max<std::int64_t>(48000, words * 48LL);
    mono.channels = 1;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono};
    PodcastCore::AssetTranscript transcript;
    transcript.assetID = mono.id;
    transcript.engine = "whisper.cpp";
    transcript.locale = "de-DE";
    for (std::uint32_t w = 0; w < words; ++w)
        transcript.words.push_back({numbered(7, w), "Wort", w * 48LL, w * 48LL + 47, 0.9});
    s.sourceTranscripts = std::vector<PodcastCore::AssetTranscript>{transcript};
    std::uint32_t n = 0;
    for (auto& track : s.tracks) {
        if (track.channels != 1)
            continue;
        std::vector<PodcastCore::Clip> clips;
        for (std::uint32_t i = 0; i < clipsPerTrack; ++i, ++n)
            clips.push_back(
                PodcastCore::Clip::make(numbered(3, n), mono.id, "Clip", i * 2000LL, 0, 1000, 0, 0, 0));
        track.clips = clips;
    }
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
        Session session = largeSession(setting("OPEN_WORDS", 200000), setting("OPEN_CLIPS", 5000));
        Session empty = Session::podcast();
        empty.title = session.title;
        document = Files::createFolderSession(empty, root);
        std::string media = PodcastCore::SessionPaths::media(root);
        ::mkdir(media.c_str(), 0755);
        TestSupport::writeFile(
            PodcastCore::SessionPaths::join(media, session.assets[0].filename),
            std::string(static_cast<std::size_t>(session.assets[0].frames) * sizeof(float), '\0'));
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
    QThreadPool pool;
    // A store as at start-up for each run: the open replaces an empty, unsaved session.
    auto makeStore = [&] {
        StoreEnvironment env;
        env.settings = std::make_shared<Platform::MemorySettingsStore>();
        env.recoveryQueue = std::make_shared<PodcastCore::SerialRecoveryQueue>("bench.recovery");
        env.prompts = std::make_shared<ReplacingPrompts>();
        env.workers = &pool;
        composeStoreEnvironment(env);
        return std::make_unique<StudioStore>(env);
    };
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

    // The plain loads run before and after each open, on a worker like the open's, so that cache and
    // order count alike for both.
    auto plainLoads = [&] {
        auto start = Clock::now();
        pool.start([&] {
            Session working = Files::loadWorking(folder.root);
            Session saved = Files::load(folder.root);
            benchmark::DoNotOptimize(working);
            benchmark::DoNotOptimize(saved);
        });
        pool.waitForDone();
        return seconds(Clock::now() - start);
    };
    double longestSlice = 0;
    double bestBaseline = 1e9;
    double bestOpening = 1e9;
    for (auto _ : state) {
        double before = plainLoads();
        auto store = makeStore();
        last = Clock::now();
        probe.start();
        auto start = Clock::now();
        store->openProject(folder.document, false);
        longestSlice = std::max(longestSlice, seconds(Clock::now() - start));
        // Each pass of the event loop without waiting: its length is main-thread work.
        while (store->isBusy()) {
            auto slice = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestSlice = std::max(longestSlice, seconds(Clock::now() - slice));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        double took = seconds(Clock::now() - start);
        probe.stop();
        if (store->session().title != "Gross (bearbeitet)" || !store->dirty()) {
            std::string status = studioStatus(*store).status();
            state.SkipWithError(status.c_str());
            break;
        }
        state.SetIterationTime(took);
        store.reset();
        double after = plainLoads();
        baseline += (before + after) / 2;
        opening += took;
        bestBaseline = std::min({bestBaseline, before, after});
        bestOpening = std::min(bestOpening, took);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["documentMB"] = static_cast<double>(folder.bytes) / 1e6;
    state.counters["loadWorkingPlusLoadMs"] = 1000 * baseline / n;
    state.counters["openMs"] = 1000 * opening / n;
    state.counters["ratio"] = opening / baseline;
    state.counters["bestRatio"] = bestOpening / bestBaseline;
    state.counters["maxMainGapMs"] = 1000 * maxGap;
    state.counters["longestMainSliceMs"] = 1000 * longestSlice;
    pool.waitForDone();
}
BENCHMARK(OpenDifferingFolderSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
