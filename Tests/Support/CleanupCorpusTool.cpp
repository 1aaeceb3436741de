// Writes a cleanup corpus to a folder:
// cleanup-corpus FOLDER [de|en] [seconds] [speakers] [seed] [bleed dB] [glued 0|1] [spoken 0|1] [alone 0|1].

#include "Support/CleanupCorpus.hpp"

#include <cstdio>
#include <exception>
#include <string>

// Turns positional arguments into Options, makes one corpus and writes it, all in one process,
// which keeps equal arguments reproducible. An omitted argument keeps its Options default, so
// setting a later one means giving all those before it.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: cleanup-corpus FOLDER [de|en] [seconds] [speakers] [seed] [bleed dB] "
                     "[glued 0|1] [spoken 0|1] [alone 0|1]\n");
        return 2;
    }
    try {
        CleanupCorpus::Options o;
        if (argc > 2)
            o.language = argv[2];
        // std::stod throws on text without a leading number, which ends in the catch below; "60s"
        // still reads as 60.
        if (argc > 3)
            o.seconds = std::stod(argv[3]);
        if (argc > 4)
            o.speakers = std::stoi(argv[4]);
        if (argc > 5)
            o.seed = static_cast<unsigned>(std::stoul(argv[5]));
        if (argc > 6)
            o.bleedDB = std::stod(argv[6]);
        if (argc > 7)
            o.gluedFillers = std::string(argv[7]) == "1";
        if (argc > 8)
            o.spokenFillers = std::string(argv[8]) == "1";
        if (argc > 9)
            o.wordsAlone = std::string(argv[9]) == "1";
        // make finishes before write starts, so a failed synthesis writes nothing to the folder.
        CleanupCorpus::write(CleanupCorpus::make(o), argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cleanup-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
