// Writes a folder session whose first two tracks, "Host" and "Gast/Studio", each hold one clip of the
// given 48 kHz mono float32 media (copied into the session's "Media" folder). With GAP_SECONDS both clips
// lie on "Host", the second that long after the end of the first.

#include "TwoTrackSeed.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: export-session-seed FOLDER HOST.f32 GAST.f32 [GAP_SECONDS]\n");
        return 2;
    }
    try {
        auto session = TwoTrackSeed::make(argv[1], argv[2], argv[3]);
        if (argc == 5) {
            auto clip = session.tracks[1].clips.front();
            session.tracks[1].clips.clear();
            clip.start = session.assets[0].frames + std::atoll(argv[4]) * 48000;
            session.tracks[0].clips.push_back(clip);
        }
        std::puts(TwoTrackSeed::save(session, argv[1], argv[2], argv[3]).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
