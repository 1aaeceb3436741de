/*
 * Checks how a measured clock drift becomes cuts and small shifts of a camera clip, and how these
 * are carried out on a session. The first tests call the planner and the piece arithmetic with
 * plain numbers and need no session. The later ones build a session with a camera and its detached
 * sound, apply handwritten plans to it and compare picture and sound piece by piece. Positions,
 * lengths and shifts are 48 kHz frames, and a plan holds one shift more than it has cuts. A
 * refused plan must leave the session as it was.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/ClapSyncResync.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace PodcastCore;
using TestSupport::fixedID;

namespace {

// Sets just the rate and the clap position; the other fields keep their defaults, so the planner
// tests do not depend on measured points or a residual.
ClapSyncDrift driftOf(double ppm, double clapSeconds = 0) {
    ClapSyncDrift d;
    d.ppm = ppm;
    d.clapSeconds = clapSeconds;
    return d;
}

constexpr std::int64_t hundredSeconds = 4'800'000;

// At 450 ppm, 100 s drift by 45 ms, which gives pieces of 1,600,000 frames with 15 ms each. A
// shift corrects the drift at the middle of its piece: the second is centred on 1,600,000, and
// 1,600,000 x 450e-6 = 720 frames. The last runs from 4,000,000 to 4,800,000, so its middle at
// 4,400,000 gives 1,980. The error left at the edge of a full piece is half its drift, 7.5 ms.
TEST(ClapSyncResync, PlansPiecesShortEnoughToStayWithinHalfAFrame) {
    // Over 100 s, ppm x 0.1 ms accumulate. The piece holding the clap stays put; the cuts lie half a piece
    // to either side of it.
    struct Case {
        const char* name;
        double ppm, clapSeconds;
        std::int64_t length;
        double fps;
        bool planned;
        std::vector<std::int64_t> cuts, shifts;
        double error;
    };
    const Case cases[] = {
        {"20 s exactly", 5'000, 0, 960'000, 25, false, {}, {}, 0},
        {"9.9 ms at 25 fps", 99, 0, hundredSeconds, 25, false, {}, {}, 0},
        {"10 ms: the clap's half and the rest", 100, 0, hundredSeconds, 25, true, {2'400'000}, {0, -360}, 5},
        {"45 ms: four pieces",
         450,
         0,
         hundredSeconds,
         25,
         true,
         {800'000, 2'400'000, 4'000'000},
         {0, -720, -1'440, -1'980},
         7.5},
        {"falling clock",
         -450,
         0,
         hundredSeconds,
         25,
         true,
         {800'000, 2'400'000, 4'000'000},
         {0, 720, 1'440, 1'980},
         7.5},
        {"clap in the middle", 450, 50, hundredSeconds, 25, true, {1'600'000, 3'200'000}, {720, 0, -720}, 7.5},
        {"beyond 5,000 ppm", 5'000.5, 0, hundredSeconds, 25, false, {}, {}, 0},
        {"not finite", NAN, 0, hundredSeconds, 25, false, {}, {}, 0},
        {"no frame rate", 450, 0, hundredSeconds, 0, false, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resync = ClapSyncResync::plan(driftOf(c.ppm, c.clapSeconds), 0, c.length, 0, 0, c.fps, {}, {});
        // Stops on a mismatch, because the lines below read the plan; cases without a plan end
        // here.
        ASSERT_EQ(resync.has_value(), c.planned);
        if (!resync)
            continue;
        EXPECT_EQ(resync->cuts, c.cuts);
        EXPECT_EQ(resync->shifts, c.shifts);
        EXPECT_NEAR(resync->maximumErrorMilliseconds, c.error, 1e-9);
        EXPECT_LE(resync->maximumErrorMilliseconds, ClapSyncResync::segmentDriftMilliseconds(c.fps));
    }
    // One frame more than the 20 s refused above is enough for a plan. It also shows that 5,000
    // ppm itself is still accepted, while 5,000.5 is not.
    EXPECT_TRUE(ClapSyncResync::plan(driftOf(5'000), 0, 960'001, 0, 0, 25, {}, {}));
}

TEST(ClapSyncResync, CutsPreferCameraChangesThenQuietPausesAndFollowThePicture) {
    // Targets at 800,000, 2,400,000 and 4,000,000 (radius 400,000). A camera change 0.2 s off the first
    // target wins over a quieter pause right at it; the second cut goes to the quieter of two pauses.
    const std::vector<ClapSyncPause> pauses{
        {800'000 / 48'000.0, -90}, {2'450'000 / 48'000.0, -40}, {2'300'000 / 48'000.0, -70}};
    // The camera change at 9,000,000 lies behind the clip's end at 4,800,000 and must have no
    // effect. Of the two pauses near the second target, the one at -70 wins although it is 100,000
    // frames away and the other only 50,000: level counts before distance.
    const auto resync =
        ClapSyncResync::plan(driftOf(450), 0, hundredSeconds, 0, 0, 25, {809'600, 9'000'000}, pauses);
    ASSERT_TRUE(resync);
    ASSERT_EQ(resync->cuts.size(), 3u);
    // Anchored cuts move with the picture: anchor minus the larger neighbouring shift of the pieces between
    // the anchors (0 | -700 | -1,418 | -1,980); the clap's piece does not move, so neither does its edge.
    EXPECT_EQ(resync->cuts, (std::vector<std::int64_t>{809'600, 2'300'000 + 700, 4'000'000}));
    // The middles now follow the anchors: (809,600 + 2,300,000) / 2 = 1,554,800, times 450e-6 is
    // 699.66, rounded to 700. The next middle, 3,150,000, gives 1,417.5 and so 1,418.
    EXPECT_EQ(resync->shifts, (std::vector<std::int64_t>{0, -700, -1'418, -1'980}));

    // The timeline position of a pause follows the reference clip's placement.
    const auto moved = ClapSyncResync::plan(driftOf(450), 0, hundredSeconds, 10'000, 20'000, 25, {},
                                            {{(800'000 + 10'000) / 48'000.0, -90}});
    ASSERT_TRUE(moved);
    // The pause at source frame 810,000 lands at 810,000 - 20,000 + 10,000 = 800,000 on the
    // timeline. The range leaves room for the cut's own move with the picture.
    EXPECT_GT(moved->cuts[0], 800'000);
    EXPECT_LT(moved->cuts[0], 800'500);
}

TEST(ClapSyncResync, PiecesCloseGapsFromTheSourceAndCutOverlaps) {
    using P = std::vector<ResyncPiece>;
    // The second piece moves 480 frames later, so the first is lengthened by 480 frames of its own
    // source to meet it.
    EXPECT_EQ(ClapSyncResync::pieces(0, 0, 192'000, {96'000}, {0, 480}, 400'000),
              (P{{0, 0, 96'480}, {96'480, 96'000, 96'000}}));
    // Here the first piece moves later and would cover the second. The second gives up its first
    // 480 frames: start and source offset rise together, so the rest of it stays in place.
    EXPECT_EQ(ClapSyncResync::pieces(0, 0, 192'000, {96'000}, {480, 0}, 400'000),
              (P{{480, 0, 96'000}, {96'480, 96'480, 95'520}}));
    // The gap is filled only as far as the source reaches.
    EXPECT_EQ(ClapSyncResync::pieces(0, 100, 192'000, {96'000}, {0, 480}, 96'300),
              (P{{0, 100, 96'200}, {96'480, 96'100, 96'000}}));
}

TEST(ClapSyncResync, SummaryTexts) {
    // Pins the rounding as well as the singular: 12.5 ms reads as 12 and 90 s as 2 min, while 59 s
    // below stays in seconds.
    EXPECT_EQ((MediaSyncResync{{5}, {0, 0}, 12.5, 90}).summary(),
              "Nachsync: 1 Schnitt (etwa alle 2 min, bevorzugt an Kamerawechseln oder in Sprechpausen) · "
              "Restabweichung höchstens ±12 ms · kein Time-Stretch");
    EXPECT_EQ((MediaSyncResync{{5, 9}, {0, 0, 0}, 3, 59}).summary(),
              "Nachsync: 2 Schnitte (etwa alle 59 s, bevorzugt an Kamerawechseln oder in Sprechpausen) · "
              "Restabweichung höchstens ±3 ms · kein Time-Stretch");
    EXPECT_EQ(
        (MediaSyncResync{{}, {-240}, 5, 100}).summary(),
        "Nachsync: Versatz auf die Clipmitte gelegt, kein Schnitt · Restabweichung höchstens ±5 ms · kein "
        "Time-Stretch");
}

// A camera clip of 100 s with 1 s of reserve on both sides, its sound detached onto an audio track.
struct CameraSession {
    Session session = Session::podcast();
    Base::UUID clipID = fixedID(1);
    Base::UUID detached;

    // The sound can be detached only once the video clip has its audio counterpart, so
    // synchronizeVideoAudio comes first. Start and source offset are both 48,000, which makes an
    // unshifted source position equal to its timeline position.
    CameraSession() {
        session.video.enabled = true;
        session.assets = {AudioAsset::make(fixedID(2), "cam.f32", "Kamera", 4'896'000, 2, {})};
        session.video.assets = {
            VideoAsset::make(fixedID(3), "cam.mov", "Kamera", 4'896'000, 1, 1280, 720, 25, fixedID(2))};
        session.video.clips = {VideoClip::make(clipID, fixedID(3), "Cam", 48'000, 48'000, hundredSeconds, 1)};
        session.synchronizeVideoAudio();
        detached = session.detachAudio(clipID).second;
    }
};

TEST(ClapSyncResync, ApplySplitsThePictureAndItsDetachedSound) {
    CameraSession camera;
    Session session = camera.session;
    ASSERT_NO_THROW(session.validate());
    const MediaSyncResync resync{{1'600'000, 3'200'000}, {-360, -1'080, -1'800}, 7.5, 33};
    // Planned before the clips were moved 48,000 frames later.
    const auto edges = ClapSyncResync::apply(resync, camera.clipID, 48'000, session);
    auto video = session.video.clipsOn(1);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[0].id, camera.clipID);
    EXPECT_EQ(video[0].start, 48'000 - 360);
    // Each piece moves further back than the one before: its head gives way to the previous piece's tail.
    EXPECT_EQ(video[1].start, 1'648'000 - 360);
    // The first piece ends at 1,648,000 - 360 = 1,647,640, and the second starts there. With its
    // shift of -1,080 it shows source frame 1,647,640 + 1,080 = 1,648,720, so 720 frames of its
    // head are dropped.
    EXPECT_EQ(video[1].offset, 1'648'000 - 360 + 1'080);
    EXPECT_EQ(video[2].start, 3'248'000 - 1'080);
    EXPECT_EQ(video[2].start + video[2].length, 48'000 + hundredSeconds - 1'800);
    // Left holds the pieces that end at a cut and right those that begin at one, so the middle
    // piece is in both.
    EXPECT_EQ(edges.left, (std::set<Base::UUID>{video[0].id, video[1].id}));
    EXPECT_EQ(edges.right, (std::set<Base::UUID>{video[1].id, video[2].id}));

    std::vector<Clip> sound;
    for (const auto& track : session.tracks)
        if (!track.videoTrackID)
            for (const auto& clip : track.clips)
                if (clip.linkedVideoClipID)
                    sound.push_back(clip);
    ASSERT_EQ(sound.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sound[i].linkedVideoClipID, video[i].id);
        EXPECT_EQ(sound[i].start, video[i].start);
        EXPECT_EQ(sound[i].offset, video[i].offset);
        // Only the new edges get the short fade of 240 frames, 5 ms; the first piece keeps the
        // fade-in the clip had before.
        EXPECT_EQ(sound[i].fadeIn, i == 0 ? camera.session.tracks.items().back().clips.front().fadeIn : 240);
    }
    EXPECT_EQ(sound[0].id, camera.detached);
    EXPECT_EQ(sound[0].fadeOut, 240);
    ClapSyncResync::fadeEdges(edges.left, edges.right, session);
    EXPECT_NO_THROW(session.validate());
}

// A cut has to lie strictly inside the clip, here between 48,000 and 4,848,000, and the cuts have
// to rise. In the last case the second piece would start at 1,600,000 with source offset 1,600,000
// + 3,300,000 = 4,900,000, behind the asset's 4,896,000 frames.
TEST(ClapSyncResync, ApplyRefusesStaleOrImpossiblePlansAndLeavesTheSessionAlone) {
    CameraSession camera;
    struct Case {
        const char* name;
        MediaSyncResync resync;
        Base::UUID id;
        std::int64_t shift;
        const char* message;
    };
    const char* stale = "Nachsync passt nicht mehr zum Clip. Audio Sync erneut ausführen.";
    const Case cases[] = {
        {"unknown clip", {{}, {0}, 0, 0}, fixedID(9), 0, "Videoclip für den Nachsync fehlt."},
        {"shift count", {{1'600'000}, {0}, 0, 0}, camera.clipID, 0, stale},
        {"cut at the clip start", {{48'000}, {0, 0}, 0, 0}, camera.clipID, 0, stale},
        {"cut after the clip end", {{9'000'000}, {0, 0}, 0, 0}, camera.clipID, 0, stale},
        {"cuts not increasing", {{3'200'000, 1'600'000}, {0, 0, 0}, 0, 0}, camera.clipID, 0, stale},
        {"shift overflows", {{1'600'000}, {0, 0}, 0, 0}, camera.clipID, INT64_MAX, stale},
        {"past the source",
         {{1'600'000}, {0, -3'300'000}, 0, 0},
         camera.clipID,
         0,
         "Nachsync überschreitet die Quellreserven von Cam."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = camera.session;
        try {
            ClapSyncResync::apply(c.resync, c.id, c.shift, session);
            ADD_FAILURE();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // The session is passed for changing in place, so this shows that a refusal leaves no
        // half-finished split behind.
        EXPECT_EQ(session, camera.session);
    }
}

} // namespace
