// Export writers against the command-line tools that do the same job, measured in the same run:
// the MP3 writer against `lame` encoding the same WAV with the same settings, and the 24-bit WAV writer with
// dither against `sox` converting the same float file. The mix is one hour of stereo programme unless
// BRISOLETTE_BENCH_SECONDS says otherwise.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace AudioFileSupport;

namespace {

struct Fixture {
    std::string folder;
    std::string raw;      // headerless float32 work file
    std::string floatWAV; // the same samples as a 32-bit float WAV for the tools
    std::int64_t frames = 0;

    Fixture() {
        const char* seconds = std::getenv("BRISOLETTE_BENCH_SECONDS");
        frames = 48000LL * (seconds != nullptr ? std::atoll(seconds) : 3600);
        std::string pattern = std::filesystem::temp_directory_path().string() + "/bench-export-XXXXXX";
        folder = ::mkdtemp(pattern.data());
        raw = folder + "/mix.f32";
        floatWAV = folder + "/mix.wav";
        std::ofstream out(raw, std::ios::binary);
        std::vector<float> block(2 * 48000);
        std::uint32_t noise = 12345;
        for (std::int64_t first = 0; first < frames; first += 48000) {
            for (std::size_t i = 0; i < 48000; ++i) {
                const double t = static_cast<double>(first + static_cast<std::int64_t>(i)) / 48000.0;
                noise = noise * 1664525u + 1013904223u;
                const double speechLike =
                    0.3 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t));
                const double hiss = 0.02 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
                block[2 * i] = static_cast<float>(speechLike + hiss);
                block[2 * i + 1] = static_cast<float>(0.8 * speechLike - hiss);
            }
            const std::int64_t n = std::min<std::int64_t>(48000, frames - first);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 8));
        }
        out.close();
        ExportPCM pcm(raw, 2, 48000);
        AudioExportSettings settings;
        settings.bits = 32;
        pcm.write(floatWAV, settings, 0, nullptr);
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of this thread or of the finished children: the machine may be shared, so
// processor time is compared beside the wall clock.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing runTool(const std::string& command) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    return {seconds(start), cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

template <class F> Timing measure(F f) {
    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    const auto start = std::chrono::steady_clock::now();
    f();
    return {seconds(start), cpuSeconds(RUSAGE_THREAD) - cpuBefore};
}

void report(benchmark::State& state, const char* tool, Timing ours, Timing theirs) {
    state.SetIterationTime(ours.wall);
    state.counters["ours_s"] = ours.wall;
    state.counters[std::string(tool) + "_s"] = theirs.wall;
    state.counters["speed"] = theirs.wall / ours.wall;
    state.counters["ours_cpu_s"] = ours.cpu;
    state.counters[std::string(tool) + "_cpu_s"] = theirs.cpu;
    state.counters["cpu_speed"] = theirs.cpu / ours.cpu;
}

void MP3AgainstLame(benchmark::State& state) {
    Fixture& f = fixture();
    ExportPCM pcm(f.raw, 2, 48000);
    AudioExportSettings settings;
    settings.format = AudioExportFormat::mp3;
    for (auto _ : state) {
        const std::string ours = f.folder + "/ours.mp3";
        const std::string theirs = f.folder + "/lame.mp3";
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        const Timing mine = measure([&] { pcm.write(ours, settings, 0, nullptr); });
        const Timing lame =
            runTool("lame --quiet --noreplaygain -m j -q " + std::to_string(settings.encoderQuality) +
                    " -b " + std::to_string(settings.bitrate) + " " + f.floatWAV + " " + theirs);
        report(state, "lame", mine, lame); // target: speed at least 0.9
    }
}

void WAV24DitherAgainstSox(benchmark::State& state) {
    Fixture& f = fixture();
    ExportPCM pcm(f.raw, 2, 48000);
    AudioExportSettings settings; // 24 bit, dither on
    for (auto _ : state) {
        const std::string ours = f.folder + "/ours24.wav";
        const std::string theirs = f.folder + "/sox24.wav";
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        const Timing mine = measure([&] { pcm.write(ours, settings, 0, nullptr); });
        const Timing sox = runTool("sox -q " + f.floatWAV + " -b 24 " + theirs + " dither");
        report(state, "sox", mine, sox); // target: speed at least 5
    }
}

} // namespace

BENCHMARK(MP3AgainstLame)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(WAV24DitherAgainstSox)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
