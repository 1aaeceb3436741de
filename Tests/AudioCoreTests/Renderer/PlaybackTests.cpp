// Real-time playback pulled by a test thread acting as the audio thread.
#include "AudioCore/AudioCore.h"
#include "AudioCoreTests/Renderer/RendererSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace RendererTest;

namespace {

// Plays a constant 0.5 from a mono strip panned hard left, so rendered frames read exactly 0.5 on
// the left and 0 on the right. Playback is not started here: the tests choose the start, which is
// part of what they check. The renderer is destroyed before the samples it plays.
struct Fixture {
    std::vector<float> source = std::vector<float>(20000, 0.5f);
    ZBRenderer* r = nullptr;
    Fixture() {
        std::vector<ZBClip> clips = {clip(source, 1, 0)};
        const ZBChannel ch = strip(1, 1.0f, -1.0f);
        r = ZBRendererCreateWithChannels(clips.data(), 1, &ch, 1, 1.0f);
    }
    ~Fixture() { ZBRendererDestroy(r); }
};

} // namespace

TEST(Playback, LimitStopsThePositionExactly) {
    Fixture f;
    ZBPlaybackStart(f.r, -50);
    EXPECT_EQ(ZBPlaybackPosition(f.r), 0) << "a negative start starts at 0";
    ZBPlaybackSetLimit(f.r, 100);
    ZBPlaybackSetLimit(f.r, -1); // ignored
    std::vector<float> l(512, 9.0f), rr(512, 9.0f);
    // Joined before the buffers are read, so the render call and the checks never overlap.
    std::thread audio([&] { ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data()); });
    audio.join();
    // The limit is exclusive: frame 99 sounds, frame 100 is silent, and the rest of the 512 frames
    // is cleared.
    EXPECT_EQ(l[99], 0.5f);
    EXPECT_EQ(l[100], 0.0f);
    EXPECT_EQ(rr[511], 0.0f);
    EXPECT_EQ(ZBPlaybackPosition(f.r), 100);
    EXPECT_EQ(ZBPlaybackPeak(f.r), 0.5f);

    // The limit of 100 survives the restart, so there is nothing left to play.
    ZBPlaybackStart(f.r, 100);
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(l[0], 0.0f) << "limit = start";
    EXPECT_EQ(ZBPlaybackPosition(f.r), 100);
    EXPECT_EQ(ZBPlaybackPeak(f.r), 0.0f);

    // A raised limit works without a restart. A call for 0 frames leaves the position alone, and
    // the next one moves it to 100 + 512 = 612.
    ZBPlaybackSetLimit(f.r, 10000);
    ZBPlaybackRenderBounded(f.r, 0, l.data(), rr.data());
    EXPECT_EQ(ZBPlaybackPosition(f.r), 100);
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(ZBPlaybackPosition(f.r), 612);
    ZBPlaybackSetLimit(f.r, 300);
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(l[0], 0.0f) << "a limit moved behind the position silences at once";

    std::vector<ZBClip> clips = {clip(f.source, 1, 0)};
    // Playback keeps running, so the next callback picks up the plan itself. Its limit of 700
    // replaces 300 and cuts the step from 612 short.
    ASSERT_EQ(ZBRendererQueueClips(f.r, clips.data(), 1, 700), 1);
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(ZBPlaybackPosition(f.r), 700) << "the new plan brings its own limit";
}

TEST(Playback, OutputsNeedTwoChannelsAndNeverStayStale) {
    Fixture f;
    ZBPlaybackStart(f.r, 0);
    std::vector<float> a(64, 3.0f), b(64, 3.0f);
    float* one[] = {a.data()};
    ZBPlaybackRenderBoundedOutputs(f.r, 64, one, 1);
    EXPECT_EQ(a[0], 0.0f) << "an unusable layout is silenced, not played stale";
    float* holed[] = {a.data(), nullptr};
    // Refilled because the call before has cleared it; otherwise the check could not tell whether
    // this call did.
    a.assign(64, 3.0f);
    ZBPlaybackRenderBoundedOutputs(f.r, 64, holed, 2);
    EXPECT_EQ(a[5], 0.0f);
    EXPECT_EQ(ZBPlaybackPosition(f.r), 0) << "nothing rendered";
    // The refused calls did not move the position, so this one plays from frame 0.
    float* pair[] = {a.data(), b.data()};
    ZBPlaybackRenderBoundedOutputs(f.r, 64, pair, 2);
    EXPECT_EQ(a[5], 0.5f);
    EXPECT_EQ(ZBPlaybackPosition(f.r), 64);
    ZBPlaybackRenderBoundedOutputs(nullptr, 64, pair, 2);
    EXPECT_EQ(a[5], 0.0f);
}

TEST(Playback, PositionsAtTheEndOfTheTimelineRenderSilenceWithoutOverflow) {
    Fixture f;
    const int64_t max = std::numeric_limits<int64_t>::max();
    ZBPlaybackStart(f.r, max);
    EXPECT_EQ(ZBPlaybackPosition(f.r), max);
    std::vector<float> l(512, 9.0f), rr(512, 9.0f);
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(ZBPlaybackPosition(f.r), max);

    // 100 frames remain, so adding the full 512 to the position would overflow.
    ZBPlaybackStart(f.r, max - 100);
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(ZBPlaybackPosition(f.r), max) << "stops exactly at the largest frame";
    EXPECT_EQ(rr[300], 0.0f);

    DelayInsert fx(1000, 1.0f);
    // The insert, its latency and the preparation have to be in place before the start, which uses
    // the prepared latency to place the position.
    ZBRendererSetInsert(f.r, 0, 0, &fx, &DelayInsert::process, 0);
    ASSERT_EQ(ZBRendererSetInsertLatency(f.r, 0, 0, 1000), 1);
    ASSERT_EQ(ZBRendererPrepareLatency(f.r), 1);
    ZBPlaybackStart(f.r, max);
    // Rendering has to run 1000 frames ahead to make up for the insert, so the latest possible
    // start is the largest frame less 1000.
    EXPECT_EQ(ZBPlaybackPosition(f.r), max - 1000) << "the start leaves room for the latency";
    ZBPlaybackRenderBounded(f.r, 512, l.data(), rr.data());
    EXPECT_EQ(l[0], 0.0f);
}
