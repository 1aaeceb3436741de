// The assistant's snapshot of the studio, taken before every step of a run, on a podcast session of
// 10,000 clips, next to two copies of the same session in the same run (the bound it must stay under):
// as plain shared copies and as copies written to.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

// 2,500 clips on each of the four podcast tracks.
Session tenThousandClips() {
    Session s = BenchmarkStore::sessionWithClips();
    std::uint32_t n = 0;
    for (auto& track : s.tracks) {
        std::vector<PodcastCore::Clip> clips;
        for (int i = 0; i < 2500; ++i, ++n)
            clips.push_back(PodcastCore::Clip::make(numbered(4, n), s.assets[track.channels == 1 ? 0 : 1].id,
                                                    "Clip", i * 2000LL, i * 10LL, 1000, 0, 0, 0));
        track.clips = clips;
    }
    return s;
}

struct Rig : BenchmarkStore::StoreRig {
    Rig() : StoreRig("assistant-context-bench", tenThousandClips()) {
        startup(*store).setSessionReady(true);
        // A selected track, a range and a clip: the selection readers do their full work.
        store->selection().setSelectedTracks({store->session().tracks[0].id});
        store->setEditRange(PodcastCore::EditRange{0, 48000LL * 60});
    }
};

void AssistantContext(benchmark::State& state) {
    Rig rig;
    std::size_t tracks = 0;
    for (auto _ : state) {
        auto context = assistantContext(*rig.store);
        tracks += context.tracks.size();
        benchmark::DoNotOptimize(context);
    }
    state.counters["clips"] = 10000;
    benchmark::DoNotOptimize(tracks);
}
BENCHMARK(AssistantContext)->Unit(benchmark::kMicrosecond);

// The peer: two whole copies of the same session, the most a snapshot may cost.
void TwoSessionCopies(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        Session first = rig.store->session();
        Session second = rig.store->session();
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(TwoSessionCopies)->Unit(benchmark::kMicrosecond);

// The same two copies once they are written to: every track's clips become a copy of their own, as a
// snapshot that took the session's clips with it would cost.
void TwoWrittenSessionCopies(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        Session first = rig.store->session();
        Session second = rig.store->session();
        for (Session* copy : {&first, &second})
            for (auto& track : copy->tracks)
                if (!track.clips.empty())
                    track.clips[0].start += 1;
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(TwoWrittenSessionCopies)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
