// The metering model fed by the landed renderer: a test thread plays the part of the audio thread, the test
// body the display ticks. The readings are checked against the python reference mixer's mix of the session.
#include "AudioCore/AudioCore.h"
#include "AudioCoreTests/Renderer/AllocationGuard.hpp"
#include "PodcastCore/Metering/CorrelationMeter.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Metering/PlaybackPresentation.hpp"
#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace PodcastCore;

namespace {

constexpr uint32_t kTick = 800;  // frames per display tick at 60 ticks a second
constexpr uint32_t kBlock = 160; // device block
constexpr int kTicks = 150;      // 2.5 s
constexpr uint64_t kNanosPerFrame = 1000000000ull / 48000 + 1;

bool run(const std::string& command) {
    const int status = std::system((command + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

template <class T> std::vector<T> readValues(const std::string& path) {
    const std::string bytes = TestSupport::readFile(path);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

template <class T> void writeValues(const std::string& path, const std::vector<T>& values) {
    TestSupport::writeFile(
        path, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)));
}

// The audio thread: renders device blocks until the frames the display asked for are done, reporting the
// clock at the start of each block with a host time in nanoseconds of rendered audio.
class AudioThread {
  public:
    explicit AudioThread(ZBRenderer* r) : renderer_(r), thread_([this] { loop(); }) {}
    ~AudioThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Plays `frames` more and waits until they are rendered.
    void play(uint64_t frames) {
        std::unique_lock lock(mutex_);
        wanted_ += frames;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_ >= wanted_; });
    }

  private:
    void loop() {
        std::vector<float> l(kBlock), r(kBlock);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || done_ < wanted_; });
            if (stop_) {
                return;
            }
            const uint64_t at = done_;
            lock.unlock();
            ZBPlaybackReportClock(renderer_, 1 + at * kNanosPerFrame);
            ZBPlaybackRenderBounded(renderer_, kBlock, l.data(), r.data());
            lock.lock();
            done_ += kBlock;
            if (done_ >= wanted_) {
                changed_.notify_all(); // the display waits for the whole tick
            }
        }
    }

    ZBRenderer* renderer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t wanted_ = 0;
    uint64_t done_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

struct Readings {
    std::vector<std::vector<double>> levels; // 1 kHz band picture per tick that delivered one
    std::vector<int64_t> pictureFrames;      // spectrum frames consumed at each picture
    MeterBallistics meter;
    CorrelationMeter correlation;
};

// Plays one stereo clip and feeds every display tick's readings into the model.
Readings play(const std::vector<float>& source, float clipGain, float stripGain) {
    ZBClip clip{};
    clip.samples = source.data();
    clip.sourceFrames = source.size() / 2;
    clip.channels = 2;
    clip.durationFrames = int64_t(clip.sourceFrames);
    clip.gain = clipGain;
    const ZBChannel strip{2, stripGain, 0.0f, 0};
    ZBRenderer* r = ZBRendererCreateWithChannels(&clip, 1, &strip, 1, 1.0f);
    ZBRendererEnableSpectrum(r, 1);
    ZBPlaybackStart(r, 0);

    Readings out;
    std::vector<float> left(8192), right(8192);
    // A block sizes the analyser's buffers; copying a fresh analyser over it keeps their capacity, so that
    // the guarded calls below allocate nothing.
    RealTimeAnalyzer analyser(SpectrumSettings{});
    analyser.process(left, right);
    const RealTimeAnalyzer fresh(SpectrumSettings{});
    analyser = fresh;
    uint64_t cursor = 0;
    int64_t consumed = 0;
    double products = 0;
    uint64_t correlated = 0;
    const MeterSettings settings;
    {
        AudioThread audio(r);
        for (int tick = 0; tick < kTicks; ++tick) {
            audio.play(kTick);
            const double now = 100.0 + double(tick) / 60;
            const StereoMeterInput input{
                ZBRendererReadMeter(r, 16, 0),          ZBRendererReadMeter(r, 16, 1),
                ZBRendererReadMasterRMS(r, 0),          ZBRendererReadMasterRMS(r, 1),
                ZBRendererMeterOverload(r, 16, 0) != 0, ZBRendererMeterOverload(r, 16, 1) != 0};
            double p = 0;
            uint64_t f = 0;
            const bool haveTotals = ZBRendererReadCorrelationTotals(r, &p, &f) == 1;
            std::optional<double> product;
            if (haveTotals && f > correlated) {
                product = (p - products) / double(f - correlated);
                products = p;
                correlated = f;
            }
            uint64_t clock[2] = {0, 0};
            const bool haveClock = ZBPlaybackCopyClock(r, clock) == 1;
            const int64_t rendered = ZBPlaybackPosition(r);
            int64_t shown = 0;
            {
                RendererTest::AllocationGuardScope guard;
                out.meter.update(input, now, settings);
                if (tick > 0) {
                    out.correlation.advance(product, 1.0 / 60);
                }
                if (haveClock) {
                    const double elapsed = double(uint64_t(rendered) * kNanosPerFrame + 1 - clock[0]) / 1e9;
                    shown = PlaybackPresentation::position(int64_t(clock[1]), elapsed, 0.01, 0, rendered,
                                                           1 << 30);
                }
            }
            EXPECT_TRUE(haveClock);
            EXPECT_EQ(shown, rendered - 480) << "the frame heard now: rendered, less 10 ms of output latency";

            const uint32_t n = ZBRendererReadSpectrum(r, &cursor, left.data(), right.data(), 8192);
            EXPECT_EQ(n, kTick) << "the tap holds exactly the tick's frames";
            bool due;
            {
                RendererTest::AllocationGuardScope guard;
                due = analyser.process(std::span(left).first(n), std::span(right).first(n));
            }
            consumed += n;
            if (due) {
                out.levels.push_back(analyser.levels());
                out.pictureFrames.push_back(consumed);
            }
        }
    }
    ZBRendererDestroy(r);
    return out;
}

} // namespace

TEST(MasterMetering, RendererReadingsAgreeWithTheReferenceMix) {
    TestSupport::TempFolder dir("metering-integration");
    struct Case {
        const char* name;
        const char* remix;
        int64_t lamp;
    };
    for (const Case c : {Case{"same", "remix 1 1", 10}, Case{"inverted", "remix 1 1v-1", -10}}) {
        SCOPED_TRACE(c.name);
        const std::string sourcePath = dir / (std::string(c.name) + ".f32");
        ASSERT_TRUE(run("sox -q -n -r 48000 -c 2 -e floating-point -b 32 -t raw '" + sourcePath +
                        "' synth 3 sine 1000 vol 0.9 " + c.remix));
        const std::vector<float> source = readValues<float>(sourcePath);
        ASSERT_EQ(source.size(), 3u * 48000 * 2);
        const float clipGain = 0.7f, stripGain = 0.9f;
        const Readings readings = play(source, clipGain, stripGain);

        // The reference mixer's mix of the same session.
        const int64_t frames = int64_t(kTicks) * kTick;
        nlohmann::json desc = {{"frames", frames},
                               {"channels", 2},
                               {"masterGain", 1.0},
                               {"masterCurve", nlohmann::json::array()},
                               {"masterInserts", nlohmann::json::array()},
                               {"strips",
                                {{{"channels", 2},
                                  {"gain", double(stripGain)},
                                  {"pan", 0.0},
                                  {"route", 0},
                                  {"inserts", nlohmann::json::array()},
                                  {"curve", nlohmann::json::array()}}}},
                               {"subgroups", nlohmann::json::array()},
                               {"clips",
                                {{{"file", sourcePath},
                                  {"channels", 2},
                                  {"start", 0},
                                  {"duration", 3 * 48000},
                                  {"offset", 0},
                                  {"fadeIn", 0},
                                  {"fadeOut", 0},
                                  {"gain", double(clipGain)},
                                  {"track", 0}}}}};
        for (int k = 0; k < 4; ++k) {
            desc["subgroups"].push_back({{"pan", 0.0}, {"gain", 1.0}, {"inserts", nlohmann::json::array()}});
        }
        const std::string descPath = dir / (std::string(c.name) + ".json");
        const std::string mixPath = dir / (std::string(c.name) + "-mix.f64");
        TestSupport::writeFile(descPath, desc.dump());
        ASSERT_TRUE(run(TestSupport::python3Program() + " '" + std::string(BRISOLETTE_SOURCE_DIR) +
                        "/Tests/AudioCoreTests/Renderer/reference_mixer.py' '" + descPath + "' '" + mixPath +
                        "'"));
        const std::vector<double> mix = readValues<double>(mixPath);
        ASSERT_EQ(mix.size(), size_t(frames) * 2);

        // Meter: peak of the last tick's frames and RMS of the last 300 ms, from the mix.
        for (int side = 0; side < 2; ++side) {
            double peak = 0, squares = 0;
            for (int64_t i = frames - kTick; i < frames; ++i) {
                peak = std::max(peak, std::fabs(mix[size_t(2 * i + side)]));
            }
            for (int64_t i = frames - 14400; i < frames; ++i) {
                squares += mix[size_t(2 * i + side)] * mix[size_t(2 * i + side)];
            }
            const MeterChannelDisplay& d = side == 0 ? readings.meter.left() : readings.meter.right();
            EXPECT_NEAR(d.peakDB, 20 * std::log10(peak), 1e-4) << side;
            EXPECT_NEAR(d.rmsDB, 10 * std::log10(squares / 14400), 1e-3) << side;
            EXPECT_NEAR(d.rmsDB, 20 * std::log10(0.9 * 0.7 * 0.9 / std::sqrt(2.0)), 0.01);
            EXPECT_FALSE(d.clipped);
        }
        EXPECT_EQ(readings.correlation.display().live, c.lamp);

        // Analyser: the 1 kHz band of every picture after 0.2 s against scipy over the reference mix.
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i) {
            left[size_t(i)] = float(mix[size_t(2 * i)]);
            right[size_t(i)] = float(mix[size_t(2 * i + 1)]);
        }
        const std::string leftPath = dir / (std::string(c.name) + "-l.f32");
        const std::string rightPath = dir / (std::string(c.name) + "-r.f32");
        writeValues(leftPath, left);
        writeValues(rightPath, right);
        nlohmann::json jobs = {{{"left", leftPath},
                                {"right", rightPath},
                                {"runs",
                                 {{{"channel", "stereo"},
                                   {"ballistics", "fast"},
                                   {"highBand", true},
                                   {"pictures", readings.pictureFrames}}}}}};
        const std::string jobPath = dir / (std::string(c.name) + "-job.json");
        const std::string levelsPath = dir / (std::string(c.name) + "-levels.f64");
        TestSupport::writeFile(jobPath, jobs.dump());
        ASSERT_TRUE(run(TestSupport::python3Program() + " '" + std::string(BRISOLETTE_SOURCE_DIR) +
                        "/Tests/PodcastCoreTests/Metering/metering_reference.py' analyser '" + jobPath +
                        "' '" + levelsPath + "'"));
        const std::vector<double> expected = readValues<double>(levelsPath);
        ASSERT_EQ(expected.size(), readings.levels.size() * 32);
        ASSERT_GT(readings.levels.size(), 60u);
        for (size_t p = 0; p < readings.levels.size(); ++p) {
            if (readings.pictureFrames[p] < 9600) {
                continue;
            }
            for (size_t band = 0; band < 32; ++band) {
                const double e = expected[p * 32 + band];
                if (e > -120) { // far below the band, float rounding of the engine's mix shows
                    ASSERT_NEAR(readings.levels[p][band], e, 0.01) << "band " << band << " picture " << p;
                }
            }
        }
        const double tone = 20 * std::log10(0.9 * 0.7 * 0.9);
        EXPECT_NEAR(readings.levels.back()[17], tone, 0.01) << "the 1 kHz band reads the sine's level";
    }
}
