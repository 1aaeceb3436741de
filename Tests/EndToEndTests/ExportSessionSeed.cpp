// Writes a folder session whose first two tracks, "Host" and "Gast/Studio", each hold one clip of the
// given 48 kHz mono float32 media (copied into the session's "Media" folder). With GAP_SECONDS both clips
// lie on "Host", the second that long after the end of the first.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: export-session-seed FOLDER HOST.f32 GAST.f32 [GAP_SECONDS]\n");
        return 2;
    }
    const bool oneTrack = argc == 5;
    const std::int64_t gap = oneTrack ? std::atoll(argv[4]) * 48000 : 0;
    try {
        auto session = PodcastCore::Session::podcast();
        session.title = "Folge";
        // The folder first, then its media, then the document that names them.
        PodcastCore::ProjectFiles::createFolderSession(session, argv[1]);
        const char* names[] = {"Host", "Gast/Studio"};
        for (int i = 0; i < 2; ++i) {
            PodcastCore::AudioAsset asset;
            asset.id = Base::UUID::random();
            asset.filename = asset.id.text() + ".f32";
            asset.name = names[i];
            asset.frames = static_cast<std::int64_t>(std::filesystem::file_size(argv[2 + i]) / 4);
            asset.channels = 1;
            asset.waveform.assign(64, 0.25f);
            session.assets.push_back(asset);
            session.tracks[static_cast<std::size_t>(i)].name = names[i];
            const std::int64_t start = oneTrack && i == 1 ? session.assets[0].frames + gap : 0;
            session.tracks[oneTrack ? 0 : static_cast<std::size_t>(i)].clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), asset.id, names[i], start, 0, asset.frames, 0,
                                        0, 0));
        }
        for (int i = 0; i < 2; ++i)
            std::filesystem::copy_file(argv[2 + i], std::string(argv[1]) + "/Media/" +
                                                        session.assets[static_cast<std::size_t>(i)].filename);
        const std::string document = PodcastCore::SessionPaths::primaryFile(argv[1]);
        PodcastCore::ProjectFiles::saveFolderSession(session, argv[1], document, {}, nullptr);
        std::puts(document.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
