// A picture edit on 10,000 clips with camera sound, followed by the synchronisation of the sound and the
// session's whole validation, as the app does after every edit.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <benchmark/benchmark.h>

using namespace PodcastCore;

namespace {

// Times picture edits on a large session together with the follow-up work they cause. large()
// builds the session once, already synchronised and validated, and every round takes a fresh copy
// of it while timing is paused. run() applies an edit to that copy, then synchronises and
// validates, in that order, so that the check sees the sound belonging to the new picture.
// Detaching is timed by itself, without those two steps.
Base::UUID uid(std::uint32_t n, std::uint8_t kind) {
    Base::UUID u;
    u.bytes[0] = kind;
    u.bytes[12] = static_cast<std::uint8_t>(n >> 24);
    u.bytes[13] = static_cast<std::uint8_t>(n >> 16);
    u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

// 625 clips of 2 s on each of 16 tracks (one less on the last), one movie with stereo sound.
const Session& large() {
    static const Session session = [] {
        constexpr std::int64_t frames = 100'000'000;
        Session s;
        // Starts without audio tracks, so the session holds none other than those the
        // synchronisation below brings.
        s.tracks = std::vector<Track>{};
        s.video.enabled = true;
        s.video.tracks.clear();
        for (std::int64_t track = 1; track <= 16; ++track)
            s.video.tracks.push_back(VideoTrack::make(track));
        s.assets.push_back(AudioAsset::make(uid(1, 0xB0), "cam.f32", "Kamera", frames, 2, {}));
        VideoAsset movie =
            VideoAsset::make(uid(1, 0xA0), "cam.mov", "Kamera", frames, 1'000'000, 1920, 1080, 25);
        // Ties the movie to the stereo asset added above, which has the same length. Without this
        // link the movie would name no sound for its clips.
        movie.audioAssetID = uid(1, 0xB0);
        s.video.assets.push_back(movie);
        std::uint32_t n = 0;
        // A clip of 96,000 frames starts every 144,000, which leaves gaps of 48,000. The last one
        // on a track ends at 89,952,000, inside the movie. Since n is raised before use, the clip
        // at index i carries the number i + 1.
        for (std::int64_t track = 1; track <= 16; ++track)
            for (std::int64_t k = 0; k < 625; ++k)
                s.video.clips.push_back(VideoClip::make(uid(++n, 0xC0), movie.id, "Clip", k * 144'000,
                                                        k * 144'000, 96'000, track));
        // Leaves 9,999 clips, so a split brings the total to 10,000.
        s.video.clips.pop_back();
        s.synchronizeVideoAudio();
        s.validate();
        return s;
    }();
    return session;
}

template <class Edit> void run(benchmark::State& state, Edit&& edit) {
    for (auto _ : state) {
        state.PauseTiming();
        // Without a new copy, a second round would meet a clip that is already split or moved, or
        // a range already deleted.
        Session s = large();
        state.ResumeTiming();
        edit(s);
        s.synchronizeVideoAudio();
        s.validate();
        benchmark::DoNotOptimize(s.tracks.data());
    }
}

void BM_SplitSyncValidate10000(benchmark::State& state) {
    run(state, [](Session& s) {
        // Number 5,000 and index 4,999 must name the same clip, here the last one on track 8. The
        // split point is its middle.
        VideoEdits::split(uid(5'000, 0xC0), s.video.clips[4'999].start + 48'000, s.video);
    });
}
BENCHMARK(BM_SplitSyncValidate10000)->Unit(benchmark::kMillisecond);

void BM_ShuffleMoveSyncValidate10000(benchmark::State& state) {
    run(state, [](Session& s) { VideoEdits::move(uid(5'000, 0xC0), 0, EditMode::shuffle, 3, s.video); });
}
BENCHMARK(BM_ShuffleMoveSyncValidate10000)->Unit(benchmark::kMillisecond);

void BM_RangeDeleteSyncValidate10000(benchmark::State& state) {
    run(state, [](Session& s) {
        std::set<std::int64_t> all;
        for (std::int64_t t = 1; t <= 16; ++t)
            all.insert(t);
        // Both ends fall into gaps. On each track the range holds the seven clips from 1,008,000
        // to 1,968,000 whole, so 112 clips go and none is trimmed.
        VideoEdits::deleteRange({1'000'000, 2'000'000}, all, EditMode::shuffle, s.video);
    });
}
BENCHMARK(BM_RangeDeleteSyncValidate10000)->Unit(benchmark::kMillisecond);

void BM_DetachIn10000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Session s = large();
        state.ResumeTiming();
        // Relies on large() having synchronised the session, so that the clip's sound is in place
        // before it is detached.
        benchmark::DoNotOptimize(s.detachAudio(uid(5'000, 0xC0)));
    }
}
BENCHMARK(BM_DetachIn10000)->Unit(benchmark::kMillisecond);

} // namespace
