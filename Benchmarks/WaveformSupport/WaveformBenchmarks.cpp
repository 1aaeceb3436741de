// Peak index build of a one-hour mono 48 kHz source against one plain read of the same file, and warm
// detailed-cache requests for a visible window at every zoom.

#include "PodcastCore/Session/AudioTimeline.hpp"
#include "WaveformSupport/DetailedWaveformCache.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace WaveformSupport;

// Times an index build, a plain read and warm cache reads over the same generated file. The
// benchmarks get that file through hour(), which writes it on the first call, so the setup cost
// falls before the first timed loop. Deleting the index affects the build benchmark alone; the
// warm benchmark makes one untimed request first, so it does not depend on running after the
// others.
constexpr std::int64_t oneHour = 172'800'000;

// One session folder with a one-hour mono medium, made once per run and removed at exit.
struct HourSession {
    fs::path root;
    PodcastCore::AudioAsset asset;

    HourSession() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wave-bench-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
        // string.
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "Media");
        std::ofstream(root / ".zb-session-layout.json") << "{\"version\":1,\"document\":\"S.brx\"}";
        asset.id = Base::UUID::random();
        asset.filename = asset.id.text() + ".f32";
        asset.name = "Stunde";
        asset.frames = oneHour;
        asset.channels = 1;
        std::ofstream out(root / "Media" / asset.filename, std::ios::binary);
        std::vector<float> block(65'536);
        for (std::int64_t done = 0; done < oneHour; done += 65'536) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<float>(0.5 * std::sin(0.001 * static_cast<double>(done + i)));
            // The last block is cut short: 2,636 full blocks cover 172,752,896 frames, leaving
            // 47,104 to write. The stream closes when the constructor ends, so the data is flushed
            // before a benchmark opens the file.
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(std::min<std::int64_t>(65'536, oneHour - done) * 4));
        }
    }
    ~HourSession() {
        // With an error code, filesystem failures are not thrown; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path media() const { return root / "Media" / asset.filename; }
    // BM_BuildHourIndex deletes this path before each build; if the builder wrote elsewhere, an
    // old index would survive into the next iteration.
    fs::path index() const { return root / "WaveCache" / (asset.id.text() + "-v1"); }
};

HourSession& hour() {
    static HourSession session;
    return session;
}

void BM_ReadHourOnce(benchmark::State& state) {
    auto& s = hour();
    std::vector<float> buffer(65'536);
    for (auto _ : state) {
        int fd = ::open(s.media().c_str(), O_RDONLY | O_CLOEXEC);
        std::int64_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size() * 4)) > 0;)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * oneHour * 4);
}
BENCHMARK(BM_ReadHourOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BuildHourIndex(benchmark::State& state) {
    auto& s = hour();
    WaveformIndexBuilder builder;
    for (auto _ : state) {
        // Deleting the old index and constructing the source stay outside the measured time.
        state.PauseTiming();
        fs::remove_all(s.index());
        DetailedSource source(s.asset, s.root);
        state.ResumeTiming();
        benchmark::DoNotOptimize(builder.build(source));
    }
    state.SetBytesProcessed(state.iterations() * oneHour * 4);
}
BENCHMARK(BM_BuildHourIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A visible window of 2,000 peaks at framesPerPeak = 2^range(0), starting off any peak boundary.
void BM_WarmDetailedRead(benchmark::State& state) {
    auto& s = hour();
    static WaveformIndexBuilder builder;
    // Static, so the cache is shared by the calls for each zoom. Declared after the builder, it is
    // destroyed before it.
    static DetailedWaveformCache cache(33'554'432, builder);
    const std::int64_t b = std::int64_t{1} << state.range(0);
    // Keeps the window inside the file. At 2^16 frames per peak it spans 131,072,000 frames, so
    // the start drops from 57,600,077 to 41,727,999.
    const std::int64_t start = std::min<std::int64_t>(oneHour / 3 + 77, oneHour - 2'000 * b - 1);
    const WaveformReadRequest request{start, start + 2'000 * b - 55, b};
    cache.read(s.asset, s.root, request); // warms the tiles (and builds the index once)
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.read(s.asset, s.root, request));
}
BENCHMARK(BM_WarmDetailedRead)->DenseRange(0, 16, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
