// The image inspector's redraw: one 960 × 540 still rendered onto the 640 × 360 preview canvas through the
// whole chain (white balance, exposure and colour, crop, a moved corner). The peer is ffmpeg's
// perspective, eq and colorbalance over the same still, looped, timed in the same run per frame.

#include "KorvelPodcast/Video/NativeImageInspector.hpp"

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

} // namespace

BENCHMARK(render)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(peer)
    ->Name("ffmpeg_perspective_eq_colorbalance")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
