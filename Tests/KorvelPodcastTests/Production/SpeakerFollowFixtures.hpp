#pragma once

// Two German voices taking turns (espeak-ng, sox) on -50 dBFS beds, "Host" and "Gast", as 48 kHz float
// microphone caches: eight-second turns with a four-second silence after the third and a 0.6 s interjection
// of the host inside a guest turn; and a small 25 fps testsrc movie (ffmpeg). Made once per test program;
// sessions put copies in their own folder with three camera tracks, "Kamera 1", "Kamera 2" and "Totale".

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
#include <utility>
#include <vector>

namespace SpeakerFollowUITest {

namespace Paths = PodcastCore::SessionPaths;

inline constexpr std::int64_t rate = 48000;
inline constexpr double seconds = 84;

// Who speaks from when to when (seconds): 0 host, 1 guest.
struct Turn {
    int speaker;
    double from, to;
};
inline const std::vector<Turn>& turns() {
    static const std::vector<Turn> made{{0, 0, 7.5},   {1, 8, 15.5},  {0, 16, 23.5}, {1, 27.5, 35.5},
                                        {0, 36, 43.5}, {1, 44, 51.5}, {0, 52, 59.5}, {1, 60, 67.5},
                                        {0, 68, 75.5}, {1, 76, 83.5}};
    return made;
}
// The host's interjection inside the guest's turn from 27.5 s.
inline constexpr double interjectionAt = 33.5;
inline constexpr double interjectionLength = 0.6;

inline TestSupport::TempFolder& recordingFolder() {
    static const std::unique_ptr<TestSupport::TempFolder> made =
        TestSupport::TempFolder::outsideTestHome("speaker-follow-ui");
    return *made;
}

struct Recordings {
    TestSupport::TempFolder& folder = recordingFolder();
    std::string host = folder / "host.f32";
    std::string gast = folder / "gast.f32";
    std::string movie = folder / "camera.mp4";

    Recordings() {
        const auto path = [&](const std::string& name) { return folder / name; };
        using ClapSyncFixtures::run;
        static const char* lines[] = {
            "Willkommen zur neuen Folge, heute sprechen wir über alte Tonbänder und Kassetten.",
            "Danke für die Einladung, ich habe viele Bänder aus dem Keller mitgebracht.",
            "Erzähl doch mal, wie du zu dieser Sammlung gekommen bist und was dich reizt.",
            "Mein Großvater hat im Studio gearbeitet und mir seine Geräte vererbt, alle.",
            "Das klingt spannend, und wie klingen diese Aufnahmen heute noch nach so langer Zeit?",
            "Erstaunlich gut, wenn man sie richtig lagert, trocken und ohne große Wärme.",
            "Welche Aufnahme ist dir von allen am liebsten, gibt es eine besondere?",
            "Ein Konzert aus dem Jahr neunzehnhundertsiebzig, live im kleinen Saal.",
            "Zum Schluss noch ein Tipp für unsere Hörer, die selbst anfangen wollen.",
            "Einfach ausprobieren, Geduld haben und die Bänder immer gut beschriften.",
        };
        // One utterance per turn, so that each turn's speech starts with it.
        std::string jobs;
        for (std::size_t i = 0; i < turns().size(); ++i)
            jobs += "(espeak-ng -v " + std::string(turns()[i].speaker == 0 ? "de+m3" : "de+f2") + " -w '" +
                    path("turn" + std::to_string(i) + ".wav") + "' '" + lines[i] + "') & ";
        jobs += "(espeak-ng -v de+m3 -w '" + path("interjection.wav") + "' 'Genau, ja!') & ";
        run(jobs + "(ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25 -t " +
            std::to_string(static_cast<int>(seconds)) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
            movie + "') & wait");
        for (int speaker = 0; speaker < 2; ++speaker) {
            const std::string to = speaker == 0 ? host : gast;
            // Each turn's speech, peaking at -12 dBFS, padded into its place; all mixed onto the bed.
            std::string inputs;
            auto place = [&](const std::string& from, double at, double length, const std::string& name) {
                run("sox '" + from + "' -r 48000 -c 1 '" + path(name) + "' norm -12 trim 0 " +
                    std::to_string(length) + " pad " + std::to_string(at) + " 0");
                inputs += " -v 1 '" + path(name) + "'";
            };
            for (std::size_t i = 0; i < turns().size(); ++i)
                if (turns()[i].speaker == speaker)
                    place(path("turn" + std::to_string(i) + ".wav"), turns()[i].from,
                          turns()[i].to - turns()[i].from, "placed" + std::to_string(i) + ".wav");
            if (speaker == 0)
                place(path("interjection.wav"), interjectionAt, interjectionLength,
                      "placed-interjection.wav");
            const std::string bed = path("bed" + std::to_string(speaker) + ".wav");
            // White noise of full-scale peaks is -4.8 dBFS RMS.
            run("sox -R -n -r 48000 -c 1 '" + bed + "' synth " + std::to_string(static_cast<int>(seconds)) +
                " whitenoise gain -45.2");
            run("sox -m -v 1 '" + bed + "'" + inputs + " -t f32 '" + to + "' trim 0 " +
                std::to_string(static_cast<int>(seconds)));
        }
    }

    static std::int64_t frames(const std::string& file) {
        return static_cast<std::int64_t>(std::filesystem::file_size(file) / 4);
    }
};

inline const Recordings& recordings() {
    static const Recordings made;
    return made;
}

// A work folder with the voices on tracks "Host" and "Gast" from 0 and the movie on video tracks 1 to 3
// ("Kamera 1", "Kamera 2", "Totale") for the whole length.
struct SpeakerSession {
    TestSupport::TempFolder folder{"speaker-follow-session"};
    std::string root = folder.path;
    PodcastCore::Session session = PodcastCore::Session::podcast();
    Base::UUID host, gast; // the microphone tracks
    std::int64_t length = 0;

    SpeakerSession() {
        ::mkdir(Paths::video(root).c_str(), 0700);
        ::mkdir(Paths::media(root).c_str(), 0700);
        const auto& r = recordings();
        length = std::min(Recordings::frames(r.host), Recordings::frames(r.gast));
        auto tracks = session.tracks.items();
        const std::pair<const std::string*, const char*> voices[] = {{&r.host, "Host"}, {&r.gast, "Gast"}};
        for (int i = 0; i < 2; ++i) {
            const Base::UUID asset = Base::UUID::random();
            std::filesystem::copy_file(*voices[i].first,
                                       Paths::join(Paths::media(root), asset.text() + ".f32"));
            session.assets.push_back(
                PodcastCore::AudioAsset::make(asset, asset.text() + ".f32", voices[i].second, length, 1, {}));
            tracks[i].name = voices[i].second;
            tracks[i].clips = {PodcastCore::Clip::make(Base::UUID::random(), asset, voices[i].second, 0, 0,
                                                       length, 0, 0, 0)};
        }
        host = tracks[0].id;
        gast = tracks[1].id;
        session.tracks = tracks;
        session.video.enabled = true;
        const char* names[] = {"Kamera 1", "Kamera 2", "Totale"};
        const std::int64_t movieLength = static_cast<std::int64_t>(seconds) * rate;
        for (std::int64_t track = 1; track <= 3; ++track) {
            session.video.tracks[static_cast<std::size_t>(track - 1)].name = names[track - 1];
            const Base::UUID asset = Base::UUID::random();
            const std::string name = asset.text() + ".mp4";
            std::filesystem::copy_file(r.movie, Paths::join(Paths::video(root), name));
            session.video.assets.push_back(PodcastCore::VideoAsset::make(
                asset, name, names[track - 1], movieLength,
                static_cast<std::int64_t>(std::filesystem::file_size(r.movie)), 160, 90, 25));
            session.video.clips.push_back(PodcastCore::VideoClip::make(
                Base::UUID::random(), asset, names[track - 1], 0, 0, movieLength, track));
        }
        session.validate();
    }
};

} // namespace SpeakerFollowUITest
