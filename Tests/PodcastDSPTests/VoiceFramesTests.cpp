/*
 * Checks the voice-frame, decimation and speech-signal functions of PodcastDSP with synthetic
 * signals, and the pitch also against aubio on generated tones and speech. Small helpers build
 * tones, call the analyser and reduce a run of frames to one median pitch, so single stray frames
 * do not decide a result. Frames advance by 160 samples, 10 ms at 16 kHz. The tested functions
 * return 1 on success and 0 when they refuse their arguments, hit a sample they cannot accept or
 * find the cancellation flag set.
 */
#include "PodcastDSP/SpeechAnalysis.h"
#include "PodcastDSP/VoiceFrames.h"
#include "Support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using namespace TestSupport;

namespace {

std::vector<ZBVoiceFrame> analyse(const std::vector<float>& s, uint64_t first, uint64_t count) {
    // The caller's buffer must hold count frames. EXPECT is used below because gtest's ASSERT
    // macros need a function returning void, so a failed call still returns this vector.
    std::vector<ZBVoiceFrame> frames(count);
    EXPECT_EQ(
        ZBAnalyzeVoiceFrames(s.data(), static_cast<int64_t>(s.size()), first, count, frames.data(), nullptr),
        1);
    return frames;
}

std::vector<float> sine16k(double seconds, double hz, double dBFS) {
    std::vector<float> s(static_cast<size_t>(seconds * 16000));
    // dBFS sets the peak, not the RMS: -20 gives an amplitude of 0.1.
    const double a = std::pow(10.0, dBFS / 20.0);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(a * std::sin(2 * M_PI * hz * i / 16000.0));
    return s;
}

// Takes a copy because nth_element reorders it. An even count yields the upper middle value, so
// {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// aubio's YIN on a 16 kHz file: the median of its confident pitches.
double aubioMedian(const std::string& wav) {
    // A hop of 160 gives aubio the same 10 ms spacing as our frames. The 60 to 420 Hz window below
    // is the only filter, and it also drops a pitch of 0.
    std::istringstream lines(run("aubiopitch -i " + wav + " -p yin -r 16000 -B 1024 -H 160"));
    std::vector<double> pitches;
    double time, pitch;
    while (lines >> time >> pitch)
        if (pitch > 60 && pitch < 420)
            pitches.push_back(pitch);
    return median(pitches);
}

// An f0 of 0 marks a frame without pitch. The aperiodicity limit drops weak candidates that would
// pull the median away.
double ourMedian(const std::vector<ZBVoiceFrame>& frames) {
    std::vector<double> pitches;
    for (const auto& f : frames)
        if (f.f0 > 0 && f.aperiodicity < 0.25)
            pitches.push_back(f.f0);
    return median(pitches);
}

} // namespace

TEST(VoiceFrames, SplittingIntoPiecesGivesTheSameValues) {
    // Speech-like: a 130 Hz sawtooth with a slow vibrato and noise bursts.
    std::vector<float> s(16000 * 13);
    // Unsigned arithmetic wraps, so a fixed seed repeats the same noise on each run.
    uint32_t seed = 1;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        phase += 2 * M_PI * (130 + 20 * std::sin(i / 9000.0)) / 16000.0;
        seed = seed * 1664525u + 1013904223u;
        // The noise is on for 4000 of every 12000 samples, a quarter second in each three
        // quarters.
        const double noise = ((seed >> 9) / 8388608.0 - 1.0) * ((i / 4000) % 3 == 0 ? 0.2 : 0.0);
        s[i] = static_cast<float>(0.2 * std::fmod(phase / (2 * M_PI), 1.0) - 0.1 + noise);
    }
    const auto whole = analyse(s, 0, 1200);
    std::vector<ZBVoiceFrame> pieces;
    // Cuts after frame 0 and before frame 600, so a piece has to rebuild whatever it needs from
    // the samples before its first frame.
    for (auto [first, count] : {std::pair{0, 1}, std::pair{1, 599}, std::pair{600, 600}}) {
        const auto part = analyse(s, first, count);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t k = 0; k < whole.size(); ++k) {
        // Compares bytes, with no tolerance: a piece must match the whole run exactly.
        ASSERT_EQ(std::memcmp(&pieces[k], &whole[k], sizeof(ZBVoiceFrame)), 0) << k;
    }
    // 99 stands in for flux in the first two frames; frame 2 is the first with a computed value.
    EXPECT_EQ(whole[0].flux, 99.0f);
    EXPECT_EQ(whole[1].flux, 99.0f);
    EXPECT_NE(whole[2].flux, 99.0f);
    EXPECT_LT(whole[2].flux, 99.0f);
}

TEST(VoiceFrames, PitchOfTonesAgainstAubioYin) {
    TestSupport::TempFolder dir{"dsp-test"};
    auto tone = sine16k(2, 200, -20);
    auto frames = analyse(tone, 0, 200);
    const auto& f = frames[100];
    EXPECT_NEAR(f.f0, 200.0, 1.0);
    EXPECT_LT(f.aperiodicity, 0.05);
    // A sine's RMS lies 3.01 dB below its peak, so -20 dBFS reads as -23.01.
    EXPECT_NEAR(f.levelDB, -23.01, 0.1);

    for (auto [name, effect, hz] :
         {std::tuple{"saw150", "sawtooth 150", 150.0}, std::tuple{"square110", "square 110", 110.0},
          std::tuple{"sine230", "sine 230", 230.0}}) {
        SCOPED_TRACE(name);
        const std::string wav = dir / (std::string(name) + ".wav");
        run("sox -n -r 16000 -c 1 -b 32 -e floating-point " + wav + " synth 2 " + effect + " vol 0.3");
        run("sox " + wav + " -t f32 " + dir / "t.f32");
        const auto samples = readFloats(dir / "t.f32");
        // Removed so that the next tone cannot read this one's samples if its conversion writes
        // nothing.
        std::remove((dir / "t.f32").c_str());
        const double ours = ourMedian(analyse(samples, 0, samples.size() / 160));
        EXPECT_NEAR(ours, hz, hz * 0.01);
        EXPECT_NEAR(ours, aubioMedian(wav), hz * 0.015);
    }
}

TEST(VoiceFrames, EspeakSpeechPitchAgreesWithAubio) {
    if (!haveTool("espeak-ng"))
        GTEST_SKIP() << "espeak-ng missing";
    TestSupport::TempFolder dir{"dsp-test"};
    const std::string voice = dir / "voice.wav", wav = dir / "voice16.wav";
    run("espeak-ng -v de -p 40 -s 130 -w " + voice + " 'Aaaa, heute singen wir einen langen Vokal. Ooooo.'");
    run("sox " + voice + " -r 16000 -b 32 -e floating-point " + wav);
    run("sox " + wav + " -t f32 " + dir / "v.f32");
    const auto samples = readFloats(dir / "v.f32");
    const double ours = ourMedian(analyse(samples, 0, samples.size() / 160));
    const double aubio = aubioMedian(wav);
    // Without this bound, two empty medians of 0 would agree and pass the comparison below.
    EXPECT_GT(ours, 70.0);
    EXPECT_NEAR(ours, aubio, aubio * 0.05);
}

TEST(VoiceFrames, QuietNoiseHighTonesAndArguments) {
    // A clean tone, yet too quiet: the level alone makes these frames count as unvoiced.
    auto quiet = sine16k(1, 200, -75);
    auto frames = analyse(quiet, 10, 5);
    for (const auto& f : frames) {
        EXPECT_EQ(f.f0, 0.0f);
        EXPECT_EQ(f.aperiodicity, 1.0f);
    }
    std::vector<float> silence(16000, 0.0f);
    EXPECT_EQ(analyse(silence, 50, 1)[0].levelDB, -200.0f);

    // White noise: never periodic.
    std::vector<float> noise(16000);
    uint32_t seed = 7;
    for (auto& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(((seed >> 9) / 8388608.0 - 1.0) * 0.17);
    }
    for (const auto& f : analyse(noise, 20, 40)) {
        if (f.f0 != 0)
            EXPECT_GT(f.aperiodicity, 0.2f);
        else
            EXPECT_EQ(f.aperiodicity, 1.0f);
    }
    // 500 Hz lies above the search range: reported at a multiple of its period.
    const auto high = analyse(sine16k(1, 500, -20), 50, 1)[0];
    EXPECT_GT(high.f0, 0.0f);
    EXPECT_LE(high.f0, 251.0f);

    // A NaN counts as 0 and the frame stays finite.
    auto broken = sine16k(1, 200, -20);
    // Frame 50 starts at sample 50 x 160 = 8000, so the NaN falls inside the frame requested
    // below.
    broken[8000] = std::numeric_limits<float>::quiet_NaN();
    const auto f = analyse(broken, 50, 1)[0];
    EXPECT_TRUE(std::isfinite(f.levelDB) && std::isfinite(f.f0) && std::isfinite(f.flux));

    ZBVoiceFrame out[2];
    EXPECT_EQ(ZBAnalyzeVoiceFrames(nullptr, 10, 0, 1, out, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeVoiceFrames(silence.data(), 10, 0, 0, out, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeVoiceFrames(silence.data(), -1, 0, 1, out, nullptr), 0);
    // Times 160 this start exceeds the largest int64_t by 33; one frame less still fits and is
    // accepted below.
    EXPECT_EQ(ZBAnalyzeVoiceFrames(silence.data(), 10, 57646075230342349ull, 1, out, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeVoiceFrames(silence.data(), 10, 0, 1, nullptr, nullptr), 0);
    // Frames far beyond the signal are silence.
    EXPECT_EQ(ZBAnalyzeVoiceFrames(silence.data(), 10, 57646075230342348ull, 1, out, nullptr), 1);
    EXPECT_EQ(out[0].levelDB, -200.0f);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBAnalyzeVoiceFrames(silence.data(), 10, 0, 1, out, flag), 0);
    ZBCancellationDestroy(flag);
}

// Output i corresponds to input 3i. At 16 kHz an unfiltered 12 kHz tone would fold to 4 kHz and
// raise the error ratio to about 0.36, far over the limit of 0.01.
TEST(SpeechRate, DecimationPassesSpeechAndRemovesWhatAliases) {
    std::vector<float> in(48000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0) +
                                   0.3 * std::sin(2 * M_PI * 12000 * i / 48000.0));
    std::vector<float> out(16000);
    ASSERT_EQ(ZBDecimateToSpeechRate(in.data(), in.size(), out.data(), out.size(), nullptr), 1);
    // The 1 kHz tone keeps its level and phase (the taps sum to about 1); 12 kHz is gone.
    double sum = 0, ref = 0;
    // Skips 100 outputs at both ends, where the filter reaches beyond the signal.
    for (size_t i = 100; i < 15900; ++i) {
        const double expected = 0.5 * std::sin(2 * M_PI * 1000 * (3.0 * i) / 48000.0);
        sum += (out[i] - expected) * (out[i] - expected);
        ref += expected * expected;
    }
    EXPECT_LT(sum / ref, 0.01);
    // The output count has to be a third of the input: 48000 needs 16000, and 15999 is refused.
    EXPECT_EQ(ZBDecimateToSpeechRate(in.data(), in.size(), out.data(), 15999, nullptr), 0);
    EXPECT_EQ(ZBDecimateToSpeechRate(in.data(), 0, out.data(), 0, nullptr), 0);
    EXPECT_EQ(ZBDecimateToSpeechRate(nullptr, 3, out.data(), 1, nullptr), 0);
    EXPECT_EQ(ZBDecimateToSpeechRate(in.data(), 1ull << 63, out.data(), (1ull << 63) / 3, nullptr), 0);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBDecimateToSpeechRate(in.data(), in.size(), out.data(), out.size(), flag), 0);
    ZBCancellationDestroy(flag);
    // Non-finite samples are left out of the sum.
    in.assign(48, 0.0f);
    // Input 24 sits right at output 8. Multiplied by a tap, infinity would spread to the outputs
    // around it.
    in[24] = std::numeric_limits<float>::infinity();
    ASSERT_EQ(ZBDecimateToSpeechRate(in.data(), in.size(), out.data(), 16, nullptr), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], 0.0f);
}

TEST(SpeechSignal, SummaryAndNormalisedCopy) {
    std::vector<float> zeros(1000, 0.0f);
    ZBSpeechSignalResult r{};
    ASSERT_EQ(ZBAnalyzeSpeechSignal(zeros.data(), 1000, &r, nullptr), 1);
    EXPECT_EQ(r.peak, 0.0);
    EXPECT_EQ(r.rms, 0.0);
    // Silence gives an empty range: the start is the length and the end is 0.
    EXPECT_EQ(r.firstActive, 1000u);
    EXPECT_EQ(r.activeEnd, 0u);

    std::vector<float> s(10000, 0.0001f); // below -50 dB of the peak
    // -50 dB of this peak is about 0.0016, so 0.01 at index 7000 counts as active and 0.0001 does
    // not. The end is exclusive, hence 7001.
    s[3000] = 0.5f;
    s[7000] = -0.01f;
    s[9000] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(ZBAnalyzeSpeechSignal(s.data(), 10000, &r, nullptr), 1);
    EXPECT_EQ(r.peak, 0.5);
    EXPECT_EQ(r.firstActive, 3000u);
    EXPECT_EQ(r.activeEnd, 7001u);
    EXPECT_EQ(r.invalidSamples, 1u);
    // The NaN adds nothing to the squares but still counts in the divisor of 10000; 9997 quiet
    // samples remain.
    const double squares = 0.25 + 0.0001 + 9997.0 * 0.0001f * 0.0001f;
    EXPECT_NEAR(r.rms, std::sqrt(squares / 10000.0), 1e-9);
    EXPECT_EQ(ZBAnalyzeSpeechSignal(s.data(), 0, &r, nullptr), 0);
    EXPECT_EQ(ZBAnalyzeSpeechSignal(nullptr, 10, &r, nullptr), 0);

    std::vector<float> out(3, -9.0f);
    const float in[] = {0.05f, -0.1f, 0.2f};
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 3, out.data(), nullptr, 5.0), 1);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 3, out.data(), nullptr, 10.0), 0); // 0.2 x 10 clips
    // Only the first two samples count here, and 0.1 x 10 just reaches full scale, which is
    // allowed; a gain of 10.01 is too much.
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 2, out.data(), nullptr, 10.0), 1);
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 2, out.data(), nullptr, 10.01), 0);
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 2, out.data(), nullptr, 0.0), 0);
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 2, out.data(), nullptr, NAN), 0);
    out.assign(3, -9.0f);
    // Samples are written until one clips, so after a 0 the output holds a partial copy: 0.3 and
    // -0.6 are stored, 1.2 is not.
    EXPECT_EQ(ZBSpeechCopyNormalized(in, 3, out.data(), nullptr, 6.0), 0); // 0.2 x 6 stops the copy
    EXPECT_FLOAT_EQ(out[1], -0.6f);
    EXPECT_EQ(out[2], -9.0f);
}
