#pragma once

// German speech after a 5 ms clap (espeak-ng, sox) as the host microphone's 48 kHz float cache, and camera
// movies (ffmpeg) carrying the same sound later or on a clock 100 ppm fast, without imported camera sound,
// so the sync run decodes the movies. Made once per test program; sessions put them in their own folder.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Sync/ClapSyncFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace MediaSyncUITest {

namespace Paths = PodcastCore::SessionPaths;

// The first test's HOME goes with it, so the recordings live in the system's temporary folder.
inline TestSupport::TempFolder& recordingFolder() {
    static const std::unique_ptr<TestSupport::TempFolder> made =
        TestSupport::TempFolder::outsideTestHome("media-sync-ui");
    return *made;
}

struct Recordings {
    TestSupport::TempFolder& folder = recordingFolder();
    std::string host = folder / "host.f32";
    std::string cameraA = folder / "a.mov";  // 1.234 s late
    std::string cameraB = folder / "b.mov";  // 2.5 s late
    std::string drifting = folder / "d.mov"; // 0.5 s late, its clock 100 ppm fast

    Recordings() {
        const auto path = [&](const std::string& name) { return folder / name; };
        { std::ofstream(path("speech.xml")) << ClapSyncFixtures::speechText(60); }
        ClapSyncFixtures::run("espeak-ng -v de -m -w '" + path("speech.wav") + "' -f '" + path("speech.xml") +
                              "'");
        ClapSyncFixtures::run("sox -R -n -r 48000 -c 1 '" + path("clap.wav") +
                              "' synth 0.005 whitenoise gain -1 pad 1 1.995");
        ClapSyncFixtures::run("sox '" + path("speech.wav") + "' -r 48000 -c 1 '" + path("speech48.wav") +
                              "' gain -14");
        ClapSyncFixtures::run("sox '" + path("clap.wav") + "' '" + path("speech48.wav") + "' -t f32 '" +
                              host + "'");
        const auto movie = [&](const std::string& to, const std::string& effects) {
            return "sox -t f32 -r 48000 -c 1 '" + host + "' -b 16 '" + to + ".wav' " + effects +
                   " && ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25 -i '" + to +
                   ".wav' -shortest -c:v libx264 -preset ultrafast -c:a pcm_s16le '" + to + "'";
        };
        ClapSyncFixtures::run("(" + movie(cameraA, "pad 1.234") + ") & (" + movie(cameraB, "pad 2.5") +
                              ") & (" + movie(drifting, "speed 1.0001 pad 0.5") + ") & wait");
    }

    std::int64_t hostFrames() const {
        return static_cast<std::int64_t>(std::filesystem::file_size(host) / 4);
    }
};

inline const Recordings& recordings() {
    static const Recordings made;
    return made;
}

// A work folder holding copies of the recordings, and a session with the host on track "Host" at 10 s and
// each asked camera on video tracks 1, 2, … at 0, showing its movie from 13 picture frames in.
struct Camera {
    std::string movie;
    double delaySeconds = 0;
};
inline constexpr std::int64_t hostStart = 480000;
inline constexpr std::int64_t reserve = 13 * 1920;

struct SyncSession {
    TestSupport::TempFolder folder{"media-sync-session"};
    std::string root = folder.path;
    PodcastCore::Session session = PodcastCore::Session::podcast();
    Base::UUID hostClip = Base::UUID::random();
    std::vector<Base::UUID> cameraClips;
    std::vector<std::int64_t> expected; // the cameras' true positions

    explicit SyncSession(const std::vector<Camera>& cameras) {
        ::mkdir(Paths::video(root).c_str(), 0700);
        ::mkdir(Paths::media(root).c_str(), 0700);
        const auto& r = recordings();
        const Base::UUID hostAsset = Base::UUID::random();
        std::filesystem::copy_file(r.host, Paths::join(Paths::media(root), hostAsset.text() + ".f32"));
        session.assets.push_back(PodcastCore::AudioAsset::make(hostAsset, hostAsset.text() + ".f32", "Host",
                                                               r.hostFrames(), 1, {}));
        auto tracks = session.tracks.items();
        tracks[0].clips = {
            PodcastCore::Clip::make(hostClip, hostAsset, "Mikro", hostStart, 0, r.hostFrames(), 0, 0, 0)};
        session.tracks = tracks;
        session.video.enabled = true;
        std::int64_t track = 1;
        for (const auto& camera : cameras) {
            const Base::UUID asset = Base::UUID::random();
            const std::string name = asset.text() + ".mov";
            std::filesystem::copy_file(camera.movie, Paths::join(Paths::video(root), name));
            const auto delay = static_cast<std::int64_t>(camera.delaySeconds * 48000);
            // Two picture frames short of the movie's sound, whose clock may run a little fast.
            const std::int64_t duration = (r.hostFrames() + delay) / 1920 * 1920 - 2 * 1920;
            session.video.assets.push_back(PodcastCore::VideoAsset::make(
                asset, name, "Kamera " + std::to_string(track), duration,
                static_cast<std::int64_t>(std::filesystem::file_size(camera.movie)), 160, 90, 25));
            const Base::UUID clip = Base::UUID::random();
            session.video.clips.push_back(PodcastCore::VideoClip::make(
                clip, asset, "Kamera " + std::to_string(track), 0, reserve, duration - 2 * reserve, track));
            cameraClips.push_back(clip);
            expected.push_back(hostStart - delay + reserve);
            ++track;
        }
        session.validate();
    }
};

} // namespace MediaSyncUITest
