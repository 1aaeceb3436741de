#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/LoudnessCore.hpp"
#include "Support.hpp"

#include <cmath>
#include <cstdlib>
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
            EXPECT_NEAR(ours.integratedLUFS, ebur128.integrated, 0.1);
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

// The figures of a fixed stereo and mono signal to the bit, as the meter gave them before its inner loops
// were reworked for speed: a reordered sum or a fused multiply-add would move the last bits.
TEST(Loudness, FixedSignalsKeepTheirFiguresToTheBit) {
    struct Case {
        uint32_t channels;
        double integrated, momentary, shortTerm, noiseFloor, truePeak;
    };
    for (const Case c : {Case{2, -0x1.05ec9ce79152cp+4, -0x1.92f1964c8249fp+3, -0x1.f87d3e9e7ebfcp+3,
                              -0x1.5301fbe36522ap+6, -0x1.22ec3586b85c1p+3},
                         Case{1, -0x1.3171a08bf2b0fp+4, -0x1.f301af5c09052p+3, -0x1.20d0a3da57dbbp+4,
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
