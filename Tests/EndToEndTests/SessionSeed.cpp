// Writes a new folder session with the model's default podcast session (optionally titled) and prints its
// document.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: session-seed FOLDER [TITLE]\n");
        return 2;
    }
    try {
        auto session = PodcastCore::Session::podcast();
        if (argc == 3)
            session.title = argv[2];
        std::puts(PodcastCore::ProjectFiles::createFolderSession(session, argv[1]).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
