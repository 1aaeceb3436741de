// Writes a folder session like export-session-seed ("Host" and "Gast/Studio", one clip each of the given
// 48 kHz mono float32 media) with a source transcript of the Host medium whose words have the given frames.
// The second word has confidence 0.5, the others 0.95; the Host clip ends in the middle of the last word,
// so that word is shown cut off. Prints the document, then "named INDEX TEXT": the word before the last,
// which the check corrects.
// Usage: transcript-session-seed FOLDER HOST.f32 GAST.f32 TEXT:START:END...

#include "TwoTrackSeed.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

PodcastCore::TranscriptWord word(const std::string& spec) {
    const auto second = spec.rfind(':');
    const auto first = second == std::string::npos ? second : spec.rfind(':', second - 1);
    if (first == std::string::npos || first == 0)
        throw std::runtime_error("word not TEXT:START:END: " + spec);
    PodcastCore::TranscriptWord out;
    out.id = Base::UUID::random();
    out.text = spec.substr(0, first);
    auto number = [&](std::size_t from, std::size_t to) {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(spec.data() + from, spec.data() + to, value);
        if (error != std::errc() || end != spec.data() + to)
            throw std::runtime_error("bad frame in " + spec);
        return value;
    };
    out.start = number(first + 1, second);
    out.end = number(second + 1, spec.size());
    out.confidence = 0.95;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: transcript-session-seed FOLDER HOST.f32 GAST.f32 TEXT:START:END...\n");
        return 2;
    }
    try {
        std::vector<PodcastCore::TranscriptWord> words;
        for (int i = 4; i < argc; ++i)
            words.push_back(word(argv[i]));
        if (words.size() < 3)
            throw std::runtime_error("at least three words");
        words[1].confidence = 0.5;

        const auto& last = words.back();
        auto session = TwoTrackSeed::make(argv[1], argv[2], argv[3], (last.start + last.end) / 2);
        session.sourceTranscripts.push_back(PodcastCore::AssetTranscript::make(
            session.assets[0].id, "Test", "en-US", words, false, {}, session.tracks[0].id));
        const std::string document = TwoTrackSeed::save(session, argv[1], argv[2], argv[3]);
        std::puts(document.c_str());
        std::printf("named %zu %s\n", words.size() - 2, words[words.size() - 2].text.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
