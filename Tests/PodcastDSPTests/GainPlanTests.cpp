#include "PodcastDSP/GainPlan.h"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/LoudnessCore.hpp"
#include "Support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// The plan as one pass over the frames, sample by sample: the measure of the side-by-side plan.
std::vector<ZBGainPoint> serialPeakPlan(const std::vector<float>& s, uint32_t channels, double gainDB,
                                        double ceiling) {
    const uint64_t frames = s.size() / channels, blocks = (frames + 479) / 480;
    const double G = std::pow(10.0, gainDB / 20.0);
    const double C = std::pow(10.0, (ceiling - 0.15) / 20.0);
    std::vector<double> allowed(blocks, G);
    PodcastDSP::TruePeak peaks[2];
    for (uint64_t i = 0; i < frames + 12; ++i) {
        double p = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            double x = i < frames ? s[i * channels + c] : 0.0;
            if (!std::isfinite(x))
                x = 0;
            p = std::max(p, peaks[c].step(x));
        }
        if (p > 0) {
            const uint64_t k = std::min(i / 480, blocks - 1);
            allowed[k] = std::min(allowed[k], C / p);
        }
    }
    std::vector<ZBGainPoint> points;
    double f = G;
    for (uint64_t j = 0; j < blocks; ++j) {
        double limit = G;
        for (uint64_t k = j >= 2 ? j - 2 : 0; k <= std::min(j + 4, blocks - 1); ++k)
            limit = std::min(limit, allowed[k]);
        f = std::min(f * 1.0139113857366795, limit);
        points.push_back(ZBGainPoint{static_cast<int64_t>(480 * j), static_cast<float>(f)});
    }
    if (static_cast<uint64_t>(points.back().frame) < frames - 1)
        points.push_back(ZBGainPoint{static_cast<int64_t>(frames - 1), points.back().gain});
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

// Read a second at a time (a voice's file never mapped), the plan is the array's to the bit, bleed seconds,
// a non-finite sample and a short last second included; a read that fails fails the plan.
TEST(VoiceGainPlan, ReadASecondAtATimeGivesTheArraysPlan) {
    auto s = voice(12.7, {-40, -22, -22, -55, -18, -30, -30, -20, -45, -19, -25, -24, -21});
    s[100000] = NAN;
    const std::vector<uint8_t> bleed = {0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1};
    std::vector<ZBGainPoint> expected(16), points(16);
    const int32_t n = ZBVoiceGainPlanOwn(s.data(), s.size(), bleed.data(), bleed.size(), expected.data(), 16,
                                         nullptr, -20, 12);
    ASSERT_EQ(n, 14);
    TestSupport::Frames source{s, 1};
    ASSERT_EQ(ZBVoiceGainPlanOwnFromReader(&source, &TestSupport::Frames::read, s.size(), bleed.data(),
                                           bleed.size(), points.data(), 16, nullptr, -20, 12),
              n);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(points[i].frame, expected[i].frame) << i;
        EXPECT_EQ(points[i].gain, expected[i].gain) << i;
    }
    TestSupport::Frames failing{s, 1, 48000 * 7};
    EXPECT_EQ(ZBVoiceGainPlanOwnFromReader(&failing, &TestSupport::Frames::read, s.size(), bleed.data(),
                                           bleed.size(), points.data(), 16, nullptr, -20, 12),
              -1);
    EXPECT_EQ(ZBVoiceGainPlanOwnFromReader(&source, nullptr, s.size(), bleed.data(), bleed.size(),
                                           points.data(), 16, nullptr, -20, 12),
              -1);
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

// Noise of changing level with silent stretches, clicks and broken samples, and silence with short bursts
// whose peak between the samples shows only after the start of a block where a run of blocks may begin;
// mono and stereo, short and long enough for several threads: every point as the one-pass plan.
TEST(PeakGainPlan, SideBySideRunsGiveTheOnePassPlanExactly) {
    struct Case {
        uint64_t frames;
        uint32_t channels;
        double gainDB, ceiling;
        bool bursts;
    };
    const Case cases[] = {{1, 1, 0, 0, false},
                          {479, 2, 6, -1, false},
                          {4801, 1, 12, -1, false},
                          {48000 * 3 + 17, 2, 3, -2, false},
                          {9000000 + 123, 1, 9, -1, false},
                          {7000000 + 481, 2, 6, -1, false},
                          {12000000 + 5, 1, 6, -1, true},
                          {8000000 + 7, 2, 6, -1, true}};
    std::mt19937 random(67);
    for (const Case& c : cases) {
        std::vector<float> s(c.frames * c.channels);
        if (c.bursts) {
            // Four samples of a quarter-rate sine at 45 degrees end each possible first block of a run.
            const uint64_t blocks = (c.frames + 479) / 480;
            for (uint64_t runs = 2; runs <= 16; ++runs)
                for (uint64_t r = 1; r < runs; ++r)
                    for (uint64_t i = 0; i < 4; ++i) {
                        const uint64_t at = 480 * (blocks * r / runs) - 4 + i;
                        s[at * c.channels + (r % c.channels)] = (i % 4 < 2 ? 0.7f : -0.7f);
                    }
        } else {
            std::normal_distribution<float> noise(0, 1);
            float level = 0.1f;
            for (size_t i = 0; i < s.size(); ++i) {
                if (i % 4096 == 0)
                    level =
                        random() % 5 == 0 ? 0 : std::uniform_real_distribution<float>(0.001f, 0.5f)(random);
                s[i] = level * noise(random);
            }
            for (int k = 0; k < 40 && s.size() > 20; ++k)
                s[random() % s.size()] = k % 3 == 0 ? 1.0f : (k % 3 == 1 ? -0.99f : NAN);
        }
        const auto expected = serialPeakPlan(s, c.channels, c.gainDB, c.ceiling);
        // The samples as they lie in memory, and read a stretch at a time (runs and stretches start
        // anywhere in a block).
        for (const bool read : {false, true}) {
            std::vector<ZBGainPoint> points(expected.size() + 1);
            const auto capacity = static_cast<uint32_t>(points.size());
            TestSupport::Frames source{s, c.channels};
            const int32_t n =
                read ? ZBPeakGainPlanFromReader(&source, &TestSupport::Frames::read, c.frames, c.channels,
                                                points.data(), capacity, nullptr, c.gainDB, c.ceiling)
                     : ZBPeakGainPlan(s.data(), c.frames, c.channels, points.data(), capacity, nullptr,
                                      c.gainDB, c.ceiling);
            ASSERT_EQ(n, static_cast<int32_t>(expected.size())) << c.frames << " " << read;
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(points[i].frame, expected[i].frame) << c.frames << " " << read << " " << i;
                ASSERT_EQ(points[i].gain, expected[i].gain) << c.frames << " " << read << " " << i;
            }
        }
    }
    // A read that fails anywhere fails the plan.
    const std::vector<float> s(2 * 3000000, 0.1f);
    std::vector<ZBGainPoint> points(3000000 / 480 + 2);
    TestSupport::Frames failing{s, 2, 2000000};
    EXPECT_EQ(ZBPeakGainPlanFromReader(&failing, &TestSupport::Frames::read, 3000000, 2, points.data(),
                                       static_cast<uint32_t>(points.size()), nullptr, 0, -1),
              -1);
    EXPECT_EQ(ZBPeakGainPlanFromReader(&failing, nullptr, 3000000, 2, points.data(),
                                       static_cast<uint32_t>(points.size()), nullptr, 0, -1),
              -1);
}
