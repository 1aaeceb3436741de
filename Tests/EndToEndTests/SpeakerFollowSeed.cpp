// Seeds the speaker-follow check's session: "Host" and "Gast" each holding one clip of the given 48 kHz
// mono float32 media, and video tracks "Kamera 1", "Kamera 2" and "Totale" each showing a copy of the movie
// from 0 for its whole length. Prints the document's path.

#include "TwoTrackSeed.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: speaker-follow-seed FOLDER HOST.f32 GAST.f32 MOVIE SECONDS\n");
        return 2;
    }
    try {
        auto session = TwoTrackSeed::make(argv[1], argv[2], argv[3]);
        session.tracks[1].name = "Gast";
        const std::int64_t length = std::atoll(argv[5]) * 48000;
        const std::string folder = PodcastCore::SessionPaths::video(argv[1]);
        std::filesystem::create_directories(folder);
        session.video.enabled = true;
        const char* names[] = {"Kamera 1", "Kamera 2", "Totale"};
        for (std::int64_t track = 1; track <= 3; ++track) {
            session.video.tracks[static_cast<std::size_t>(track - 1)].name = names[track - 1];
            const Base::UUID asset = Base::UUID::random();
            const std::string name = asset.text() + ".mp4";
            std::filesystem::copy_file(argv[4], folder + "/" + name);
            session.video.assets.push_back(PodcastCore::VideoAsset::make(
                asset, name, names[track - 1], length,
                static_cast<std::int64_t>(std::filesystem::file_size(argv[4])), 160, 90, 25));
            session.video.clips.push_back(PodcastCore::VideoClip::make(
                Base::UUID::random(), asset, names[track - 1], 0, 0, length, track));
        }
        session.validate();
        std::puts(TwoTrackSeed::save(session, argv[1], argv[2], argv[3]).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
