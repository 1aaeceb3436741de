// Peak memory of decoding one session document, for runs under a paired whole-process timer or by hand:
//     session-decode-probe inplace|tree FILE      a document file (BRISOLETTE_BENCH_DOCUMENT of the
//     benchmark) session-decode-probe inplace|tree hostile   a 49 MB document with 16.3 million empty objects
//     under an
//                                                 unknown key
// Prints the text's size and the process's resident memory (VmRSS, VmHWM, in 10^6 bytes) after reading and
// after decoding.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace PodcastCore;

namespace {

long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

std::string hostileDocument() {
    const std::string head =
        R"({"version": 18, "title": "T", "sampleRate": 48000, "masterDB": -2, "assets": [],)"
        R"( "tracks": [], "chapters": [], "unknown": [{})";
    const std::size_t objects = 16'300'000;
    std::string text;
    text.reserve(head.size() + objects * 3 + 2);
    text += head;
    for (std::size_t i = 1; i < objects; ++i)
        text += ",{}";
    text += "]}";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "inplace") != 0 && std::strcmp(argv[1], "tree") != 0)) {
        std::fprintf(stderr, "usage: session-decode-probe inplace|tree FILE|hostile\n");
        return 2;
    }
    std::string text;
    if (std::strcmp(argv[2], "hostile") == 0) {
        text = hostileDocument();
    } else {
        std::ifstream in(argv[2], std::ios::binary);
        text.resize(static_cast<std::size_t>(std::filesystem::file_size(argv[2])));
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const long rssRead = statusKB("VmRSS:");
    const long peakRead = statusKB("VmHWM:");
    std::size_t tracks = 0;
    try {
        if (std::strcmp(argv[1], "inplace") == 0) {
            const Session s = SessionDocument::decode(text);
            tracks = s.tracks.size();
            std::printf("decoded: RSS %.1f MB\n", static_cast<double>(statusKB("VmRSS:")) * 1024.0 / 1e6);
        } else {
            const Base::JSON::Document doc = Base::JSON::parse(text);
            const Session s = Session::fromJSON(doc.root());
            tracks = s.tracks.size();
            std::printf("decoded: RSS %.1f MB\n", static_cast<double>(statusKB("VmRSS:")) * 1024.0 / 1e6);
        }
    } catch (const Base::JSON::DecodingError& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    std::printf(
        "text %.1f MB, %zu tracks; after reading: RSS %.1f MB, peak %.1f MB; peak after decoding %.1f MB\n",
        static_cast<double>(text.size()) / 1e6, tracks, static_cast<double>(rssRead) * 1024.0 / 1e6,
        static_cast<double>(peakRead) * 1024.0 / 1e6, static_cast<double>(statusKB("VmHWM:")) * 1024.0 / 1e6);
    return 0;
}
