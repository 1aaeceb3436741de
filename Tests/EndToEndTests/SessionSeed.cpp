// Writes a new folder session with the model's default podcast session and prints the folder.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: session-seed FOLDER\n");
        return 2;
    }
    try {
        auto session = PodcastCore::Session::podcast();
        std::puts(PodcastCore::ProjectFiles::createFolderSession(session, argv[1]).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
