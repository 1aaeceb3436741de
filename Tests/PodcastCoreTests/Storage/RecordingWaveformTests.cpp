/*
 * Feeds waveform updates to a state and checks which ones it takes over and that a refused one
 * changes nothing. An update carries the total frame count and the peaks from a first index to the
 * end, so a tail can replace the unfinished last peak and append more.
 */
#include "PodcastCore/Storage/RecordingWaveform.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

namespace {

RecordingWaveformUpdate update(std::uint64_t frames, std::uint64_t perPeak, std::int64_t first,
                               std::size_t count, float level = 0.5f) {
    return {Base::UUID(), frames, perPeak, first,
            std::vector<WaveformPeak>(count, {-level, level, -level, level})};
}

} // namespace

TEST(RecordingWaveformState, RefusedUpdatesLeaveStateUnchanged) {
    RecordingWaveformState three;
    ASSERT_TRUE(three.apply(update(1000, 480, 0, 3)));
    struct Case {
        const char* what;
        RecordingWaveformState start;
        RecordingWaveformUpdate update;
        bool accepted;
    };
    const RecordingWaveformState empty;
    // First index plus peak count must equal (frames - 1) / framesPerPeak + 1: 1000 frames at 480
    // give 999 / 480 + 1 = 3. The negative case meets that sum with -1 + 4, so its sign alone is
    // wrong. In the tail case 1500 frames make 4 peaks, and indices 2 and 3 arrive; the gap case
    // would leave index 3 unset. A coarser update must start at 0, since kept peaks would cover
    // another span.
    const Case cases[] = {
        {"first update", empty, update(1000, 480, 0, 3), true},
        {"too few peaks", empty, update(1000, 480, 0, 2), false},
        {"too many peaks", empty, update(1000, 480, 0, 4), false},
        {"0 frames per peak", empty, update(1000, 0, 0, 3), false},
        {"negative first", empty, update(1000, 480, -1, 4), false},
        {"0 frames", empty, update(0, 480, 0, 0), false},
        {"repeated", three, update(1000, 480, 0, 3), false},
        {"older", three, update(999, 480, 0, 3), false},
        {"tail", three, update(1500, 480, 2, 2, 0.9f), true},
        {"gap", three, update(2400, 480, 4, 1), false},
        {"coarser", three, update(1500, 960, 0, 2), true},
        {"coarser not from 0", three, update(1500, 960, 1, 1), false},
        {"at capacity", empty, update(32768ull * 480, 480, 0, 32768), true},
        {"beyond capacity", empty, update(32769ull * 480, 480, 0, 32769), false},
        {"beyond capacity from a tail", three, update(32769ull * 480, 480, 2, 32767), false},
    };
    for (const auto& c : cases) {
        RecordingWaveformState state = c.start;
        EXPECT_EQ(state.apply(c.update), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(state.frames(), c.start.frames()) << c.what;
            EXPECT_EQ(state.framesPerPeak(), c.start.framesPerPeak()) << c.what;
            EXPECT_EQ(state.peaks(), c.start.peaks()) << c.what;
            continue;
        }
        EXPECT_EQ(state.frames(), c.update.frames) << c.what;
        EXPECT_EQ(state.peaks().size(), (state.frames() - 1) / state.framesPerPeak() + 1) << c.what;
    }

    RecordingWaveformState tail = three;
    ASSERT_TRUE(tail.apply(update(1500, 480, 2, 2, 0.9f)));
    EXPECT_EQ(tail.peaks()[1], three.peaks()[1]);
    EXPECT_EQ(tail.peaks()[2].leftMax, 0.9f);
    RecordingWaveformState coarse;
    ASSERT_TRUE(coarse.apply(update(1500, 960, 0, 2)));
    // The count fits, as 1999 / 480 + 1 = 5, so the refusal is due to the smaller peak size.
    EXPECT_FALSE(coarse.apply(update(2000, 480, 0, 5))); // finer
}
