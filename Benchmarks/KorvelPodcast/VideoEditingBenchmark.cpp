// The store's video commands against their peers, in one run. A session of 10,000 audio clips (8,000 on
// eight ordinary tracks and the 2,000 camera sounds) and 2,000 video clips: the video split through the store
// against the audio split through the store on the same session. A movie of about 1 GB with stereo sound
// (BRISOLETTE_VIDEO_IMPORT_BYTES sets the size): the store's import job, from the command to the committed
// undo step, against `cp` of the movie plus `ffmpeg -vn -ac 2 -ar 48000 -f f32le` of its sound. The movie
// is made in the temporary folder and removed at the end, with every copy.

#include "BenchmarkStore.hpp"

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

// One hour in frames at 48 kHz: 172,800,000. It is the length of both assets and of the movie, so
// all source ranges below fit in.
constexpr std::int64_t hour = 48'000LL * 3600;

// The order matters: the movie names `sound` as its audio asset, the video clips name the movie,
// and the camera sounds can be derived only once assets, tracks and clips are all in place.
Session editingSession() {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono, sound;
    mono.id = numbered(1, 1);
    sound.id = numbered(1, 2);
    for (auto* a : {&mono, &sound}) {
        a->filename = a->id.text() + ".f32";
        a->name = "Aufnahme";
        a->frames = hour;
        a->waveform.assign(8192, 0.5f);
    }
    mono.channels = 1;
    sound.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, sound};
    s.tracks.clear();
    // `n` runs on from the audio clips into the video clips, so every clip gets a number of its
    // own: 0 to 7,999 for audio, 8,000 to 9,999 for video.
    std::uint32_t n = 0;
    for (int t = 0; t < 8; ++t) {
        std::vector<PodcastCore::Clip> clips;
        for (int i = 0; i < 1000; ++i, ++n)
            clips.push_back(PodcastCore::Clip::make(numbered(3, n), mono.id, "Clip", i * 2000LL, i * 10LL,
                                                    1000, 0, 0, 0));
        s.tracks.push_back(PodcastCore::Track::make(numbered(4, std::uint32_t(t)),
                                                    "Mono " + std::to_string(t + 1), 0, 1, 1, 0, 0, false,
                                                    false, false, 0, clips));
    }
    auto movie = PodcastCore::VideoAsset::make(numbered(5, 1), "kamera.mov", "Kamera", hour, 1, 1920, 1080,
                                               25, sound.id);
    s.video.enabled = true;
    s.video.assets = {movie};
    s.video.tracks.clear();
    for (std::int64_t v = 1; v <= 4; ++v) {
        s.video.tracks.push_back(PodcastCore::VideoTrack::make(v));
        for (int i = 0; i < 500; ++i, ++n) {
            // 96,000 frames are 50 pictures of 1,920 frames each. A clip lasts 48,000 frames, so
            // there is a gap of one second after each. The same value serves as timeline start and
            // source start; the last clip begins at 499 × 96,000 = 47,904,000, well inside the
            // hour.
            const std::int64_t start = i * 96'000LL; // whole pictures at 25 fps
            s.video.clips.push_back(
                PodcastCore::VideoClip::make(numbered(6, n), movie.id, "Bild", start, start, 48'000, v));
        }
    }
    // Adds the camera sounds that belong to the video clips. It has to come after the last change
    // to the video timeline and before the check.
    s.synchronizeVideoAudio();
    s.validate();
    return s;
}

// Built on the first call and then kept for the whole run. The benchmarks hold references into it,
// so it must stay unchanged; whoever wants to edit takes a copy.
const Session& shared() {
    static Session s = editingSession();
    return s;
}

void StoreAudioSplit(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("video-editing-bench", shared());
    StudioStore& store = *rig.store;
    const auto& track = shared().tracks[0];
    store.selection().setSelectedTrack(track.id);
    const Base::UUID focus = track.clips[499].id;
    store.selection().setSelectedClip(focus);
    // The middle of the clip: number 499 starts at 499 × 2,000 = 998,000, so the cursor stands at
    // 998,500 and both halves are 500 frames long.
    store.setCursor(track.clips[499].start + 500);
    for (auto _ : state) {
        Editing::split(store);
        state.PauseTiming();
        // Exactly one undo step shows that the split was carried out. A refused split would leave
        // none, and its short time would pass for a good result.
        if (undoCounts(store).undoCount() != 1)
            state.SkipWithError(studioStatus(store).status().c_str());
        // Puts everything back for the next iteration, untimed: the undo joins the halves and
        // clears the count, the clip is selected again, and the recovery queue is emptied so that
        // its jobs do not pile up from one split to the next.
        store.undo();
        store.selection().setSelectedClip(focus);
        rig.queue->runReady();
        state.ResumeTiming();
    }
}
BENCHMARK(StoreAudioSplit)->Unit(benchmark::kMillisecond);

void StoreVideoSplit(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("video-editing-bench", shared());
    StudioStore& store = *rig.store;
    // As editingSession adds them, number 250 lies on the first video track and starts at 250 ×
    // 96,000 = 24,000,000. The cursor goes 24,000 frames further, to the middle of the clip.
    const auto& clip = std::as_const(shared().video).clips[250];
    store.selection().setVideoEditingFocused(true);
    store.selection().setSelectedVideoTrack(clip.trackID);
    store.setCursor(clip.start + 24'000);
    for (auto _ : state) {
        // Selected anew before each split, so the split does not depend on what the previous split
        // and its undo left selected. This call is inside the timed part.
        store.selection().setSelectedVideoClip(clip.id);
        Editing::splitVideo(store);
        state.PauseTiming();
        if (undoCounts(store).undoCount() != 1)
            state.SkipWithError(studioStatus(store).status().c_str());
        store.undo();
        rig.queue->runReady();
        state.ResumeTiming();
    }
}
BENCHMARK(StoreVideoSplit)->Unit(benchmark::kMillisecond);

// ---- the movie import ----

const fs::path folder = fs::temp_directory_path() / ("video-editing-bench-" + std::to_string(::getpid()));

// The object is defined after `folder`, so at exit its destructor runs before `folder` is
// destroyed. If no movie was ever made there is nothing to remove, which remove_all accepts.
struct Cleanup {
    ~Cleanup() { fs::remove_all(folder); }
} cleanup;

int shell(const std::string& line) {
    return std::system((line + " >/dev/null 2>&1").c_str());
}

// Lossless H.264 of moving noise does not shrink: about 1.75 MB a picture at 1280 × 720.
const fs::path& movie() {
    static const fs::path path = [] {
        fs::create_directories(folder);
        const char* wanted = std::getenv("BRISOLETTE_VIDEO_IMPORT_BYTES");
        const double bytes = wanted ? std::atof(wanted) : 1e9;
        // From bytes to pictures to seconds: 1e9 / 1.75e6 is about 571 pictures, at 25 per second
        // about 22.9 s. A small size, or text that atof reads as 0, still gives a movie of two
        // seconds.
        const double seconds = std::max(2.0, bytes / 1.75e6 / 25.0);
        const fs::path out = folder / "Interview.mov";
        const std::string d = std::to_string(seconds);
        shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=" + d +
              " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + d +
              " -vf noise=alls=60:allf=t -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p"
              " -ac 2 -c:a aac '" +
              out.string() + "' </dev/null");
        return out;
    }();
    return path;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void CopyAndDecodePeer(benchmark::State& state) {
    // Fetched before the loop, so making the movie on first use stays out of the measured time.
    // The same file serves the import benchmark.
    const fs::path source = movie();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The copy synchronised as the import synchronises its own, not the whole file system.
        const std::string copy = (folder / "copy.mov").string();
        // The two commands run one after the other, and the decode is skipped if the copy fails.
        // The result is kept in `ok` so that the time can be taken and the files removed before a
        // failure is reported.
        const bool ok =
            shell("cp '" + source.string() + "' '" + copy + "' && sync '" + copy + "'") == 0 &&
            shell("ffmpeg -v error -y -i '" + source.string() + "' -vn -ac 2 -ar 48000 -f f32le '" +
                  (folder / "sound.f32").string() + "'") == 0;
        // Taken before the files are removed, so the deletion does not count.
        state.SetIterationTime(seconds(start));
        fs::remove(folder / "copy.mov");
        fs::remove(folder / "sound.f32");
        if (!ok)
            state.SkipWithError("cp or ffmpeg failed");
    }
    state.counters["MB"] = double(fs::file_size(source)) / 1e6;
}
BENCHMARK(CopyAndDecodePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void StoreMovieImport(benchmark::State& state) {
    const fs::path source = movie();
    for (auto _ : state) {
        state.PauseTiming();
        // A new store for each iteration: the undo count checked below starts from zero, and no
        // earlier import is present in the session.
        auto rig = std::make_unique<BenchmarkStore::StoreRig>("video-editing-bench", Session::podcast());
        StudioStore& store = *rig->store;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Editing::importVideos(store, {source.string()}, std::nullopt, std::nullopt);
        // The command only starts the job, so the measurement has to go on until the store is no
        // longer busy. Stopping the clock right after the call would miss the copy and the decode.
        BenchmarkStore::spinUntil([&] { return !store.isBusy(); });
        state.SetIterationTime(seconds(start));
        state.PauseTiming();
        if (undoCounts(store).undoCount() != 1)
            state.SkipWithError(studioStatus(store).status().c_str());
        // Each import leaves a full copy of the movie and its decoded sound behind. They are
        // removed before the next round, and before the rig goes, because the store is still
        // needed to name its work folder.
        fs::remove_all(PodcastCore::SessionPaths::video(store.workRoot()));
        fs::remove_all(PodcastCore::SessionPaths::media(store.workRoot()));
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(fs::file_size(source)) / 1e6;
}
// With manual time the library reports what SetIterationTime was given, which covers the command
// and the wait for its job.
BENCHMARK(StoreMovieImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The shares of the video split that the audio split does not have (the picture split with its timeline
// check, the camera sound derived again) and the session check both do.
namespace {

void ModelVideoSplit(benchmark::State& state) {
    const auto& clip = std::as_const(shared().video).clips[250];
    for (auto _ : state) {
        // A fresh copy in each iteration, since a split clip could not be split again in the same
        // place. The time therefore includes copying the session. `clip` points into the shared
        // session, so editing `next` does not disturb it.
        Session next = shared();
        PodcastCore::VideoEdits::split(clip.id, clip.start + 24'000, next.video);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(ModelVideoSplit)->Unit(benchmark::kMillisecond);
void CameraSoundSync(benchmark::State& state) {
    const auto& clip = std::as_const(shared().video).clips[250];
    Session base = shared();
    // Split once, outside the timing, and without deriving the sounds. Each iteration then copies
    // this state, so synchronizeVideoAudio has the same change to catch up with every time; on an
    // already synchronised session it would not.
    PodcastCore::VideoEdits::split(clip.id, clip.start + 24'000, base.video);
    for (auto _ : state) {
        Session next = base;
        next.synchronizeVideoAudio();
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(CameraSoundSync)->Unit(benchmark::kMillisecond);
void SessionValidate(benchmark::State& state) {
    // Needs no copy, as the check works on the constant shared session.
    for (auto _ : state)
        shared().validate();
}
BENCHMARK(SessionValidate)->Unit(benchmark::kMillisecond);

} // namespace
int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
