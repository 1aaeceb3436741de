/*
 * Tests two measurements on interleaved float audio: the search for a quiet cut boundary near a
 * proposed frame, and the level of a whole region. Synthetic signals with known RMS and peak make
 * the expected decibel values computable by hand. Both functions return 1 on success and 0 for
 * rejected arguments or a cancelled flag, and deliver their figures through a result struct.
 */
#include "PodcastDSP/CutAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// At 48 kHz a 1 kHz sine has 48 samples per cycle, so the 288-frame window around a boundary holds
// six whole cycles and its RMS is amplitude / √2 wherever it lies.
std::vector<float> tone(size_t frames, double amplitude) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000 * i / 48000.0));
    return s;
}

ZBCutBoundary find(const std::vector<float>& s, uint64_t proposed, uint64_t start, uint64_t end) {
    ZBCutBoundary r{};
    EXPECT_EQ(ZBFindQuietCutBoundary(s.data(), s.size(), 1, proposed, start, end, &r, nullptr), 1);
    return r;
}

} // namespace

TEST(CutBoundary, SilenceSpeechAndTheNearestQuietBoundary) {
    std::vector<float> silence(20000, 0.0f);
    auto r = find(silence, 10000, 9000, 11000);
    EXPECT_EQ(r.frame, 10000u);
    EXPECT_EQ(r.quiet, 1);
    // Digital silence has no finite decibel value, so -200 serves as the floor.
    EXPECT_EQ(r.rmsDB, -200.0);
    EXPECT_EQ(r.peakDB, -200.0);

    const auto speech = tone(20000, 0.3);
    r = find(speech, 10000, 8000, 12000);
    EXPECT_EQ(r.frame, 10000u);
    EXPECT_EQ(r.quiet, 0);
    EXPECT_NEAR(r.rmsDB, 20 * std::log10(0.3 / std::sqrt(2.0)), 0.2);

    // A silent gap of 400 frames ending 300 frames before the proposed boundary.
    auto gap = speech;
    std::fill(gap.begin() + 9300, gap.begin() + 9700, 0.0f);
    r = find(gap, 10000, 8000, 12000);
    EXPECT_EQ(r.quiet, 1);
    EXPECT_EQ(r.frame, 9700u - 144u); // the latest boundary whose window lies in the gap
}

TEST(CutBoundary, TiesGoToTheLowerRMSThenTheEarlierBoundary) {
    // Two quiet spots 10 frames either side of the proposed one, the later one quieter.
    std::vector<float> s(20000);
    // Every sample outside the carved spots has magnitude 0.3, so a window reaching even one frame
    // beyond a spot contains a loud sample.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i % 2 ? 0.3f : -0.3f);
    // Each spot is 288 samples long, exactly one window, so only its centre counts as quiet. Both
    // centres lie 300 frames from the proposed 10000, which makes the distance a tie.
    auto carve = [&](size_t centre, float level) {
        for (size_t i = centre - 144; i < centre + 144; ++i)
            s[i] = (i % 2 ? level : -level);
    };
    carve(9700, 0.001f);
    carve(10300, 0.0005f);
    auto r = find(s, 10000, 9000, 11000);
    EXPECT_EQ(r.frame, 10300u);
    EXPECT_EQ(r.quiet, 1);
    // Equal levels now tie on RMS too, leaving the earlier position to decide.
    carve(10300, 0.001f);
    r = find(s, 10000, 9000, 11000);
    EXPECT_EQ(r.frame, 9700u);
    // The proposed boundary itself is loud.
    EXPECT_EQ(find(s, 10000, 10000, 10000).quiet, 0);
}

TEST(CutBoundary, EdgesInvalidSamplesAndArguments) {
    std::vector<float> s(1000, 0.0f);
    // A single NaN amid silence is enough to deny quiet. It lies outside the windows at frames 0
    // and 1000 measured later.
    s[500] = std::numeric_limits<float>::quiet_NaN();
    auto r = find(s, 500, 500, 500);
    EXPECT_EQ(r.quiet, 0);
    EXPECT_EQ(r.invalidSamples, 1u);
    // Boundaries 0 and the frame count: one-sided windows, one neighbouring frame.
    s[0] = 0.5f;
    r = find(s, 0, 0, 0);
    EXPECT_NEAR(r.peakDB, -6.0206, 1e-3);
    EXPECT_NEAR(r.rmsDB, 20 * std::log10(std::sqrt(0.25 / 144)), 1e-6);
    s[999] = 0.25f;
    r = find(s, 1000, 1000, 1000);
    EXPECT_NEAR(r.peakDB, -12.041, 1e-3);

    std::vector<float> big(20000, 0.0f);
    ZBCutBoundary out{};
    // The search range may span at most 4800 frames: 9800 - 5000 passes, 9801 - 5000 does not. The
    // calls after that put the proposed frame outside the range, the range beyond the audio, or
    // pass an unsupported channel count, no frames or null pointers.
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), big.size(), 1, 5000, 5000, 9800, &out, nullptr), 1);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), big.size(), 1, 5000, 5000, 9801, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), big.size(), 1, 5000, 5001, 9000, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), big.size(), 1, 9001, 5000, 9000, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), 1000, 1, 500, 500, 1001, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), big.size(), 3, 5000, 5000, 5000, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), 0, 1, 0, 0, 0, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(nullptr, 10, 1, 0, 0, 0, &out, nullptr), 0);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), 10, 1, 0, 0, 0, nullptr, nullptr), 0);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBFindQuietCutBoundary(big.data(), big.size(), 1, 5000, 5000, 5000, &out, flag), 0);
    ZBCutRegion region{};
    EXPECT_EQ(ZBMeasureCutRegion(big.data(), big.size(), 1, 0, 100, &region, flag), 0);
    ZBCancellationDestroy(flag);
}

TEST(CutRegion, LoudestChannelPeakAndInvalidSamples) {
    // Left silent, right a tone at -20 dBFS RMS.
    std::vector<float> stereo(2 * 48000, 0.0f);
    // A sine's peak is √2 times its RMS: 0.1 * 1.4142 = 0.1414, about -17 dB.
    const double amplitude = std::pow(10.0, -20.0 / 20.0) * std::sqrt(2.0);
    for (size_t i = 0; i < 48000; ++i)
        stereo[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000 * i / 48000.0));
    ZBCutRegion r{};
    ASSERT_EQ(ZBMeasureCutRegion(stereo.data(), 48000, 2, 0, 48000, &r, nullptr), 1);
    // The louder channel alone sets the level; averaging power with the silent one would give
    // about -23 dB.
    EXPECT_NEAR(r.rmsDB, -20.0, 0.01);
    EXPECT_NEAR(r.peakDB, 20 * std::log10(amplitude), 0.01);
    EXPECT_EQ(r.invalidSamples, 0u);
    // Samples 10 and 11 are left and right of frame 5, the first frame of the region measured
    // next. Infinity is counted as invalid and kept out of the peak.
    stereo[10] = std::numeric_limits<float>::infinity();
    stereo[11] = 5.0f; // finite: counts in the peak
    ASSERT_EQ(ZBMeasureCutRegion(stereo.data(), 48000, 2, 5, 10, &r, nullptr), 1);
    EXPECT_EQ(r.invalidSamples, 1u);
    EXPECT_NEAR(r.peakDB, 20 * std::log10(5.0), 1e-6);
    std::vector<float> zero(100, 0.0f);
    ASSERT_EQ(ZBMeasureCutRegion(zero.data(), 100, 1, 0, 100, &r, nullptr), 1);
    EXPECT_EQ(r.rmsDB, -200.0);
    EXPECT_EQ(r.peakDB, -200.0);
    // The end is exclusive, so 50 to 50 is empty and rejected.
    EXPECT_EQ(ZBMeasureCutRegion(zero.data(), 100, 1, 50, 50, &r, nullptr), 0);
    EXPECT_EQ(ZBMeasureCutRegion(zero.data(), 100, 1, 0, 101, &r, nullptr), 0);
    EXPECT_EQ(ZBMeasureCutRegion(zero.data(), 100, 0, 0, 100, &r, nullptr), 0);
    EXPECT_EQ(ZBMeasureCutRegion(nullptr, 100, 1, 0, 100, &r, nullptr), 0);
}
