// Black frames handed out through a whole 720-hour export at 59.94 fps (about 155 million frames);
// items_per_second is frames per second of CPU time.

#include "PodcastCore/Video/VideoExportBlackFrames.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <benchmark/benchmark.h>

using namespace PodcastCore;

namespace {

void BM_TakeThrough720Hours(benchmark::State& state) {
    const std::int64_t max = VideoTimeline::maximumTime;
    // One long gap and a few hundred short ones, so that span changes are part of the figure.
    std::vector<EditRange> gaps{{0, max / 2}};
    for (std::int64_t i = 0; i < 500; ++i)
        gaps.emplace_back(max / 2 + i * 100'000'000, max / 2 + i * 100'000'000 + 90'000'000);
    gaps.emplace_back(max / 2 + 500LL * 100'000'000, max);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto plan = VideoExportBlackFrames::make(gaps, {0, max}, VideoFrameRate::fps5994);
        std::int64_t last = 0;
        while (auto value = plan.take()) {
            last = *value;
            ++frames;
        }
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_TakeThrough720Hours)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
