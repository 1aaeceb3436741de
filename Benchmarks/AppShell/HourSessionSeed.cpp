// The memory benchmark's session: a new folder session of eight tracks, each one clip of its own hour of
// 48 kHz mono float32 (a quiet tone). The eight media are hard links of one file, so the seed costs one
// hour of disk, while the studio opens, indexes and holds eight assets.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Fills the folder named by the single argument with a session, and prints the path of its
// document. One generated tone file is linked into the media folder once per track; assets and
// clips are added in memory, and the session is saved after the last link. Wrong usage ends with
// 2, and an exception with 1 and its text on stderr, so stdout carries nothing but the path.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hour-session-seed FOLDER\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        // 3600 * 48,000 gives 172,800,000 frames, or 691,200,000 bytes of mono float32.
        constexpr std::int64_t rate = 48000, frames = 3600 * rate;
        auto session = PodcastCore::Session::podcast();
        session.title = "Stunde";
        PodcastCore::ProjectFiles::createFolderSession(session, folder);
        const std::string source = folder + "/hour.f32";
        {
            // The stream has its own scope, so the file is closed before it gets its links.
            std::ofstream out(source, std::ios::binary);
            std::vector<float> block(rate);
            for (std::int64_t second = 0; second < frames / rate; ++second) {
                // 220 Hz completes whole cycles in a second, so restarting i at 0 for each block
                // leaves no phase jump. Only the level steps, from 1/7 to 7/7 of 0.1 over seven
                // seconds.
                for (std::int64_t i = 0; i < rate; ++i)
                    block[static_cast<std::size_t>(i)] =
                        0.1f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / rate)) *
                        static_cast<float>(1 + second % 7) / 7.0f;
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * sizeof(float)));
            }
            if (!out)
                throw std::runtime_error("cannot write " + source);
        }
        for (std::size_t i = 0; i < 8; ++i) {
            PodcastCore::AudioAsset asset;
            asset.id = Base::UUID::random();
            asset.filename = asset.id.text() + ".f32";
            asset.name = "Spur " + std::to_string(i + 1);
            asset.frames = frames;
            asset.channels = 1;
            asset.waveform.assign(64, 0.1f);
            session.assets.push_back(asset);
            // A hard link needs its source on the same file system, which is why the tone is
            // written inside the session folder.
            std::filesystem::create_hard_link(source, folder + "/Media/" + asset.filename);
            auto& track = session.tracks[i];
            track.name = asset.name;
            track.channels = 1;
            track.clips.clear();
            track.clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), asset.id, asset.name, 0, 0, frames, 0, 0, 0));
        }
        // This drops only the ninth name; the data stays reachable through the eight links.
        std::filesystem::remove(source);
        const std::string document = PodcastCore::SessionPaths::primaryFile(folder);
        PodcastCore::ProjectFiles::saveFolderSession(session, folder, document, {}, nullptr);
        std::puts(document.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
