/*
 * Checks the two waveform reducers and the growing preview against simple reference loops. Random
 * signals with NaN, infinities and all-negative stretches are reduced by the library and by a
 * plain minimum and maximum scan, and the peaks must match exactly. The preview tests push frames
 * in pieces, read the count and the frames per peak, copy the peaks out and compare them with a
 * one-pass reduction. Refusal tests fill the output with a marker value first, so that a write by
 * a refused call shows up.
 */
#include "AudioCore/WaveformDetail.hpp"
#include "AudioCore/WaveformPreview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Non-finite samples count as silence. The reference scan needs the same rule as the reducer, or
// each NaN in a signal would make the two differ.
float finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// Random samples; `dirty` adds NaN runs and infinities to most stretches, else only to every 50,000th.
std::vector<float> signal(uint32_t frames, uint32_t channels, unsigned seed, bool dirty = true) {
    // A fixed seed gives the same samples on each run, so a failing case can be repeated.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> s(std::size_t{frames} * channels);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = value(random);
        if (dirty ? i % 97 < 5 : i % 50'000 == 7)
            s[i] = nan; // NaN runs
        // The sign follows the parity of the index: sample 3 becomes +inf, sample 214 becomes
        // -inf.
        if (dirty ? i % 211 == 3 : i % 50'000 == 20'011)
            s[i] = (i % 2) ? inf : -inf;
        // In these stretches the true maximum is below zero, which catches a reducer that starts
        // its maximum at 0. The clean signal matters here: in the dirty one a mono peak of 128
        // frames contains a NaN, counted as 0, which hides the negative maximum.
        if (i % 1000 < 200)
            s[i] = -0.25f - std::fabs(s[i]); // stretches of negative samples only
    }
    return s;
}

// Reference result for the frames from `from` up to but not including `to`. Mono input repeats the
// left value on the right, so a mono peak has two equal halves. An empty range would return the
// infinite start values; the callers pass at least one frame.
ZBWaveformPeak brute(const std::vector<float>& s, uint32_t channels, std::size_t from, std::size_t to) {
    float lmin = inf, lmax = -inf, rmin = inf, rmax = -inf;
    for (std::size_t f = from; f < to; ++f) {
        float l = finite(s[f * channels]);
        float r = channels == 2 ? finite(s[f * channels + 1]) : l;
        lmin = std::min(lmin, l);
        lmax = std::max(lmax, l);
        rmin = std::min(rmin, r);
        rmax = std::max(rmax, r);
    }
    return {lmin, lmax, rmin, rmax};
}

// Compares exactly, without a tolerance, because a minimum or maximum is one of the input values.
// A NaN in either peak fails, since NaN equals nothing.
void expectPeak(const ZBWaveformPeak& a, const ZBWaveformPeak& b) {
    EXPECT_EQ(a.leftMin, b.leftMin);
    EXPECT_EQ(a.leftMax, b.leftMax);
    EXPECT_EQ(a.rightMin, b.rightMin);
    EXPECT_EQ(a.rightMax, b.rightMax);
}

TEST(WaveformReduceSamples, MatchesBruteForceMinMax) {
    struct Case {
        uint32_t frames, channels, framesPerPeak;
    };
    // The sizes cover a single frame, peaks longer than the input, exact multiples, a remainder of
    // one frame (34 at 33) and odd group lengths.
    const Case cases[] = {{1, 1, 1},        {1, 2, 480},        {7, 1, 3},        {1000, 1, 480},
                          {4096, 2, 128},   {65536, 1, 128},    {65535, 2, 2048}, {12345, 1, 7},
                          {12345, 2, 9},    {100000, 2, 65536}, {33, 1, 33},      {34, 2, 33},
                          {5000, 1, 1},     {5000, 2, 1},       {300000, 1, 128}, {300000, 2, 128},
                          {300000, 1, 100}, {300000, 2, 61},    {100000, 1, 31},  {100000, 2, 15}};
    for (const Case& c : cases) {
        for (bool dirty : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.channels << " ch, "
                                              << c.framesPerPeak << (dirty ? ", dirty" : ", clean"));
            auto s = signal(c.frames, c.channels, c.frames + c.framesPerPeak, dirty);
            // Rounds up so that a remainder gets its own peak: 1000 frames at 480 give (1000 +
            // 479) / 480 = 3.
            const uint32_t n = (c.frames + c.framesPerPeak - 1) / c.framesPerPeak;
            std::vector<ZBWaveformPeak> out(n + 1);
            ASSERT_EQ(ZBWaveformReduceSamples(s.data(), c.frames, c.channels, c.framesPerPeak, out.data(), n),
                      n);
            // The end of the last group is cut to the frame count. For 1000 frames at 480, peak 2
            // covers 960 to 999 and not 960 to 1439.
            for (uint32_t i = 0; i < n; ++i)
                expectPeak(out[i],
                           brute(s, c.channels, std::size_t{i} * c.framesPerPeak,
                                 std::min<std::size_t>(std::size_t{i + 1} * c.framesPerPeak, c.frames)));
        }
    }
}

TEST(WaveformReduceSamples, RefusesBadArgumentsAndWritesNothing) {
    // Large enough for the final stereo call, which reads 2 * 1048576 floats.
    std::vector<float> s(2 * 1048577, 0.5f);
    std::vector<ZBWaveformPeak> out(4, ZBWaveformPeak{9, 9, 9, 9});
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 0, 1, 1, out.data(), 4), 0u);
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 1048577, 1, 1048577, out.data(), 4), 0u);
    EXPECT_EQ(ZBWaveformReduceSamples(nullptr, 10, 1, 10, out.data(), 4), 0u);
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 10, 1, 10, nullptr, 4), 0u);
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 10, 3, 10, out.data(), 4), 0u);
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 10, 0, 10, out.data(), 4), 0u);
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 10, 1, 0, out.data(), 4), 0u);
    // 1,000 frames at 480 need 3 peaks.
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 1000, 1, 480, out.data(), 2), 0u);
    // This has to run before the accepted call below, which overwrites the first marker.
    for (const auto& p : out)
        EXPECT_EQ(p.leftMin, 9.0f);
    // 1048576 frames in a single peak are still accepted, with capacity for exactly that one peak.
    // The refused call above used one more for both numbers.
    EXPECT_EQ(ZBWaveformReduceSamples(s.data(), 1048576, 2, 1048576, out.data(), 1), 1u);
}

// All samples are negative, so a maximum of 0 can come only from the NaN at frame 10. Frame 970
// lies in the third peak and sets its maximum to -0.1.
TEST(WaveformReduceSamples, LastPeakCoversTheRemainderAndNaNCountsAsZero) {
    std::vector<float> s(1000, -0.5f);
    s[970] = -0.1f;
    s[10] = nan;
    std::vector<ZBWaveformPeak> out(3);
    ASSERT_EQ(ZBWaveformReduceSamples(s.data(), 1000, 1, 480, out.data(), 3), 3u);
    expectPeak(out[0], {-0.5f, 0.0f, -0.5f, 0.0f});   // the NaN became 0
    expectPeak(out[2], {-0.5f, -0.1f, -0.5f, -0.1f}); // frames 960 … 999 only
}

TEST(WaveformReducePeaks, MergesGroupsAndRefusesInvalidRecords) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<ZBWaveformPeak> in(1000);
    for (auto& p : in) {
        float a = value(random), b = value(random), c = value(random), d = value(random);
        // Sorting each pair keeps the minimum at or below the maximum. ZBWaveformReducePeaks
        // refuses a whole input if one record breaks this.
        p = {std::min(a, b), std::max(a, b), std::min(c, d), std::max(c, d)};
    }
    // With 1000 records, factor 16 leaves 8 in the last group, 999 leaves one, and 5000 puts
    // everything into one group.
    for (uint32_t factor : {1u, 2u, 16u, 999u, 1000u, 5000u}) {
        const uint32_t n = (1000 + factor - 1) / factor;
        std::vector<ZBWaveformPeak> out(n);
        ASSERT_EQ(ZBWaveformReducePeaks(in.data(), 1000, factor, out.data(), n), n);
        for (uint32_t i = 0; i < n; ++i) {
            ZBWaveformPeak m{inf, -inf, inf, -inf};
            for (uint32_t j = i * factor; j < std::min(1000u, (i + 1) * factor); ++j) {
                m.leftMin = std::min(m.leftMin, in[j].leftMin);
                m.leftMax = std::max(m.leftMax, in[j].leftMax);
                m.rightMin = std::min(m.rightMin, in[j].rightMin);
                m.rightMax = std::max(m.rightMax, in[j].rightMax);
            }
            expectPeak(out[i], m);
        }
    }
    std::vector<ZBWaveformPeak> out(1000, ZBWaveformPeak{7, 7, 7, 7});
    EXPECT_EQ(ZBWaveformReducePeaks(in.data(), 1000, 16, out.data(), 62), 0u); // needs 63
    EXPECT_EQ(ZBWaveformReducePeaks(in.data(), 0, 16, out.data(), 63), 0u);
    EXPECT_EQ(ZBWaveformReducePeaks(in.data(), 1000, 0, out.data(), 1000), 0u);
    EXPECT_EQ(ZBWaveformReducePeaks(nullptr, 1000, 16, out.data(), 63), 0u);
    std::vector<ZBWaveformPeak> big(1048577, ZBWaveformPeak{0, 0, 0, 0});
    EXPECT_EQ(ZBWaveformReducePeaks(big.data(), 1048577, 1048577, out.data(), 1), 0u);
    EXPECT_EQ(ZBWaveformReducePeaks(big.data(), 1048576, 1048576, out.data(), 1), 1u);
    for (ZBWaveformPeak bad : {ZBWaveformPeak{0.5f, 0.1f, 0, 0}, ZBWaveformPeak{0, 0, 0.5f, 0.1f},
                               ZBWaveformPeak{nan, 0, 0, 0}, ZBWaveformPeak{0, inf, 0, 0}}) {
        auto copy = in;
        // Record 777 falls into group 48 (777 / 16). That out[0] keeps its marker shows that the
        // input is checked before the first group is written.
        copy[777] = bad;
        out.assign(1000, ZBWaveformPeak{7, 7, 7, 7});
        EXPECT_EQ(ZBWaveformReducePeaks(copy.data(), 1000, 16, out.data(), 63), 0u);
        EXPECT_EQ(out[0].leftMin, 7.0f); // nothing written
    }
}

// Lets a unique_ptr own the preview handle, so it is destroyed even when a failed ASSERT leaves
// the test early.
struct PreviewDeleter {
    void operator()(ZBWaveformPreview* p) const { ZBWaveformPreviewDestroy(p); }
};
using Preview = std::unique_ptr<ZBWaveformPreview, PreviewDeleter>;

// Copies the peaks present now, including a last one that is not yet full. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<ZBWaveformPeak> copyAll(ZBWaveformPreview* p) {
    std::vector<ZBWaveformPeak> out(ZBWaveformPreviewCount(p));
    if (!out.empty()) {
        EXPECT_EQ(ZBWaveformPreviewCopy(p, 0, out.data(), static_cast<uint32_t>(out.size())), out.size());
    }
    return out;
}

// The arguments are channels, starting frames per peak and the largest number of peaks. For the
// last, 0, 1, 3 and 65538 are refused while 4 and 65536 pass.
TEST(WaveformPreview, CreateChecksItsArguments) {
    EXPECT_EQ(ZBWaveformPreviewCreate(1, 1, 3), nullptr);
    EXPECT_EQ(ZBWaveformPreviewCreate(1, 1, 1), nullptr);
    EXPECT_EQ(ZBWaveformPreviewCreate(1, 1, 0), nullptr);
    EXPECT_EQ(ZBWaveformPreviewCreate(1, 1, 65538), nullptr);
    EXPECT_EQ(ZBWaveformPreviewCreate(3, 1, 4), nullptr);
    EXPECT_EQ(ZBWaveformPreviewCreate(0, 1, 4), nullptr);
    EXPECT_EQ(ZBWaveformPreviewCreate(1, 0, 4), nullptr);
    Preview ok(ZBWaveformPreviewCreate(2, 480, 65536));
    EXPECT_NE(ok, nullptr);
    // Null handles read as empty and refuse pushes.
    float x = 0;
    EXPECT_EQ(ZBWaveformPreviewPush(nullptr, &x, 1, 0, 1), 0);
    EXPECT_EQ(ZBWaveformPreviewFrames(nullptr), 0u);
    EXPECT_EQ(ZBWaveformPreviewFramesPerPeak(nullptr), 0u);
    EXPECT_EQ(ZBWaveformPreviewCount(nullptr), 0u);
    ZBWaveformPeak p;
    EXPECT_EQ(ZBWaveformPreviewCopy(nullptr, 0, &p, 1), 0u);
    ZBWaveformPreviewDestroy(nullptr);
}

TEST(WaveformPreview, HalvesWhenFull) {
    Preview p(ZBWaveformPreviewCreate(1, 1, 4));
    const float s[] = {0.1f, -0.2f, 0.3f, -0.4f, 0.5f};
    ASSERT_EQ(ZBWaveformPreviewPush(p.get(), s, 1, 0, 4), 1);
    EXPECT_EQ(ZBWaveformPreviewCount(p.get()), 4u);
    // The fifth frame does not fit in 4 peaks, so neighbours are merged in pairs and the
    // resolution drops to 2 frames per peak. The new frame then starts a third peak alone.
    ASSERT_EQ(ZBWaveformPreviewPush(p.get(), s + 4, 1, 0, 1), 1);
    EXPECT_EQ(ZBWaveformPreviewCount(p.get()), 3u);
    EXPECT_EQ(ZBWaveformPreviewFramesPerPeak(p.get()), 2u);
    EXPECT_EQ(ZBWaveformPreviewFrames(p.get()), 5u);
    auto peaks = copyAll(p.get());
    expectPeak(peaks[0], {-0.2f, 0.1f, -0.2f, 0.1f});
    expectPeak(peaks[1], {-0.4f, 0.3f, -0.4f, 0.3f});
    expectPeak(peaks[2], {0.5f, 0.5f, 0.5f, 0.5f});
    ZBWaveformPeak one[2];
    // A copy returns what is left from the start index: one peak from index 2, none from index 3,
    // which equals the count.
    EXPECT_EQ(ZBWaveformPreviewCopy(p.get(), 2, one, 2), 1u);
    EXPECT_EQ(ZBWaveformPreviewCopy(p.get(), 3, one, 2), 0u);
    EXPECT_EQ(ZBWaveformPreviewCopy(p.get(), 0, one, 2), 2u);
}

TEST(WaveformPreview, PushTakesChannelsFromStrideAndOffset) {
    Preview p(ZBWaveformPreviewCreate(2, 2, 8));
    // Each frame is three floats wide, and offset 1 skips the leading 9. A 9 in a peak would mean
    // that the wrong float was read.
    const float s[] = {9, 1, 2, 9, 3, 4, 9, 5, 6};
    EXPECT_EQ(ZBWaveformPreviewPush(p.get(), s, 3, 2, 3), 0); // one float left in the frame
    EXPECT_EQ(ZBWaveformPreviewPush(p.get(), s, 1, 2, 3), 0); // stride below offset
    EXPECT_EQ(ZBWaveformPreviewFrames(p.get()), 0u);
    // Pushing zero frames succeeds and changes nothing.
    EXPECT_EQ(ZBWaveformPreviewPush(p.get(), s, 3, 1, 0), 1);
    ASSERT_EQ(ZBWaveformPreviewPush(p.get(), s, 3, 1, 3), 1);
    auto peaks = copyAll(p.get());
    ASSERT_EQ(peaks.size(), 2u);
    expectPeak(peaks[0], {1, 3, 2, 4});
    expectPeak(peaks[1], {5, 5, 6, 6});
}

// However the frames arrive, the preview equals a direct reduction at its final resolution.
TEST(WaveformPreview, GrowingPreviewMatchesDirectReduction) {
    for (uint32_t channels : {1u, 2u}) {
        const uint32_t frames = 200000;
        auto s = signal(frames, channels, channels);
        Preview p(ZBWaveformPreviewCreate(channels, 480, 64));
        std::mt19937 random(3);
        for (uint32_t done = 0; done < frames;) {
            // The piece length may be 0, which the push must accept as well.
            uint32_t n = std::min<uint32_t>(frames - done, random() % 5000);
            ASSERT_EQ(ZBWaveformPreviewPush(p.get(), s.data() + std::size_t{done} * channels, channels, 0, n),
                      1);
            done += n;
            const uint64_t count = ZBWaveformPreviewCount(p.get());
            ASSERT_LE(count, 64u);
            // Must hold after each push, not just at the end: the count is the frames so far
            // divided by the current resolution, rounded up.
            ASSERT_EQ(count, (uint64_t{done} + ZBWaveformPreviewFramesPerPeak(p.get()) - 1) /
                                 ZBWaveformPreviewFramesPerPeak(p.get()));
        }
        const uint64_t fpp = ZBWaveformPreviewFramesPerPeak(p.get());
        // Doubling from 480, 200,000 frames need 417, 209, 105 and then 53 peaks; 53 is the first
        // that fits in 64.
        EXPECT_EQ(fpp, 480u * 8); // 200,000 frames need 3,840 frames per peak to fit in 64
        auto peaks = copyAll(p.get());
        std::vector<ZBWaveformPeak> direct(peaks.size());
        ASSERT_EQ(ZBWaveformReduceSamples(s.data(), frames, channels, static_cast<uint32_t>(fpp),
                                          direct.data(), static_cast<uint32_t>(direct.size())),
                  peaks.size());
        for (std::size_t i = 0; i < peaks.size(); ++i)
            expectPeak(peaks[i], direct[i]);
    }
}

} // namespace
