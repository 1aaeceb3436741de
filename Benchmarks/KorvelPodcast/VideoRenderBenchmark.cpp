// Frames per second of the composed picture at 1080p and 4K: the full chain (white balance, colour,
// geometry with a moved corner, two graphics) and the plain placement, decoding included. The peer is
// ffmpeg's filter graph over the same source (colortemperature, eq, perspective, overlay → null), and
// scale and pad for the plain path, timed in the same run.

#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "VideoBenchmarkSources.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

using namespace KorvelPodcast;
using namespace PodcastCore;

namespace {

using VideoBenchmarkSources::seconds;
using VideoBenchmarkSources::Source;

const Source& source(int height) {
    return VideoBenchmarkSources::source("video-render", height);
}

// The plan, compositor and renderer are built once before the loop, so an iteration times one
// picture and not the setup. The renderer is kept across iterations, so whatever it holds between
// pictures carries over.
void render(benchmark::State& state, int height, bool full) {
    const Source& s = source(height);
    const NativeVideoPlan plan = NativeVideo::build(VideoBenchmarkSources::session(s, full), s.root);
    // Null when the plan's instructions ask for no custom compositor; the renderer is then
    // constructed with the null pointer.
    auto compositor = plan.instructions.customCompositor ? std::make_shared<VideoColorCompositor>() : nullptr;
    Platform::Media::FrameRenderer renderer(plan.composition, plan.instructions, compositor);
    std::int64_t frame = 0;
    for (auto _ : state) {
        // Steps 1920 units of 1/48000 s, which is 1/25 s, and wraps after seconds * 25 pictures,
        // so a long run starts over at time 0 instead of reading past the end. Picture 30 is asked
        // for at 57600/48000 = 1.2 s.
        const auto picture = renderer.render({(frame++ % (seconds * 25)) * 1920, 48000});
        benchmark::DoNotOptimize(picture.pixels.get());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ffmpeg over the whole source; frames/s from its wall time.
void peer(benchmark::State& state, int height, bool full) {
    const Source& s = source(height);
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is passed
    // on.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::string graph = full ? std::string(VideoBenchmarkSources::fullLookGraph())
                                   : "[0:v]scale=" + std::to_string(s.width) + ":" +
                                         std::to_string(s.height) + ",pad=" + std::to_string(s.width) + ":" +
                                         std::to_string(s.height) + ":0:0";
    // The logo is a second input in both cases, though the plain graph reads only [0:v]. The null
    // muxer writes no file.
    const std::string command = "ffmpeg -v error -threads " + std::to_string(threads) + " -filter_threads " +
                                std::to_string(threads) + " -i '" + s.movie + "' -i '" + s.logo +
                                "' -filter_complex '" + graph + "' -f null - ";
    double frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::system(command.c_str());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The work happens in a child process, so the wall time is handed over by hand; it
        // includes starting ffmpeg.
        state.SetIterationTime(took);
        // One iteration covers the whole movie, so three iterations count 3 * seconds * 25 frames.
        frames += seconds * 25;
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(render, full_1080p, 1080, true)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
// An iteration here is a whole movie but a single picture in render, so compare the pairs by
// frames/s, not by time per iteration.
BENCHMARK_CAPTURE(peer, ffmpeg_full_1080p, 1080, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(render, plain_1080p, 1080, false)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_CAPTURE(peer, ffmpeg_scale_pad_1080p, 1080, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(render, full_4k, 2160, true)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_CAPTURE(peer, ffmpeg_full_4k, 2160, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(render, plain_4k, 2160, false)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
// Manual time makes the rate divide by the times peer sets itself.
BENCHMARK_CAPTURE(peer, ffmpeg_scale_pad_4k, 2160, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
