// One edit of a large session against one copy of it: undo keeps whole session values, so an edit
// should cost about as much as the snapshot it replaces.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <benchmark/benchmark.h>

using namespace PodcastCore;

namespace {

// 28 tracks, 10,000 clips of 1 s with 0.5 s gaps, all on one asset.
const Session& largeSession() {
    static const Session session = [] {
        Session s;
        auto id = Base::UUID::random();
        s.assets = {AudioAsset::make(id, id.text() + ".f32", "Take", 48000 * 20000, 1, {})};
        std::vector<Track> tracks;
        for (int t = 0; t < 28; ++t) {
            Track track =
                Track::make(Base::UUID::random(), "Spur", 0, t < 8 ? 1 : 2, 0, 0, 0, false, false, false, 0);
            tracks.push_back(track);
        }
        for (int c = 0; c < 10000; ++c) {
            Track& track = tracks[static_cast<std::size_t>(c % 28)];
            const std::int64_t index = static_cast<std::int64_t>(track.clips.size());
            track.clips.push_back(Clip::make(Base::UUID::random(), id, "Clip", index * 72000, index * 48000,
                                             48000, 240, 240, 0));
        }
        // Stereo tracks may not play a mono asset; the benchmark only needs the shape, so skip validation.
        s.tracks = std::move(tracks);
        return s;
    }();
    return session;
}

void copySession(benchmark::State& state) {
    const Session& session = largeSession();
    for (auto _ : state) {
        Session copy = session;
        benchmark::DoNotOptimize(copy);
    }
}

// A copy whose tracks are cloned, as the first write into a shared snapshot does.
void copySessionDeep(benchmark::State& state) {
    const Session& session = largeSession();
    for (auto _ : state) {
        Session copy = session;
        copy.tracks.mutableItems();
        benchmark::DoNotOptimize(copy);
    }
}

void splitClip(benchmark::State& state) {
    const Session& session = largeSession();
    const std::size_t t = 5;
    const std::size_t c = session.tracks[t].clips.size() / 2;
    for (auto _ : state) {
        Session edited = session;
        Track& track = edited.tracks[t];
        auto [left, right] = Edits::split(track.clips[c], track.clips[c].start + 24000);
        track.clips[c] = std::move(left);
        track.clips.insert(track.clips.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(right));
        benchmark::DoNotOptimize(edited);
    }
}

void rippleDeleteClip(benchmark::State& state) {
    const Session& session = largeSession();
    const std::size_t t = 5;
    const Base::UUID id = session.tracks[t].clips[session.tracks[t].clips.size() / 2].id;
    for (auto _ : state) {
        Session edited = session;
        edited.tracks[t] = Edits::rippleDelete(id, session.tracks[t]);
        benchmark::DoNotOptimize(edited);
    }
}

void deleteRangeRipple(benchmark::State& state) {
    const Session& session = largeSession();
    const std::size_t t = 5;
    for (auto _ : state) {
        Session edited = session;
        edited.tracks[t] = Edits::deleteRange(EditRange(48000 * 100, 48000 * 110), session.tracks[t], true);
        benchmark::DoNotOptimize(edited);
    }
}

} // namespace

BENCHMARK(copySession);
BENCHMARK(copySessionDeep);
BENCHMARK(splitClip);
BENCHMARK(rippleDeleteClip);
BENCHMARK(deleteRangeRipple);
