// Speaker planning over six hours against one stable sort of the same windows; a hand cut and a range
// deletion on a program of 10,000 cuts against one validation of that timeline.

#include "PodcastCore/Sync/MulticamEdits.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace PodcastCore;

namespace {

// Times the planning of camera changes from speaker levels, and edits to a program of camera cuts.
// The large inputs are built once in function-local statics and handed out by const reference, so
// a benchmark that edits or sorts must work on its own copy. The shuffled window list holds the
// same windows as the ordered one, so the two planning results differ only through input order.
// Inputs are fetched before the loop or while timing is paused, which keeps their construction out
// of the results.
Base::UUID speaker(std::uint8_t n) {
    Base::UUID id;
    id.bytes[0] = 0x5F;
    id.bytes[15] = n;
    return id;
}

SpeakerFollowSettings threeSpeakers() {
    SpeakerFollowSettings s;
    s.links = {{speaker(1), 1}, {speaker(2), 2}, {speaker(3), 3}};
    // Camera 4 is linked to none of the three speakers, so a plan that shows it did not get it
    // from a link.
    s.manualCamera = 4;
    s.silenceWideSeconds = 3;
    s.interjectionSeconds = 1;
    // The settings object has to be assigned first, because the arrow on the next line needs a
    // value to write into.
    s.overlap = SpeakerOverlapSettings();
    s.overlap->enabled = true;
    return s;
}

// Six hours of 0.1 s windows: turns of a few seconds, some double talk, pauses and a few NaN levels.
const std::vector<SpeakerLevelWindow>& sixHours() {
    static const std::vector<SpeakerLevelWindow> windows = [] {
        std::mt19937_64 random(6);
        std::uniform_real_distribution<double> talk(-30, -12);
        std::uniform_real_distribution<double> quiet(-90, -45);
        std::vector<SpeakerLevelWindow> out;
        out.reserve(216'000);
        int current = 0;
        int left = 0;
        for (std::int64_t i = 0; i < 216'000; ++i) {
            // A turn lasts one window more than the number drawn for left: a draw of 10 covers the
            // window that drew it and the ten after it. Turns therefore run from 11 to 70 windows,
            // or 1.1 to 7 s. Starting at 0 makes the first window draw a turn.
            if (left-- <= 0) {
                current = static_cast<int>(random() % 5); // 3 = double talk, 4 = pause
                left = 10 + static_cast<int>(random() % 60);
            }
            std::map<Base::UUID, double> levels;
            for (int k = 0; k < 3; ++k) {
                // With current at 3 the first two speakers talk together. With 4 no k matches, so
                // all three levels come from the quiet range.
                const bool speaking = k == current || (current == 3 && k < 2);
                levels[speaker(static_cast<std::uint8_t>(k + 1))] = random() % 500 == 0 ? NAN
                                                                    : speaking          ? talk(random)
                                                                                        : quiet(random);
            }
            out.emplace_back(i * SpeakerFollowing::windowFrames, std::move(levels));
        }
        return out;
    }();
    return windows;
}

const std::vector<SpeakerLevelWindow>& sixHoursShuffled() {
    static const std::vector<SpeakerLevelWindow> windows = [] {
        // Copies the ordered list before shuffling, since the static behind sixHours() is shared.
        // The separate fixed seed gives the same order on every run of a build.
        auto out = sixHours();
        std::shuffle(out.begin(), out.end(), std::mt19937_64(7));
        return out;
    }();
    return windows;
}

void BM_PlanSixHoursInOrder(benchmark::State& state) {
    const auto& windows = sixHours();
    const auto settings = threeSpeakers();
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeakerFollowing::plan(windows, settings, VideoFrameRate::fps25));
}
BENCHMARK(BM_PlanSixHoursInOrder)->Unit(benchmark::kMillisecond);

void BM_PlanSixHoursShuffled(benchmark::State& state) {
    const auto& windows = sixHoursShuffled();
    const auto settings = threeSpeakers();
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeakerFollowing::plan(windows, settings, VideoFrameRate::fps25));
}
BENCHMARK(BM_PlanSixHoursShuffled)->Unit(benchmark::kMillisecond);

// The peer: one stable sort by frame of the same shuffled windows (the copy is not timed).
void BM_StableSortSixHours(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto windows = sixHoursShuffled();
        state.ResumeTiming();
        std::stable_sort(
            windows.begin(), windows.end(),
            [](const SpeakerLevelWindow& l, const SpeakerLevelWindow& r) { return l.frame < r.frame; });
        benchmark::DoNotOptimize(windows.data());
        state.PauseTiming();
        // Destroys the sorted windows while the clock stands still. Left to the end of the scope,
        // that work would fall after ResumeTiming and count as sorting.
        windows = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StableSortSixHours)->Unit(benchmark::kMillisecond);

// Three cameras with one long movie each and 10,000 cuts, 2 s apart.
const VideoTimeline& tenThousandCuts() {
    static const VideoTimeline timeline = [] {
        VideoTimeline t;
        t.enabled = true;
        for (std::uint8_t n = 1; n <= 3; ++n) {
            Base::UUID asset;
            asset.bytes[0] = 0xA0;
            asset.bytes[15] = n;
            Base::UUID clip;
            clip.bytes[0] = 0xC0;
            clip.bytes[15] = n;
            t.assets.push_back(VideoAsset::make(asset, "cam" + std::to_string(n) + ".mov", "Kamera",
                                                1'000'000'000, 1'000'000, 1920, 1080, 25));
            t.clips.push_back(VideoClip::make(clip, asset, "Kamera", 0, 0, 1'000'000'000, n));
        }
        t.multicam.enabled = true;
        t.multicam.cameraTracks = {1, 2, 3};
        // The cuts cycle through tracks 1, 2, 3, so neighbours always differ. The last one lies at
        // 9,999 × 96,000 = 959,904,000, still inside the movies of 1,000,000,000 frames.
        for (std::int64_t i = 0; i < 10'000; ++i)
            t.multicam.cuts.push_back(CameraCut{std::nullopt, Base::UUID::random(), i * 96'000, 1 + i % 3});
        t.validate();
        return t;
    }();
    return timeline;
}

void BM_ValidateTimelineWith10000Cuts(benchmark::State& state) {
    const auto& timeline = tenThousandCuts();
    for (auto _ : state)
        timeline.validate();
}
BENCHMARK(BM_ValidateTimelineWith10000Cuts)->Unit(benchmark::kMicrosecond);

// A new cut in the middle of a list of 9,999, so that the program stays within its 10,000 cuts; the
// timeline is restored untimed.
void BM_CutInto9999Cuts(benchmark::State& state) {
    VideoTimeline base = tenThousandCuts();
    base.multicam.cuts.pop_back();
    VideoTimeline timeline = base;
    for (auto _ : state) {
        // The frame is 479,952,000, halfway between cut 4,999 at 479,904,000 and cut 5,000 at
        // 480,000,000, so it coincides with no existing cut.
        MulticamEdits::cut(3, 4'999 * 96'000 + 48'000, timeline);
        state.PauseTiming();
        // Puts back the multicam part alone, which avoids copying assets and clips in every round.
        // An edit that also changed something outside it would carry that change into the next
        // round.
        timeline.multicam = base.multicam;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CutInto9999Cuts)->Unit(benchmark::kMicrosecond);

void BM_RippleDeleting10000Cuts(benchmark::State& state) {
    const MulticamProgram base = tenThousandCuts().multicam;
    MulticamProgram program = base;
    for (auto _ : state) {
        // Both ends lie 10 frames after a cut, so neither falls on one. The range spans 200 ×
        // 96,000 frames and holds the cuts 1,001 to 1,200, while cut 1,000 stays in front of it.
        MulticamEdits::deleting(EditRange(1'000 * 96'000 + 10, 1'200 * 96'000 + 10), true, program);
        state.PauseTiming();
        program = base;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RippleDeleting10000Cuts)->Unit(benchmark::kMicrosecond);

} // namespace
