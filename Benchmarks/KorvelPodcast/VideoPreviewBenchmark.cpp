// The preview in one run: an idle synchronisation tick (time and allocations) beside one steady_clock::now();
// the player's pictures per second at 960 × 540 from 1080p and 4K compositions with the full look
// (white balance, colour, geometry with a moved corner, two graphics), one exact seek after the other on
// the decode thread, against ffmpeg's filter graph of the same filters plus scale=960:540 over the same
// source to the null muxer. Run it on two cores (taskset -c 0,1) for the two-core figure.

#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "Platform/Media/MoviePlayer.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "VideoBenchmarkSources.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

using namespace KorvelPodcast;
using namespace PodcastCore;

namespace {
// Allocations of this thread (the decoder and Qt allocate on theirs).
thread_local std::uint64_t allocations = 0;
} // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using VideoBenchmarkSources::seconds;
using VideoBenchmarkSources::Source;

const Source& source(int height) {
    return VideoBenchmarkSources::source("video-preview", height);
}

Session session(const Source& s) {
    return VideoBenchmarkSources::session(s, true);
}

void steadyNow(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}

void idleSync(benchmark::State& state) {
    const Source& s = source(1080);
    NativeVideoDisplay display;
    const Session project = session(s);
    display.refresh(project, s.root, [] { return std::pair<std::int64_t, bool>{48000, false}; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto settled = [&] {
        return display.plansApplied > 0 && !display.loading() && !display.seeking() && !display.seekPending();
    };
    while (!settled() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        display.sync(48000, false);
    }
    if (!settled()) {
        state.SkipWithError("the display did not settle");
        return;
    }
    const std::uint64_t before = allocations;
    for (auto _ : state)
        display.sync(48000, false);
    state.counters["allocations/tick"] = benchmark::Counter(
        double(allocations - before) / double(std::max<benchmark::IterationCount>(1, state.iterations())));
}

// Exact seeks one after the other through the whole movie, on the player's own decode thread.
void player(benchmark::State& state, int height) {
    const Source& s = source(height);
    // The display's own player with the display's item, on no surface but at the surface's size.
    NativeVideoDisplay display;
    display.refresh(session(s), s.root, [] { return std::pair<std::int64_t, bool>{0, false}; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((display.plansApplied == 0 || display.loading()) && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Platform::Media::MoviePlayer& movie = display.player();
    movie.setOutputSize(960, 540);
    std::mutex mutex;
    std::condition_variable done;
    std::int64_t frame = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        bool finished = false;
        movie.seek({(frame++ % (seconds * 25)) * 1920, 48000}, [&](bool) {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        ++frames;
    }
    if (movie.currentFrame().width != 960)
        state.SkipWithError("no picture of 960 pixels");
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void peer(benchmark::State& state, int height) {
    const Source& s = source(height);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::string graph =
        "[0:v]colortemperature=temperature=4800,eq=brightness=0.05:contrast=1.1:saturation=1.2,"
        "perspective=x0=80:y0=40:x1=W:y1=0:x2=0:y2=H:x3=W:y3=H[m];[1:v]loop=-1:1[l];"
        "[m][l]overlay=100:100:shortest=1[o1];[o1][1:v]overlay=300:200,scale=960:540";
    const std::string command = "ffmpeg -v error -threads " + std::to_string(threads) + " -filter_threads " +
                                std::to_string(threads) + " -i '" + s.movie + "' -i '" + s.logo +
                                "' -filter_complex '" + graph + "' -f null - ";
    double frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::system(command.c_str());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames += seconds * 25;
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(steadyNow);
BENCHMARK(idleSync);
BENCHMARK_CAPTURE(player, full_1080p_to_960x540, 1080)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, ffmpeg_full_1080p_to_960x540, 1080)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(player, full_4k_to_960x540, 2160)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_CAPTURE(peer, ffmpeg_full_4k_to_960x540, 2160)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
