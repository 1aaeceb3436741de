#include "PodcastDSP/GainPlan.h"
#include "PodcastDSP/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double dB(float gain) {
    return 20.0 * std::log10(gain);
}

// A mono 1 kHz sine whose loudness is `lufs` per second (K-weighting adds about +0.7 dB at 1 kHz, so the
// level is calibrated with the meter itself).
std::vector<float> voice(double seconds, const std::vector<double>& lufsPerSecond) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000));
    static const double calibration = [] {
        std::vector<float> probe(48000 * 2);
        for (size_t i = 0; i < probe.size(); ++i)
            probe[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * 1000 * i / 48000.0));
        ZBLoudnessResult r{};
        ZBAnalyzeLoudness(probe.data(), probe.size(), 1, &r, nullptr);
        return r.integratedLUFS + 20.0; // loudness of amplitude 1
    }();
    for (size_t i = 0; i < out.size(); ++i) {
        const double lufs = lufsPerSecond[std::min(i / 48000, lufsPerSecond.size() - 1)];
        const double amplitude = std::pow(10.0, (lufs - calibration) / 20.0);
        out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000 * i / 48000.0));
    }
    return out;
}

std::vector<ZBGainPoint> voicePlan(const std::vector<float>& s, double target, double maxGain) {
    std::vector<ZBGainPoint> points(s.size() / 48000 + 2);
    const int32_t n = ZBVoiceGainPlan(s.data(), s.size(), points.data(), static_cast<uint32_t>(points.size()),
                                      nullptr, target, maxGain);
    EXPECT_GE(n, 1);
    points.resize(n > 0 ? n : 0);
    return points;
}

} // namespace

TEST(VoiceGainPlan, LevelsTowardsTheTargetWithinTheLimits) {
    const auto s = voice(2.5, {-30});
    auto points = voicePlan(s, -16, 24);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].frame, 0);
    EXPECT_EQ(points[1].frame, 48000);
    EXPECT_EQ(points[2].frame, 96000);
    EXPECT_EQ(points[3].frame, 119999);
    for (const auto& p : points)
        EXPECT_NEAR(dB(p.gain), 14.0, 0.05);

    for (const auto& p : voicePlan(s, -16, 6))
        EXPECT_NEAR(dB(p.gain), 6.0, 1e-5);
    for (const auto& p : voicePlan(s, -60, 6))
        EXPECT_NEAR(dB(p.gain), -6.0, 1e-5);

    // One quiet frame: one point at 0 dB (no window counts).
    const float one = 0.001f;
    ZBGainPoint single[2];
    ASSERT_EQ(ZBVoiceGainPlan(&one, 1, single, 2, nullptr, -16, 24), 1);
    EXPECT_EQ(single[0].frame, 0);
    EXPECT_EQ(single[0].gain, 1.0f);
}

TEST(VoiceGainPlan, MovesAtMostTwoDecibelsPerSecondAndIgnoresQuietSeconds) {
    // -40 LUFS for 5 s, then -20 LUFS: the target -20 first needs +20 dB (clamped to 12), then 0 dB.
    const auto s = voice(12, {-40, -40, -40, -40, -40, -20, -20, -20, -20, -20, -20, -20});
    const auto points = voicePlan(s, -20, 12);
    ASSERT_EQ(points.size(), 13u);
    EXPECT_NEAR(dB(points[0].gain), 12.0, 0.05);
    EXPECT_NEAR(dB(points[3].gain), 12.0, 0.05);
    // Second 4's window already holds second 5: the descent starts one second early.
    EXPECT_NEAR(dB(points[4].gain), 10.0, 0.05);
    for (size_t s2 = 5; s2 < 10; ++s2)
        EXPECT_NEAR(dB(points[s2].gain), dB(points[s2 - 1].gain) - 2.0, 0.05);
    EXPECT_NEAR(dB(points[10].gain), 0.0, 0.1);

    // Seconds at -55 LUFS and digital silence never count: the gain holds.
    auto quiet = voice(6, {-30, -30, -55, -55, -55, -55});
    std::fill(quiet.begin() + 48000 * 5, quiet.end(), 0.0f);
    const auto held = voicePlan(quiet, -20, 24);
    for (const auto& p : held)
        EXPECT_NEAR(dB(p.gain), 10.0, 0.05);
}

TEST(VoiceGainPlan, CapacityArgumentsAndCancellation) {
    const std::vector<float> s(48000 * 3 + 5, 0.1f);
    std::vector<ZBGainPoint> points(8);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), points.data(), 5, nullptr, -16, 12), 5);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), points.data(), 4, nullptr, -16, 12), -2);
    EXPECT_EQ(ZBVoiceGainPlan(nullptr, s.size(), points.data(), 8, nullptr, -16, 12), -1);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), 0, points.data(), 8, nullptr, -16, 12), -1);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), nullptr, 8, nullptr, -16, 12), -1);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), points.data(), 8, nullptr, NAN, 12), -1);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), points.data(), 8, nullptr, -16, 24.01), -1);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), points.data(), 8, nullptr, -16, -0.01), -1);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBVoiceGainPlan(s.data(), s.size(), points.data(), 8, flag, -16, 12), -1);
    std::vector<ZBGainPoint> many(400);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), s.size(), 1, many.data(), 400, flag, 0, 0), -1);
    ZBCancellationDestroy(flag);
}

TEST(PeakGainPlan, KeepsQuietSignalsAtTheGainAndLimitsAroundAClick) {
    std::vector<float> s(48000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * i / 48000.0));
    std::vector<ZBGainPoint> points(102);
    int32_t n = ZBPeakGainPlan(s.data(), s.size(), 1, points.data(), 102, nullptr, 0, 0);
    ASSERT_EQ(n, 101);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(points[i].gain, 1.0f);
    EXPECT_EQ(points[99].frame, 480 * 99);
    EXPECT_EQ(points[100].frame, 47999);

    // A full-scale click in block 50 of near silence, gain +6 dB, ceiling -1 dBTP.
    std::fill(s.begin(), s.end(), 0.001f);
    s[50 * 480 + 100] = 1.0f;
    n = ZBPeakGainPlan(s.data(), s.size(), 1, points.data(), 102, nullptr, 6, -1);
    ASSERT_EQ(n, 101);
    const double G = std::pow(10.0, 6 / 20.0);
    for (int j = 0; j < 46; ++j)
        EXPECT_FLOAT_EQ(points[j].gain, static_cast<float>(G)) << j;
    // From 40 ms before the click's block to 20 ms after it the click is limited under the ceiling.
    for (int j = 46; j <= 52; ++j)
        EXPECT_LE(dB(points[j].gain), -1.15 + 0.001) << j;
    // Then the release: +0.12 dB per 10 ms block.
    EXPECT_NEAR(dB(points[54].gain) - dB(points[53].gain), 0.12, 1e-4);
    EXPECT_NEAR(dB(points[53].gain) - dB(points[52].gain), 0.12, 1e-4);
}

TEST(PeakGainPlan, ArgumentsAndCapacity) {
    const std::vector<float> s(4801, 0.1f);
    std::vector<ZBGainPoint> points(20);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 4800, 1, points.data(), 10, nullptr, 0, 0), -2);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 4800, 1, points.data(), 11, nullptr, 0, 0), 11);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 4801, 1, points.data(), 11, nullptr, 0, 0), -2);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 4801, 1, points.data(), 12, nullptr, 0, 0),
              11); // block 10 starts at 4800
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 4799, 1, points.data(), 11, nullptr, 0, 0), 11);
    EXPECT_EQ(points[10].frame, 4798);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 2400, 2, points.data(), 20, nullptr, 0, 0.5), -1);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 2400, 2, points.data(), 20, nullptr, 30.5, 0), -1);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 2400, 2, points.data(), 20, nullptr, -61, 0), -1);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 1600, 3, points.data(), 20, nullptr, 0, 0), -1);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 2400, 2, points.data(), 20, nullptr, NAN, 0), -1);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 2400, 2, points.data(), 20, nullptr, 0, -INFINITY), -1);
    EXPECT_EQ(ZBPeakGainPlan(nullptr, 2400, 2, points.data(), 20, nullptr, 0, 0), -1);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 0, 2, points.data(), 20, nullptr, 0, 0), -1);
    // Exactly one block: no final point is needed beyond frame 479.
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 480, 1, points.data(), 2, nullptr, 0, 0), 2);
    EXPECT_EQ(points[1].frame, 479);
    EXPECT_EQ(ZBPeakGainPlan(s.data(), 1, 1, points.data(), 2, nullptr, 0, 0), 1);
}
