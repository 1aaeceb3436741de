// A track-wide clip colour through the store on a track of 1,000 clips (target ≤ 5 ms), next to its peer:
// the copy of the session with the colours set, without the undo step and the publish.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Console/ClipColorUI.hpp"

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

Session thousandClips() {
    Session s = BenchmarkStore::sessionWithClips();
    auto clips = std::vector<PodcastCore::Clip>(s.tracks[0].clips.begin(), s.tracks[0].clips.begin() + 1000);
    s.tracks[0].clips = clips;
    return s;
}

void TrackWideColour(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("clip-colour-bench", thousandClips());
    StudioStore& store = *rig.store;
    const Base::UUID track = store.session().tracks[0].id;
    std::int64_t colour = 0;
    for (auto _ : state) {
        colour = (colour + 1) % 9;
        setClipColor(store, track, std::nullopt, colour);
    }
    state.counters["clips"] = static_cast<double>(store.session().tracks[0].clips.size());
}
BENCHMARK(TrackWideColour)->Unit(benchmark::kMillisecond);

void TrackWideColourPeer(benchmark::State& state) {
    const Session base = thousandClips();
    std::int64_t colour = 0;
    for (auto _ : state) {
        colour = (colour + 1) % 9;
        Session next = base;
        auto& track = next.tracks[0];
        track.color = colour;
        for (auto& clip : track.clips)
            clip.color = colour;
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(TrackWideColourPeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
