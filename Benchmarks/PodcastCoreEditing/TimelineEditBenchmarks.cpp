// Cross-track edits on a six-hour session (8 audio tracks with 5,000 clips, two cameras with their sound,
// 2,000 camera cuts, 32 edit groups), each against one Session::validate() of the same session.

#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Editing/TimelineSelection.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <benchmark/benchmark.h>

using namespace PodcastCore;

namespace {

// 1,036,800,000 frames at 48,000 a second; the clip, cut and range positions below count in the
// same unit.
constexpr std::int64_t sixHours = 6LL * 3600 * 48'000;

// A session with handles into it: group is the id of its first edit group, tracks 0 to 3 with both
// cameras, and partialMove holds clips of track 5, which lies outside that group.
struct Studio {
    Session session;
    Base::UUID group;
    std::vector<Base::UUID> partialMove;
};

// Both counts divide length, so neither may be zero, and with length / cuts below 1,920 the cut
// step becomes 0 and all cuts land at the start. groupID is overwritten with the new group's id,
// while someClips is appended to without being cleared.
Session hours(std::int64_t length, std::int64_t clipsPerTrack, std::int64_t cuts, Base::UUID& groupID,
              std::vector<Base::UUID>& someClips) {
    Session s;
    s.tracks = std::vector<Track>{};
    s.video.enabled = true;
    std::vector<Track> tracks;
    // Six hours over 625 clips give a period of 1,658,880 frames. Each clip fills seven eighths of
    // it, 1,451,520, and leaves a gap of 207,360. Rounding down keeps the last clip inside its
    // asset, which is length frames long.
    const std::int64_t period = length / clipsPerTrack;
    for (int t = 0; t < 8; ++t) {
        const auto asset = Base::UUID::random();
        s.assets.push_back(AudioAsset::make(asset, asset.text() + ".f32", "Mikro", length, 1, {}));
        Track track = Track::make(Base::UUID::random(), "Mikro " + std::to_string(t + 1), 0, 1, 0, 0, 0,
                                  false, false, false, 0);
        for (std::int64_t c = 0; c < clipsPerTrack; ++c) {
            track.clips.push_back(Clip::make(Base::UUID::random(), asset, "Clip", c * period, c * period,
                                             period * 7 / 8, 240, 240, 0));
            // Of 625 clips this takes numbers 0, 60 and so on up to 600, 11 ids in all; of 210
            // clips it takes 4.
            if (t == 5 && c % 60 == 0)
                someClips.push_back(track.clips.back().id);
        }
        tracks.push_back(std::move(track));
    }
    s.tracks = std::move(tracks);
    // Each camera is one clip over the whole length, and its movie refers to the sound asset by
    // id. Both cameras have to be in place before synchronizeVideoAudio runs.
    for (std::int64_t camera = 1; camera <= 2; ++camera) {
        const auto sound = Base::UUID::random();
        s.assets.push_back(AudioAsset::make(sound, sound.text() + ".f32", "Kamera", length, 2, {}));
        const auto movie = Base::UUID::random();
        s.video.assets.push_back(VideoAsset::make(movie, "cam" + std::to_string(camera) + ".mov", "Kamera",
                                                  length, 1'000'000, 1920, 1080, 25, sound));
        s.video.clips.push_back(VideoClip::make(Base::UUID::random(), movie, "Kamera", 0, 0, length, camera));
    }
    s.synchronizeVideoAudio();
    s.video.multicam.enabled = true;
    s.video.multicam.cameraTracks = {1, 2};
    // Rounds the step down to a multiple of 1,920 frames, one picture at 25 a second. 2,000 cuts
    // in six hours give 518,400, which is exactly 270 pictures, so the last cut still falls inside
    // the session.
    const std::int64_t step = length / cuts / 1'920 * 1'920;
    for (std::int64_t c = 0; c < cuts; ++c)
        s.video.multicam.cuts.push_back(CameraCut{std::nullopt, Base::UUID::random(), c * step, 1 + c % 2});
    groupID = Base::UUID::random();
    // The track indices here and in the loop below count on the eight audio tracks still standing
    // first after synchronizeVideoAudio.
    s.editGroups.push_back(EditGroup{groupID,
                                     "Interview",
                                     {s.tracks[0].id, s.tracks[1].id, s.tracks[2].id, s.tracks[3].id},
                                     {1, 2},
                                     true,
                                     false});
    // Neighbouring tracks are paired with wrap-around: g = 7 joins tracks 7 and 0, and g = 9
    // repeats the pair of g = 1, so every audio track sits in several groups.
    for (int g = 1; g < 32; ++g)
        s.editGroups.push_back(EditGroup{Base::UUID::random(),
                                         "Gruppe " + std::to_string(g),
                                         {s.tracks[static_cast<std::size_t>(g % 8)].id,
                                          s.tracks[static_cast<std::size_t>((g + 1) % 8)].id},
                                         {},
                                         false,
                                         false});
    s.validate();
    return s;
}

// Built on the first call and kept for the whole run. Callers fetch it ahead of their timed loop,
// which keeps the construction out of the figures.
const Studio& studio() {
    static const Studio made = [] {
        Studio s;
        std::vector<Base::UUID> some;
        s.session = hours(sixHours, 625, 2'000, s.group, some);
        s.partialMove = some;
        return s;
    }();
    return made;
}

void validateSession(benchmark::State& state) {
    const Session& s = studio().session;
    for (auto _ : state)
        s.validate();
}

// The shift of 48,000 frames is smaller than the 207,360-frame gap behind each clip, so a clip
// moved that far does not reach its neighbour.
void movingClips(benchmark::State& state) {
    const auto& st = studio();
    const std::set<Base::UUID> ids(st.partialMove.begin(), st.partialMove.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(st.session.movingClips(ids, 48'000, true));
}

void groupMove(benchmark::State& state) {
    const auto& st = studio();
    for (auto _ : state)
        benchmark::DoNotOptimize(EditGroupEdits::move(st.group, 48'000, std::nullopt, st.session));
}

// The ten seconds start at 518,400,000, which is 829,440 frames into clip 312 of each audio track,
// and end before that clip does, so the range cuts through the middle of clips.
void groupDelete(benchmark::State& state) {
    const auto& st = studio();
    for (auto _ : state)
        benchmark::DoNotOptimize(EditGroupEdits::deleteRange(
            st.group, EditRange(sixHours / 2, sixHours / 2 + 480'000), false, true, st.session));
}

// Takes the same ten seconds out of tracks 4 to 7, which are not members of the group that
// groupDelete edits.
void rangeDeletion(benchmark::State& state) {
    const auto& st = studio();
    std::set<Base::UUID> tracks;
    for (std::size_t t = 4; t < 8; ++t)
        tracks.insert(st.session.tracks[t].id);
    for (auto _ : state)
        benchmark::DoNotOptimize(TimelineRangeSelection::deleting(
            EditRange(sixHours / 2, sixHours / 2 + 480'000), tracks, {}, EditMode::shuffle, st.session));
}

// A two-hour group and the same session with 500 one-second cuts out of one member.
struct TwoHours {
    Base::UUID group;
    Session before;
    Session after;
};

const TwoHours& twoHours() {
    static const TwoHours made = [] {
        TwoHours h;
        std::vector<Base::UUID> unused;
        h.before = hours(2LL * 3600 * 48'000, 210, 600, h.group, unused);
        h.after = h.before;
        // Taken through mutableItems so that the cuts go into tracks of after's own and before
        // stays uncut. Track 0 is a member of h.group, with tracks 1 to 3 as its audio partners.
        Track& first = h.after.tracks.mutableItems()[0];
        const std::int64_t spacing = 2LL * 3600 * 48'000 / 500;
        // The cuts lie 691,200 frames apart: k = 0 removes 1,000 to 49,000, k = 1 removes 692,200
        // to 740,200. They are made without ripple, so later positions still count on the original
        // timeline.
        for (int k = 0; k < 500; ++k)
            first = Edits::deleteRange(EditRange::bounds(k * spacing + 1'000, k * spacing + 49'000), first,
                                       false);
        return h;
    }();
    return made;
}

// The peer of the following deletions: one of their 500 group deletes on the same session.
void groupDeleteTwoHours(benchmark::State& state) {
    // The range is that of cut k = 0 above, applied to the uncut session.
    const auto& h = twoHours();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EditGroupEdits::deleteRange(h.group, EditRange::bounds(1'000, 49'000), false, false, h.before));
}

// The 500 cuts carried to the member's partners.
void followingDeletions(benchmark::State& state) {
    const auto& h = twoHours();
    for (auto _ : state)
        benchmark::DoNotOptimize(EditGroupEdits::followingDeletions(h.before, h.after));
}

} // namespace

BENCHMARK(validateSession)->Unit(benchmark::kMillisecond);
BENCHMARK(movingClips)->Unit(benchmark::kMillisecond);
BENCHMARK(groupMove)->Unit(benchmark::kMillisecond);
BENCHMARK(groupDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(rangeDeletion)->Unit(benchmark::kMillisecond);
BENCHMARK(groupDeleteTwoHours)->Unit(benchmark::kMillisecond);
// A single iteration already carries all 500 cuts, so its time compares with 500 times that of
// groupDeleteTwoHours.
BENCHMARK(followingDeletions)->Unit(benchmark::kMillisecond)->Iterations(1);
