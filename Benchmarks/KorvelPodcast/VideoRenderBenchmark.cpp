// Frames per second of the composed picture at 1080p and 4K: the full chain (white balance, colour,
// geometry with a moved corner, two graphics) and the plain placement, decoding included. The peer is
// ffmpeg's filter graph over the same source (colortemperature, eq, perspective, overlay → null), and
// scale and pad for the plain path, timed in the same run.

#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "PodcastCore/Session/Session.hpp"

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

constexpr int seconds = 2;

struct Source {
    std::string root;
    std::string movie;
    std::string logo;
    int width, height;
};

const Source& source(int height) {
    static std::map<int, Source> made;
    auto it = made.find(height);
    if (it != made.end())
        return it->second;
    const int width = height * 16 / 9;
    Source s{std::filesystem::temp_directory_path() / ("video-render-" + std::to_string(height)), "", "",
             width, height};
    std::filesystem::create_directories(s.root + "/Video");
    s.movie = s.root + "/Video/camera.mov";
    s.logo = s.root + "/Video/logo.png";
    std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                 std::to_string(height) + ":rate=25:duration=" + std::to_string(seconds) +
                 " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + s.movie + "'")
                    .c_str());
    std::system(("ffmpeg -v error -y -f lavfi -i color=c=red@0.5:size=400x300,format=rgba -frames:v 1 '" +
                 s.logo + "'")
                    .c_str());
    return made.emplace(height, s).first->second;
}

Session session(const Source& s, bool full) {
    Session project = Session::podcast();
    auto& v = project.video;
    v.enabled = true;
    v.resolution = s.height == 2160 ? VideoResolution::ultraHD : VideoResolution::fullHD;
    const auto movie = VideoAsset::make(Base::UUID::random(), "camera.mov", "Kamera", seconds * 48000, 1,
                                        s.width, s.height, 25);
    v.assets.push_back(movie);
    v.clips.push_back(VideoClip::make(Base::UUID::random(), movie.id, "Kamera", 0, 0, seconds * 48000, 3));
    if (!full)
        return project;
    auto logo = VideoAsset::make(Base::UUID::random(), "logo.png", "Logo", seconds * 48000, 1, 400, 300, 25);
    logo.stillImage = true;
    v.assets.push_back(logo);
    v.clips.push_back(VideoClip::make(Base::UUID::random(), logo.id, "Logo", 0, 0, seconds * 48000, 1));
    v.clips.push_back(VideoClip::make(Base::UUID::random(), logo.id, "Logo", 0, 0, seconds * 48000, 2));
    VideoTrack& camera = v.tracks[2];
    camera.whiteBalance = VideoWhiteBalance{std::nullopt, true, 4800, 12};
    camera.colorCorrection = VideoColorCorrection{0.3, 0.05, 1.1, 1.2, 0.2, 0.9};
    VideoTransform g;
    g.scaleX = g.scaleY = 0.9;
    g.rotation = 3;
    g.cropLeft = 0.05;
    g.topLeft = {0.05, 0.04};
    camera.transform = g;
    VideoTransform small;
    small.scaleX = small.scaleY = 0.3;
    small.positionX = 0.3;
    v.tracks[0].transform = small;
    return project;
}

void render(benchmark::State& state, int height, bool full) {
    const Source& s = source(height);
    const NativeVideoPlan plan = NativeVideo::build(session(s, full), s.root);
    auto compositor = plan.instructions.customCompositor ? std::make_shared<VideoColorCompositor>() : nullptr;
    Platform::Media::FrameRenderer renderer(plan.composition, plan.instructions, compositor);
    std::int64_t frame = 0;
    for (auto _ : state) {
        const auto picture = renderer.render({(frame++ % (seconds * 25)) * 1920, 48000});
        benchmark::DoNotOptimize(picture.pixels.get());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ffmpeg over the whole source; frames/s from its wall time.
void peer(benchmark::State& state, int height, bool full) {
    const Source& s = source(height);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::string graph =
        full ? "[0:v]colortemperature=temperature=4800,eq=brightness=0.05:contrast=1.1:saturation=1.2,"
               "perspective=x0=80:y0=40:x1=W:y1=0:x2=0:y2=H:x3=W:y3=H[m];[1:v]loop=-1:1[l];"
               "[m][l]overlay=100:100:shortest=1[o1];[o1][1:v]overlay=300:200"
             : "[0:v]scale=" + std::to_string(s.width) + ":" + std::to_string(s.height) +
                   ",pad=" + std::to_string(s.width) + ":" + std::to_string(s.height) + ":0:0";
    const std::string command = "ffmpeg -v error -threads " + std::to_string(threads) + " -filter_threads " +
                                std::to_string(threads) + " -i '" + s.movie + "' -i '" + s.logo +
                                "' -filter_complex '" + graph + "' -f null - ";
    double frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::system(command.c_str());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        frames += seconds * 25;
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(render, full_1080p, 1080, true)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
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
BENCHMARK_CAPTURE(peer, ffmpeg_scale_pad_4k, 2160, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
