// The lane's state against the real writer side: whatever is batched, repeated or dropped, an accepted
// update leaves exactly the min/max of the samples seen.

#include "PodcastCore/Storage/RecordingWaveform.hpp"
#include "WaveformSupport/TakeWaveform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace PodcastCore;

namespace {

// Recomputes the expected peaks from the whole recording with nothing carried over between calls,
// so it can stand as the reference for a state built up in steps. The last peak may be partial: 10
// frames at 4 per peak give the ranges 0-3, 4-7 and 8-9.
std::vector<WaveformPeak> bruteForce(const std::vector<float>& samples, std::uint32_t channels,
                                     std::uint64_t frames, std::uint64_t perPeak) {
    std::vector<WaveformPeak> peaks;
    // NaN and the infinities count as 0, which is what the writer is expected to do with them too.
    auto value = [](float s) { return std::isfinite(s) ? s : 0.0f; };
    for (std::uint64_t begin = 0; begin < frames; begin += perPeak) {
        const std::uint64_t end = std::min(frames, begin + perPeak);
        float lo[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
        float hi[2] = {-lo[0], -lo[0]};
        for (std::uint64_t f = begin; f < end; ++f)
            for (std::uint32_t c = 0; c < channels; ++c) {
                float s = value(samples[f * channels + c]);
                lo[c] = std::min(lo[c], s);
                hi[c] = std::max(hi[c], s);
            }
        // Mono repeats its range in the second pair, so a peak has four values for either channel
        // count.
        if (channels == 1)
            peaks.push_back({lo[0], hi[0], lo[0], hi[0]});
        else
            peaks.push_back({lo[0], hi[0], lo[1], hi[1]});
    }
    return peaks;
}

} // namespace

TEST(RecordingWaveformState, FollowsTheWriterThroughBatchingDropsAndHalvings) {
    for (std::uint32_t channels : {1u, 2u}) {
        // 100 Hz gives one frame per peak, so a few hundred thousand frames halve the resolution four times.
        WaveformSupport::TakeWaveform writer(channels, 100);
        RecordingWaveformState state;
        std::mt19937 random(17 + channels);
        std::vector<float> samples;
        std::uint64_t accepted = 0;
        const std::uint64_t total = 32768ull * 17;
        while (samples.size() / channels < total) {
            const std::uint32_t frames = 1 + random() % 6000;
            // Taken before appending, because the push starts at this batch. The pointer itself is
            // formed after the loop, since push_back can move the buffer.
            const std::size_t at = samples.size();
            for (std::uint32_t i = 0; i < frames * channels; ++i) {
                const std::size_t n = at + i;
                // n counts samples, not frames, so the signal changes after 40,000 frames in mono
                // but after 20,000 in stereo.
                switch ((n / 40000) % 3) {
                case 0:
                    samples.push_back(std::sin(static_cast<float>(n) * 0.003f));
                    break;
                case 1:
                    samples.push_back(std::uniform_real_distribution<float>(-1, 1)(random));
                    break;
                default:
                    samples.push_back(n % 7 == 0 ? NAN : (n % 5 == 0 ? INFINITY : 0.125f));
                    break;
                }
            }
            ASSERT_EQ(ZBWaveformPreviewPush(writer.handle(), samples.data() + at, channels, 0, frames), 1);
            // Skipping before update() leaves these frames to the writer's next update. The skip
            // further down comes after update(), so the state misses something the writer has
            // already handed out.
            if (random() % 3 == 0)
                continue; // batched into a later update
            auto update = writer.update(Base::UUID());
            ASSERT_TRUE(update);
            if (random() % 9 == 0)
                continue; // dropped
            // After a drop, an update may start beyond what the state holds, so a refusal is no
            // failure here. The count checked at the end proves that comparisons really took
            // place.
            if (state.apply(*update)) {
                ++accepted;
                ASSERT_EQ(state.peaks(), bruteForce(samples, channels, state.frames(), state.framesPerPeak()))
                    << "after " << state.frames() << " frames";
                EXPECT_FALSE(state.apply(*update)); // repeated
            }
        }
        EXPECT_GE(state.framesPerPeak(), 16u);
        EXPECT_GT(accepted, 10u);
    }
}
