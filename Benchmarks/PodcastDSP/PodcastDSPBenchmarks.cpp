// Engine analyses against the reference tools: loudness of one hour of stereo, pushed and as a file (ffmpeg's
// ebur128 filter with true peak), SHA-256 of 1 GB (sha256sum), sync matching of a one-hour pair (real time), alignment and
// resampling of a one-hour 48 kHz pair, one hour of stereo floats written as a 24-bit WAV.
#include "PodcastDSP/FileDigest.h"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/MediaSync.h"
#include "PodcastDSP/Sync.h"
#include "PodcastDSP/SyncKernels.hpp"
#include "PodcastDSP/WAV.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Times the audio engine's long-running jobs on synthetic input, some of them beside a
// command-line tool doing comparable work. Input is made from fixed seeds before the timed loop,
// so runs repeat exactly; the two large shared files are written on first use and deleted at exit,
// other files live in a scratch folder that the benchmark removes itself. In-process work is timed
// by wall clock, child processes by times the benchmark sets by hand. Where a result can be
// checked, such as loudness or drift, it is reported as a counter next to the speed.
std::string scratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be created directly under the
    // root directory.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dsp-bench-XXXXXX";
    // mkdtemp replaces the X characters inside the string itself, so pattern holds the real folder
    // name afterwards. A failure ends the process, which is why callers use the result unchecked;
    // they also own the folder and must delete it.
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// Wall time of a shell command, including the start of the shell and the program, or -1 if it
// exits with anything but 0. The command's output is discarded, so this does not suit a tool whose
// figures are to be read.
double secondsOf(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One hour of stereo noise, measured in 10 s pieces (the meter never sees the whole hour at once, as in a
// streamed export).
void LoudnessOneHourStereo(benchmark::State& state) {
    // 480,000 frames of two interleaved channels, 10 s at 48 kHz. The same piece is pushed 360
    // times to make 3,600 s, so only 3.84 MB of samples are held.
    std::vector<float> piece(2 * 480000);
    uint32_t seed = 1;
    for (auto& x : piece) {
        // The 32-bit seed wraps on overflow by design. Its top 24 bits divided by 2^24 give a
        // value from 0 up to but not including 1, which the next line maps to -0.1 up to 0.1. The
        // low 8 bits are dropped because they are the least random ones in this kind of generator.
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(((seed >> 8) / 16777216.0 - 0.5) * 0.2);
    }
    for (auto _ : state) {
        // The meter keeps state across pushes, so each iteration needs a new one: create, push the
        // pieces in order, finish, destroy.
        ZBLoudnessMeter* meter = ZBLoudnessCreateAtRate(2, 48000);
        for (int i = 0; i < 360; ++i)
            ZBLoudnessPush(meter, piece.data(), 480000);
        ZBLoudnessResult result{};
        ZBLoudnessFinish(meter, &result);
        ZBLoudnessDestroy(meter);
        benchmark::DoNotOptimize(result);
    }
    // kIsRate divides by the measured time, so this reads as hours of audio per hour of work: one
    // iteration of 2 s gives 3600 / 2 = 1800.
    state.counters["realtime_x"] =
        benchmark::Counter(3600.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(LoudnessOneHourStereo)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The noise is generated inside ffmpeg during the run, so its cost is part of the time. The null
// output discards the audio, leaving no encoding or writing.
void FfmpegEbur128OneHourStereo(benchmark::State& state) {
    const std::string command =
        "ffmpeg -hide_banner -nostats -f lavfi -i anoisesrc=d=3600:r=48000:a=0.1 -af "
        "aformat=sample_fmts=flt:channel_layouts=stereo,ebur128=peak=true:framelog=verbose -f null -";
    for (auto _ : state) {
        const double seconds = secondsOf(command);
        if (seconds < 0)
            state.SkipWithError("ffmpeg failed");
        // The work runs in a child process, so the time is handed over here and the registration
        // asks for manual time.
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(FfmpegEbur128OneHourStereo)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The same hour as a file of stereo floats, measured warm: ours read a segment at a time through a reader
// (pread), ffmpeg's ebur128 with true peak reading the same file. The counters are the integrated loudness
// and true peak each finds.
struct StereoHourFile {
    // Declared before path, whose initialiser reads it: members are initialised in the order of
    // their declaration.
    std::string folder = scratchFolder();
    std::string path = folder + "/hour.f32";
    // Writes 360 pieces of 3,840,000 bytes, 1,382,400,000 bytes in all. Seed and formula are those
    // of LoudnessOneHourStereo, so the file holds the same signal that is pushed there. The stream
    // closes at the end of the constructor, so the data is handed to the system before a reader
    // opens the path.
    StereoHourFile() {
        std::vector<float> piece(2 * 480000);
        uint32_t seed = 1;
        for (auto& x : piece) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(((seed >> 8) / 16777216.0 - 0.5) * 0.2);
        }
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 360; ++i)
            out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size() * 4));
    }
    ~StereoHourFile() { std::filesystem::remove_all(folder); }
};

// Created on the first call, so a filtered run that needs no loudness file does not write one.
// Both file benchmarks share it, and its destructor removes the folder at normal exit.
StereoHourFile& stereoHour() {
    static StereoHourFile file;
    return file;
}

// Reader callback: fills into with the given frames, starting at frame first, and returns 1, or 0
// if they can't all be read. context points to the file descriptor. pread takes its position as an
// argument and leaves the descriptor's own offset alone, so calls do not depend on their order.
int32_t preadFrames(void* context, uint64_t first, uint64_t frames, float* into) {
    const int fd = *static_cast<const int*>(context);
    // A frame is two 4-byte floats, hence 8 bytes: frame 480,000 starts at byte 3,840,000.
    const size_t bytes = static_cast<size_t>(frames) * 8;
    size_t done = 0;
    // pread may return fewer bytes than asked for, so it is repeated from where it stopped.
    while (done < bytes) {
        const ssize_t n = ::pread(fd, reinterpret_cast<char*>(into) + done, bytes - done,
                                  static_cast<off_t>(first * 8 + done));
        // 0 is the end of the file and -1 an error; either way the buffer is incomplete.
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    return 1;
}

void LoudnessOneHourStereoFile(benchmark::State& state) {
    const auto& file = stereoHour();
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t frames = 360ull * 480000;
    ZBLoudnessResult result{};
    // The untimed first pass brings the file into the page cache, so the timed ones measure
    // analysis rather than the disk. The const_cast only fits the callback's void pointer;
    // preadFrames reads the descriptor and never writes it.
    ZBAnalyzeLoudnessFromReader(const_cast<int*>(&fd), &preadFrames, frames, 2, &result, nullptr); // warm
    for (auto _ : state) {
        if (ZBAnalyzeLoudnessFromReader(const_cast<int*>(&fd), &preadFrames, frames, 2, &result, nullptr) != 1)
            state.SkipWithError("measurement failed");
    }
    ::close(fd);
    state.counters["LUFS"] = result.integratedLUFS;
    state.counters["dBTP"] = result.truePeakDBTP;
}
BENCHMARK(LoudnessOneHourStereoFile)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void FfmpegEbur128OneHourStereoFile(benchmark::State& state) {
    // ffmpeg writes its log, and with it the loudness summary, to stderr, while popen captures
    // only stdout; without the redirection at the end there would be nothing to parse.
    const std::string command = "ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 2 -i " + stereoHour().path +
                                " -filter_complex ebur128=peak=true -f null - 2>&1";
    double lufs = 0, peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        char line[512];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            const std::string text(line);
            // Skips the three characters of the label, and strtod skips the blanks after it: "  I:
            // -23.0 LUFS" gives -23. Each match overwrites the one before, so the value printed
            // last, in the closing summary, is the one kept.
            if (const auto at = text.find(" I:"); at != std::string::npos)
                lufs = std::strtod(text.c_str() + at + 3, nullptr);
            if (const auto at = text.find("Peak:"); at != std::string::npos)
                peak = std::strtod(text.c_str() + at + 5, nullptr);
        }
        // pclose waits for the command to end and returns its exit status, so the time taken below
        // covers the whole run.
        if (::pclose(out) != 0)
            state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["LUFS"] = lufs;
    state.counters["dBTP"] = peak;
}
BENCHMARK(FfmpegEbur128OneHourStereoFile)->Unit(benchmark::kSecond)->Iterations(3)->UseManualTime();

struct GigabyteFile {
    std::string folder = scratchFolder();
    std::string path = folder + "/data.bin";
    // Writes 1,024 chunks of 1 MiB, exactly 2^30 bytes, the figure both digest benchmarks report
    // as bytes processed.
    GigabyteFile() {
        std::vector<unsigned char> chunk(1 << 20);
        // The multiplication binds tighter than the shift, and the cast keeps the low 8 bits of
        // the shifted product.
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 1024; ++i) {
            // Marks each chunk with its number modulo 256, so neighbouring chunks differ although
            // the rest of their bytes are equal.
            chunk[0] = static_cast<unsigned char>(i);
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size()));
        }
    }
    ~GigabyteFile() { std::filesystem::remove_all(folder); }
};

GigabyteFile& gigabyte() {
    static GigabyteFile file;
    return file;
}

void FileSHA256OneGigabyte(benchmark::State& state) {
    const auto& file = gigabyte();
    uint8_t digest[32];
    ZBFileSHA256(file.path.c_str(), digest, nullptr); // warm the page cache like the reference below
    for (auto _ : state) {
        if (ZBFileSHA256(file.path.c_str(), digest, nullptr) != 1)
            state.SkipWithError("digest failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1LL << 30));
}
BENCHMARK(FileSHA256OneGigabyte)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Sha256sumOneGigabyte(benchmark::State& state) {
    const auto& file = gigabyte();
    // Run once with the result ignored, to have the file in the page cache before timing.
    secondsOf("sha256sum " + file.path);
    // Includes the start of the shell and of sha256sum, unlike the in-process digest.
    for (auto _ : state)
        state.SetIterationTime(secondsOf("sha256sum " + file.path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1LL << 30));
}
BENCHMARK(Sha256sumOneGigabyte)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Two one-hour 8 kHz sync files of a speech-like recording, the second 1.5 s later with 20 ppm drift
// (100 ppm accumulate 360 ms over an hour, which blurs the 20 ms envelope peak below the coarse threshold).
void MatchOneHourPair(benchmark::State& state) {
    const std::string folder = scratchFolder();
    const size_t samples = 8000u * 3600u;
    std::vector<float> ref(samples);
    uint32_t seed = 9;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    size_t i = 0;
    double low = 0;
    while (i < samples) {
        // From 0.08 up to 0.33 s, so 640 to 2,640 samples at 8 kHz. It is never 0, which the
        // division by syllable below relies on.
        const size_t syllable = static_cast<size_t>((0.08 + 0.25 * next()) * 8000);
        const size_t pause = static_cast<size_t>((0.02 + 0.3 * next()) * 8000);
        const double level = 0.05 + 0.3 * next();
        for (size_t k = 0; k < syllable && i < samples; ++k, ++i) {
            // A one-pole low-pass filter over white noise. low is kept across syllables, so the
            // filter does not restart at each one.
            low = 0.6 * low + 0.4 * (next() * 2 - 1); // a voice-like dark carrier
            // The sine runs through half a period over the syllable: it starts at 0, peaks in the
            // middle and falls back, so syllables begin and end without a click.
            ref[i] = static_cast<float>(level * std::sin(M_PI * k / syllable) * low * 2);
        }
        for (size_t k = 0; k < pause && i < samples; ++k, ++i)
            ref[i] = static_cast<float>(0.001 * (next() * 2 - 1));
    }
    std::vector<float> tgt(samples);
    for (size_t j = 0; j < samples; ++j) {
        // Maps a sample of the late recording back to the reference. 12,000 samples at 8 kHz are
        // 1.5 s: j = 12,000 gives h = 0, and j = 112,002 gives h = 100,000. Over the hour the
        // drift grows to about 576 samples, 72 ms.
        const double h = (static_cast<double>(j) - 12000.0) / 1.00002; // linear interpolation is enough here
        // floor, not a plain cast, which rounds towards zero: j = 11,999 gives h just above -1,
        // which must become k = -1 and so silence, not k = 0.
        const long long k = static_cast<long long>(std::floor(h));
        // Interpolation reads k and k + 1, so both must lie inside the reference; elsewhere the
        // recording is silent.
        tgt[j] = (k < 0 || k + 1 >= static_cast<long long>(samples))
                     ? 0.0f
                     : static_cast<float>(ref[k] + (h - k) * (ref[k + 1] - ref[k]));
    }
    const std::string a = folder + "/a.sync", b = folder + "/b.sync";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the matcher opens it.
    std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char*>(ref.data()), samples * 4);
    std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char*>(tgt.data()), samples * 4);
    ref = {};
    tgt = {};
    ZBMediaSyncMatch match{};
    for (auto _ : state) {
        if (ZBMatchMediaSyncFiles(a.c_str(), b.c_str(), &match, nullptr) != 1)
            state.SkipWithError("match failed");
    }
    // The values found, to be held against the shift and drift built into the second file.
    state.counters["offsetFrames"] = match.offsetFrames;
    state.counters["driftPPM"] = match.driftPPM;
    state.counters["matched"] = match.matched;
    state.counters["realtime_x"] =
        benchmark::Counter(3600.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(MatchOneHourPair)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One hour of 48 kHz speech-like mono.
std::vector<float> speechHour(uint32_t seed) {
    // 172,800,000 samples, about 691 MB as floats; callers that hold two or more of these need
    // memory to match.
    const size_t samples = 48000u * 3600u;
    std::vector<float> s(samples);
    // Advances the function's own copy of seed, so the same argument always yields the same hour
    // and different ones give different signals.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    size_t i = 0;
    double low = 0;
    while (i < samples) {
        const size_t syllable = static_cast<size_t>((0.08 + 0.25 * next()) * 48000);
        const size_t pause = static_cast<size_t>((0.02 + 0.3 * next()) * 48000);
        const double level = 0.05 + 0.3 * next();
        for (size_t k = 0; k < syllable && i < samples; ++k, ++i) {
            // Stronger smoothing than at 8 kHz, because the samples lie closer together: 0.9 at 48
            // kHz cuts off near 800 Hz, 0.6 at 8 kHz near 650 Hz.
            low = 0.9 * low + 0.1 * (next() * 2 - 1);
            s[i] = static_cast<float>(level * std::sin(M_PI * k / syllable) * low * 3);
        }
        for (size_t k = 0; k < pause && i < samples; ++k, ++i)
            s[i] = static_cast<float>(0.001 * (next() * 2 - 1));
    }
    return s;
}

// The sync stage's work for one track of an hour: the alignment against the reference (0.25 s later, 100 ppm
// drift) and the file moved and stretched onto the reference's timeline.
void SyncOneHourPair(benchmark::State& state) {
    const std::string folder = scratchFolder();
    const auto ref = speechHour(4);
    std::vector<float> tgt(ref.size());
    for (size_t j = 0; j < tgt.size(); ++j) {
        // The same mapping as in MatchOneHourPair at 48 kHz: 12,000 samples are 0.25 s here, and
        // 100 ppm add up to 17,280 samples, 0.36 s, by the end of the hour.
        const double h = (static_cast<double>(j) - 12000.0) / 1.0001;
        const long long k = static_cast<long long>(std::floor(h));
        tgt[j] = (k < 0 || k + 1 >= static_cast<long long>(ref.size()))
                     ? 0.0f
                     : static_cast<float>(ref[k] + (h - k) * (ref[k + 1] - ref[k]));
    }
    ZBAlignment a{};
    int run = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (ZBAlignMono(ref.data(), ref.size(), tgt.data(), tgt.size(), &a, nullptr, 1, 0.3, 200) != 1)
            state.SkipWithError("alignment failed");
        // Timed apart from the iteration, which covers alignment and resampling together. The
        // counter below is overwritten each time and so shows the last iteration.
        const double align = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string out = folder + "/sync" + std::to_string(run++) + ".f32";
        // Uses the offset and ratio just found, so the alignment has to come first.
        if (ZBResampleMonoFile(tgt.data(), tgt.size(), out.c_str(), ref.size(), nullptr, a.offset, a.ratio) !=
            1)
            state.SkipWithError("resampling failed");
        // Deleted within the iteration, so the disk holds one output at a time.
        std::filesystem::remove(out);
        state.counters["align_s"] = align;
    }
    state.counters["offsetFrames"] = a.offset;
    // A ratio of 1.0001 reads as 100 ppm.
    state.counters["driftPPM"] = (a.ratio - 1) * 1000000;
    std::filesystem::remove_all(folder);
}
BENCHMARK(SyncOneHourPair)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Resampling alone: a whole-frame shift (copy), a fractional shift (one set of taps) and a drift.
void ResampleOneHour(benchmark::State& state) {
    const std::string folder = scratchFolder();
    const auto src = speechHour(5);
    // Offset and ratio for each case; the benchmark's argument picks the row, so the Arg values at
    // the registration must stay within 0 to 2.
    const double moves[3][2] = {{-12000, 1}, {-12000.37, 1}, {-12000.37, 1.0001}};
    const double offset = moves[state.range(0)][0], ratio = moves[state.range(0)][1];
    int run = 0;
    for (auto _ : state) {
        const std::string out = folder + "/r" + std::to_string(run++) + ".f32";
        if (ZBResampleMonoFile(src.data(), src.size(), out.c_str(), src.size(), nullptr, offset, ratio) != 1)
            state.SkipWithError("resampling failed");
        std::filesystem::remove(out);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(3600.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(ResampleOneHour)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The drift alone through each frame kernel the processor has (0 baseline, 1 AVX2, 2 AVX-512), ten minutes.
void ResampleDriftKernel(benchmark::State& state) {
    const int kernel = static_cast<int>(state.range(0));
    // The return value is the kernel in use; if it is not the one asked for, the figure would be
    // filed under the wrong kernel, so the case is skipped. This comes before the folder and the
    // signal are made, so the early return leaves nothing to clean up.
    if (PodcastDSP::useSyncKernel(kernel) != kernel) {
        state.SkipWithError("kernel not available");
        return;
    }
    const std::string folder = scratchFolder();
    auto src = speechHour(5);
    // Ten minutes, 28,800,000 samples. Offset and ratio below equal case 2 of ResampleOneHour, at
    // a sixth of its length.
    src.resize(48000u * 600u);
    int run = 0;
    for (auto _ : state) {
        const std::string out = folder + "/k" + std::to_string(run++) + ".f32";
        if (ZBResampleMonoFile(src.data(), src.size(), out.c_str(), src.size(), nullptr, -12000.37, 1.0001) !=
            1)
            state.SkipWithError("resampling failed");
        std::filesystem::remove(out);
    }
    // The resampler takes no kernel argument, so the choice made above would otherwise stay in
    // force for benchmarks that run later.
    PodcastDSP::useSyncKernel(2);
    std::filesystem::remove_all(folder);
}
BENCHMARK(ResampleDriftKernel)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

// The autopilot's last step: one hour of a stereo mix converted to 24-bit PCM and written.
void WriteFloatWAVOneHourStereo(benchmark::State& state) {
    const std::string folder = scratchFolder();
    const auto left = speechHour(6), right = speechHour(7);
    // Interleaved stereo, 345,600,000 floats or about 1.4 GB, held next to the two mono hours it
    // is made from.
    std::vector<float> mix(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        mix[2 * i] = left[i];
        mix[2 * i + 1] = right[i];
    }
    int run = 0;
    for (auto _ : state) {
        const std::string out = folder + "/w" + std::to_string(run++) + ".wav";
        // The length is given in frames, not samples: left.size(), half the size of mix.
        if (ZBWriteFloatWAV(mix.data(), left.size(), 2, out.c_str(), nullptr) != ZBFloatWAVDone)
            state.SkipWithError("writing failed");
        std::filesystem::remove(out);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(3600.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(WriteFloatWAVOneHourStereo)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
