// The cleanup edits and planners against their peers in the same run: silence stripping of one clip into
// 10,000 pieces against one validation of the result; 1,000 pause cuts on a 10,000-clip session against
// one group delete there; the planners over six hours of four tracks per hour of audio, and the filler
// plan against one std::sort of every track's levels.

#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace PodcastCore;

namespace {

// Cleanup operations and their peers run on generated sessions and level tracks, all prepared
// before the timed loops. Positions count samples at 48 kHz, so an hour is 172.8 million, and
// levels come one per block of 480 samples. Session layouts are fixed apart from their random IDs,
// and the level tracks come from seeded generators. Those tracks are built once and shared
// read-only by the planners and the sort, so whatever needs to change them has to copy.
constexpr std::int64_t hour = 3600LL * 48'000;
constexpr std::size_t sixHourBlocks = 6 * 3600 * 100; // 2.16 million blocks of 10 ms

Session oneLongClip() {
    Session s;
    s.assets = std::vector<AudioAsset>{AudioAsset::make(Base::UUID::random(), "a.f32", "A", 4 * hour, 1, {})};
    s.tracks = std::vector<Track>{
        Track::make(Base::UUID::random(), "Mono 1", 0, 1, 0, 0, 0, false, false, false, 0,
                    {Clip::make(Base::UUID::random(), s.assets[0].id, "A", 0, 0, 3 * hour, 0, 0, 0)})};
    return s;
}

// 9,999 removals leave 10,000 pieces, because k starts at 1 and the clip keeps both ends. Each
// removal takes the first 0.2 s of a second; the last ends at 9,999.2 s, inside the 10,800 s clip.
std::map<Base::UUID, std::vector<EditRange>> tenThousandPieces(const Session& s) {
    std::vector<EditRange> removals;
    for (std::int64_t k = 1; k < 10'000; ++k)
        removals.emplace_back(k * 48'000, k * 48'000 + 9'600);
    return {{s.tracks[0].id, removals}};
}

void silenceStripping(benchmark::State& state) {
    const Session s = oneLongClip();
    const auto removals = tenThousandPieces(s);
    for (auto _ : state)
        benchmark::DoNotOptimize(SilenceStripping::apply(removals, 480, s));
}
BENCHMARK(silenceStripping)->Unit(benchmark::kMillisecond);

void validateStripped(benchmark::State& state) {
    const Session s = oneLongClip();
    // Stripped once ahead of the loop, so only the validation is timed.
    const Session stripped = SilenceStripping::apply(tenThousandPieces(s), 480, s);
    for (auto _ : state)
        stripped.validate();
}
BENCHMARK(validateStripped)->Unit(benchmark::kMillisecond);

// 8 tracks with 1,250 clips of 10 s each, 2 s apart: 10,000 clips over 8.3 hours.
Session tenThousandClips() {
    Session s;
    s.assets =
        std::vector<AudioAsset>{AudioAsset::make(Base::UUID::random(), "a.f32", "A", 12 * hour, 1, {})};
    std::vector<Track> tracks;
    for (int t = 0; t < 8; ++t) {
        std::vector<Clip> clips;
        // A step of 576,000 samples is 12 s: 10 s of clip and 2 s of gap. The last clip ends at
        // 14,998 s, well within the 12-hour asset it reads from at the same offsets.
        for (std::int64_t c = 0; c < 1'250; ++c)
            clips.push_back(Clip::make(Base::UUID::random(), s.assets[0].id, "Clip", c * 576'000, c * 576'000,
                                       480'000, 240, 240, 0));
        tracks.push_back(Track::make(Base::UUID::random(), "Mono " + std::to_string(t + 1), 0, 1, 0, 0, 0,
                                     false, false, false, 0, clips));
    }
    s.tracks = tracks;
    s.validate();
    return s;
}

// One cut in every pause between clips, from the start: 1,000 cuts of 1 s.
std::vector<EditRange> pauseCuts() {
    std::vector<EditRange> cuts;
    for (std::int64_t c = 0; c < 1'000; ++c)
        cuts.emplace_back(c * 576'000 + 480'000, c * 576'000 + 528'000);
    return cuts;
}

void pauseShortening(benchmark::State& state) {
    const Session s = tenThousandClips();
    const auto cuts = pauseCuts();
    for (auto _ : state)
        benchmark::DoNotOptimize(PauseShortening::apply(cuts, s));
}
// The fixed count replaces the library's own search for an iteration count.
BENCHMARK(pauseShortening)->Unit(benchmark::kMillisecond)->Iterations(2);

void oneGroupDelete(benchmark::State& state) {
    Session s = tenThousandClips();
    EditGroup all{Base::UUID::random(), "Pausen kürzen", {}, {}, true, false};
    // Every audio and video track joins the group, so the one delete spans the whole session.
    for (const auto& t : s.tracks)
        all.audioTracks.push_back(t.id);
    for (const auto& t : s.video.tracks)
        all.videoTracks.push_back(t.id);
    s.editGroups = {all};
    // Cut 500 covers 6,010 s to 6,011 s, with 749 clips still to come on each of the eight tracks.
    const EditRange cut = pauseCuts()[500];
    for (auto _ : state)
        benchmark::DoNotOptimize(EditGroupEdits::deleteRange(all.id, cut, true, false, s));
}
BENCHMARK(oneGroupDelete)->Unit(benchmark::kMillisecond);

// Speech-like block levels: talk spurts of 0.3–3 s at -30…-15 dB with pauses of 0.1–2.5 s at -70 dB.
std::vector<float> speechLevels(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<float> levels;
    levels.reserve(sixHourBlocks);
    while (levels.size() < sixHourBlocks) {
        const auto talk = std::uniform_int_distribution<int>(30, 300)(rng);
        // The base level is drawn once per spurt and each block strays by up to 3 dB, so speech
        // stays between about -33 and -12. That is above both the -45 passed to quietRuns and the
        // -60 test in fillerMeasurement, while pauses at -70 lie below both.
        const float level = std::uniform_real_distribution<float>(-30, -15)(rng);
        // The size check in both inner loops cuts the last spurt or pause short, so every track
        // has exactly sixHourBlocks levels and the reserved room suffices.
        for (int k = 0; k < talk && levels.size() < sixHourBlocks; ++k)
            levels.push_back(level + std::uniform_real_distribution<float>(-3, 3)(rng));
        const auto pause = std::uniform_int_distribution<int>(10, 250)(rng);
        for (int k = 0; k < pause && levels.size() < sixHourBlocks; ++k)
            levels.push_back(-70);
    }
    return levels;
}

const std::vector<std::vector<float>>& fourTracks() {
    static const std::vector<std::vector<float>> tracks = {speechLevels(1), speechLevels(2), speechLevels(3),
                                                           speechLevels(4)};
    return tracks;
}

void quietRunsPerHour(benchmark::State& state) {
    const auto& levels = fourTracks();
    // 2,160,000 blocks × 480 samples = 1,036,800,000, which is six hours at 48 kHz.
    const std::int64_t end = static_cast<std::int64_t>(sixHourBlocks) * 480;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            PauseDetection::quietRuns(levels, 0, end, 480, -45, 72'000, EditRange(0, end)));
}
BENCHMARK(quietRunsPerHour)->Unit(benchmark::kMillisecond);

void silencePlanPerHour(benchmark::State& state) {
    const auto& levels = fourTracks();
    SilenceMeasurement m;
    m.end = static_cast<std::int64_t>(sixHourBlocks) * 480;
    m.range = EditRange(0, m.end);
    // Each track gets its own copy of the levels and a single range covering the full six hours.
    for (std::size_t t = 0; t < levels.size(); ++t)
        m.tracks.push_back({Base::UUID::random(), "Spur", levels[t], {EditRange(0, m.end)}, {}});
    for (auto _ : state)
        benchmark::DoNotOptimize(SilenceDetection::plan(m, SilenceSettings{}));
}
BENCHMARK(silencePlanPerHour)->Unit(benchmark::kMillisecond);

FillerMeasurement fillerMeasurement() {
    const auto& levels = fourTracks();
    FillerMeasurement m;
    m.end = static_cast<std::int64_t>(sixHourBlocks) * 480;
    m.range = EditRange(0, m.end);
    // One generator runs on through all the tracks, so the values depend on the order of the draws
    // below.
    std::mt19937_64 rng(7);
    for (std::size_t t = 0; t < levels.size(); ++t) {
        FillerMeasurement::Track track;
        track.id = Base::UUID::random();
        track.levels = levels[t];
        FillerMeasurement::Voice v;
        v.f0.reserve(sixHourBlocks);
        for (std::size_t k = 0; k < sixHourBlocks; ++k) {
            // Loud blocks get a pitch between 90 and 220 and low aperiodicity; pause blocks get
            // pitch 0 and aperiodicity 1. One value per block goes into each vector, which keeps
            // them index for index with the levels.
            const bool loud = levels[t][k] > -60;
            v.f0.push_back(loud ? std::uniform_real_distribution<float>(90, 220)(rng) : 0);
            v.aperiodicity.push_back(loud ? 0.1f : 1.0f);
            v.flux.push_back(std::uniform_real_distribution<float>(0, 6)(rng));
        }
        track.voice = v;
        track.coverage = {EditRange(0, m.end)};
        m.tracks.push_back(std::move(track));
    }
    return m;
}

void fillerPlan(benchmark::State& state) {
    const FillerMeasurement m = fillerMeasurement();
    FillerSettings settings;
    settings.closeGaps = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(FillerDetection::plan(m, settings));
}
BENCHMARK(fillerPlan)->Unit(benchmark::kMillisecond);

void sortEveryTracksLevels(benchmark::State& state) {
    const auto& levels = fourTracks();
    for (auto _ : state)
        for (const auto& track : levels) {
            // The shared levels are const, and sorting a fresh copy gives each iteration the same
            // unsorted input. The copying is part of the measured time.
            std::vector<float> copy = track;
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy.data());
        }
}
BENCHMARK(sortEveryTracksLevels)->Unit(benchmark::kMillisecond);

} // namespace
