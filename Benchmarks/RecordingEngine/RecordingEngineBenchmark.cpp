// Importing a one-hour 44.1 kHz stereo MP3 against ffmpeg's decode and resampling of the same file into the
// same folder, with the shares of decoding (libsndfile alone) and resampling (soxr on the decoded samples);
// writing and syncing are the rest. And the capture writer under 12 tracks (the journal's 8 mono and 4
// stereo) of 1,024-frame buffers for ten minutes of input, pushed at four and ten times real time: the
// largest ring fill, and the most seconds waiting in memory for the file thread. Under disk load, run it
// beside two `dd if=/dev/zero of=<same disk> bs=1M count=256 conv=fsync` loops.

#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace KorvelPodcast;

namespace {

// The hour of MP3 is kept in $TMPDIR between runs: encoding it takes minutes.
struct HourMP3 {
    TestSupport::TempFolder tmp{"import-bench"};
    std::string mp3;
    std::string root = tmp / "Show.zbpod";
    HourMP3() {
        ::mkdir(root.c_str(), 0700);
        const char* t = std::getenv("TMPDIR");
        mp3 = std::string(t && *t ? t : "/tmp") + "/brisolette-bench-hour.mp3";
        struct stat st {};
        if (::stat(mp3.c_str(), &st) == 0 && st.st_size > 0)
            return;
        const std::string wav = tmp / "hour.wav";
        (void)!std::system(
            ("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 3600 pinknoise vol 0.3 >/dev/null 2>&1").c_str());
        (void)!std::system(
            ("lame --quiet -b 128 " + wav + " " + mp3 + ".part && mv " + mp3 + ".part " + mp3).c_str());
        ::unlink(wav.c_str());
    }
};

// CPU seconds (user + system) of this process's threads, or of its waited-for children.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

HourMP3& hour() {
    static HourMP3 shared;
    return shared;
}

void BM_ImportHourMP3(benchmark::State& state) {
    (void)hour(); // made (on a first run, encoded) before the timing starts
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        auto asset = MediaFiles::importAudio(hour().mp3, hour().root);
        state.PauseTiming();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
        MediaFiles::removeUncommitted(asset, hour().root);
        state.ResumeTiming();
    }
    state.counters["cpuSeconds"] = cpu / static_cast<double>(state.iterations());
}

void BM_FFmpegHourMP3(benchmark::State& state) {
    const std::string out = PodcastCore::SessionPaths::join(hour().root, "Media/out.f32");
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        (void)!std::system(
            ("ffmpeg -nostdin -loglevel error -y -i " + hour().mp3 + " -ar 48000 -f f32le '" + out + "'")
                .c_str());
        state.PauseTiming();
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
        ::unlink(out.c_str());
        state.ResumeTiming();
    }
    state.counters["cpuSeconds"] = cpu / static_cast<double>(state.iterations());
}

std::vector<float> decodeAll() {
    SF_INFO info{};
    SNDFILE* file = sf_open(hour().mp3.c_str(), SFM_READ, &info);
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

void BM_DecodeShare(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll());
}

void BM_ResampleShare(benchmark::State& state) {
    std::vector<float> in = decodeAll();
    const std::size_t frames = in.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
    std::vector<float> outL(8192), outR(8192);
    for (auto _ : state) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_t s = soxr_create(44100, 48000, 2, nullptr, &io, &q, nullptr);
        for (std::size_t at = 0; at < frames; at += 8192) {
            std::size_t n = std::min<std::size_t>(8192, frames - at);
            std::size_t used = 0;
            while (used < n) {
                const float* ins[2] = {left.data() + at + used, right.data() + at + used};
                float* outs[2] = {outL.data(), outR.data()};
                size_t idone = 0, odone = 0;
                soxr_process(s, ins, n - used, &idone, outs, 8192, &odone);
                used += idone;
            }
        }
        soxr_delete(s);
    }
}

// The most a journal holds, 8 mono and 4 stereo tracks (16 inputs); the bench thread is the device, pushing
// 1,024-frame buffers at the argument's multiple of real time.
void BM_WriterTwelveTracks(benchmark::State& state) {
    for (auto _ : state) {
        TestSupport::TempFolder tmp("writer-bench");
        std::string root = tmp / "Show.zbpod";
        ::mkdir(root.c_str(), 0700);
        std::mutex mutex;
        std::deque<std::function<void()>> mainQueue;
        std::vector<PodcastCore::Track> tracks;
        for (int i = 0; i < 12; ++i)
            tracks.push_back(PodcastCore::Track::make(Base::UUID::random(), "Spur " + std::to_string(i), 0,
                                                      i < 8 ? 1 : 2, 0, 0, 0, false, false, true,
                                                      i < 8 ? i : 8 + 2 * (i - 8)));
        auto writer = CaptureWriter::create(
            tracks, 48000, root, 0, [](auto) {},
            CaptureEnvironment{[&](std::function<void()> w) {
                                   std::lock_guard lock(mutex);
                                   mainQueue.push_back(std::move(w));
                               },
                               {}});
        std::vector<std::vector<float>> input(16, std::vector<float>(1024, 0.1f));
        std::vector<const float*> pointers;
        for (auto& c : input)
            pointers.push_back(c.data());
        writer->start();
        const std::uint64_t blocks = 48000ull * 60 * static_cast<std::uint64_t>(state.range(1)) / 1024;
        const auto begin = std::chrono::steady_clock::now();
        for (std::uint64_t b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(
                begin + std::chrono::microseconds(b * 1024 * 1'000'000 / 48000 /
                                                  static_cast<std::uint64_t>(state.range(0))));
            ZBCapturePush(writer->storage().handle(), pointers.data(), 16, 1024);
        }
        auto result = writer->finishAndWait();
        state.counters["largestFillPercent"] =
            100.0 * static_cast<double>(writer->largestBacklog()) / writer->storage().capacity();
        state.counters["longestSyncSeconds"] = writer->longestSync();
        state.counters["largestSpillSeconds"] = static_cast<double>(writer->largestSpill()) / 48000.0;
        state.counters["failed"] = ZBCaptureFailed(writer->storage().handle());
        state.counters["takes"] = static_cast<double>(result.first.size());
    }
}

} // namespace

BENCHMARK(BM_ImportHourMP3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FFmpegHourMP3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecodeShare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ResampleShare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriterTwelveTracks)
    ->Args({10, 10})
    ->Args({4, 10})
    ->Args({4, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
