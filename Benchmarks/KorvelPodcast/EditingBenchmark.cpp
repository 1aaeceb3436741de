// A split through the store on a large session (28 tracks, 22,000 audio clips, 8 transcripts of 25,000
// words (the model's limit of 200,000 in all), 10,000 video clips with their camera sound), next to its peer:
// the model's split of the same clip plus Session::validate() of the result. Also the memory that 50 split
// undo steps keep, and the heap that one copy of the session takes.

#include "BenchmarkStore.hpp"

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "PodcastCore/Editing/Edits.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

// Compares a split made through the store with the bare model operation, and measures what undo
// steps and session copies cost in memory. One large session is built once and serves as the
// read-only source for the benchmarks. The store benchmarks work through a rig that selects a clip
// and places the cursor, then split, drain the rig's queue and check or report the undo count. The
// memory figures are differences between process readings taken before and after the work, so
// other allocations in between would show up in them.
constexpr std::int64_t hour = 48'000LL * 3600;

// Twelve ordinary tracks of 1,000 clips, sixteen camera-sound tracks of 625 clips (the video timeline
// holds at most 10,000 clips, and every camera-sound clip has its picture).
Session largeSession() {
    Session s = Session::podcast();
    std::vector<PodcastCore::AudioAsset> assets;
    // Adds the asset to the list and returns a copy, so the caller's value stays valid when the
    // vector later reallocates.
    auto asset = [&](std::uint32_t n, std::int64_t channels) {
        PodcastCore::AudioAsset a;
        a.id = numbered(1, n);
        a.filename = a.id.text() + ".f32";
        a.name = "Aufnahme";
        a.frames = hour;
        a.channels = channels;
        a.waveform.assign(8192, 0.5f);
        assets.push_back(a);
        return a;
    };
    const auto stereo = asset(100, 2);
    std::vector<PodcastCore::AssetTranscript> transcripts;
    for (std::uint32_t t = 0; t < 8; ++t) {
        const auto mono = asset(t, 1);
        PodcastCore::AssetTranscript transcript;
        transcript.assetID = mono.id;
        transcript.engine = "whisper.cpp";
        transcript.locale = "de-DE";
        // Ids leave room for 100,000 words per transcript, so they can't collide: the second
        // transcript starts at 100,000, past 24,999. Words lie 48 frames apart and last 47; the
        // last one ends at 24,999 × 48 + 47 = 1,199,999, well inside the one-hour asset.
        for (std::uint32_t w = 0; w < 25'000; ++w)
            transcript.words.push_back({numbered(7, t * 100'000 + w), "Wort", w * 48LL, w * 48LL + 47, 0.9});
        transcripts.push_back(std::move(transcript));
    }
    for (int i = 0; i < 4; ++i)
        s.tracks.push_back(
            PodcastCore::Track::make(numbered(4, i), "Mono", 0, 1, 1, 0, 0, false, false, false, 0));
    // Never reset: the same counter numbers the audio clips and then the camera clips, which keeps
    // ids distinct across tracks.
    std::uint32_t n = 0;
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        const bool mono = s.tracks[t].channels == 1;
        const Base::UUID id = mono ? numbered(1, std::uint32_t(t % 8)) : stereo.id;
        std::vector<PodcastCore::Clip> clips;
        // Clips of 1,000 frames start 2,000 apart, so they never overlap; the clip at index 499
        // covers 998,000 to 999,000.
        for (int i = 0; i < 1000; ++i, ++n)
            clips.push_back(
                PodcastCore::Clip::make(numbered(3, n), id, "Clip", i * 2000LL, i * 10LL, 1000, 0, 0, 0));
        s.tracks[t].clips = clips;
    }
    PodcastCore::VideoAsset movie = PodcastCore::VideoAsset::make(numbered(5, 1), "kamera.mov", "Kamera",
                                                                  hour, 1, 1920, 1080, 25, stereo.id);
    s.video.enabled = true;
    s.video.assets = {movie};
    s.video.tracks.clear();
    for (std::int64_t v = 1; v <= 16; ++v) {
        s.video.tracks.push_back(PodcastCore::VideoTrack::make(v));
        std::vector<PodcastCore::Clip> sound;
        for (int i = 0; i < 625; ++i, ++n) {
            const std::int64_t start = i * 4000LL;
            // The picture and its sound share this id as well as start, offset and length, so the
            // two stay matched pairs.
            const Base::UUID id = numbered(6, n);
            s.video.clips.push_back(
                PodcastCore::VideoClip::make(id, movie.id, "Bild", start, start, 2000, v));
            sound.push_back(PodcastCore::Clip::make(id, stereo.id, "Kamera", start, start, 2000, 0, 0, 0));
        }
        auto track = PodcastCore::Track::make(numbered(8, std::uint32_t(v)), "Kamera", 0, 2, 1, 0, 0, false,
                                              false, false, 0, sound, v);
        s.tracks.push_back(std::move(track));
    }
    // The clips above name their assets by id only, so the lists must be in the session before
    // validate() looks at the whole.
    s.assets = assets;
    s.sourceTranscripts = transcripts;
    s.validate();
    return s;
}

const Session& shared() {
    // Built on first use and kept until the program ends, so references to its tracks and clips
    // stay valid across benchmarks.
    static Session s = largeSession();
    return s;
}

// The focused clip: the 500th of the first track, 1,000 frames from 998,000.
struct Rig : BenchmarkStore::StoreRig {
    Rig() : StoreRig("editing-bench", shared()) {
        store->selection().setSelectedTrack(shared().tracks[0].id);
        store->selection().setSelectedClip(shared().tracks[0].clips[499].id);
        // The middle of the selected clip: 998,000 + 500, leaving two halves of 500 frames.
        store->setCursor(998'500);
    }
};

void ModelSplitAndValidate(benchmark::State& state) {
    const Session& base = shared();
    for (auto _ : state) {
        // A fresh copy each round, so the clip is always unsplit; the copy counts as part of the
        // measured time.
        Session next = base;
        auto& track = next.tracks[0];
        // Edited as a plain vector and assigned back once, after both halves are in place.
        std::vector<PodcastCore::Clip> clips = std::as_const(track).clips.items();
        auto [left, right] = PodcastCore::Edits::split(clips[499], 998'500);
        clips[499] = left;
        // Keeps the clips ordered by start: the left half at 998,000, the right at 998,500, then
        // the old neighbour at 1,000,000.
        clips.insert(clips.begin() + 500, right);
        track.clips = std::move(clips);
        next.validate();
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(ModelSplitAndValidate)->Unit(benchmark::kMillisecond);

void StoreSplit(benchmark::State& state) {
    Rig rig;
    StudioStore& store = *rig.store;
    // Held by value so that the same clip can be selected again after the split and undo, whatever
    // they do to the selection.
    const Base::UUID focus = *store.selection().selectedClip();
    for (auto _ : state) {
        Editing::split(store);
        state.PauseTiming();
        // Shows that the split happened, and as a single step. This relies on the undo below
        // bringing the count back to 0 before the next round.
        if (undoCounts(store).undoCount() != 1)
            state.SkipWithError(studioStatus(store).status().c_str());
        store.undo();
        store.selection().setSelectedClip(focus);
        rig.queue->runReady();
        state.ResumeTiming();
    }
}
BENCHMARK(StoreSplit)->Unit(benchmark::kMillisecond);

// The second field of statm counts resident pages, hence the page size: 1,000 pages of 4,096 bytes
// give 4,096,000. If the file can't be read, the result is 0.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void FiftySplitUndoSteps(benchmark::State& state) {
    double rss = 0, heap = 0, steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        StudioStore& store = *rig->store;
        ::malloc_trim(0);
        const std::size_t rssBefore = residentBytes();
        // Large blocks that malloc maps directly are counted in hblkhd, not in uordblks, so both
        // are needed.
        const std::size_t heapBefore = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
        state.ResumeTiming();
        for (int step = 0; step < 50; ++step) {
            // Takes clips 100, 110, up to 590 from the untouched shared session. Earlier splits
            // shift positions in the store's own track, but not these indices, so each step hits a
            // different, unsplit clip in its middle.
            store.selection().setSelectedClip(shared().tracks[0].clips[100 + step * 10].id);
            store.setCursor(shared().tracks[0].clips[100 + step * 10].start + 500);
            Editing::split(store);
            rig->queue->runReady();
        }
        state.PauseTiming();
        steps = static_cast<double>(undoCounts(store).undoCount());
        // Converted before subtracting: the readings are unsigned, and a shrinking process would
        // otherwise wrap to a huge number.
        rss = static_cast<double>(residentBytes()) - static_cast<double>(rssBefore);
        heap = static_cast<double>(::mallinfo2().uordblks + ::mallinfo2().hblkhd) -
               static_cast<double>(heapBefore);
        rig.reset();
        state.ResumeTiming();
    }
    // The values are overwritten each round, so the counters report the last one.
    state.counters["rssGrowthMB"] = rss / (1024.0 * 1024.0);
    state.counters["heapGrowthMB"] = heap / (1024.0 * 1024.0);
    state.counters["undoSteps"] = steps;
}
BENCHMARK(FiftySplitUndoSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

std::size_t heapBytes() {
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What one undo snapshot holds beyond the shared arrays: the heap that a copy of the session takes, and
// the part of it that the video timeline's copy takes.
void SnapshotHeap(benchmark::State& state) {
    const Session& base = shared();
    double session = 0, video = 0;
    for (auto _ : state) {
        std::size_t before = heapBytes();
        // On the heap, so the size of the Session object itself counts along with what it
        // allocates.
        auto copy = std::make_unique<Session>(base);
        session = static_cast<double>(heapBytes()) - static_cast<double>(before);
        // A new baseline with the session copy still alive, so the video figure holds the
        // timeline's copy alone.
        before = heapBytes();
        auto timeline = std::make_unique<PodcastCore::VideoTimeline>(base.video);
        video = static_cast<double>(heapBytes()) - static_cast<double>(before);
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(timeline);
    }
    state.counters["sessionCopyKB"] = session / 1024.0;
    state.counters["videoCopyKB"] = video / 1024.0;
}
BENCHMARK(SnapshotHeap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
