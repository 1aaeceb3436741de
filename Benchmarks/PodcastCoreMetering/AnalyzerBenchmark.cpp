// The analyser's cost per block (the 256-frame device block and the 8,192-frame display tick) and the meter
// updates of one display tick. The peer is sosfilt_peer.py: scipy's sosfilt over the same sections and
// frames.
#include "PodcastCore/Metering/CorrelationMeter.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"

#include <benchmark/benchmark.h>

#include <random>

using namespace PodcastCore;

namespace {

// The same seed yields the same samples in each run, which keeps figures comparable; values lie
// between -0.5 and 0.5.
std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = u(random);
    }
    return x;
}

void analyse(benchmark::State& state, SpectrumChannel channel, RTABallistics ballistics) {
    SpectrumSettings s;
    s.channel = channel;
    s.ballistics = ballistics;
    s.highBand = true;
    // The analyser lives outside the loop, so whatever state it keeps runs on from block to block,
    // and its construction is not timed.
    RealTimeAnalyzer a(s);
    const size_t frames = size_t(state.range(0));
    // Different seeds keep the two channels from being identical.
    const auto left = noise(frames, 1), right = noise(frames, 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.process(left, right));
    }
    // An item is one stereo frame, not one sample: 1,000 iterations of 256 frames count as 256,000
    // items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames));
}

void BM_AnalyzerStereoImpulse(benchmark::State& state) {
    analyse(state, SpectrumChannel::stereo, RTABallistics::impulse);
}
void BM_AnalyzerMidFast(benchmark::State& state) {
    analyse(state, SpectrumChannel::mid, RTABallistics::fast);
}

void BM_MeterTick(benchmark::State& state) {
    MeterBallistics meter;
    CorrelationMeter correlation;
    const MeterSettings settings;
    double t = 0;
    for (auto _ : state) {
        // The meter is given the running time and the correlation the step alone, so t has to grow
        // by the same 1/60 s that advance receives.
        t += 1.0 / 60;
        meter.update(StereoMeterInput{0.5f, 0.25f, 0.1f, 0.1f, false, false}, t, settings);
        correlation.advance(0.5, 1.0 / 60);
        benchmark::DoNotOptimize(meter);
        benchmark::DoNotOptimize(correlation);
    }
}

} // namespace

// Each Arg reaches analyse as state.range(0), the frames per block.
BENCHMARK(BM_AnalyzerStereoImpulse)->Arg(256)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzerMidFast)->Arg(256)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeterTick);
