// Insert chains, bypass, latency compensation, priming and the live insert graph hand-over.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "AudioCoreTests/Renderer/RendererSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace RendererTest;

namespace {

// Sample value = timeline frame × 1e-4, so alignment is visible in every output sample.
std::vector<float> ramp(size_t frames) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) {
        v[i] = float(i) * 1e-4f;
    }
    return v;
}

// Namespace-scope constant that the tests both play and index for their expected values, so
// `kRamp[1000]`, 0.1, is what an unprocessed track gives at frame 1000. Its 40000 frames also set
// the renderer's end in the tail test further down.
const std::vector<float> kRamp = ramp(40000);

struct Session {
    std::vector<ZBChannel> channels;
    std::vector<ZBClip> clips;
    ZBRenderer* make() const {
        // Several tests call `make()` on a temporary `Session`, so both vectors are gone before
        // the first render. Creation therefore has to take over what it needs from these arrays.
        return ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels.data(),
                                            int64_t(channels.size()), 1.0f);
    }
};

// Ten mono tracks, hard left, each playing the ramp.
Session tenTracks() {
    Session s;
    for (uint32_t i = 0; i < 10; ++i) {
        s.channels.push_back(strip(1, 1.0f, -1.0f));
    }
    // The last argument picks the track. Only track 0 gets a clip here, so the other nine are
    // silent until a test pushes a clip for them, and a sum at the output is easy to predict.
    s.clips.push_back(clip(kRamp, 1, 0, 0));
    return s;
}

// Puts the effect in its slot first and declares its latency second, because a latency for an
// empty slot is refused. The renderer gets the bare address of `fx`, so the effect must outlive
// rendering. The declared latency still needs `ZBRendererPrepareLatency` before playback. A failed
// assertion here leaves only this helper; the calling test goes on.
void install(ZBRenderer* r, uint32_t insertStrip, uint32_t slot, DelayInsert& fx, bool bypassed = false) {
    ZBRendererSetInsert(r, insertStrip, slot, &fx, &DelayInsert::process, bypassed ? 1 : 0);
    ASSERT_EQ(ZBRendererSetInsertLatency(r, insertStrip, slot, fx.latency), 1);
}

} // namespace

TEST(InsertLatency, CompensationLinesFollowTheSlowestPath) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert fx(1000, 1.0f);
    install(r, 0, 0, fx);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    // The track stage is as slow as its slowest track, 1000 frames. Track 0 already spends them in
    // its insert, so its own line is 0 and the others are padded by the full 1000.
    EXPECT_EQ(r->latency.track, 1000u);
    EXPECT_EQ(r->trackLines[0].length, 0u);
    for (uint32_t i = 1; i < 10; ++i) {
        EXPECT_EQ(r->trackLines[i].length, 1000u);
    }
    // All tracks leave their stage aligned and no subgroup adds delay, so the later lines stay
    // empty.
    EXPECT_EQ(r->masterBusLine.length, 0u);
    EXPECT_EQ(r->directOutLines[3].length, 0u);
    EXPECT_EQ(ZBRendererTotalLatency(r), 1000u);

    // Null context and process empty the slot, so the 1000 frames no longer count after the next
    // prepare.
    ZBRendererSetInsert(r, 0, 0, nullptr, nullptr, 0);
    DelayInsert sub(500, 1.0f);
    // Strip 12 is the first subgroup. Its 500 frames must be matched by every path around it: the
    // other subgroups, the tracks going straight to the master, and the direct outs. The track
    // lines fall back to 0.
    install(r, 12, 0, sub);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    EXPECT_EQ(r->subgroupLines[0].length, 0u);
    EXPECT_EQ(r->subgroupLines[1].length, 500u);
    EXPECT_EQ(r->subgroupLines[3].length, 500u);
    EXPECT_EQ(r->masterBusLine.length, 500u);
    EXPECT_EQ(r->directOutLines[0].length, 500u);
    EXPECT_EQ(r->trackLines[5].length, 0u);
    EXPECT_EQ(ZBRendererTotalLatency(r), 500u);
    ZBRendererDestroy(r);
}

TEST(InsertLatency, LimitsAndUnpreparedLatency) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert fx(0, 1.0f);
    EXPECT_EQ(ZBRendererSetInsertLatency(r, 0, 0, 10), 0) << "empty slot";
    ZBRendererSetInsert(r, 0, 0, &fx, &DelayInsert::process, 0);
    // One frame over the limit of 480000. The next two calls fail on the strip and slot index: 33
    // and 4 are each one past the last valid value.
    EXPECT_EQ(ZBRendererSetInsertLatency(r, 0, 0, 480001), 0);
    EXPECT_EQ(ZBRendererSetInsertLatency(r, 33, 0, 1), 0);
    EXPECT_EQ(ZBRendererSetInsertLatency(r, 0, 4, 1), 0);
    ASSERT_EQ(ZBRendererSetInsertLatency(r, 0, 0, 300000), 1);
    // The master insert is bypassed, yet its latency still counts. 300000 and 180001 are each
    // allowed on their own, so only the prepare call can see that the sum is 480001.
    ZBRendererSetInsert(r, 16, 0, &fx, &DelayInsert::process, 1);
    ASSERT_EQ(ZBRendererSetInsertLatency(r, 16, 0, 180001), 1);
    EXPECT_EQ(ZBRendererPrepareLatency(r), 0) << "480,001 frames in total";

    ZBPlaybackStart(r, 0);
    auto out = pull(r, 1024);
    EXPECT_EQ(out[2 * 800], 0.0f) << "a renderer whose latency is not prepared is silent";
    // The position moves on although the output is silent.
    EXPECT_EQ(ZBPlaybackPosition(r), 1024);

    // One frame less gives exactly 480000, which is accepted: the limit is inclusive.
    ASSERT_EQ(ZBRendererSetInsertLatency(r, 16, 0, 180000), 1);
    EXPECT_EQ(ZBRendererPrepareLatency(r), 1);
    EXPECT_EQ(ZBRendererTotalLatency(r), 480000u);
    ZBRendererDestroy(r);

    ZBRenderer* plain = ZBRendererCreate(nullptr, 0, 1.0f);
    ZBRendererSetInsert(plain, 0, 0, &fx, &DelayInsert::process, 0);
    EXPECT_EQ(ZBRendererSetInsertLatency(plain, 0, 0, 1), 0) << "a renderer without strips has no inserts";
    ZBRendererDestroy(plain);
}

TEST(InsertLatency, PlaybackStartsAlignedThroughEveryStage) {
    Session s = tenTracks();
    // Track 1 is routed to subgroup 2, which is insert strip 13, while track 0 goes straight to
    // the master.
    s.channels[1] = strip(1, 1.0f, -1.0f, 2);
    s.clips.push_back(clip(kRamp, 1, 0, 1));
    ZBRenderer* r = s.make();
    ASSERT_NE(r, nullptr);
    // The stages add up: 700 + 300 on track 0, 900 on the subgroup, 148 on the master, 2048 in
    // total.
    DelayInsert a(700, 0.5f), b(300, 1.0f), sub(900, 2.0f), master(148, 1.0f), master2(0, 0.5f);
    install(r, 0, 0, a);
    install(r, 0, 2, b);
    install(r, 13, 1, sub);
    install(r, 16, 0, master);
    install(r, 16, 3, master2);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    ASSERT_EQ(ZBRendererTotalLatency(r), 2048u);

    // Output frame 0 must already carry timeline frame 1000, so the start has to fill all 2048
    // frames of delay before anything is heard.
    ZBPlaybackStart(r, 1000);
    const auto out = pull(r, 4096, 480);
    // track 0: 0.5 × master 0.5; track 1 through subgroup 2: 2 × 0.5 → timeline value × 1.25
    for (size_t k : {0u, 1u, 255u, 256u, 2047u, 2048u, 4000u}) {
        SCOPED_TRACE(k);
        // For k = 0 this is 0.1 × 1.25 = 0.125. The chosen frames sit on both sides of a 256-frame
        // boundary and of the total latency, where a misaligned line would show.
        EXPECT_NEAR(out[2 * k], kRamp[1000 + k] * 1.25f, 1e-6);
    }
    ZBRendererDestroy(r);
}

TEST(InsertLatency, CallbacksSeeTheirStageFramesInSlotOrder) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert first(100, 1.0f), second(0, 1.0f), sub(20, 1.0f), master(0, 1.0f);
    second.record = sub.record = master.record = true;
    install(r, 3, 0, first);
    install(r, 3, 1, second);
    install(r, 14, 0, sub);
    install(r, 16, 0, master);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    ASSERT_EQ(ZBRendererTotalLatency(r), 120u);
    ZBPlaybackStart(r, 5000);
    // Drops whatever the callbacks recorded during the start, so that index 0 belongs to the block
    // rendered below.
    second.frames.clear();
    sub.frames.clear();
    master.frames.clear();
    float l[256], rr[256];
    ZBPlaybackRenderBounded(r, 256, l, rr);
    ASSERT_EQ(second.frames.size(), 1u);
    // The input is read 120 frames ahead, at 5120. Behind the 100-frame insert that becomes 5020
    // for the second slot and for the subgroup, and after the subgroup's 20 frames the master sees
    // 5000, the frame being heard.
    EXPECT_EQ(second.frames[0], 5000 + 120 - 100);
    EXPECT_EQ(sub.frames[0], 5000 + 120 - 100);
    EXPECT_EQ(master.frames[0], 5000 + 120 - 100 - 20);
    ZBRendererDestroy(r);
}

TEST(InsertBypass, BypassKeepsTheLatencyInThePath) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert slow(1000, 0.5f), quick(0, 0.5f);
    install(r, 0, 0, slow);
    install(r, 0, 1, quick, true);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    ZBPlaybackStart(r, 0);
    auto out = pull(r, 2048);
    EXPECT_NEAR(out[2 * 1500], kRamp[1500] * 0.5f, 1e-6);
    const uint64_t before = slow.calls.load();
    // Toggled during playback without another prepare, since the path keeps its length. The next
    // pull starts at frame 2048, so its frame 1000 is ramp frame 3048.
    ZBRendererSetInsertBypass(r, 0, 0, 1);
    out = pull(r, 2048);
    EXPECT_NEAR(out[2 * 1000], kRamp[2048 + 1000], 1e-6) << "dry signal, still aligned";
    EXPECT_GT(slow.calls.load(), before) << "a bypassed insert with latency is still called";
    EXPECT_EQ(quick.calls.load(), 0u) << "a bypassed insert without latency is never called";
    EXPECT_EQ(r->trackLines[1].length, 1000u);
    ZBRendererDestroy(r);
}

TEST(InsertBypass, NonFiniteEffectOutputBecomesSilenceAtItsStrip) {
    Session s = tenTracks();
    // Track 1 plays the ramp too, so if its signal got through, the sum would be twice the ramp or
    // not a number.
    s.clips.push_back(clip(kRamp, 1, 0, 1));
    ZBRenderer* r = s.make();
    ASSERT_NE(r, nullptr);
    // This call takes a null context, which an insert graph refuses.
    ZBRendererSetInsert(r, 1, 0, nullptr, &nanInsert, 0);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    ZBPlaybackStart(r, 0);
    const auto out = pull(r, 1024);
    for (size_t k : {0u, 300u, 1000u}) {
        EXPECT_FLOAT_EQ(out[2 * k], kRamp[k]) << "only track 0 is heard";
        EXPECT_EQ(out[2 * k + 1], 0.0f);
    }
    EXPECT_TRUE(std::isfinite(ZBRendererReadMeter(r, 16, 0)));
    ZBRendererDestroy(r);
}

TEST(InsertGraph, RefusesInvalidGraphsWhole) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert fx(0, 1.0f);
    auto live = [&](uint32_t channel, uint32_t slot, uint32_t latency = 0) {
        return ZBLiveInsert{channel, slot, &fx, &DelayInsert::process, latency, 0};
    };
    struct Case {
        const char* name;
        std::vector<ZBLiveInsert> inserts;
        int64_t tail;
    };
    // Each case breaks one rule, and 0 is the refusal. In the latency case the track, subgroup and
    // master stages add up to 480001, though no single insert is too long.
    const std::vector<Case> cases = {
        {"strip and slot twice", {live(3, 1), live(3, 1)}, 0},
        {"strip 20 on ten tracks", {live(20, 0)}, 0},
        {"strip 33", {live(33, 0)}, 0},
        {"slot 4", {live(2, 4)}, 0},
        {"over 480,000 frames", {live(0, 0, 240000), live(12, 0, 240000), live(16, 0, 1)}, 0},
        {"one insert over the limit", {live(0, 0, 480001)}, 0},
        {"null context", {ZBLiveInsert{0, 0, nullptr, &DelayInsert::process, 0, 0}}, 0},
        {"null process", {ZBLiveInsert{0, 0, &fx, nullptr, 0, 0}}, 0},
        {"tail too long", {live(0, 0)}, 480001},
        {"negative tail", {live(0, 0)}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZBRendererQueueInsertGraph(r, c.inserts.data(), int64_t(c.inserts.size()), c.tail), 0u)
            << c.name;
    }
    std::vector<ZBLiveInsert> all;
    for (uint32_t s = 0; s < 33; ++s) {
        for (uint32_t k = 0; k < 4; ++k) {
            all.push_back(live(s, k));
        }
    }
    // 33 strips with 4 slots make 132 entries, so a count of 133 must be refused without reading
    // past the array.
    EXPECT_EQ(ZBRendererQueueInsertGraph(r, all.data(), 133, 0), 0u);
    EXPECT_EQ(ZBRendererQueueInsertGraph(r, nullptr, 1, 0), 0u);
    EXPECT_EQ(r->pendingInsertGraph.load(), nullptr);
    // Revision 1 shows that the refused graphs used up no number. A null array is fine only with a
    // count of zero.
    EXPECT_EQ(ZBRendererQueueInsertGraph(r, nullptr, 0, 0), 1u) << "an empty graph is valid";
    ZBRendererDestroy(r);
    ZBRenderer* plain = ZBRendererCreate(nullptr, 0, 1.0f);
    EXPECT_EQ(ZBRendererQueueInsertGraph(plain, nullptr, 0, 0), 0u);
    ZBRendererDestroy(plain);
}

TEST(InsertGraph, UnseenGraphIsFreedAndTheAppliedRevisionJumps) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert a(10, 1.0f), b(0, 0.5f);
    const ZBLiveInsert first{0, 0, &a, &DelayInsert::process, 10, 0};
    const ZBLiveInsert second{0, 0, &b, &DelayInsert::process, 0, 0};
    EXPECT_EQ(ZBRendererQueueInsertGraph(r, &first, 1, 0), 1u);
    EXPECT_EQ(ZBRendererQueueInsertGraph(r, &second, 1, 2000), 2u);
    // Two graphs were queued but one entry remains, because playback never picked up the first.
    EXPECT_EQ(r->retiredGraphs.size(), 1u);
    // Starting applies the pending graph, so the revision goes straight to 2 and the first effect
    // is never called.
    ZBPlaybackStart(r, 0);
    EXPECT_EQ(ZBRendererAppliedInsertRevision(r), 2u);
    EXPECT_EQ(ZBRendererEnd(r), 40000 + 2000) << "the graph brings its tail";
    const auto out = pull(r, 512);
    EXPECT_FLOAT_EQ(out[2 * 300], kRamp[300] * 0.5f);
    EXPECT_EQ(a.calls.load(), 0u);
    const ZBLiveInsert third{0, 0, &a, &DelayInsert::process, 10, 0};
    EXPECT_EQ(ZBRendererQueueInsertGraph(r, &third, 1, 0), 3u);
    pull(r, 512);
    ZBRendererCollectInsertGraphs(r);
    EXPECT_EQ(r->retiredGraphs.size(), 1u) << "graphs below the applied revision are freed";
    ZBRendererDestroy(r);
}

TEST(InsertGraph, BypassToggledWhileAGraphIsPendingSurvivesIt) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    DelayInsert fx(0, 0.5f);
    const ZBLiveInsert active{0, 0, &fx, &DelayInsert::process, 0, 0};
    ASSERT_EQ(ZBRendererQueueInsertGraph(r, &active, 1, 0), 1u);
    // Set after the graph was queued with its flag at 0 but before playback takes it over, so the
    // two disagree when it is applied.
    ZBRendererSetInsertBypass(r, 0, 0, 1);
    ZBPlaybackStart(r, 0);
    auto out = pull(r, 512);
    EXPECT_FLOAT_EQ(out[2 * 300], kRamp[300]) << "the later bypass wins over the graph's flag";
    ZBRendererSetInsertBypass(r, 0, 0, 0);
    out = pull(r, 512);
    // The second pull starts at frame 512, so its frame 300 is 812 on the timeline; in the third
    // it is 1324.
    EXPECT_FLOAT_EQ(out[2 * 300], kRamp[812] * 0.5f);
    const ZBLiveInsert bypassed{0, 0, &fx, &DelayInsert::process, 0, 1};
    ASSERT_EQ(ZBRendererQueueInsertGraph(r, &bypassed, 1, 0), 2u);
    out = pull(r, 512);
    EXPECT_FLOAT_EQ(out[2 * 300], kRamp[1324]) << "a graph queued after the toggle brings its own flag";
    ZBRendererDestroy(r);
}

TEST(InsertGraph, LiveSwapPrimesOverSeveralBlocksAndStaysAligned) {
    ZBRenderer* r = tenTracks().make();
    ASSERT_NE(r, nullptr);
    ZBPlaybackStart(r, 0);
    pull(r, 2048, 256);
    DelayInsert fx(3000, 1.0f);
    const ZBLiveInsert slow{0, 0, &fx, &DelayInsert::process, 3000, 0};
    ASSERT_EQ(ZBRendererQueueInsertGraph(r, &slow, 1, 0), 1u);
    float l[256], rr[256];
    int silentBlocks = 0;
    // The position stays at 2048 while the new delay is primed, so the first block that moves it
    // is the first one heard. Leaving at once keeps that block in `l` for the checks below.
    for (;;) {
        const uint64_t callsBefore = fx.calls.load();
        ZBPlaybackRenderBounded(r, 256, l, rr);
        // A block meets at most two 256-frame grid cells, for the pre-roll chunk and for the block itself.
        ASSERT_LE(fx.calls.load() - callsBefore, 4u) << "one audio block never runs the whole pre-roll";
        if (ZBPlaybackPosition(r) != 2048) {
            break;
        }
        EXPECT_EQ(l[100], 0.0f);
        ++silentBlocks;
    }
    // At about 256 frames of pre-roll per block, 3000 frames take 3000 / 256 ≈ 11.7 blocks, so 10
    // is a loose lower bound.
    EXPECT_GE(silentBlocks, 10);
    EXPECT_FLOAT_EQ(l[0], kRamp[2048]) << "playback resumes where it paused";
    EXPECT_FLOAT_EQ(l[255], kRamp[2048 + 255]);
    ZBRendererDestroy(r);
}
