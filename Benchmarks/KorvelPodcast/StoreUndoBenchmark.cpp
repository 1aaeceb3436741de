// Undo on a large session: 200,000 transcript words and 10,000 clips. Measures the heap that 50 undo
// steps keep (clip gain and master in turn) and the cost of one checkpoint with publish and change
// bookkeeping next to a plain Session copy.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

// Adds the transcript to the clip session. Words follow each other without overlap: word 2 covers
// 96 to 143 and word 3 starts at 144. The session is validated once here, which matters because
// CheckpointPublishChanged commits without validation.
Session largeSession() {
    Session s = BenchmarkStore::sessionWithClips();
    PodcastCore::AssetTranscript transcript;
    transcript.assetID = numbered(1, 1); // the mono asset
    transcript.engine = "whisper.cpp";
    transcript.locale = "de-DE";
    for (std::uint32_t w = 0; w < 200000; ++w)
        transcript.words.push_back({numbered(7, w), "Wort", w * 48LL, w * 48LL + 47, 0.9});
    s.sourceTranscripts = std::vector<PodcastCore::AssetTranscript>{transcript};
    s.validate();
    return s;
}

// Built on the first call and then reused, so the costly set-up happens once, outside the timed
// loops. It is const; benchmarks that change something work on a copy.
const Session& shared() {
    static Session s = largeSession();
    return s;
}

// Editing::updateClip is given no clip id, so the rig selects one first. The first track must
// therefore hold at least 601 clips.
struct Rig : BenchmarkStore::StoreRig {
    Rig() : StoreRig("store-bench",
                     shared()) { store->selection().setSelectedClip(shared().tracks[0].clips[600].id); }
};

// Adds the bytes in separately mapped blocks to those in use in the arenas, since large
// allocations would be missing from the first figure alone. The sum covers the whole process, so
// only differences between two calls mean anything.
std::size_t heapInUse() {
    struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

void SessionCopy(benchmark::State& state) {
    const Session& s = shared();
    for (auto _ : state) {
        Session copy = s;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(SessionCopy);

// What a command does before the doorway: copy the open session and change one field.
void BuildNextSession(benchmark::State& state) {
    Session current = shared();
    double db = -1;
    for (auto _ : state) {
        Session next = current;
        // Walks from -1.5 down to -50.5 in steps of 0.5 and then restarts at -1, so each value
        // differs from the one before.
        next.masterDB = (db = db < -50 ? -1 : db - 0.5);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BuildNextSession);

void CheckpointPublishChanged(benchmark::State& state) {
    Rig rig;
    StudioStore& store = *rig.store;
    double db = -1;
    for (auto _ : state) {
        // This copy is timed as well; BuildNextSession shows how much of the result it accounts
        // for.
        Session next = store.session();
        next.masterDB = (db = db < -50 ? -1 : db - 0.5);
        // The doorway without its validation: the checkpoint, the publish and changed() it measures.
        store.commit(std::move(next), {.validate = false, .whenEditable = false});
        // Runs the queue's ready work inside the timed loop, so it is counted and does not pile up
        // over the passes.
        rig.queue->runReady();
    }
}
BENCHMARK(CheckpointPublishChanged);

void FiftyUndoSteps(benchmark::State& state) {
    double growth = 0;
    double steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        StudioStore& store = *rig->store;
        // Taken once the rig stands, so the session and the store themselves are not counted as
        // growth.
        std::size_t before = heapInUse();
        state.ResumeTiming();
        // Even steps set the clip gain from -0.5 to -24.5, odd steps the master over the same
        // range, so no step repeats an earlier value of its own kind.
        for (int step = 0; step < 50; ++step) {
            if (step % 2 == 0)
                Editing::updateClip(store, "gain",
                                    [step](PodcastCore::Clip& c) { c.gainDB = -0.5 * (step + 1); });
            else
                setMaster(store, -0.5 * step);
            rig->queue->runReady();
        }
        state.PauseTiming();
        // Both figures must be read before rig.reset(), which destroys the store. They are
        // overwritten in each pass, so the counters report the last one. The casts come before the
        // subtraction because an unsigned difference would wrap if the heap had shrunk.
        steps = static_cast<double>(undoCounts(store).undoCount());
        growth = static_cast<double>(heapInUse()) - static_cast<double>(before);
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["heapGrowthMB"] = growth / (1024.0 * 1024.0);
    state.counters["undoSteps"] = steps;
}
BENCHMARK(FiftyUndoSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

void ClipGainCommand(benchmark::State& state) {
    Rig rig;
    StudioStore& store = *rig.store;
    double gain = 0;
    for (auto _ : state) {
        // Lowers the gain by 0.5 per pass down to -50.5 and then returns to 0, so every command
        // really changes the clip.
        gain = gain < -50 ? 0 : gain - 0.5;
        Editing::updateClip(store, "gain", [gain](PodcastCore::Clip& c) { c.gainDB = gain; });
        rig.queue->runReady();
    }
}
BENCHMARK(ClipGainCommand)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
