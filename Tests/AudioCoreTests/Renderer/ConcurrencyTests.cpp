// A render thread at full speed while the controlling thread publishes plans and graphs and frees the
// retired ones. Run under ThreadSanitizer (races) and AddressSanitizer (a plan freed too early); the render
// thread has the allocation guard armed throughout.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "AudioCoreTests/Renderer/AllocationGuard.hpp"
#include "AudioCoreTests/Renderer/RendererSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace RendererTest;

// The controlling thread queues 3000 clip plans and 1000 insert graphs as fast as it can, and
// collects retired ones on each pass while the render thread keeps going. At the end both sides
// must agree on the last plan and graph.
TEST(RendererConcurrency, RenderThreadNeverLocksAllocatesOrSeesAFreedPlan) {
    const std::vector<float> mono(60000, 0.1f);
    const std::vector<float> stereoSource(60000 * 2, 0.05f);
    std::vector<ZBChannel> channels;
    for (uint32_t i = 0; i < 8; ++i) {
        channels.push_back(strip(i % 2 ? 2 : 1, 1.0f, 0.0f, i % 5));
    }
    // Builds a different plan for each variant by leaving out every third track: variant 0 drops
    // tracks 0, 3 and 6, variant 1 drops 2 and 5. Clips start about 2000 frames before the
    // playhead, held at 0, so that changes land where audio is playing.
    auto arrangement = [&](int64_t around, uint32_t variant) {
        std::vector<ZBClip> clips;
        for (uint32_t i = 0; i < 8; ++i) {
            if ((variant + i) % 3 == 0) {
                continue;
            }
            ZBClip c =
                clip(i % 2 ? stereoSource : mono, i % 2 ? 2 : 1, std::max<int64_t>(0, around - 2000), i);
            c.fadeInFrames = 100;
            c.fadeOutFrames = 100;
            c.gain = 0.5f + 0.01f * float(variant % 7);
            clips.push_back(c);
        }
        return clips;
    };
    auto initial = arrangement(0, 0);
    ZBRenderer* r =
        ZBRendererCreateWithChannels(initial.data(), int64_t(initial.size()), channels.data(), 8, 1.0f);
    ASSERT_NE(r, nullptr);
    ZBRendererSetDirectOut(r, 1, 2);
    std::vector<std::unique_ptr<DelayInsert>> effects;
    // Effects 0, 4 and 8 report 64 frames of latency and the others none, so successive graphs
    // differ in the delay they need. The effects are made once and reused by many graphs.
    for (uint32_t i = 0; i < 12; ++i) {
        effects.push_back(std::make_unique<DelayInsert>(i % 4 == 0 ? 64 : 0, 0.9f));
    }
    ZBPlaybackStart(r, 0);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> out[4];
        for (auto& o : out) {
            o.assign(512, 0.0f);
        }
        float* table[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        // Armed after the buffers are allocated. As it is declared later than they are, it is also
        // destroyed first, and the vectors are freed with the guard off.
        AllocationGuardScope guard;
        uint64_t host = 1;
        while (!stop.load(std::memory_order_relaxed)) {
            ZBPlaybackReportClock(r, host++);
            // Alternates the two render calls with different block sizes, 256 and 300 frames, both
            // within the 512-frame buffers.
            if (host % 2) {
                ZBPlaybackRenderBounded(r, 256, table[0], table[1]);
            } else {
                ZBPlaybackRenderBoundedOutputs(r, 300, table, 4);
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    double products;
    uint64_t frames;
    uint64_t clock[2];
    uint64_t cursor = 0;
    std::vector<float> l(8192), rr(8192);
    ZBRendererEnableSpectrum(r, 1);
    uint64_t lastRevision = 0;
    for (uint32_t i = 1; i <= 3000; ++i) {
        auto clips = arrangement(ZBPlaybackPosition(r), i);
        ASSERT_EQ(ZBRendererQueueClips(r, clips.data(), int64_t(clips.size()), AudioCore::kMaxFrame), 1);
        if (i % 3 == 0) {
            std::vector<ZBLiveInsert> inserts;
            for (uint32_t k = 0; k < 4; ++k) {
                // Four neighbouring indices modulo 12 are always distinct, so no effect appears
                // twice in one graph.
                DelayInsert* fx = effects[(i + k) % effects.size()].get();
                const uint32_t strips[] = {0, 5, 12, 16};
                inserts.push_back(
                    {strips[k], k, fx, &DelayInsert::process, fx->latency, int32_t((i + k) % 2)});
            }
            lastRevision = ZBRendererQueueInsertGraph(r, inserts.data(), int64_t(inserts.size()), 1000);
            ASSERT_NE(lastRevision, 0u);
        }
        // Strip 5, slot 1 is where the second entry of each queued graph sits, so the bypass
        // switch races with graph changes for the same insert.
        ZBRendererSetInsertBypass(r, 5, 1, int32_t(i % 2));
        ZBRendererSetChannel(r, i % 8, 0.8f, float(i % 3) - 1.0f, i % 5);
        ZBRendererSetMaster(r, 0.9f);
        ZBRendererReadMeter(r, i % 33, i % 2);
        ZBRendererReadMasterRMS(r, 0);
        ZBPlaybackPeak(r);
        ZBPlaybackSubgroupPeak(r, i % 4);
        ZBRendererReadCorrelationTotals(r, &products, &frames);
        ZBPlaybackCopyClock(r, clock);
        ZBRendererReadSpectrum(r, &cursor, l.data(), rr.data(), 8192);
        // Collecting on each pass, with the render thread running, is what would expose a plan or
        // graph freed while still in use.
        ZBRendererCollectClipPlans(r);
        ZBRendererCollectInsertGraphs(r);
        if (i % 200 == 0) {
            std::this_thread::yield();
        }
    }
    // Let the render thread take the last objects, then stop it.
    while (ZBRendererAppliedInsertRevision(r) != lastRevision || r->appliedGeneration.load() != 3000) {
        // Generation 3000 matches the 3000 queued plans. The wait has to come before the stop,
        // because only a running render thread can take over the last objects.
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    // With the render thread joined, this last collection leaves exactly one plan and one graph in
    // the retired lists.
    ZBRendererCollectClipPlans(r);
    ZBRendererCollectInsertGraphs(r);
    EXPECT_EQ(r->retiredPlans.size(), 1u);
    EXPECT_EQ(r->retiredGraphs.size(), 1u);
    EXPECT_GT(blocks.load(), 0u);
    ZBRendererDestroy(r);
}

TEST(RendererConcurrencyDeathTest, AllocationGuardCatchesAnAllocation) {
    // The threadsafe style runs the test binary afresh for the death test instead of continuing
    // from a bare fork, which matters in a program that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AllocationGuardScope guard;
            auto* leaked = new std::vector<int>(10);
            (void)leaked;
        },
        "allocation on a guarded real-time thread");
}
