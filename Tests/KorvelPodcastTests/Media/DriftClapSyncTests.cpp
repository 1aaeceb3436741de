// A camera whose clock runs 100 ppm fast or slow against the host microphone, clapped at the start and at
// the end, through the app's clap sync and the drift resync. The two placed tracks are rendered and the
// clap onsets compared by numpy's cross-correlation: the start clap, which the sync goes by, meets within one
// session frame; the end clap within the remaining error the plan states (half a picture frame).

#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "PodcastCoreTests/Sync/ClapSyncFixtures.hpp"
#include "Support/CommandOutput.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace MediaTestSupport;
using PodcastCore::Session;

namespace {

// About 175 s of German speech between a 5 ms clap 1 s in and one 2 s after it; and the same talk with
// only the closing clap, as a take slated at its end.
struct Takes {
    TestSupport::TempFolder folder{"drift-clap"};
    std::string take = folder / "take.f32";
    std::string tailSlated = folder / "tail-slated.f32";

    Takes() {
        const auto path = [&](const std::string& name) { return folder / name; };
        { std::ofstream(path("speech.xml")) << ClapSyncFixtures::speechText(28); }
        ClapSyncFixtures::run("espeak-ng -v de -m -w '" + path("speech.wav") + "' -f '" + path("speech.xml") +
                              "' && sox '" + path("speech.wav") + "' -r 48000 -c 1 '" + path("speech48.wav") +
                              "' gain -14 && sox -R -n -r 48000 -c 1 '" + path("clap.wav") +
                              "' synth 0.005 whitenoise gain -3 && sox '" + path("clap.wav") + "' '" +
                              path("head.wav") + "' pad 1 0.995 && sox '" + path("clap.wav") + "' '" +
                              path("tail.wav") + "' pad 2 2");
        ClapSyncFixtures::run("sox '" + path("head.wav") + "' '" + path("speech48.wav") + "' '" +
                              path("tail.wav") + "' -t f32 '" + take + "'");
        ClapSyncFixtures::run("sox '" + path("speech48.wav") + "' '" + path("tail.wav") + "' -t f32 '" +
                              tailSlated + "' pad 2");
    }
};
const Takes& takes() {
    static const Takes made;
    return made;
}

// The track's clips laid on the timeline as they play, without gains or fades.
void render(const PodcastCore::Track& track, const std::string& source, const std::string& to) {
    const std::vector<float> samples = floats(source);
    std::vector<float> timeline;
    for (const auto& clip : track.clips) {
        timeline.resize(std::max(timeline.size(), static_cast<std::size_t>(clip.start + clip.length)));
        for (std::int64_t i = 0; i < clip.length; ++i)
            timeline[static_cast<std::size_t>(clip.start + i)] =
                samples[static_cast<std::size_t>(clip.offset + i)];
    }
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(timeline.data()),
               static_cast<std::streamsize>(timeline.size() * 4));
}

// For every clap of the host render, the lag of the camera render's clap in frames.
const char* const lags = R"(
import json, sys
import numpy as np
host = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
camera = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
loud = np.flatnonzero(np.abs(host) > 0.5)
onsets = [int(loud[0])] + [int(b) for a, b in zip(loud, loud[1:]) if b - a > 48000]
found = []
for c in onsets:
    x = host[c - 480:c + 960]
    y = camera[c - 480 - 4800:c + 960 + 4800]
    found.append({"at": c, "lag": int(np.argmax(np.correlate(y, x, mode="valid"))) - 4800})
print(json.dumps(found))
)";

// The camera's sound made from `take` at sox speed `speed`, 0.7 s late, synced by clap to the host
// microphone holding `take` and drift-resynced; `found` gets the lag of the camera's render at each clap of
// the host's render.
void syncAndMeasure(const std::string& take, double speed, nlohmann::json& found, double& maximumError) {
    MediaSession media;
    media.session = Session::podcast();
    const std::string hostFile = media.folder / "host.f32", cameraFile = media.folder / "camera.f32";
    ClapSyncFixtures::run("cp '" + take + "' '" + hostFile + "' && sox -t f32 -r 48000 -c 1 '" + take +
                          "' -t f32 '" + cameraFile + "' speed " + std::to_string(speed) + " pad 0.7 0.7");
    // The renders read the mono files; the session keeps the camera's sound as the stereo cache it
    // decodes at import.
    const std::string hostSource = media.folder / "host-source.f32",
                      cameraStereo = media.folder / "camera-stereo.f32";
    ClapSyncFixtures::run("cp '" + hostFile + "' '" + hostSource + "' && sox -t f32 -r 48000 -c 1 '" +
                          cameraFile + "' -t f32 -c 2 '" + cameraStereo + "'");
    const std::string& cameraSource = cameraFile;
    const auto host = media.adoptCache(hostFile, "Host");
    const auto sound = PodcastCore::AudioAsset::make(
        Base::UUID::random(), "kamera-ton.f32", "Kamera A",
        static_cast<std::int64_t>(std::filesystem::file_size(cameraStereo) / 8), 2, {});
    std::filesystem::rename(cameraStereo, Paths::join(Paths::media(media.root), "kamera-ton.f32"));
    media.session.assets.push_back(sound);
    auto movie = PodcastCore::VideoAsset::make(Base::UUID::random(), "kamera.mov", "Kamera A", sound.frames,
                                               1'000'000, 320, 180, 25, sound.id);
    media.session.video.assets.push_back(movie);
    media.session.video.enabled = true;
    // Room on both sides of the clip for the resync's pieces.
    constexpr std::int64_t reserve = 25 * 1'920;
    const Base::UUID hostClip = Base::UUID::random(), cameraClip = Base::UUID::random();
    auto tracks = media.session.tracks.items();
    tracks[0].clips = {PodcastCore::Clip::make(hostClip, host.id, "Host", 0, 0, host.frames, 0, 0, 0)};
    media.session.tracks = tracks;
    media.session.video.clips.push_back(PodcastCore::VideoClip::make(
        cameraClip, movie.id, "Kamera A", 0, reserve, (sound.frames - 2 * reserve) / 1'920 * 1'920, 1));
    media.session.synchronizeVideoAudio();
    media.session.validate();

    std::vector<PodcastCore::MediaSyncSource> chosen;
    for (const auto& s : PodcastCore::MediaSyncSource::sources(media.session))
        if (s.id == hostClip || s.id == cameraClip)
            chosen.push_back(s);
    ASSERT_EQ(chosen.size(), 2u);
    AutopilotCore::PipelineCancellation cancel;
    const auto plan = KorvelPodcast::NativeMediaSync::analyze(media.session, media.root, chosen, hostClip,
                                                              false, 60.0, std::nullopt, cancel, {});
    const auto resync = plan.resyncPlan(cameraClip, media.session, 0);
    ASSERT_TRUE(resync) << "no resync planned";
    maximumError = resync->maximumErrorMilliseconds;
    const Session synced = plan.applying({cameraClip}, media.session, true);
    EXPECT_GT(synced.video.clipsOn(1).size(), 1u);

    const std::string hostRender = media.folder / "host-render.f32",
                      cameraRender = media.folder / "camera-render.f32";
    for (const auto& track : synced.tracks) {
        if (track.videoTrackID)
            render(track, cameraSource, cameraRender);
        else if (!track.clips.empty())
            render(track, hostSource, hostRender);
    }
    std::ofstream(media.folder / "lags.py") << lags;
    // The system's python3, which has numpy.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string out = TestSupport::commandOutput(python + " '" + (media.folder / "lags.py") + "' '" +
                                                       hostRender + "' '" + cameraRender + "'");
    found = nlohmann::json::parse(out, nullptr, false);
}

struct Drift {
    const char* name;
    double speed; // sox speed of the camera's sound: above 1 its clock runs slow
};
const Drift drifts[] = {{"camera +100 ppm", 1.0 / 1.0001}, {"camera -100 ppm", 1.0 / 0.9999}};

} // namespace

TEST(DriftClapSync, TheClapMeetsWithinOneFrameAndTheDriftIsSpreadFromIt) {
    for (const Drift& c : drifts) {
        SCOPED_TRACE(c.name);
        nlohmann::json found;
        double maximumError = 0;
        syncAndMeasure(takes().take, c.speed, found, maximumError);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(found.is_array() && found.size() == 2u) << found.dump();
        EXPECT_LE(std::abs(found[0]["lag"].get<int>()), 1) << found.dump();
        EXPECT_LE(std::abs(found[1]["lag"].get<int>()), maximumError * 48 + 1) << found.dump();
    }
}

TEST(DriftClapSync, AClapOnlyAtTheTakesEndIsTheOneTheSyncGoesBy) {
    for (const Drift& c : drifts) {
        SCOPED_TRACE(c.name);
        nlohmann::json found;
        double maximumError = 0;
        syncAndMeasure(takes().tailSlated, c.speed, found, maximumError);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(found.is_array() && found.size() == 1u) << found.dump();
        EXPECT_LE(std::abs(found[0]["lag"].get<int>()), 1) << found.dump();
    }
}
