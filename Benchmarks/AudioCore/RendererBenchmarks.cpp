// Renderer benchmarks: offline export of a long 8-track session against sox and a plain read of the media,
// and the real-time cost of one 256-frame block. BRISOLETTE_BENCH_MINUTES shortens the session (default 60).
#include "AudioCore/AudioCore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Times four workloads: reading eight generated media files, exporting a long session made from
// them, mixing the same files with sox, and rendering 256-frame blocks from a separate one-minute
// source in memory. The first three share one Media object, built on first use, which keeps the
// files and their mappings until the process exits; the session's clips point straight into those
// mappings. They run one iteration each on wall-clock time, while the block benchmark leaves its
// iteration count to the library.
constexpr int64_t kRate = 48000;
constexpr uint32_t kTracks = 8;

// strtol yields 0 for text without a number, so unreadable, zero and negative values all fall back
// to 60 minutes. A value of 2 gives 2 * 60 * 48,000 = 5,760,000 frames.
int64_t sessionFrames() {
    const char* minutes = std::getenv("BRISOLETTE_BENCH_MINUTES");
    const long m = minutes != nullptr ? std::strtol(minutes, nullptr, 10) : 60;
    return int64_t(m > 0 ? m : 60) * 60 * kRate;
}

// Eight mono float media files, written once per run and mapped read-only.
struct Media {
    std::filesystem::path folder;
    std::vector<std::string> files;
    std::vector<const float*> samples;
    int64_t frames = 0;

    Media() {
        frames = sessionFrames();
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so the
        // pattern has to be a writable string, and it holds the real folder name afterwards.
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zb-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
        std::vector<float> chunk(kRate);
        for (uint32_t t = 0; t < kTracks; ++t) {
            const std::string path = (folder / ("track" + std::to_string(t) + ".f32")).string();
            FILE* f = std::fopen(path.c_str(), "wb");
            for (int64_t i = 0; i < kRate; ++i) {
                // Track 0 gets 100 Hz and track 7 gets 450 Hz. Each is a whole number of cycles
                // per second, so the one-second chunk can be repeated without a jump at the joins.
                chunk[size_t(i)] =
                    0.2f * std::sin(float(i) * 2.0f * 3.14159265f * float(100 + 50 * t) / kRate);
            }
            for (int64_t done = 0; done < frames; done += kRate) {
                std::fwrite(chunk.data(), sizeof(float), size_t(std::min<int64_t>(kRate, frames - done)), f);
            }
            std::fclose(f);
            files.push_back(path);
            const int fd = ::open(path.c_str(), O_RDONLY);
            // The mapping stays valid after its descriptor is closed, so no descriptor has to be
            // kept.
            void* map = ::mmap(nullptr, size_t(frames) * sizeof(float), PROT_READ, MAP_SHARED, fd, 0);
            ::close(fd);
            samples.push_back(static_cast<const float*>(map));
        }
    }
    // Removing the folder also takes away whatever the export and sox runs have left in it.
    ~Media() {
        for (const float* s : samples) {
            ::munmap(const_cast<float*>(s), size_t(frames) * sizeof(float));
        }
        std::filesystem::remove_all(folder);
    }
};

Media& media() {
    // The benchmarks call this before their timed loops, so writing the media is not measured.
    static Media m;
    return m;
}

// Eight mono tracks, each cut into five-minute clips with one-second fades and automation every second.
ZBRenderer* longSession(const Media& m) {
    std::vector<ZBClip> clips;
    // A piece is 14,400,000 frames, so a 60-minute session has 12 clips on each track and 96 in
    // all.
    const int64_t piece = 5 * 60 * kRate;
    for (uint32_t t = 0; t < kTracks; ++t) {
        for (int64_t start = 0; start < m.frames; start += piece) {
            ZBClip c{};
            c.samples = m.samples[t];
            c.sourceFrames = uint64_t(m.frames);
            c.channels = 1;
            c.startFrame = start;
            // The offset equals the start, so consecutive clips play the file straight through,
            // without gap or repeat.
            c.offsetFrame = start;
            c.durationFrames = std::min(piece, m.frames - start);
            // Limiting each fade to half the clip keeps the two from overlapping when a clip is
            // shorter than two seconds.
            c.fadeInFrames = std::min<int64_t>(kRate, c.durationFrames / 2);
            c.fadeOutFrames = std::min<int64_t>(kRate, c.durationFrames / 2);
            c.gain = 0.8f;
            c.trackIndex = t;
            clips.push_back(c);
        }
    }
    std::vector<ZBChannel> channels;
    for (uint32_t t = 0; t < kTracks; ++t) {
        channels.push_back({1, 0.9f, float(t) / 4.0f - 1.0f, t < 2 ? 1u : 0u});
    }
    ZBRenderer* r =
        ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels.data(), kTracks, 1.0f);
    std::vector<ZBGainPoint> curve;
    for (int64_t f = 0; f < m.frames; f += kRate) {
        // The points alternate between 0.5 and 1.0 from one second to the next, and every track
        // gets this same curve.
        curve.push_back({f, 0.5f + 0.5f * float((f / kRate) % 2)});
    }
    for (uint32_t t = 0; t < kTracks; ++t) {
        ZBRendererSetGainAutomation(r, t, curve.data(), int64_t(curve.size()));
    }
    // The caller owns the renderer and has to release it with ZBRendererDestroy.
    return r;
}

void BM_ReadMediaOnce(benchmark::State& state) {
    Media& m = media();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& file : m.files) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
                total += size_t(n);
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["audio_minutes"] = double(m.frames) / kRate / 60.0;
}

// Argument: output channels (sox writes its mix as one channel).
void BM_OfflineExport(benchmark::State& state) {
    Media& m = media();
    ZBRenderer* r = longSession(m);
    const std::string out = (m.folder / "export.f32").string();
    for (auto _ : state) {
        const int32_t status =
            ZBExportFloatCancellable(r, out.c_str(), uint32_t(state.range(0)), 0, nullptr, nullptr);
        if (status != 0) {
            state.SkipWithError("export failed");
        }
        // Deleting the result is kept out of the timing, and the next run starts without an old
        // file.
        state.PauseTiming();
        ::unlink(out.c_str());
        state.ResumeTiming();
    }
    // This is seconds of audio exported per second of running time: a 3,600-second session
    // exported in 10 seconds gives 360.
    state.counters["realtime_factor"] = benchmark::Counter(
        double(m.frames) / kRate * double(state.iterations()), benchmark::Counter::kIsRate);
    ZBRendererDestroy(r);
}

void BM_SoxMix(benchmark::State& state) {
    Media& m = media();
    const std::string out = (m.folder / "sox.f32").string();
    std::string command = "sox -V1 -m";
    for (const std::string& file : m.files) {
        // Headerless files do not describe themselves, so type, rate and channel count are given
        // for each input. The quotes keep a folder name with spaces in one piece.
        command += " -t f32 -r 48000 -c 1 '" + file + "'";
    }
    command += " -t f32 '" + out + "'";
    for (auto _ : state) {
        // The measured time includes starting the shell and sox.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
        }
        state.PauseTiming();
        ::unlink(out.c_str());
        state.ResumeTiming();
    }
}

// Real-time block: 8 mono tracks with fades and automation, four active and four bypassed inserts.
struct Gain {
    float gain;
    // The context has to be the Gain registered with the insert. Both channels are scaled in
    // place, and 0 is returned in every case.
    static int32_t process(void* context, int64_t, uint32_t n, float* left, float* right, uint32_t) {
        const float g = static_cast<Gain*>(context)->gain;
        for (uint32_t i = 0; i < n; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
        return 0;
    }
};

void BM_RealtimeBlock256(benchmark::State& state) {
    std::vector<float> source(kRate * 60);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = 0.2f * std::sin(float(i) * 0.01f);
    }
    std::vector<ZBClip> clips;
    std::vector<ZBChannel> channels;
    for (uint32_t t = 0; t < kTracks; ++t) {
        // Ten-second clips over the 60-second source make six per track, 48 in all, and every
        // track uses the same samples.
        for (int64_t start = 0; start < int64_t(source.size()); start += 10 * kRate) {
            ZBClip c{};
            c.samples = source.data();
            c.sourceFrames = source.size();
            c.channels = 1;
            c.startFrame = start;
            c.offsetFrame = start;
            c.durationFrames = 10 * kRate;
            c.fadeInFrames = kRate / 10;
            c.fadeOutFrames = kRate / 10;
            c.gain = 0.7f;
            c.trackIndex = t;
            clips.push_back(c);
        }
        channels.push_back({1, 0.9f, 0.1f * float(t) - 0.4f, t < 2 ? 1u : 0u});
    }
    ZBRenderer* r =
        ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels.data(), kTracks, 1.0f);
    std::vector<ZBGainPoint> curve;
    for (int64_t f = 0; f < int64_t(source.size()); f += kRate / 10) {
        // The value climbs in steps of 0.05 every 100 ms, from 0.5 to 0.95, and drops back to 0.5
        // at each full second.
        curve.push_back({f, 0.5f + 0.05f * float((f / (kRate / 10)) % 10)});
    }
    Gain gains[kTracks];
    for (uint32_t t = 0; t < kTracks; ++t) {
        ZBRendererSetGainAutomation(r, t, curve.data(), int64_t(curve.size()));
        gains[t].gain = 0.9f;
        // The renderer is handed the address of the array element, so gains must stay in place
        // until the renderer is destroyed. The last argument is 0 for even tracks and 1 for odd
        // ones, which gives the four and four.
        ZBRendererSetInsert(r, t, 0, &gains[t], &Gain::process, t % 2);
    }
    ZBRendererPrepareLatency(r);
    ZBPlaybackStart(r, 0);
    float left[256], right[256];
    uint64_t host = 1;
    for (auto _ : state) {
        // Playback restarts before a block would run past the end of the source, so the measured
        // blocks lie within the clips. The restart itself is not timed. The 2,880,000 frames hold
        // exactly 11,250 blocks.
        if (ZBPlaybackPosition(r) + 256 > int64_t(source.size())) {
            state.PauseTiming();
            ZBPlaybackStart(r, 0);
            state.ResumeTiming();
        }
        ZBPlaybackReportClock(r, host++);
        ZBPlaybackRenderBounded(r, 256, left, right);
        benchmark::DoNotOptimize(left[0]);
    }
    // The inverted rate gives the time per block as a percentage of the 5.33 ms that 256 frames
    // last at 48 kHz; 53.3 µs per block shows as 1.
    state.counters["budget_percent"] =
        benchmark::Counter(double(state.iterations()) * (256.0 / 48000.0) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ZBRendererDestroy(r);
}

} // namespace

BENCHMARK(BM_ReadMediaOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// The two arguments register a mono and a stereo export, and only the mono one matches the channel
// count of the sox mix.
BENCHMARK(BM_OfflineExport)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SoxMix)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RealtimeBlock256)->Unit(benchmark::kMicrosecond);
