// Writes a folder session whose first two tracks, "Host" and "Gast/Studio", each hold one clip of the
// given 48 kHz mono float32 media (copied into the session's "Media" folder).

#include "TwoTrackSeed.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: export-session-seed FOLDER HOST.f32 GAST.f32\n");
        return 2;
    }
    try {
        const auto session = TwoTrackSeed::make(argv[1], argv[2], argv[3]);
        std::puts(TwoTrackSeed::save(session, argv[1], argv[2], argv[3]).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
