/*
 * Runs clip edits on small timelines and compares the resulting clips and messages with exact
 * values. withClips builds a valid timeline, edit() runs one change and turns a thrown error into
 * its message, and spans() reduces the result to track, start and end. Positions are samples at
 * 48,000 per second; at 25 fps a frame is 1,920 of them, and edits that snap go to the nearest
 * frame. Slip leaves the other clips in place, shuffle lets them close up or make way. Later
 * checks in a test often continue on the timeline left by earlier ones.
 */
#include "PodcastCore/Video/VideoEdits.hpp"

#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace PodcastCore;
using namespace VideoFixtures;

namespace {

const std::string missing = "Videoclip fehlt.";
const std::string inside = "Cursor innerhalb des Videoclips setzen.";
const std::string tooShort = "Video ist kürzer als ein Bild.";
const std::string noSource = "Videoquelle fehlt.";
const std::string overlap = "Videoclip überlappt auf seiner Spur oder überschreitet die Quellreserven.";

const auto slip = EditMode::slip;
const auto shuffle = EditMode::shuffle;

// Track 1 holds the given spans of one long movie, clip n at list index n − 1.
VideoTimeline withClips(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans,
                        std::int64_t track = 1) {
    VideoTimeline t;
    t.enabled = true;
    t.assets = {movie(1, 10'000'000)};
    std::uint32_t n = 0;
    // Each clip's offset equals its start, so a part that was cut or trimmed can be recognised by
    // its offset. The length passed on is end − start.
    for (auto [start, end] : spans)
        t.clips.push_back(clip(++n, t.assets[0], track, start, end - start, start));
    EXPECT_EQ(validationMessage(t), "");
    return t;
}

using Spans = std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>; // track, start, end
// Keeps the order of the clip list, not the order in time, so the expected values also fix where
// an edit puts the clips it touches.
Spans spans(const VideoTimeline& t) {
    Spans out;
    for (const auto& c : t.clips)
        out.emplace_back(c.trackID, c.start, c.end());
    return out;
}

// The edit's message; on failure the timeline must be as it was.
template <class Edit> std::string edit(VideoTimeline& t, Edit&& f) {
    const VideoTimeline before = t;
    // f works on t itself and not on a copy, so an edit that throws halfway shows up in the
    // comparison below.
    const std::string message = messageOf([&] { f(t); });
    if (!message.empty()) {
        EXPECT_EQ(t, before) << message;
    }
    return message;
}

} // namespace

TEST(VideoEditsSplit, SnapsAndAppendsTheRightPart) {
    VideoTimeline t = withClips({{0, 48'000}, {60'000, 70'000}});
    Base::UUID right;
    // 1,000 is nearer to frame 1 (1,920) than to frame 0, so the cut lands on 1,920. The left part
    // keeps the id and list place, the right part gets a new id at the end of the list.
    ASSERT_EQ(edit(t, [&](VideoTimeline& v) { right = VideoEdits::split(uuid(1, 0xC0), 1'000, v); }), "");
    EXPECT_EQ(spans(t), (Spans{{1, 0, 1'920}, {1, 60'000, 70'000}, {1, 1'920, 48'000}}));
    EXPECT_EQ(t.clips[0].id, uuid(1, 0xC0));
    EXPECT_EQ(t.clips[2].id, right);
    EXPECT_EQ(t.clips[2].offset, 1'920);
    // 900 snaps to 0, the clip's start, and 1,920 is now the end of the shortened clip. A cut on
    // either edge would leave an empty part, so both are refused.
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::split(uuid(1, 0xC0), 900, v); }), inside);
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::split(uuid(1, 0xC0), 1'920, v); }), inside);
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::split(uuid(9, 0xC0), 1'000, v); }), missing);
}

TEST(VideoEditsInsert, WholeFramesRateAndShuffle) {
    VideoTimeline t;
    // One sample less than a frame at 25 fps (1,920) leaves no whole frame to insert.
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::insert(movie(1, 1'919), 0, slip, 1, v); }),
              tooShort);
    VideoAsset first = movie(1, 100'000);
    first.sourceFPS = 23.98;
    // A locked rate stays at 25 although the movie has 23.98. The length is cut to whole frames of
    // the timeline: 100,000 / 1,920 gives 52 frames, 52 × 1,920 = 99,840.
    VideoTimeline locked = t;
    locked.frameRateLocked = true;
    VideoEdits::insert(first, 0, slip, 1, locked);
    EXPECT_EQ(locked.frameRate, VideoFrameRate::fps25);
    EXPECT_EQ(locked.clips[0].length, 99'840);
    EXPECT_TRUE(locked.enabled);

    VideoAsset graphic = still(2);
    graphic.duration = 240'000;
    VideoEdits::insert(graphic, 0, slip, 2, t);
    EXPECT_EQ(t.frameRate, VideoFrameRate::fps25) << "a still sets no rate";
    EXPECT_EQ(t.clips[0].length, 240'000);
    VideoTimeline fresh;
    // Unlocked and without a movie so far, the timeline takes the rate that matches 23.98, which
    // is fps23976.
    VideoEdits::insert(first, 0, slip, 1, fresh);
    EXPECT_EQ(fresh.frameRate, VideoFrameRate::fps23976);
    VideoAsset second = movie(3, 100'000);
    second.sourceFPS = 50;
    // This asset has 50 fps and comes second, so it must leave the rate alone; changing it now
    // would move the frame grid under the first clip.
    VideoEdits::insert(second, 200'000, slip, 1, fresh);
    EXPECT_EQ(fresh.frameRate, VideoFrameRate::fps23976) << "only the first movie sets the rate";
    EXPECT_EQ(fresh.assets.size(), 2u);
    VideoEdits::insert(second, 400'000, slip, 1, fresh);
    EXPECT_EQ(fresh.assets.size(), 2u) << "an asset is taken in once";

    // Position 10,000 snaps to 9,600: after the first clip's middle (4,000), before the second's (14,000).
    VideoTimeline packed = withClips({{0, 8'000}, {8'000, 20'000}});
    packed.clips.push_back(clip(7, packed.assets[0], 2, 50'000, 1'000));
    Base::UUID id;
    ASSERT_EQ(
        edit(packed,
             [&](VideoTimeline& v) { id = VideoEdits::insert(movie(1, 10'000'000), 10'000, shuffle, 1, v); }),
        "");
    // clipsOn gives the track in time order, so the new clip is found in the middle although the
    // list below starts with the clip on track 2.
    const auto track = packed.clipsOn(1);
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track[1].id, id);
    // 10,000,000 samples hold 5,208 whole frames, or 9,999,360 samples, so the new clip ends at
    // 10,007,360 and the 12,000 long follower starts there. Track 2 is not shifted.
    EXPECT_EQ(
        spans(packed),
        (Spans{{2, 50'000, 51'000}, {1, 0, 8'000}, {1, 8'000, 10'007'360}, {1, 10'007'360, 10'019'360}}));
}

TEST(VideoEditsMove, SlipShuffleAndFree) {
    VideoTimeline t = withClips({{0, 10'000}, {20'000, 30'000}, {40'000, 50'000}});
    ASSERT_EQ(
        edit(t, [](VideoTimeline& v) { VideoEdits::move(uuid(1, 0xC0), 60'000, slip, std::nullopt, v); }),
        "");
    // 60,000 snaps to frame 31, which is 59,520. The moved clip goes to the end of the list.
    EXPECT_EQ(spans(t), (Spans{{1, 20'000, 30'000}, {1, 40'000, 50'000}, {1, 59'520, 69'520}}));
    // 45,000 snaps to 44,160 and the clip would end at 54,160, across the clip at 40,000. Slip
    // makes no room, so the move is refused.
    EXPECT_EQ(
        edit(t, [](VideoTimeline& v) { VideoEdits::move(uuid(2, 0xC0), 45'000, slip, std::nullopt, v); }),
        overlap);
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::move(uuid(9, 0xC0), 0, slip, std::nullopt, v); }),
              missing);

    // To another track in shuffle: the old track closes up, the new one is packed from 0.
    t.clips.push_back(clip(8, t.assets[0], 2, 5'000, 1'000));
    // Target 0 lies before the middle of clip 8 (5,500), so clip 2 goes in front of it. On track 1
    // clips 3 and 1 keep their order and lose the gaps.
    ASSERT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::move(uuid(2, 0xC0), 0, shuffle, 2, v); }), "");
    EXPECT_EQ(spans(t), (Spans{{1, 0, 10'000}, {1, 10'000, 20'000}, {2, 0, 10'000}, {2, 10'000, 11'000}}));

    // moveFreely does not snap: 30,001 is kept to the sample. A negative position is held at 0,
    // and the clip keeps its place in the list.
    ASSERT_EQ(
        edit(t, [](VideoTimeline& v) { VideoEdits::moveFreely(uuid(8, 0xC0), 30'001, std::nullopt, v); }),
        "");
    EXPECT_EQ(t.clips[3].start, 30'001);
    VideoEdits::moveFreely(uuid(8, 0xC0), -5, 3, t);
    EXPECT_EQ(t.clips[3].start, 0);
    EXPECT_EQ(t.clips[3].trackID, 3);
}

TEST(VideoEditsRemoveAndDuplicate, ShuffleAndFreePlace) {
    VideoTimeline t = withClips({{500, 900}, {1'000, 3'000}, {5'000, 6'000}});
    t.clips.push_back(clip(4, t.assets[0], 2, 4'000, 1'000));
    // Removing in shuffle shifts only what follows, by the removed length of 2,000: 5,000 becomes
    // 3,000. The gap before the first clip stays, unlike after a shuffle move, which packs from 0.
    // Track 2 keeps its clip.
    ASSERT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::remove(uuid(2, 0xC0), shuffle, v); }), "");
    EXPECT_EQ(spans(t), (Spans{{1, 500, 900}, {1, 3'000, 4'000}, {2, 4'000, 5'000}}));
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::remove(uuid(2, 0xC0), slip, v); }), missing);

    VideoTimeline d = withClips({{0, 1'000}, {1'000, 1'500}, {1'800, 3'000}});
    Base::UUID copy;
    // In slip the copy needs a free place of its full length after the original. The gap from
    // 1,500 to 1,800 is too short for 1,000 samples, so it lands behind the last clip at 3,000.
    ASSERT_EQ(edit(d, [&](VideoTimeline& v) { copy = VideoEdits::duplicate(uuid(1, 0xC0), slip, v); }), "");
    EXPECT_EQ(d.clips.back().id, copy);
    EXPECT_EQ(spans(d).back(), (std::tuple<std::int64_t, std::int64_t, std::int64_t>{1, 3'000, 4'000}));
    VideoTimeline r = withClips({{0, 1'000}, {1'000, 1'500}});
    // In shuffle the copy sits directly behind the original and the follower moves on by the
    // copy's length, from 1,000 to 2,000. The copy is still last in the list.
    VideoEdits::duplicate(uuid(1, 0xC0), shuffle, r);
    EXPECT_EQ(spans(r), (Spans{{1, 0, 1'000}, {1, 2'000, 2'500}, {1, 1'000, 2'000}}));
}

TEST(VideoEditsPaste, KeepsDistancesAndChecksTheClipboard) {
    VideoTimeline t = withClips({});
    const std::vector<VideoClip> board = {clip(1, movie(1, 10'000'000), 1, 10'000, 2'000, 10'000),
                                          clip(2, movie(1, 10'000'000), 2, 11'000, 4'000, 11'000)};
    std::vector<Base::UUID> ids;
    // The earliest clip lands on the target and the others keep their distance to it: 10,000 goes
    // to 48,000, so 11,000 goes to 49,000. Each clip stays on its own track and gets a new id,
    // returned in clipboard order.
    ASSERT_EQ(edit(t, [&](VideoTimeline& v) { ids = VideoEdits::paste(board, 48'000, slip, v); }), "");
    EXPECT_EQ(spans(t), (Spans{{1, 48'000, 50'000}, {2, 49'000, 53'000}}));
    EXPECT_EQ(ids, (std::vector<Base::UUID>{t.clips[0].id, t.clips[1].id}));
    EXPECT_NE(ids[0], board[0].id);
    EXPECT_TRUE(VideoEdits::paste({}, 0, shuffle, t).empty());

    // 0, the clip's start and its end are equally near to 1,920: 0 wins, and the clip moves on.
    VideoTimeline s = withClips({{0, 3'840}});
    VideoEdits::paste({clip(5, s.assets[0], 1, 96'000, 1'000)}, 1'920, shuffle, s);
    EXPECT_EQ(spans(s), (Spans{{1, 1'000, 4'840}, {1, 0, 1'000}}));

    // These numbers overflow in plain arithmetic: a start of INT64_MAX plus any length, or the
    // distance from INT64_MIN to the first clip at 10,000. Paste has to refuse them with its
    // message before it calculates with them.
    struct Bad {
        const char* name;
        std::int64_t start;
        std::int64_t length;
        std::int64_t track;
        std::string expected;
    } bad[] = {
        {"start at the integer limit", INT64_MAX, 1'000, 1, overlap},
        {"length at the integer limit", 0, INT64_MAX, 1, overlap},
        {"negative length", 1'000, -1'000, 1, overlap},
        {"negative start", INT64_MIN, 1'000, 1, overlap},
        {"unknown track", 1'000, 1'000, 12, overlap},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        VideoClip c = clip(6, s.assets[0], b.track, 0, 1);
        c.start = b.start;
        c.length = b.length;
        // A valid clip comes first on the clipboard, so a failure on the second one must also take
        // back the first. edit() compares s after each attempt.
        for (auto mode : {slip, shuffle})
            EXPECT_EQ(edit(s,
                           [&](VideoTimeline& v) {
                               VideoEdits::paste({board[0], c}, 1'000, mode, v);
                           }),
                      b.expected);
    }
}

TEST(VideoEditsTrim, StopsAtSourcesAndNeighbours) {
    // Clip 1 is the one trimmed. Its offset of 500 leaves only 500 samples of source in front of
    // it, which separates the source limit from the limit set by a neighbour.
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>>
            clips; // clip 1 has offset 500, the rest their start
        std::int64_t to;
        bool startEdge;
        EditMode mode;
        Spans expected;
    } cases[] = {
        {"start stops at the source", {{9'600, 19'200}}, 7'600, true, slip, {{1, 9'100, 19'200}}},
        {"end stops at the next clip",
         {{0, 9'600}, {11'520, 20'000}},
         15'360,
         false,
         slip,
         {{1, 0, 11'520}, {1, 11'520, 20'000}}},
        {"start stops at the previous clip",
         {{9'600, 19'200}, {0, 9'200}},
         0,
         true,
         slip,
         {{1, 9'200, 19'200}, {1, 0, 9'200}}},
        {"one frame stays", {{9'600, 11'520}}, 9'600, false, slip, {{1, 9'600, 11'520}}},
        {"shuffle end pushes the followers",
         {{0, 9'600}, {9'600, 20'000}},
         11'520,
         false,
         shuffle,
         {{1, 0, 11'520}, {1, 11'520, 21'920}}},
        {"shuffle start keeps the position",
         {{3'840, 9'600}, {9'600, 20'000}},
         5'760,
         true,
         shuffle,
         {{1, 3'840, 7'680}, {1, 7'680, 18'080}}},
    };
    // First case: 7,600 snaps to 7,680, but the source lets the start move back only 500 samples,
    // to 9,100. Third case: the source would allow 9,100 too, yet the neighbour ends at 9,200.
    // That neighbour comes second in the list, so neighbours are found by time. Last case: 1,920
    // samples go from the head, the start stays at 3,840 and the follower moves back by 1,920.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTimeline t = withClips({});
        std::uint32_t n = 0;
        for (auto [start, end] : c.clips) {
            ++n;
            t.clips.push_back(clip(n, t.assets[0], 1, start, end - start, n == 1 ? 500 : start));
        }
        // A faulty row would otherwise fail later with an edit message that says nothing about the
        // row itself.
        ASSERT_EQ(validationMessage(t), "");
        ASSERT_EQ(
            edit(t, [&](VideoTimeline& v) { VideoEdits::trim(uuid(1, 0xC0), c.to, c.startEdge, c.mode, v); }),
            "");
        EXPECT_EQ(spans(t), c.expected);
    }
    VideoTimeline t = withClips({{0, 9'600}});
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::trim(uuid(9, 0xC0), 0, true, slip, v); }), missing);
    // The clip exists but points to an asset that is not in the timeline, so the search for the
    // clip succeeds and the search for its source fails.
    t.clips[0].assetID = uuid(99, 0xA0);
    EXPECT_EQ(edit(t, [](VideoTimeline& v) { VideoEdits::trim(uuid(1, 0xC0), 0, true, slip, v); }), noSource);

    // Numbers no check has seen yet give the check's message, never an overflow.
    VideoTimeline wild = withClips({{0, 9'600}});
    wild.assets[0].duration = INT64_MAX;
    EXPECT_NE(edit(wild, [](VideoTimeline& v) { VideoEdits::trim(uuid(1, 0xC0), 20'000, false, slip, v); }),
              "");
    // With this offset even start − offset overflows. Only some message is asked for, not a
    // particular one.
    wild.clips[0].offset = INT64_MIN;
    EXPECT_NE(edit(wild, [](VideoTimeline& v) { VideoEdits::trim(uuid(1, 0xC0), 0, true, shuffle, v); }), "");
}

TEST(VideoEditsDeleteRange, CutsClipsAndCameraCuts) {
    VideoTimeline t = withClips({{0, 9'600}, {20'000, 30'000}});
    t.clips.push_back(clip(3, t.assets[0], 2, 0, 30'000));
    // The bounds are given in reverse and still delete 1,920 to 3,840. Everything behind moves
    // back by 1,920 on track 1 only; track 2 is not among the given tracks.
    ASSERT_EQ(edit(t,
                   [](VideoTimeline& v) {
                       VideoEdits::deleteRange(EditRange::bounds(3'840, 1'920), {1}, shuffle, v);
                   }),
              "");
    EXPECT_EQ(spans(t), (Spans{{1, 0, 1'920}, {1, 1'920, 7'680}, {1, 18'080, 28'080}, {2, 0, 30'000}}));
    EXPECT_EQ(t.clips[0].id, uuid(1, 0xC0));
    // The left part keeps the id. The right part needs its own, as two clips would otherwise share
    // one, and its offset of 3,840 skips the deleted piece of the source.
    EXPECT_NE(t.clips[1].id, uuid(1, 0xC0));
    EXPECT_EQ(t.clips[1].offset, 3'840);

    VideoTimeline s = withClips({{0, 9'600}});
    // Slip leaves the hole open: the right part stays at 3,840.
    VideoEdits::deleteRange({1'920, 3'840}, {1}, slip, s);
    EXPECT_EQ(spans(s), (Spans{{1, 0, 1'920}, {1, 3'840, 9'600}}));

    // A range that snaps to one point changes nothing and checks nothing.
    VideoTimeline broken = withClips({{0, 9'600}});
    // The same clip twice overlaps itself and repeats an id, so a check of this timeline would
    // fail. An empty message therefore shows that the edit returned early: 100 and 900 both snap
    // to 0.
    broken.clips.push_back(broken.clips[0]);
    const VideoTimeline before = broken;
    EXPECT_EQ(edit(broken,
                   [](VideoTimeline& v) {
                       VideoEdits::deleteRange({100, 900}, {1}, shuffle, v);
                   }),
              "");
    EXPECT_EQ(broken, before);

    VideoTimeline cams = withClips({{0, 500'000}});
    cams.clips.push_back(clip(2, cams.assets[0], 2, 0, 500'000));
    cams.multicam = {
        true, {1, 2}, {{std::nullopt, uuid(1, 0xE0), 0, 1}, {std::nullopt, uuid(2, 0xE0), 96'000, 2}}};
    // Only one of the two camera tracks is shortened, so the pictures of the other one stay in
    // place and the camera cuts must not move.
    VideoTimeline one = cams;
    VideoEdits::deleteRange({0, 48'000}, {1}, shuffle, one);
    EXPECT_EQ(one.multicam, cams.multicam);
    // Once the range goes from all camera tracks, the cuts follow the clips, and a further track
    // in the set changes nothing about that. The cut at 96,000 moves to 48,000, while the one at 0
    // remains, so that the start still has a camera.
    for (const std::set<std::int64_t>& all :
         {std::set<std::int64_t>{1, 2}, std::set<std::int64_t>{1, 2, 3}}) {
        VideoTimeline both = cams;
        VideoEdits::deleteRange({0, 48'000}, all, shuffle, both);
        ASSERT_EQ(both.multicam.cuts.size(), 2u);
        EXPECT_EQ(both.multicam.cuts[1].frame, 48'000);
    }
}

// Random edits over a valid timeline: every success validates, every failure leaves it as it was.
TEST(VideoEditsProperties, RandomSequences) {
    // The fixed seed makes a failing step repeatable with the same standard library. The callback
    // below draws from the same generator, so one draw more or less changes all the steps after
    // it.
    std::mt19937_64 random(4'110);
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    VideoTimeline t = withClips({{0, 96'000}, {96'000, 200'000}, {300'000, 400'000}});
    t.clips.push_back(clip(4, t.assets[0], 2, 50'000, 100'000));
    int succeeded = 0;
    for (int step = 0; step < 1'500; ++step) {
        const auto mode = random() % 2 ? slip : shuffle;
        // On an empty timeline this id belongs to no clip, so edits that look one up have to fail
        // with a message.
        const Base::UUID id = t.clips.empty() ? uuid(1, 0xC0) : t.clips[random() % t.clips.size()].id;
        // The range begins below 0 and runs far past the clips at the start, so negative targets
        // and wide gaps both occur.
        const std::int64_t at = pick(-10'000, 2'000'000);
        const std::optional<std::int64_t> track =
            random() % 3 ? std::nullopt : std::optional<std::int64_t>(pick(1, 3));
        const std::string message = edit(t, [&](VideoTimeline& v) {
            switch (random() % 9) {
            case 0:
                VideoEdits::split(id, at, v);
                break;
            case 1:
                VideoEdits::insert(movie(1, 10'000'000), at, mode, track.value_or(1), v);
                break;
            case 2:
                VideoEdits::move(id, at, mode, track, v);
                break;
            case 3:
                VideoEdits::moveFreely(id, at, track, v);
                break;
            case 4:
                VideoEdits::remove(id, mode, v);
                break;
            case 5:
                VideoEdits::duplicate(id, mode, v);
                break;
            case 6:
                VideoEdits::paste({v.clips.empty() ? clip(1, v.assets[0], 1, 0, 1'920) : v.clips[0]}, at,
                                  mode, v);
                break;
            case 7:
                VideoEdits::trim(id, at, random() % 2, mode, v);
                break;
            default:
                VideoEdits::deleteRange(EditRange(at, at + pick(0, 200'000)), {1, 2}, mode, v);
            }
        });
        if (message.empty()) {
            ++succeeded;
            ASSERT_EQ(validationMessage(t), "") << "step " << step;
        }
        // Splits, copies and pastes make the list grow. Dropping clips cannot create an overlap,
        // so the timeline stays valid for the next step.
        if (t.clips.size() > 200)
            t.clips.resize(50);
    }
    // Without this bound the test would also pass if nearly all edits were refused.
    EXPECT_GT(succeeded, 400);
}

TEST(VideoEditsInsert, FfmpegMoviesKeepTheirFrames) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    TestSupport::TempFolder dir("video-edits");
    for (const char* rate : {"24000/1001", "25", "30000/1001", "60000/1001"}) {
        SCOPED_TRACE(rate);
        const std::string file = dir / "movie.mp4";
        // -y is needed because each rate writes to the same file name.
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'testsrc2=rate=" + std::string(rate) +
                               ":duration=1.3:size=64x36' -c:v mpeg4 '" + file + "'")
                                  .c_str()),
                  0);
        std::istringstream probe(TestSupport::commandOutput("ffprobe -v error -count_frames -show_entries "
                                                            "stream=avg_frame_rate,nb_read_frames,duration "
                                                            "-of csv=p=0 " +
                                                            TestSupport::shellWord(file)));
        // ffprobe prints the fields in its own order and not in the order asked for: the duration
        // comes before the frame count.
        std::string fpsText, durationText, countText;
        std::getline(probe, fpsText, ',');
        std::getline(probe, durationText, ',');
        std::getline(probe, countText);
        const auto slash = fpsText.find('/');
        const double probed = std::stod(fpsText.substr(0, slash)) / std::stod(fpsText.substr(slash + 1));
        const long frameCount = std::stol(countText);
        // The asset covers the whole last frame: its length is rounded up to a sample.
        VideoAsset asset =
            movie(1, static_cast<std::int64_t>(std::ceil(std::stod(durationText) * 48'000 - 1e-6)));
        asset.sourceFPS = probed;
        VideoTimeline t;
        // insert keeps whole frames only, so an asset rounded down by a sample would lose its last
        // frame. The 1e-6 taken off above stops floating-point noise from adding a sample: 1.32 s
        // × 48,000 could come out just over 63,360 and be rounded up to 63,361.
        VideoEdits::insert(asset, 0, slip, 1, t);
        EXPECT_NEAR(static_cast<double>(t.clips[0].length), frameCount * 48'000 / probed, 1.0);
        EXPECT_NEAR(fps(t.frameRate), probed, 1e-9);
    }
}
