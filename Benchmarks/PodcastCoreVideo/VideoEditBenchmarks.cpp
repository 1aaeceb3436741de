// Picture edits on a timeline of 10,000 clips on 16 tracks, each with its copy and its validation.

#include "PodcastCore/Video/VideoEdits.hpp"

#include <benchmark/benchmark.h>

using namespace PodcastCore;

namespace {

// Times a split, a shuffle move, a ripple delete and a bare validation on one large synthetic
// timeline. The timeline is built once, on first use, and handed out as const, so run() gives each
// edit its own copy, made while the clock is stopped. Edits name their clip by the ids made here:
// n goes big-endian into the last four bytes and kind into the first, so asset 1 and clip 1 get
// different ids.
Base::UUID id(std::uint32_t n, std::uint8_t kind) {
    Base::UUID u;
    u.bytes[0] = kind;
    u.bytes[12] = static_cast<std::uint8_t>(n >> 24);
    u.bytes[13] = static_cast<std::uint8_t>(n >> 16);
    u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

// 625 clips of 2 s on each of 16 tracks, 1 s apart (one less on the last).
const VideoTimeline& large() {
    static const VideoTimeline timeline = [] {
        VideoTimeline t;
        t.enabled = true;
        t.tracks.clear();
        for (std::int64_t track = 1; track <= 16; ++track)
            t.tracks.push_back(VideoTrack::make(track));
        t.assets.push_back(
            VideoAsset::make(id(1, 0xA0), "cam.mov", "Kamera", 100'000'000'000, 1'000'000, 1920, 1080, 25));
        // Incremented before use, so ids start at 1: clips[4'999] has id 5'000 and is the last
        // clip (k = 624) of track 8.
        std::uint32_t n = 0;
        for (std::int64_t track = 1; track <= 16; ++track)
            for (std::int64_t k = 0; k < 625; ++k)
                t.clips.push_back(VideoClip::make(id(++n, 0xC0), id(1, 0xA0), "Clip", k * 144'000,
                                                  k * 144'000, 96'000, track));
        t.clips.pop_back(); // room for the split's new clip within the 10,000
        t.validate();
        return t;
    }();
    return timeline;
}

template <class Edit> void run(benchmark::State& state, Edit&& edit) {
    for (auto _ : state) {
        state.PauseTiming();
        VideoTimeline t = large();
        state.ResumeTiming();
        edit(t);
        benchmark::DoNotOptimize(t.clips.data());
    }
}

// At 48,000 units a second the cut falls 1 s into a 2 s clip, in its middle.
void BM_SplitIn10000Clips(benchmark::State& state) {
    run(state,
        [](VideoTimeline& t) { VideoEdits::split(id(5'000, 0xC0), t.clips[4'999].start + 48'000, t); });
}
BENCHMARK(BM_SplitIn10000Clips)->Unit(benchmark::kMillisecond);

void BM_ShuffleMoveIn10000Clips(benchmark::State& state) {
    run(state, [](VideoTimeline& t) { VideoEdits::move(id(5'000, 0xC0), 0, EditMode::shuffle, 3, t); });
}
BENCHMARK(BM_ShuffleMoveIn10000Clips)->Unit(benchmark::kMillisecond);

void BM_RippleDeleteRangeIn10000Clips(benchmark::State& state) {
    run(state, [](VideoTimeline& t) {
        std::set<std::int64_t> all;
        for (std::int64_t track = 1; track <= 16; ++track)
            all.insert(track);
        // Both ends fall in gaps: with k from 0, clip 6 ends at 960,000, clip 7 starts at
        // 1,008,000 and clip 34 ends at 4,992,000. Clips 7 to 34 of each track, 448 in all, lie
        // wholly inside and none is cut.
        VideoEdits::deleteRange({1'000'000, 5'000'000}, all, EditMode::shuffle, t);
    });
}
BENCHMARK(BM_RippleDeleteRangeIn10000Clips)->Unit(benchmark::kMillisecond);

void BM_ValidateTimelineWith10000Clips(benchmark::State& state) {
    const auto& t = large();
    for (auto _ : state)
        t.validate();
}
BENCHMARK(BM_ValidateTimelineWith10000Clips)->Unit(benchmark::kMillisecond);

} // namespace
