#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/LoudnessCore.hpp"
#include "Support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sched.h>
#include <limits>
#include <sstream>

using namespace TestSupport;

namespace {

ZBLoudnessResult measure(const std::vector<float>& samples, uint32_t channels, uint32_t rate) {
    ZBLoudnessMeter* meter = ZBLoudnessCreateAtRate(channels, rate);
    EXPECT_NE(meter, nullptr);
    ZBLoudnessResult result{};
    // Odd-sized pushes, so that chunking cannot hide a state error.
    const size_t frames = samples.size() / channels;
    size_t done = 0, step = 1;
    while (done < frames) {
        const size_t n = std::min(step, frames - done);
        EXPECT_EQ(ZBLoudnessPush(meter, samples.data() + done * channels, static_cast<uint32_t>(n)), 1);
        done += n;
        step = step * 3 + 7;
        if (step > 20000)
            step = 1;
    }
    EXPECT_EQ(ZBLoudnessFinish(meter, &result), 1);
    ZBLoudnessDestroy(meter);
    return result;
}

// The number that follows `label` in `text`.
double numberAfter(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << label << " in\n" << text;
        return 0;
    }
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

struct Reference {
    double integrated, truePeak;
};

// ffmpeg's summary prints one decimal; loudgain (libebur128) two.
Reference ffmpegReference(const std::string& wav) {
    const std::string out =
        run("ffmpeg -hide_banner -nostats -i " + wav + " -af ebur128=peak=true:framelog=verbose -f null -");
    const auto summary = out.substr(out.rfind("Summary:"));
    return {numberAfter(summary, "I:"), numberAfter(summary, "Peak:")};
}

// Tab-separated: file, loudness ("-19.99 LUFS"), range, true peak, true peak in dBTP, ...
Reference loudgainReference(const std::string& wav) {
    const std::string out = run("loudgain -q -O " + wav);
    std::istringstream line(out.substr(out.find('\n') + 1));
    std::vector<std::string> fields;
    for (std::string field; std::getline(line, field, '\t');)
        fields.push_back(field);
    if (fields.size() < 5) {
        ADD_FAILURE() << out;
        return {0, 0};
    }
    return {std::strtod(fields[1].c_str(), nullptr), std::strtod(fields[4].c_str(), nullptr)};
}

struct ReferenceCase {
    const char* name;
    int rate;
    int channels;
    const char* effects;
    double expectedLUFS; // NaN when only the tools decide
    // ffmpeg finds true peaks by resampling to 192 kHz; near the band edge (or at other rates) it
    // overshoots the true value by about 0.5 dB, where libebur128 and this meter agree on the truth.
    bool ffmpegPeak = true;
    // At 44.1 kHz libebur128 interpolates with a filter of its own; on noise, whose true peak hangs on a
    // few extremes, the two filters differ by up to 0.3 dB. Loudness is compared all the same.
    bool libebur128Peak = true;
};

} // namespace

TEST(Loudness, AgreesWithFfmpegAndLibebur128OnTestSignals) {
    const double any = std::numeric_limits<double>::quiet_NaN();
    const ReferenceCase cases[] = {
        {"sine-mono-20", 48000, 1, "synth 6 sine 1000 vol -20dB", -23.0},
        {"sine-stereo-20", 48000, 2, "synth 6 sine 1000 vol -20dB", -20.0},
        {"sine-stereo-23", 48000, 2, "synth 6 sine 1000 vol -23dB", -23.0},
        // Gated passages: -36 / -23 / -36 dB stretches (the quiet ones fall under the relative gate).
        {"gated", 48000, 2,
         "synth 10 sine 1000 vol -36dB : synth 60 sine 1000 vol -23dB : synth 10 sine 1000 vol -36dB", -23.0},
        {"pink-44k", 44100, 2, "synth 8 pinknoise vol -12dB", any, false, false},
        {"chirp-96k", 96000, 1, "synth 5 sine 50-15000 vol -6dB", any, false},
        // Inter-sample peaks: a quarter-rate sine sampled at 45 degrees.
        {"quarter-rate", 48000, 2, "synth 4 sine 12000 0 12.5 vol -3dB", any, false},
    };
    TestSupport::TempFolder dir{"dsp-test"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal s = soxSignal(dir, c.name, c.rate, c.channels, c.effects);
        const auto ours = measure(s.samples, c.channels, c.rate);
        const auto ffmpeg = ffmpegReference(s.wav);
        EXPECT_NEAR(ours.integratedLUFS, ffmpeg.integrated, 0.1 + 0.05);
        if (c.ffmpegPeak) {
            EXPECT_NEAR(ours.truePeakDBTP, ffmpeg.truePeak, 0.2 + 0.05);
        }
        if (haveTool("loudgain")) {
            const auto ebur128 = loudgainReference(s.wav);
            EXPECT_NEAR(ours.integratedLUFS, ebur128.integrated, 0.01 + 0.005);
            if (c.libebur128Peak) {
                EXPECT_NEAR(ours.truePeakDBTP, ebur128.truePeak, 0.2);
            }
        }
        if (!std::isnan(c.expectedLUFS)) {
            EXPECT_NEAR(ours.integratedLUFS, c.expectedLUFS, 0.05);
        }
        EXPECT_EQ(ours.valid, 1);
        EXPECT_EQ(ours.invalidSamples, 0u);
        EXPECT_EQ(ours.frames, s.samples.size() / c.channels);
    }
}

TEST(Loudness, EspeakSpeechAgreesWithTheReferences) {
    if (!haveTool("espeak-ng"))
        GTEST_SKIP() << "espeak-ng missing";
    TestSupport::TempFolder dir{"dsp-test"};
    const std::string voice = dir / "voice.wav", wav = dir / "voice48.wav",
                      raw = dir / "voice.f32";
    run("espeak-ng -v de -w " + voice +
        " 'Guten Morgen, heute sprechen wir über Lautheit und Spitzenpegel.'");
    run("sox " + voice + " -r 48000 -c 2 -b 32 -e floating-point " + wav + " gain -3");
    run("sox " + wav + " -t f32 " + raw);
    const auto ours = measure(readFloats(raw), 2, 48000);
    EXPECT_NEAR(ours.integratedLUFS, ffmpegReference(wav).integrated, 0.15);
    EXPECT_NEAR(ours.integratedLUFS, loudgainReference(wav).integrated, 0.1);
    EXPECT_NEAR(ours.truePeakDBTP, loudgainReference(wav).truePeak, 0.2);
}

TEST(Loudness, ReferenceValuesOfTheRecommendation) {
    // Full-scale 997 Hz sine on one channel: -3.01 LUFS.
    std::vector<float> sine(48000 * 5);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2 * M_PI * 997.0 * i / 48000.0));
    auto r = measure(sine, 1, 48000);
    EXPECT_NEAR(r.integratedLUFS, -3.01, 0.1);
    EXPECT_NEAR(r.samplePeakDBFS, 0.0, 0.01);
    EXPECT_GT(r.maxShortTermLUFS, -3.2);
    EXPECT_GT(r.maxMomentaryLUFS, -3.2);

    // 300 ms: no gating block, no short-term window, but peaks.
    std::vector<float> shortTone(sine.begin(), sine.begin() + 14400);
    r = measure(shortTone, 1, 48000);
    EXPECT_EQ(r.integratedLUFS, -200.0);
    EXPECT_EQ(r.maxMomentaryLUFS, -200.0);
    EXPECT_EQ(r.maxShortTermLUFS, -200.0);
    EXPECT_EQ(r.gatedBlocks, 0u);
    EXPECT_EQ(r.valid, 0);
    EXPECT_NEAR(r.samplePeakDBFS, 0.0, 0.01);

    // Pattern 1, 1, -1, -1: sample peak 0 dBFS, true peak towards +3 dBTP.
    std::vector<float> pattern(48000 * 2);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (i % 4 < 2) ? 1.0f : -1.0f;
    r = measure(pattern, 1, 48000);
    EXPECT_EQ(r.samplePeakDBFS, 0.0);
    EXPECT_GT(r.truePeakDBTP, 2.5);
    EXPECT_LT(r.truePeakDBTP, 3.2);
}

TEST(Loudness, GatesAndInvalidSamples) {
    // Stereo at -75 LUFS everywhere: the absolute gate removes every block.
    std::vector<float> quiet(48000 * 2 * 4);
    const double amplitude = std::pow(10.0, (-75.0 + 3.0103 - 3.0103) / 20.0);
    for (size_t i = 0; i < quiet.size() / 2; ++i)
        quiet[2 * i] = quiet[2 * i + 1] =
            static_cast<float>(amplitude * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    auto r = measure(quiet, 2, 48000);
    EXPECT_LT(r.maxMomentaryLUFS, -70.0);
    EXPECT_EQ(r.integratedLUFS, -200.0);
    EXPECT_EQ(r.gatedBlocks, 0u);

    // One NaN and one infinity: counted, measured as 0, not valid.
    std::vector<float> tone(48000 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    const auto clean = measure(tone, 1, 48000);
    auto broken = tone;
    broken[1000] = 0; // the value a NaN stands for
    const auto zeroed = measure(broken, 1, 48000);
    broken[1000] = std::numeric_limits<float>::quiet_NaN();
    r = measure(broken, 1, 48000);
    EXPECT_EQ(r.invalidSamples, 1u);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.integratedLUFS, zeroed.integratedLUFS);
    EXPECT_EQ(r.truePeakDBTP, zeroed.truePeakDBTP);
    EXPECT_EQ(r.gatedBlocks, clean.gatedBlocks);
    broken[2000] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(measure(broken, 1, 48000).invalidSamples, 2u);
}

TEST(Loudness, NoiseFloorIsTheTenthPercentileSegment) {
    // 2 s silence + 8 s noise at -40 dBFS RMS: segment 10 of 100 is silent. 10 s of noise: about -40.
    std::vector<float> signal(48000 * 10);
    uint32_t seed = 12345;
    const double rms = std::pow(10.0, -40.0 / 20.0);
    for (size_t i = 0; i < signal.size(); ++i) {
        double sum = 0;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1664525u + 1013904223u;
            sum += (seed >> 8) / 16777216.0;
        }
        signal[i] = static_cast<float>((sum - 6.0) * rms);
    }
    EXPECT_NEAR(measure(signal, 1, 48000).noiseFloorDBFS, -40.0, 0.5);
    std::fill(signal.begin(), signal.begin() + 96000, 0.0f);
    EXPECT_EQ(measure(signal, 1, 48000).noiseFloorDBFS, -200.0);
}

TEST(Loudness, ArgumentsAndLifecycle) {
    EXPECT_EQ(ZBLoudnessCreateAtRate(3, 48000), nullptr);
    EXPECT_EQ(ZBLoudnessCreateAtRate(0, 48000), nullptr);
    EXPECT_EQ(ZBLoudnessCreateAtRate(1, 7999), nullptr);
    EXPECT_EQ(ZBLoudnessCreateAtRate(1, 192001), nullptr);
    for (auto [channels, rate] : {std::pair{2u, 8000u}, std::pair{1u, 192000u}}) {
        ZBLoudnessMeter* m = ZBLoudnessCreateAtRate(channels, rate);
        EXPECT_NE(m, nullptr);
        ZBLoudnessDestroy(m);
    }
    ZBLoudnessDestroy(nullptr);
    ZBLoudnessResult result{};
    const float sample = 0.5f;
    EXPECT_EQ(ZBLoudnessPush(nullptr, &sample, 1), 0);
    EXPECT_EQ(ZBLoudnessFinish(nullptr, &result), 0);

    ZBLoudnessMeter* m = ZBLoudnessCreateAtRate(1, 48000);
    EXPECT_EQ(ZBLoudnessPush(m, nullptr, 1), 0);
    EXPECT_EQ(ZBLoudnessPush(m, &sample, 0), 1);
    EXPECT_EQ(ZBLoudnessPush(m, &sample, 1), 1);
    EXPECT_EQ(ZBLoudnessFinish(m, nullptr), 0);
    EXPECT_EQ(ZBLoudnessFinish(m, &result), 1);
    EXPECT_EQ(result.frames, 1u);
    EXPECT_NEAR(result.samplePeakDBFS, -6.0206, 1e-3);
    ZBLoudnessResult untouched{};
    untouched.frames = 77;
    EXPECT_EQ(ZBLoudnessFinish(m, &untouched), 0);
    EXPECT_EQ(untouched.frames, 77u);
    EXPECT_EQ(ZBLoudnessPush(m, &sample, 1), 0);
    ZBLoudnessDestroy(m);
}

TEST(Loudness, KFilterCoefficientsByRate) {
    const auto table = PodcastDSP::KFilter::forRate(48000);
    EXPECT_EQ(table.shelf.b0, 1.53512485958697);
    EXPECT_EQ(table.shelf.a2, 0.73248077421585);
    EXPECT_EQ(table.highPass.a1, -1.99004745483398);
    EXPECT_EQ(table.highPass.a2, 0.99007225036621);
    // The prototype formula reproduces the table closely at 48 kHz, and differs at 44.1 kHz.
    const auto computed = PodcastDSP::KFilter::forRate(44100);
    EXPECT_NE(computed.shelf.b0, table.shelf.b0);
    EXPECT_NE(computed.highPass.a1, table.highPass.a1);
    EXPECT_EQ(computed.highPass.b0, 1.0);
    EXPECT_EQ(computed.highPass.b1, -2.0);
    const auto near48 = PodcastDSP::KFilter::forRate(48001);
    EXPECT_NEAR(near48.shelf.b0, table.shelf.b0, 1e-4);
    EXPECT_NEAR(near48.highPass.a2, table.highPass.a2, 1e-4);
}

TEST(Loudness, AnalyzeWholeBufferAndCancellation) {
    std::vector<float> stereo(48000 * 2 * 2);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = static_cast<float>(0.1 * std::sin(0.05 * (i / 2)));
    ZBLoudnessResult whole{}, pushed = measure(stereo, 2, 48000);
    EXPECT_EQ(ZBAnalyzeLoudness(stereo.data(), stereo.size() / 2, 2, &whole, nullptr), 1);
    EXPECT_EQ(whole.integratedLUFS, pushed.integratedLUFS);
    EXPECT_EQ(whole.truePeakDBTP, pushed.truePeakDBTP);
    EXPECT_EQ(ZBAnalyzeLoudness(nullptr, 10, 2, &whole, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeLoudness(stereo.data(), 0, 2, &whole, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeLoudness(stereo.data(), 10, 3, &whole, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeLoudness(stereo.data(), 10, 2, nullptr, nullptr), 0);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    ZBLoudnessResult untouched{};
    EXPECT_EQ(ZBAnalyzeLoudness(stereo.data(), stereo.size() / 2, 2, &untouched, flag), 0);
    EXPECT_EQ(untouched.frames, 0u);
    ZBCancellationDestroy(flag);
}

TEST(Loudness, BlockTruePeakEqualsTheSampleBySampleInterpolator) {
    // Bursts between near-silence, so that quiet runs are skipped by the block path and loud ones not.
    std::vector<double> x(20000);
    uint32_t seed = 99;
    for (size_t i = 0; i < x.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double level = (i / 700) % 3 == 0 ? 0.9 : 0.0001 * static_cast<double>(i % 700);
        x[i] = level * ((seed >> 8) / 16777216.0 - 0.5);
    }
    PodcastDSP::TruePeak single, block;
    double expected = 0;
    for (double v : x)
        expected = std::max(expected, single.step(v));
    double got = 0;
    std::vector<double> buffer(PodcastDSP::TruePeak::history + 1000);
    for (size_t start = 0; start < x.size(); start += 1000) {
        std::copy(x.begin() + start, x.begin() + start + 1000,
                  buffer.begin() + PodcastDSP::TruePeak::history);
        got = block.process(buffer.data(), 1000, got);
    }
    EXPECT_EQ(got, expected);
    // The state carries on identically: a flush of zeros gives the same values.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(block.step(0.0), single.step(0.0)) << i;
}

// Long pushes take each channel's true peak on a thread beside the loudness; every result field equals
// the one of the same signal pushed in small pieces, non-finite samples and other rates included.
TEST(Loudness, LongPushesMeasureTheSameAsShortOnes) {
    struct Case {
        uint32_t channels, rate;
        bool broken;
    };
    for (const Case c :
         {Case{2, 48000, false}, Case{1, 48000, false}, Case{2, 44100, true}, Case{1, 96000, true}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz " << c.broken);
        const size_t frames = 7 * static_cast<size_t>(c.rate) + 12345;
        std::vector<float> s(frames * c.channels);
        uint32_t seed = 5 + c.rate;
        for (size_t i = 0; i < s.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double level = (i / 30000) % 4 == 0 ? 0.00001 : 0.5;
            s[i] = static_cast<float>(level * ((seed >> 8) / 8388608.0 - 1));
        }
        s[s.size() / 2] = 0.999f; // an isolated peak for the interpolator
        if (c.broken) {
            s[1000] = NAN;
            s[s.size() - 3] = std::numeric_limits<float>::infinity();
        }
        const ZBLoudnessResult shortPushes = measure(s, c.channels, c.rate);
        ZBLoudnessMeter* meter = ZBLoudnessCreateAtRate(c.channels, c.rate);
        ASSERT_NE(meter, nullptr);
        // A long piece, a short one in between and a long rest.
        const size_t first = 200000, second = 999;
        ASSERT_EQ(ZBLoudnessPush(meter, s.data(), first), 1);
        ASSERT_EQ(ZBLoudnessPush(meter, s.data() + first * c.channels, second), 1);
        ASSERT_EQ(ZBLoudnessPush(meter, s.data() + (first + second) * c.channels,
                                 static_cast<uint32_t>(frames - first - second)),
                  1);
        ZBLoudnessResult longPushes{};
        ASSERT_EQ(ZBLoudnessFinish(meter, &longPushes), 1);
        ZBLoudnessDestroy(meter);
        EXPECT_EQ(longPushes.integratedLUFS, shortPushes.integratedLUFS);
        EXPECT_EQ(longPushes.truePeakDBTP, shortPushes.truePeakDBTP);
        EXPECT_EQ(longPushes.samplePeakDBFS, shortPushes.samplePeakDBFS);
        EXPECT_EQ(longPushes.noiseFloorDBFS, shortPushes.noiseFloorDBFS);
        EXPECT_EQ(longPushes.invalidSamples, shortPushes.invalidSamples);
        EXPECT_EQ(longPushes.maxShortTermLUFS, shortPushes.maxShortTermLUFS);
        EXPECT_EQ(longPushes.maxMomentaryLUFS, shortPushes.maxMomentaryLUFS);
        EXPECT_EQ(longPushes.frames, shortPushes.frames);
        EXPECT_EQ(longPushes.gatedBlocks, shortPushes.gatedBlocks);
        EXPECT_EQ(longPushes.valid, shortPushes.valid);
    }
}

// The figures of a fixed stereo and mono signal to the bit: a reordered sum or a fused multiply-add would
// move the last bits. Noise floor and true peak are those the meter gave before its inner loops were reworked
// for speed; the three loudness figures moved in their last bits (at most 1e-13 LU) when blocks and windows
// became sums of whole hops instead of one running sum.
TEST(Loudness, FixedSignalsKeepTheirFiguresToTheBit) {
    struct Case {
        uint32_t channels;
        double integrated, momentary, shortTerm, noiseFloor, truePeak;
    };
    for (const Case c : {Case{2, -0x1.05ec9ce79152ap+4, -0x1.92f1964c82489p+3, -0x1.f87d3e9e7ec43p+3,
                              -0x1.5301fbe36522ap+6, -0x1.22ec3586b85c1p+3},
                         Case{1, -0x1.3171a08bf2b36p+4, -0x1.f301af5c09083p+3, -0x1.20d0a3da57e12p+4,
                              -0x1.5311310c99d3dp+6, -0x1.2d1dcb1ae81c4p+3}}) {
        const size_t frames = 20 * 48000 + 777;
        std::vector<float> s(frames * c.channels);
        uint32_t seed = 11 + c.channels;
        for (size_t i = 0; i < s.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double level = (i / 45000) % 5 == 0 ? 0.0001 : 0.05 * static_cast<double>((i / 45000) % 5);
            s[i] = static_cast<float>(level * ((seed >> 8) / 8388608.0 - 1));
        }
        ZBLoudnessMeter* meter = ZBLoudnessCreateAtRate(c.channels, 48000);
        ASSERT_NE(meter, nullptr);
        ASSERT_EQ(ZBLoudnessPush(meter, s.data(), static_cast<uint32_t>(frames)), 1);
        ZBLoudnessResult r{};
        ASSERT_EQ(ZBLoudnessFinish(meter, &r), 1);
        ZBLoudnessDestroy(meter);
        EXPECT_EQ(r.integratedLUFS, c.integrated) << c.channels;
        EXPECT_EQ(r.maxMomentaryLUFS, c.momentary) << c.channels;
        EXPECT_EQ(r.maxShortTermLUFS, c.shortTerm) << c.channels;
        EXPECT_EQ(r.noiseFloorDBFS, c.noiseFloor) << c.channels;
        EXPECT_EQ(r.truePeakDBTP, c.truePeak) << c.channels;
    }
}

namespace {

// One K-filter per channel through the whole signal, frame by frame on one thread; hops, blocks and gates
// as the meter adds them. Only the meter's segments, each started from rest on its lead-in, differ from it.
ZBLoudnessResult sequentialReference(const std::vector<float>& s, uint32_t channels) {
    const uint64_t hop = 4800, frames = s.size() / channels;
    PodcastDSP::KFilter filters[2] = {PodcastDSP::KFilter::forRate(48000), PodcastDSP::KFilter::forRate(48000)};
    PodcastDSP::TruePeak peaks[2];
    std::vector<double> weighted, plain;
    double w = 0, p = 0, samplePeak = 0, truePeak = 0;
    uint64_t invalid = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        double x[2] = {0, 0}, y[2] = {0, 0};
        for (uint32_t c = 0; c < channels; ++c) {
            x[c] = s[i * channels + c];
            if (!std::isfinite(x[c])) {
                ++invalid;
                x[c] = 0;
            }
            samplePeak = std::max(samplePeak, std::fabs(x[c]));
            truePeak = std::max(truePeak, peaks[c].step(x[c]));
            y[c] = filters[c].step(x[c]);
        }
        w += channels == 2 ? y[0] * y[0] + y[1] * y[1] : y[0] * y[0];
        p += channels == 2 ? (x[0] * x[0] + x[1] * x[1]) * 0.5 : x[0] * x[0];
        if ((i + 1) % hop == 0) {
            weighted.push_back(w);
            plain.push_back(p);
            w = p = 0;
        }
    }
    for (uint32_t c = 0; c < channels; ++c)
        for (int k = 0; k < 12; ++k)
            truePeak = std::max(truePeak, peaks[c].step(0.0));
    const auto lufs = [](double z) { return z > 0 ? 10 * std::log10(z) - 0.691 : -200.0; };
    ZBLoudnessResult r{};
    r.maxMomentaryLUFS = r.maxShortTermLUFS = -200;
    std::vector<double> blocks;
    for (size_t h = 0; h < weighted.size(); ++h) {
        if (h >= 3) {
            const double z = std::max((weighted[h - 3] + weighted[h - 2] + weighted[h - 1] + weighted[h]) / 19200.0, 0.0);
            blocks.push_back(z);
            r.maxMomentaryLUFS = std::max(r.maxMomentaryLUFS, lufs(z));
        }
        if (h >= 29) {
            double sum = 0;
            for (size_t k = h - 29; k <= h; ++k)
                sum += weighted[k];
            r.maxShortTermLUFS = std::max(r.maxShortTermLUFS, lufs(sum / 144000.0));
        }
    }
    double sum = 0, count = 0;
    for (double z : blocks)
        if (z > 0 && lufs(z) > -70)
            sum += z, ++count;
    const double relative = count > 0 ? lufs(sum / count) - 10 : -70;
    sum = count = 0;
    for (double z : blocks)
        if (z > 0 && lufs(z) > -70 && lufs(z) > relative)
            sum += z, ++count;
    r.integratedLUFS = count > 0 ? lufs(sum / count) : -200;
    r.gatedBlocks = static_cast<uint64_t>(count);
    r.truePeakDBTP = truePeak > 0 ? 20 * std::log10(truePeak) : -200;
    r.samplePeakDBFS = samplePeak > 0 ? 20 * std::log10(samplePeak) : -200;
    r.frames = frames;
    r.invalidSamples = invalid;
    for (double& v : plain)
        v /= static_cast<double>(hop);
    r.noiseFloorDBFS = -200;
    if (!plain.empty()) {
        std::nth_element(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 10), plain.end());
        const double nth = plain[plain.size() / 10];
        r.noiseFloorDBFS = nth > 0 ? 20 * std::log10(std::sqrt(nth)) : -200;
    }
    r.valid = invalid == 0 && count > 0 ? 1 : 0;
    return r;
}

struct Floats {
    const float* samples;
    uint32_t channels;
    static int32_t read(void* context, uint64_t first, uint64_t frames, float* into) {
        const auto* f = static_cast<const Floats*>(context);
        std::copy_n(f->samples + first * f->channels, frames * f->channels, into);
        return 1;
    }
};

// ZBAnalyzeLoudness with the process bound to `cores` cores (0: as it is).
ZBLoudnessResult analyzedOn(unsigned cores, const std::vector<float>& s, uint32_t channels) {
    cpu_set_t before, bound;
    CPU_ZERO(&bound);
    EXPECT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    for (unsigned c = 0, taken = 0; cores > 0 && c < CPU_SETSIZE && taken < cores; ++c) {
        if (CPU_ISSET(c, &before)) {
            CPU_SET(c, &bound);
            ++taken;
        }
    }
    if (cores > 0) {
        EXPECT_EQ(::sched_setaffinity(0, sizeof bound, &bound), 0);
    }
    ZBLoudnessResult r{};
    EXPECT_EQ(ZBAnalyzeLoudness(s.data(), s.size() / channels, channels, &r, nullptr), 1);
    if (cores > 0)
        ::sched_setaffinity(0, sizeof before, &before);
    return r;
}

void expectSameFigures(const ZBLoudnessResult& a, const ZBLoudnessResult& b) {
    EXPECT_EQ(a.integratedLUFS, b.integratedLUFS);
    EXPECT_EQ(a.maxMomentaryLUFS, b.maxMomentaryLUFS);
    EXPECT_EQ(a.maxShortTermLUFS, b.maxShortTermLUFS);
    EXPECT_EQ(a.truePeakDBTP, b.truePeakDBTP);
    EXPECT_EQ(a.samplePeakDBFS, b.samplePeakDBFS);
    EXPECT_EQ(a.noiseFloorDBFS, b.noiseFloorDBFS);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.gatedBlocks, b.gatedBlocks);
    EXPECT_EQ(a.invalidSamples, b.invalidSamples);
    EXPECT_EQ(a.valid, b.valid);
}

} // namespace

// The meter measures 2 s segments side by side, each K-filter started from rest 0.2 s before its segment.
// Every road (pushes small or long, the whole buffer on one core or on all, a reader) gives the same figures
// to the bit, and they equal one filter run through the whole signal: peaks, noise floor and gates to the
// bit, the loudness figures within 1e-12 LU. The worst case for a restarted filter is a large DC offset
// under a low rumble (the high-pass holds the offset in its state).
TEST(Loudness, SegmentsSideBySideEqualOneFilterThroughTheWholeSignal) {
    struct Case {
        const char* name;
        uint32_t channels;
        size_t frames;
        std::function<float(size_t i, uint32_t c)> sample;
    };
    const auto noise = [](size_t i, uint32_t c) {
        uint32_t h = static_cast<uint32_t>(i * 2654435761u + c * 40503u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<float>((h >> 8) / 16777216.0 - 0.5);
    };
    const auto rumble = [&](size_t i, uint32_t c) {
        const double level = (i / 60000) % 4 == 0 ? 0.001 : 0.3;
        return static_cast<float>(0.6 + 0.3 * std::sin(2 * M_PI * 20.0 * i / 48000.0) + level * noise(i, c));
    };
    const Case cases[] = {
        {"rumble over DC, stereo", 2, 41 * 48000 + 1234, rumble},
        {"rumble over DC, mono", 1, 23 * 48000 + 99, rumble},
        {"pure DC", 2, 12 * 48000, [](size_t, uint32_t) { return 0.5f; }},
        {"digital silence", 2, 12 * 48000, [](size_t, uint32_t) { return 0.0f; }},
        {"one sample", 1, 1, [](size_t, uint32_t) { return 0.25f; }},
        {"NaN and infinity", 2, 9 * 48000 + 7,
         [&](size_t i, uint32_t c) {
             if (i == 96000 + 3 && c == 1)
                 return std::numeric_limits<float>::quiet_NaN();
             if (i == 200000 || i == 9 * 48000 + 6)
                 return -std::numeric_limits<float>::infinity();
             return rumble(i, c);
         }},
    };
    double largest = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> s(c.frames * c.channels);
        for (size_t i = 0; i < c.frames; ++i)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
                s[i * c.channels + ch] = c.sample(i, ch);
        const ZBLoudnessResult reference = sequentialReference(s, c.channels);
        const ZBLoudnessResult all = analyzedOn(0, s, c.channels);
        EXPECT_NEAR(all.integratedLUFS, reference.integratedLUFS, 1e-12);
        EXPECT_NEAR(all.maxMomentaryLUFS, reference.maxMomentaryLUFS, 1e-12);
        EXPECT_NEAR(all.maxShortTermLUFS, reference.maxShortTermLUFS, 1e-12);
        for (double d : {all.integratedLUFS - reference.integratedLUFS,
                         all.maxMomentaryLUFS - reference.maxMomentaryLUFS,
                         all.maxShortTermLUFS - reference.maxShortTermLUFS})
            largest = std::max(largest, std::fabs(d));
        EXPECT_EQ(all.truePeakDBTP, reference.truePeakDBTP);
        EXPECT_EQ(all.samplePeakDBFS, reference.samplePeakDBFS);
        EXPECT_EQ(all.noiseFloorDBFS, reference.noiseFloorDBFS);
        EXPECT_EQ(all.frames, reference.frames);
        EXPECT_EQ(all.gatedBlocks, reference.gatedBlocks);
        EXPECT_EQ(all.invalidSamples, reference.invalidSamples);
        EXPECT_EQ(all.valid, reference.valid);

        expectSameFigures(analyzedOn(1, s, c.channels), all);
        expectSameFigures(analyzedOn(2, s, c.channels), all);
        expectSameFigures(measure(s, c.channels, 48000), all);
        Floats source{s.data(), c.channels};
        ZBLoudnessResult read{};
        ASSERT_EQ(ZBAnalyzeLoudnessFromReader(&source, &Floats::read, c.frames, c.channels, &read, nullptr), 1);
        expectSameFigures(read, all);
        ZBLoudnessMeter* meter = ZBLoudnessCreateAtRate(c.channels, 48000);
        ASSERT_NE(meter, nullptr);
        for (size_t done = 0; done < c.frames;) { // long pushes that end inside a segment's lead-in
            const size_t n = std::min<size_t>(c.frames - done, 96000 * 3 + 100);
            ASSERT_EQ(ZBLoudnessPush(meter, s.data() + done * c.channels, static_cast<uint32_t>(n)), 1);
            done += n;
        }
        ZBLoudnessResult pushed{};
        ASSERT_EQ(ZBLoudnessFinish(meter, &pushed), 1);
        ZBLoudnessDestroy(meter);
        expectSameFigures(pushed, all);
    }
    std::printf("largest difference to one filter: %g LU\n", largest);
}
