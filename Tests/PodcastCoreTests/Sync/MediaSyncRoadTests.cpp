// The whole road of an episode's audio sync on real recordings: the host microphone as anchor, a second
// microphone 0.8 s late, and two cameras whose sound went through a real movie file (ffmpeg) and back. Links
// come from the clap analysis and from the engine's own file matcher; sources, plan and applying then line
// every clap up, and the drift resync keeps the drifting camera's pieces on the speech.

#include "ClapSyncFixtures.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace PodcastCore;
using TestSupport::fixedID;

namespace {

const CancellationCheck never = [] {};
const Base::UUID hostClip = fixedID(1, 0xD1), micClip = fixedID(2, 0xD1);
const Base::UUID cameraClips[2] = {fixedID(3, 0xD1), fixedID(4, 0xD1)};
// A camera clip leaves 13 picture frames of its source on each side, room for the resync's pieces.
constexpr std::int64_t reserve = 13 * 1'920;

std::int64_t framesOf(const std::string& rawFloats) {
    return static_cast<std::int64_t>(std::filesystem::file_size(rawFloats) / sizeof(float));
}

struct Road {
    TestSupport::TempFolder folder{"media-sync-road"};
    std::string cameraSyncs[2];
    std::int64_t hostFrames = 0, micFrames = 0, cameraFrames[2] = {0, 0};
    Session session = Session::podcast();

    Road() {
        const auto& r = ClapSyncFixtures::recordings();
        hostFrames = framesOf(r.host);
        micFrames = framesOf(r.copyWaves[0]);
        // Copies 1 and 2 become the cameras' sound: into a movie with a test picture, and out as ffmpeg gives
        // it.
        for (int k = 0; k < 2; ++k) {
            const std::string movie = folder / ("cam" + std::to_string(k + 1) + ".mov");
            const std::string sound = folder / ("cam" + std::to_string(k + 1) + ".f32");
            ClapSyncFixtures::run(
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25 -f f32le -ar 48000 "
                "-ac 1 -i '" +
                r.copyWaves[static_cast<std::size_t>(k) + 1] +
                "' -shortest -c:v libx264 -preset ultrafast -c:a pcm_s16le '" + movie +
                "' && ffmpeg -v error -y -i '" + movie + "' -vn -ac 1 -ar 48000 -f f32le '" + sound + "'");
            cameraFrames[k] = framesOf(sound);
            cameraSyncs[k] = folder / ("cam" + std::to_string(k + 1) + ".sync");
            ClapSyncFixtures::writeSyncFile(sound, cameraSyncs[k]);
        }

        session.assets = {AudioAsset::make(fixedID(1, 0xA1), "host.f32", "Host", hostFrames, 1, {}),
                          AudioAsset::make(fixedID(2, 0xA1), "gast.f32", "Gast", micFrames, 1, {})};
        auto tracks = session.tracks.items();
        tracks[0].clips = {Clip::make(hostClip, fixedID(1, 0xA1), "Host", 0, 0, hostFrames, 0, 0, 0)};
        tracks[1].clips = {Clip::make(micClip, fixedID(2, 0xA1), "Gast", 0, 0, micFrames, 0, 0, 0)};
        session.tracks = tracks;
        session.video.enabled = true;
        for (int k = 0; k < 2; ++k) {
            const auto sound = fixedID(static_cast<std::uint32_t>(k + 3), 0xA1);
            const auto movie = fixedID(static_cast<std::uint32_t>(k + 3), 0xB1);
            session.assets.push_back(AudioAsset::make(sound, "cam" + std::to_string(k + 1) + "-ton.f32",
                                                      "Kamera " + std::to_string(k + 1), cameraFrames[k], 2,
                                                      {}));
            session.video.assets.push_back(VideoAsset::make(movie, "cam" + std::to_string(k + 1) + ".mov",
                                                            "Kamera " + std::to_string(k + 1),
                                                            cameraFrames[k], 1'000'000, 160, 90, 25, sound));
            const std::int64_t length = (cameraFrames[k] - 2 * reserve) / 1'920 * 1'920;
            session.video.clips.push_back(VideoClip::make(
                cameraClips[k], movie, "Kamera " + std::to_string(k + 1), 0, reserve, length, k + 1));
        }
        session.synchronizeVideoAudio();
        session.validate();
    }
};

const Clip& audioClip(const Session& s, const Base::UUID& id) {
    for (const auto& t : s.tracks)
        for (const auto& c : t.clips)
            if (c.id == id)
                return c;
    throw std::runtime_error("no clip");
}

} // namespace

TEST(MediaSyncRoad, ClapsLineUpAndTheDriftingCameraFollowsTheSpeech) {
    const Road road;
    const auto& r = ClapSyncFixtures::recordings();
    const auto host = ClapSyncSourceData::load(r.hostSync, never);
    const auto mic = ClapSyncSourceData::load(r.copySyncs[0], never);
    const auto camera1 = ClapSyncSourceData::load(road.cameraSyncs[0], never);

    // Links: the microphone and camera 1 from the clap analysis, camera 2 from the engine's file matcher.
    const auto micResult =
        ClapSyncAnalysis::match(host, mic, 60, std::nullopt, std::nullopt, std::nullopt, never);
    const auto camResult =
        ClapSyncAnalysis::match(host, camera1, 60, std::nullopt, std::nullopt, std::nullopt, never);
    ASSERT_TRUE(micResult && micResult->match.accepted && micResult->drift);
    ASSERT_TRUE(camResult && camResult->match.accepted && camResult->drift);
    ZBMediaSyncMatch engine{};
    ASSERT_EQ(ZBMatchMediaSyncFiles(r.hostSync.c_str(), road.cameraSyncs[1].c_str(), &engine, nullptr), 1);
    ASSERT_TRUE(engine.matched);
    const auto link = [](const Base::UUID& target, double offset, double confidence, double ppm) {
        return MediaSyncLink{hostClip, target, offset, confidence, ppm, 0, 600, true, true};
    };
    // Offsets of whole files, turned into offsets of the clips' visible starts as the app's analysis does.
    const std::vector<MediaSyncLink> links{
        link(micClip, double(micResult->match.offsetForVisibleClips(0, 0)), micResult->match.confidence,
             micResult->drift->ppm),
        link(cameraClips[0], double(camResult->match.offsetForVisibleClips(0, reserve)),
             camResult->match.confidence, camResult->drift->ppm),
        link(cameraClips[1], engine.offsetFrames - double(reserve), engine.confidence, engine.driftPPM)};

    std::vector<MediaSyncSource> chosen;
    for (const auto& s : MediaSyncSource::sources(road.session))
        if (s.id == hostClip || s.id == micClip || s.id == cameraClips[0] || s.id == cameraClips[1])
            chosen.push_back(s);
    ASSERT_EQ(chosen.size(), 4u);
    MediaSyncPlan plan = MediaSyncPlanner::plan(chosen, {hostClip}, links, {});
    plan.clapReports[cameraClips[0]] = *camResult;
    plan.referencePauses = host.envelope.pauses(1'000, 40);
    const std::set<Base::UUID> selected{micClip, cameraClips[0], cameraClips[1]};
    for (const auto& p : plan.proposals)
        EXPECT_TRUE(p.canApply()) << p.source.name << ": " << p.warning;

    const Session synced = plan.applying(selected, road.session, false);
    EXPECT_NO_THROW(synced.validate());
    EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(synced)), synced);

    // Where each link was measured, the two recordings meet on the timeline: the clap analysis at its
    // reference position (the copies drift, so the offset holds there), the file matcher with its own offset.
    const Clip& hostAfter = audioClip(synced, hostClip);
    const Clip& micAfter = audioClip(synced, micClip);
    const double hostSource = double(hostAfter.start - hostAfter.offset);
    const auto meets = [&](double sourceStart, const ClapSyncFixtures::Copy& copy, std::int64_t at) {
        return sourceStart + double(at) + copy.offsetAt(at) - (hostSource + double(at));
    };
    EXPECT_NEAR(meets(double(micAfter.start - micAfter.offset), ClapSyncFixtures::copies[0],
                      micResult->referenceFrame),
                0, 12);
    const VideoClip* pictures[2] = {nullptr, nullptr};
    for (const auto& c : synced.video.clips)
        for (int k = 0; k < 2; ++k)
            if (c.id == cameraClips[k])
                pictures[k] = &c;
    ASSERT_TRUE(pictures[0] && pictures[1]);
    EXPECT_NEAR(meets(double(pictures[0]->start - pictures[0]->offset), ClapSyncFixtures::copies[1],
                      camResult->referenceFrame),
                0, 12);
    EXPECT_NEAR(double(pictures[1]->start - pictures[1]->offset), hostSource - engine.offsetFrames, 1);
    // The engine's offset is the copy's true offset somewhere within the recording.
    const auto& third = ClapSyncFixtures::copies[2];
    EXPECT_GE(engine.offsetFrames, third.offsetAt(0) - 12);
    EXPECT_LE(engine.offsetFrames, third.offsetAt(road.hostFrames) + 12);

    // The analysis no longer matches the moved clips.
    try {
        plan.applying(selected, synced, false);
        ADD_FAILURE() << "a second apply went through";
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(),
                  "Die Clips wurden seit der Sync-Analyse verändert. Audio Sync erneut ausführen.");
    }

    // With the resync, camera 1 (200 ppm) is cut into pieces; at both edges of every piece the picture's
    // source lies within the plan's error of where the drifting copy has the host's sound.
    const auto resync = plan.resyncPlan(cameraClips[0], road.session, 0);
    ASSERT_TRUE(resync);
    EXPECT_LE(resync->maximumErrorMilliseconds, 20.0);
    const Session resynced = plan.applying(selected, road.session, true);
    EXPECT_NO_THROW(resynced.validate());
    const Clip& hostThen = audioClip(resynced, hostClip);
    const auto& copy = ClapSyncFixtures::copies[1];
    int pieces = 0;
    for (const auto& v : resynced.video.clips) {
        if (v.trackID != 1)
            continue;
        ++pieces;
        for (const std::int64_t t : {v.start, v.end() - 1}) {
            const double hostFrame = double(t - (hostThen.start - hostThen.offset));
            const double wanted = hostFrame + copy.offsetAt(static_cast<std::int64_t>(hostFrame));
            const double shown = double(v.offset + (t - v.start));
            // Pieces move by whole picture frames: half a frame of rounding on top of the plan's own error.
            EXPECT_NEAR(shown, wanted, resync->maximumErrorMilliseconds * 48 + 960) << "piece at " << v.start;
        }
    }
    EXPECT_GT(pieces, 1);
    // The camera's sound follows its pieces.
    const Track* sound = nullptr;
    for (const auto& t : resynced.tracks)
        if (t.videoTrackID == 1)
            sound = &t;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(static_cast<int>(sound->clips.size()), pieces);
}
