/*
 * Pushes known blocks into a take and checks which slice of peaks each update hands out. An update
 * carries the index of its first peak, and a take remembers what it has already sent, so the order
 * of pushes and updates matters in these tests. The peak length follows from the sample rate and
 * doubles once the take outgrows its capacity.
 */
#include "WaveformSupport/TakeWaveform.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace WaveformSupport;

namespace {
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}
} // namespace

TEST(TakeWaveform, UpdatesResendTheLastPeakAndRestartAfterHalving) {
    TakeWaveform take(1, 48000);
    Base::UUID track = Base::UUID::random();
    EXPECT_FALSE(take.update(track)); // nothing recorded yet

    std::vector<float> block(700);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::sin(static_cast<float>(i) * 0.01f);
    ASSERT_EQ(ZBWaveformPreviewPush(take.handle(), block.data(), 1, 0, 700), 1);
    auto first = take.update(track);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->trackID, track);
    EXPECT_EQ(first->frames, 700u);
    EXPECT_EQ(first->framesPerPeak, 480u); // 10 ms at 48 kHz
    EXPECT_EQ(first->first, 0);
    // 700 frames at 480 per peak: one full peak and one holding the remaining 220 frames.
    EXPECT_EQ(first->peaks.size(), 2u);
    EXPECT_FALSE(take.update(track)); // no new frames

    ASSERT_EQ(ZBWaveformPreviewPush(take.handle(), block.data(), 1, 0, 700), 1);
    auto second = take.update(track);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, 1); // the widened last peak comes again
    // ceil(1400 / 480) = 3, so the update carries peaks 1 and 2 and ends exactly at the last one.
    EXPECT_EQ(static_cast<std::uint64_t>(second->first) + second->peaks.size(), ceilDiv(1400, 480));

    // Fill past the capacity: the preview halves and the next update starts over at 0.
    std::vector<float> silence(480 * 4096, 0.25f);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(ZBWaveformPreviewPush(take.handle(), silence.data(), 1, 0,
                                        static_cast<std::uint32_t>(silence.size())),
                  1);
    auto third = take.update(track);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->framesPerPeak, 960u);
    EXPECT_EQ(third->first, 0);
    EXPECT_LE(third->peaks.size(), TakeWaveform::capacity);
    // The partial last peak must survive the halving as well.
    EXPECT_EQ(static_cast<std::uint64_t>(third->first) + third->peaks.size(),
              ceilDiv(third->frames, third->framesPerPeak));
}

TEST(TakeWaveform, RatesAndRefusals) {
    TakeWaveform cd(2, 44100);
    std::vector<float> frames(2 * 441, 0.5f);
    ASSERT_EQ(ZBWaveformPreviewPush(cd.handle(), frames.data(), 2, 0, 441), 1);
    // 44,100 / 100 = 441, so the block fills exactly one peak.
    EXPECT_EQ(cd.update(Base::UUID())->framesPerPeak, 441u);

    TakeWaveform odd(1, NAN); // an unusable rate still gives a working waveform at one frame per peak
    EXPECT_EQ(ZBWaveformPreviewFramesPerPeak(odd.handle()), 1u);
    EXPECT_THROW(TakeWaveform(3, 48000), PodcastCore::PodcastError);
}
