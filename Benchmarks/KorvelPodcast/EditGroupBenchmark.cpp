// The edit groups and version snapshots in the app against their peers, in one run. A session of 28 mono
// tracks × 2,000 clips with 32 groups (13 enabled pairs, 19 disabled ones): the grouped split and the
// grouped move of one clip through the editing commands against the single-track split of an ungrouped
// track on the same session (the video tracks hold 625 clips each: the model allows 10,000 video clips). A
// session document of about 40 MB: `createVersion` from the command to the listed snapshot against python3's
// `json.dump` of the same document. Everything lives in the temporary folder and goes at the end.

#include "BenchmarkStore.hpp"

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

// Eight mono and four stereo tracks (the session's limit) with `clips` clips each and 16 video tracks with
// 5/16 of that (2,000: 625 each, the video timeline's limit of 10,000 clips).
Session groupedSession(int clipsPerTrack, const std::string& name) {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono, stereo;
    mono.id = numbered(1, 1);
    stereo.id = numbered(1, 2);
    for (auto* a : {&mono, &stereo}) {
        a->filename = a->id.text() + ".f32";
        a->name = "Aufnahme";
        a->frames = 48'000LL * 3600 * 4;
        a->waveform.assign(8192, 0.5f);
    }
    mono.channels = 1;
    stereo.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    s.tracks.clear();
    std::uint32_t n = 0;
    for (int t = 0; t < 12; ++t) {
        const bool isStereo = t >= 8;
        std::vector<PodcastCore::Clip> clips;
        for (int i = 0; i < clipsPerTrack; ++i, ++n)
            clips.push_back(PodcastCore::Clip::make(numbered(3, n), isStereo ? stereo.id : mono.id, name,
                                                    i * 4000LL, i * 10LL, 3000, 0, 0, 0));
        s.tracks.push_back(PodcastCore::Track::make(numbered(4, std::uint32_t(t)),
                                                    "Spur " + std::to_string(t + 1), 0, isStereo ? 2 : 1, 1,
                                                    0, 0, false, false, false, 0, clips));
    }
    auto movie = PodcastCore::VideoAsset::make(numbered(5, 1), "kamera.mov", "Kamera", 48'000LL * 3600 * 4, 1,
                                               1920, 1080, 25);
    s.video.enabled = true;
    s.video.assets = {movie};
    s.video.tracks.clear();
    std::vector<PodcastCore::VideoClip> pictures;
    for (std::int64_t v = 1; v <= 16; ++v) {
        s.video.tracks.push_back(PodcastCore::VideoTrack::make(v));
        for (int i = 0; i < clipsPerTrack * 5 / 16; ++i, ++n) {
            const std::int64_t start = i * 96'000LL; // whole pictures at 25 fps
            pictures.push_back(
                PodcastCore::VideoClip::make(numbered(6, n), movie.id, name, start, start, 48'000, v));
        }
    }
    s.video.clips = pictures;
    return s;
}

// Five enabled groups of two audio and two video tracks, three of two video tracks, 24 disabled ones;
// mono tracks 7 and 8 are in no group.
Session withGroups(Session s) {
    const int audioPairs[] = {0, 2, 4, 8, 10};
    for (int g = 0; g < 32; ++g) {
        PodcastCore::EditGroup group;
        group.id = numbered(7, std::uint32_t(g));
        group.name = "Gruppe " + std::to_string(g + 1);
        const int k = g % 8;
        if (k < 5)
            group.audioTracks = {s.tracks[std::size_t(audioPairs[k])].id,
                                 s.tracks[std::size_t(audioPairs[k] + 1)].id};
        group.videoTracks = {2 * k + 1, 2 * k + 2};
        group.enabled = g < 8;
        s.editGroups.push_back(group);
    }
    s.validate();
    return s;
}

const Session& grouped() {
    static const Session s = withGroups(groupedSession(2000, "Clip"));
    return s;
}

// Runs the edit and takes it back untimed; the undo count shows that it was one step.
template <class Edit> void timedEdit(benchmark::State& state, const Base::UUID& track, const Edit& edit) {
    BenchmarkStore::StoreRig rig("edit-group-bench", grouped());
    StudioStore& store = *rig.store;
    store.selection().setSelectedTrack(track);
    for (auto _ : state) {
        edit(store);
        state.PauseTiming();
        if (undoCounts(store).undoCount() != 1)
            state.SkipWithError(studioStatus(store).status().c_str());
        store.undo();
        rig.queue->runReady();
        state.ResumeTiming();
    }
}

void SingleTrackSplit(benchmark::State& state) {
    const auto& track = grouped().tracks[7]; // in no group
    timedEdit(state, track.id, [&](StudioStore& store) {
        store.setCursor(track.clips[1000].start + 1500);
        Editing::split(store);
    });
}
BENCHMARK(SingleTrackSplit)->Unit(benchmark::kMillisecond);

void GroupSplit(benchmark::State& state) {
    const auto& track = grouped().tracks[0];
    timedEdit(state, track.id, [&](StudioStore& store) {
        store.setCursor(track.clips[1000].start + 1500);
        Editing::split(store);
    });
}
BENCHMARK(GroupSplit)->Unit(benchmark::kMillisecond);

void GroupMove(benchmark::State& state) {
    const auto& track = grouped().tracks[0];
    const auto& clip = track.clips[1000];
    timedEdit(state, track.id, [&](StudioStore& store) {
        // Snapped to the pictures: 640 samples earlier.
        Editing::moveClip(store, clip.id, clip.start + 200, track.id, false);
    });
}
BENCHMARK(GroupMove)->Unit(benchmark::kMillisecond);

// ---- a 40 MB snapshot ----

const fs::path folder = fs::temp_directory_path() / ("edit-group-bench-" + std::to_string(::getpid()));

struct Cleanup {
    ~Cleanup() { fs::remove_all(folder); }
} cleanup;

// Audio only, with clip names long enough to fill the document to about 40 MB.
const Session& large() {
    static const Session s = [] {
        Session audio = groupedSession(2000, std::string(1450, 'x'));
        audio.video = PodcastCore::VideoTimeline();
        return audio;
    }();
    return s;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void CreateVersion(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("edit-group-bench", large());
    StudioStore& store = *rig.store;
    // The snapshot checks the media it names: sparse files of their size.
    const fs::path media = PodcastCore::SessionPaths::media(store.workRoot());
    fs::create_directories(media);
    for (const auto& asset : large().assets) {
        std::ofstream(media / asset.filename).close();
        fs::resize_file(media / asset.filename, std::uintmax_t(asset.frames * asset.channels * 4));
    }
    // Until the status line says so; with the argument 1 also until the list shown again holds it.
    const bool listed = state.range(0) == 1;
    for (auto _ : state) {
        studioStatus(store).setStatus("vorher");
        const auto start = std::chrono::steady_clock::now();
        StudioProduction::createVersion(store, "Vor Schnitt");
        BenchmarkStore::spinUntil([&] {
            return listed ? !production(store).busy()
                          : studioStatus(store).status() != "vorher" || production(store).error();
        });
        state.SetIterationTime(seconds(start));
        BenchmarkStore::spinUntil([&] { return !production(store).busy(); });
        if (studioStatus(store).status() != "Sicherungsstand angelegt.")
            state.SkipWithError(production(store).error().value_or(studioStatus(store).status()).c_str());
        rig.queue->runReady();
    }
    state.counters["MB"] = double(PodcastCore::ProjectFiles::sessionData(large()).size()) / 1e6;
}
BENCHMARK(CreateVersion)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void PythonJSONDumpPeer(benchmark::State& state) {
    fs::create_directories(folder);
    const fs::path source = folder / "session.json";
    std::ofstream(source) << PodcastCore::ProjectFiles::sessionData(large());
    const std::string command = "python3 -c \"import json,sys,time; d=json.load(open(sys.argv[1])); "
                                "t=time.perf_counter(); json.dump(d, open(sys.argv[2], 'w')); "
                                "print(time.perf_counter()-t)\" '" +
                                source.string() + "' '" + (folder / "dump.json").string() + "'";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double taken = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &taken) != 1)
            state.SkipWithError("python3 failed");
        if (pipe != nullptr)
            pclose(pipe);
        state.SetIterationTime(std::max(taken, 1e-9));
    }
    state.counters["MB"] = double(fs::file_size(source)) / 1e6;
}
BENCHMARK(PythonJSONDumpPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
