// The image inspector's redraw: one 960 × 540 still rendered onto the 640 × 360 preview canvas through the
// whole chain (white balance, exposure and colour, crop, a moved corner). The peer is ffmpeg's
// perspective, eq and colorbalance over the same still, looped, timed in the same run per frame.
// And its load: the frame 10 min 23 s into a 1080p25 H.264 movie with a keyframe every 600 frames (575
// frames after the last one), as PNG of at most 960 × 540 and as the bare picture, against
// `ffmpeg -ss T -i … -frames:v 1` scaled the same, to PNG and to nothing, in the same run.

#include "KorvelPodcast/Video/NativeImageInspector.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace KorvelPodcast;

namespace {

constexpr int peerFrames = 500;

const std::string& stillPath() {
    static const std::string path = [] {
        const std::string p = std::filesystem::temp_directory_path().string() + "/inspector-still-bench.png";
        QImage image(960, 540, QImage::Format_ARGB32);
        QPainter painter(&image);
        QLinearGradient ramp(0, 0, 960, 540);
        ramp.setColorAt(0, QColor(216, 192, 160));
        ramp.setColorAt(1, QColor(40, 60, 90));
        painter.fillRect(image.rect(), ramp);
        painter.end();
        image.save(QString::fromStdString(p), "PNG");
        return p;
    }();
    return path;
}

std::string stillData() {
    std::ifstream in(stillPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void render(benchmark::State& state) {
    const std::string png = stillData();
    PodcastCore::VideoTrack track;
    track.whiteBalance = PodcastCore::VideoWhiteBalance{};
    track.whiteBalance->enabled = true;
    track.whiteBalance->temperature = 4800;
    track.whiteBalance->tint = 10;
    track.colorCorrection = PodcastCore::VideoColorCorrection{};
    track.colorCorrection->exposure = 0.4;
    track.colorCorrection->contrast = 1.2;
    track.colorCorrection->saturation = 1.1;
    PodcastCore::VideoTransform geometry;
    geometry.cropLeft = 0.05;
    geometry.topRight = {0.95, 0.05};
    track.transform = geometry;
    for (auto _ : state) {
        QImage out = NativeImageInspector::render(png, track, PodcastCore::VideoCanvasFormat::landscape);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void peer(benchmark::State& state) {
    const std::string command =
        "ffmpeg -v error -loop 1 -i '" + stillPath() + "' -frames:v " + std::to_string(peerFrames) +
        " -vf 'scale=640:360,perspective=x0=0:y0=0:x1=608:y1=18:x2=0:y2=360:x3=640:y3=360,"
        "eq=contrast=1.2:saturation=1.1:brightness=0.05,colorbalance=rs=0.1:bs=-0.1' "
        "-f null - </dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::system(command.c_str());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took / peerFrames);
    }
}

// The long-GOP movie in a session folder of its own, made once and removed at the end of the run.
struct LongMovie {
    std::string root;
    std::string path;
    LongMovie() {
        root = std::filesystem::temp_directory_path().string() + "/inspector-grab-bench";
        std::filesystem::create_directories(root + "/Video");
        path = root + "/Video/long.mp4";
        if (std::system(("test -s '" + path + "'").c_str()) != 0)
            std::system(
                ("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=630 "
                 "-c:v libx264 -preset ultrafast -crf 30 -x264-params keyint=600:min-keyint=600:scenecut=0 "
                 "-pix_fmt yuv420p -threads 3 '" +
                 path + "' </dev/null")
                    .c_str());
    }
    ~LongMovie() { std::filesystem::remove_all(root); }
};

const LongMovie& longMovie() {
    static const LongMovie movie;
    return movie;
}

constexpr double grabSeconds = 623;

void grab(benchmark::State& state) {
    const LongMovie& movie = longMovie();
    const auto asset = PodcastCore::VideoAsset::make(Base::UUID::random(), "long.mp4", "Lang", 630 * 48000, 1,
                                                     1920, 1080, 25);
    for (auto _ : state) {
        std::string png = NativeImageInspector::frame(asset, std::int64_t(grabSeconds * 48000), movie.root);
        benchmark::DoNotOptimize(png.data());
    }
}

void grabPicture(benchmark::State& state) {
    const LongMovie& movie = longMovie();
    for (auto _ : state) {
        QImage picture =
            NativeImageInspector::moviePicture(movie.path, std::int64_t(grabSeconds * 48000), 960, 540);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void grabPeer(benchmark::State& state, const char* output) {
    const LongMovie& movie = longMovie();
    const std::string command = "ffmpeg -v error -y -ss " + std::to_string(int(grabSeconds)) + " -i '" +
                                movie.path + "' -frames:v 1 -vf scale=960:540 " + output + " </dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::system(command.c_str());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void grabPeerPNG(benchmark::State& state) {
    grabPeer(state, ("'" + longMovie().root + "/peer.png'").c_str());
}

void grabPeerNull(benchmark::State& state) {
    grabPeer(state, "-f null -");
}

} // namespace

BENCHMARK(render)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(peer)
    ->Name("ffmpeg_perspective_eq_colorbalance")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(grab)->Name("grab_png_10min")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(grabPeerPNG)
    ->Name("ffmpeg_ss_frames1_png_10min")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(grabPicture)
    ->Name("grab_picture_10min")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(grabPeerNull)
    ->Name("ffmpeg_ss_frames1_null_10min")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
