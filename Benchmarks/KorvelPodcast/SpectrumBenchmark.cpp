// The spectrum analyser in the app: the worker's processor time per second of audio handed over in 800-frame
// ticks (the display at 60 Hz), against scipy's sosfilt of the same bank on the same kind of samples in the
// same run (spectrum_peer.py), and painting the bars and scale of the 290 × 42 graph.
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Settings/SpectrumAnalyzer.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Support/TestPaths.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace KorvelPodcast;

namespace {

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(random);
    return x;
}

double workerSecondsPerAudioSecond = 0;

// One second of audio, 60 ticks of 800 frames, each waited for as the display tick would; the main thread
// only hands over and waits, so the process time is the worker's.
void BM_SpectrumWorkerSecondOfAudio(benchmark::State& state) {
    Platform::MemorySettingsStore defaults;
    SpectrumDisplay display(defaults, "spectrumSettings.v1", [] { return 0.0; });
    PodcastCore::SpectrumSettings on = display.settings();
    on.enabled = true;
    display.setSettings(on);
    const auto left = noise(800, 1), right = noise(800, 2);
    double best = 1e9;
    for (auto _ : state) {
        const double start = processSeconds();
        for (int tick = 0; tick < 60; ++tick) {
            display.analyze(left, right);
            display.waitForWorker();
        }
        best = std::min(best, processSeconds() - start);
    }
    workerSecondsPerAudioSecond = best;
    state.counters["cpu_s_per_audio_s"] = best;
    state.counters["dropped"] = double(display.droppedBlocks());
}

void BM_SpectrumPaint290x42(benchmark::State& state) {
    PodcastCore::SpectrumSettings settings;
    const SpectrumLayout layout{settings, QSizeF(274, 42)};
    std::vector<double> bands(32), peaks(32);
    for (int i = 0; i < 32; ++i) {
        bands[std::size_t(i)] = -50 + i * 1.3;
        peaks[std::size_t(i)] = bands[std::size_t(i)] + 3;
    }
    QImage image(290, 42, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        SpectrumPainting::scale(painter, layout);
        SpectrumPainting::bars(painter, layout, bands, peaks, 1);
        benchmark::DoNotOptimize(image.bits());
    }
}

} // namespace

BENCHMARK(BM_SpectrumWorkerSecondOfAudio)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SpectrumPaint290x42)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string command =
        "/usr/bin/python3 '" + std::string(BRISOLETTE_BENCHMARK_DIR) + "/spectrum_peer.py' 2>&1";
    if (FILE* peer = popen(command.c_str(), "r")) {
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, peer) != nullptr;
        pclose(peer);
        double scipy = read ? std::atof(line) : 0;
        if (scipy > 0 && workerSecondsPerAudioSecond > 0)
            std::printf("worker %.4f s, scipy sosfilt %.4f s per second of audio: %.1f times as fast\n",
                        workerSecondsPerAudioSecond, scipy, scipy / workerSecondsPerAudioSecond);
        else
            std::printf("scipy peer gave no figure: %s\n", line);
    }
    return 0;
}
