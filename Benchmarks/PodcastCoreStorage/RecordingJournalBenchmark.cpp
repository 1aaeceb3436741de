// Scanning 2,000 recording journals of 12 takes, against python3 json.load of the same manifests (timed
// inside python3, start-up excluded); and the lane's cost per waveform update for a one-minute and a
// three-hour take.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "PodcastCore/Storage/RecordingWaveform.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace PodcastCore;

namespace {

// Fills a temporary session folder with recording manifests, has the archive scan and python3 read
// the same files, and separately drives a waveform lane with small updates. The manifests are
// built once, on the first call of the accessor, shared by both journal benchmarks and deleted
// when the program exits. The scan is given the session root, while the manifests are written, and
// listed by python3, in the takes folder derived from it. The waveform benchmark uses no files and
// keeps its lane to itself.
struct Journals {
    std::string root;
    Journals() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X in place, so the pattern has to be a writable string; an
        // empty TMPDIR counts as unset.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/journal-bench-XXXXXX";
        root = ::mkdtemp(pattern.data());
        const std::string takes = SessionPaths::recoveryTakes(root);
        ::mkdir(takes.c_str(), 0755);
        std::vector<Track> tracks;
        for (int i = 0; i < 12; ++i)
            tracks.push_back(Track::make(Base::UUID::random(), "Spur " + std::to_string(i), 0, i < 8 ? 1 : 2,
                                         0, 0, 0, false, false, true, i * 2));
        for (int i = 0; i < 2000; ++i) {
            RecordingManifest m(tracks, 48000, 48000);
            // The manifests come from one list of tracks, so the takes get IDs of their own to
            // keep the 2,000 journals distinct.
            for (auto& take : m.takes) {
                take.id = Base::UUID::random();
                take.trackID = Base::UUID::random();
            }
            // Even numbers are pending and odd ones completed, 1,000 of each.
            m.phase = i % 2 ? RecordingPhase::completed : RecordingPhase::pendingImport;
            const std::string folder = takes + "/" + m.id.text();
            ::mkdir(folder.c_str(), 0755);
            std::ofstream(folder + "/recording.json") << Base::JSON::encodeText(m, true);
        }
    }
    ~Journals() { (void)!std::system(("rm -rf '" + root + "'").c_str()); }
};

Journals& journals() {
    static Journals shared;
    return shared;
}

void BM_Scan2000Journals(benchmark::State& state) {
    for (auto _ : state) {
        auto scan = RecordingArchive::scan(journals().root, true);
        benchmark::DoNotOptimize(scan);
    }
}
BENCHMARK(BM_Scan2000Journals)->Unit(benchmark::kMillisecond);

void BM_Python3JsonLoad2000(benchmark::State& state) {
    // The script stands in single quotes for the shell, so its own strings use double quotes; the
    // folder arrives as argv[1].
    const std::string command =
        "python3 -c 'import json,os,sys,time\nd=sys.argv[1]\nt=time.perf_counter()\nfor n in "
        "os.listdir(d):\n "
        "json.load(open(os.path.join(d,n,\"recording.json\")))\nprint(time.perf_counter()-t)' '" +
        SessionPaths::recoveryTakes(journals().root) + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1)
            state.SkipWithError("python3 failed");
        if (pipe)
            ::pclose(pipe);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Python3JsonLoad2000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A take of `seconds` at 48 kHz as the lane holds it, then one small tail update per iteration.
void BM_WaveformApply(benchmark::State& state) {
    const std::uint64_t frames = static_cast<std::uint64_t>(state.range(0)) * 48000;
    std::uint64_t perPeak = 480;
    // Doubles the frames per peak until the take fits the capacity. At 480 frames a minute needs
    // 2,880,000 / 480 = 6,000 peaks and three hours 1,080,000.
    while ((frames - 1) / perPeak + 1 > RecordingWaveformState::capacity)
        perPeak *= 2;
    const std::size_t count = (frames - 1) / perPeak + 1;
    const std::vector<WaveformPeak> start(count, {-0.5f, 0.5f, -0.5f, 0.5f});
    RecordingWaveformState lane;
    std::uint64_t now = 0;
    auto reset = [&] {
        lane = RecordingWaveformState();
        lane.apply({Base::UUID(), frames, perPeak, 0, start});
        now = frames;
    };
    reset();
    std::vector<WaveformPeak> tail;
    for (auto _ : state) {
        if (lane.peaks().size() >= count + 10000) { // keeps the take at its length
            state.PauseTiming();
            reset();
            state.ResumeTiming();
        }
        now += 160;
        const std::uint64_t end = (now - 1) / perPeak + 1;
        // Starts at the last peak held, which may cover only part of its frames. After one minute
        // the first update reaches frame 2,880,160, so end is 6,001, first is 5,999 and the tail
        // has two peaks.
        const std::uint64_t first = lane.peaks().size() - 1;
        tail.assign(end - first, {-0.25f, 0.25f, -0.25f, 0.25f});
        if (!lane.apply({Base::UUID(), now, perPeak, static_cast<std::int64_t>(first), tail}))
            state.SkipWithError("refused");
    }
}
BENCHMARK(BM_WaveformApply)->Arg(60)->Arg(3 * 3600);

} // namespace
