// Taking and listing version snapshots of a 10 MB and a 1 MB session. A listing reads each snapshot file whole
// once and remembers the outcome for the unchanged file (files younger than two seconds are read again), so
// repeated listings cost a stat per file; ReadEach reads every snapshot whole for comparison.

#include "Base/Date.hpp"
#include "Base/FileIO.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;

namespace {

struct Fixture {
    std::string folder;
    Session session = Session::podcast();
    double date = 0;
    int captured = 0;

    explicit Fixture(int assetCount) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/versions-bench-XXXXXX";
        std::string parent = ::mkdtemp(pattern.data());
        folder = parent + "/Bench";
        ProjectFiles::createFolderSession(session, folder);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(0, 1);
        // Waveforms make up the bulk, as in a long production; each media file has the size its asset states.
        std::vector<AudioAsset> assets;
        for (int i = 0; i < assetCount; ++i) {
            std::vector<float> waveform(8192);
            for (auto& v : waveform)
                v = level(random);
            std::string name = "take-" + std::to_string(i) + ".f32";
            assets.push_back(AudioAsset::make(Base::UUID::random(), name, "Aufnahme " + std::to_string(i),
                                              48000, 1, std::move(waveform)));
            int fd = ::open((folder + "/Media/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            [[maybe_unused]] int rc = ::ftruncate(fd, 48000 * 4);
            ::close(fd);
        }
        session.assets = std::move(assets);
    }
    ~Fixture() {
        [[maybe_unused]] int rc =
            std::system(("rm -rf '" + Base::FileIO::parentFolder(folder) + "'").c_str());
    }

    void capture() {
        ProjectVersions::capture(session, folder, "Automatisch", Base::Date{++date}, false);
        ++captured;
    }

    // A full folder to list, however the benchmarks are ordered: 30 snapshots, or as many as the byte budget
    // keeps.
    void fill() {
        while (captured < ProjectVersions::maximumCount)
            capture();
    }

    double snapshotMegabytes() const {
        auto entries = ProjectVersions::entries(folder);
        struct stat st {};
        if (entries.empty() || ::stat(entries.front().c_str(), &st) != 0)
            return 0;
        return static_cast<double>(st.st_size) / 1e6;
    }
};

// Asset counts for about 10 MB and about 1 MB of snapshot.
Fixture& fixture(std::int64_t megabytes) {
    static std::map<std::int64_t, Fixture> fixtures;
    auto it = fixtures.find(megabytes);
    if (it == fixtures.end())
        it = fixtures.try_emplace(megabytes, static_cast<int>(megabytes * 11)).first;
    return it->second;
}

void Capture(benchmark::State& state) {
    auto& f = fixture(state.range(0));
    for (auto _ : state)
        f.capture();
    state.counters["MB"] = f.snapshotMegabytes();
}

// An automatic snapshot of an unchanged session: the duplicate test reads the newest snapshot whole.
void CaptureUnchanged(benchmark::State& state) {
    auto& f = fixture(state.range(0));
    f.fill();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ProjectVersions::capture(f.session, f.folder, "Automatisch", Base::Date{1e9}, true));
}

void List(benchmark::State& state) {
    auto& f = fixture(state.range(0));
    f.fill();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectVersions::list(f.folder));
    state.counters["snapshots"] = static_cast<double>(ProjectVersions::list(f.folder).size());
    state.counters["MB"] = f.snapshotMegabytes();
}

void ReadEach(benchmark::State& state) {
    auto& f = fixture(state.range(0));
    f.fill();
    for (auto _ : state)
        for (const auto& path : ProjectVersions::entries(f.folder))
            benchmark::DoNotOptimize(ProjectVersions::read(path));
}

} // namespace

BENCHMARK(Capture)->Arg(10)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CaptureUnchanged)->Arg(10)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(List)->Arg(10)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadEach)->Arg(10)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
