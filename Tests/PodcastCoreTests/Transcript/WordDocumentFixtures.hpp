#pragma once

// The studio session of the word-editing tests, prepared for the Word exports: texts with "<&\"'",
// confidences on both sides of 0.65, a partial word, and a second track whose words come from an older
// per-track transcript (no clip).

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"
#include "Support/CommandOutput.hpp"

#include <functional>
#include <string>
#include <vector>

namespace WordDocumentFixtures {

using namespace TranscriptEditingFixtures;

// What an outside reader of a package (python3, xmllint, LibreOffice) printed, "(exit N)" after it when it
// failed, so that a compared text names the failure.
inline std::string toolOutput(const std::string& command) {
    auto run = TestSupport::runCommand(command);
    if (run.exitCode != 0)
        run.output += "(exit " + std::to_string(run.exitCode) + ")";
    return std::move(run.output);
}

// The German message of the PodcastError that F throws; empty when it throws none.
inline std::string failure(const std::function<void()>& f) {
    try {
        f();
        return "";
    } catch (const PodcastCore::PodcastError& error) {
        return error.message();
    }
}

inline Studio wordStudio() {
    Studio s = makeStudio();
    s.session.tracks[0].name = "Anna <A&B>";
    s.session.tracks[1].name = "Bert";
    auto& words = s.session.sourceTranscripts[0].words;
    words[1].text = "Tom's \"<Tag>\" & Co";
    words[2].confidence = 0.64;
    words[3].confidence = 0.65;
    // Track B: its asset has no source transcript any more, so its words come from the older record.
    s.session.sourceTranscripts = std::vector<AssetTranscript>{s.session.sourceTranscripts[0]};
    std::vector<TranscriptWord> legacy;
    for (std::int64_t i = 0; i < 5; ++i)
        legacy.push_back(wordAt(0xB2, i, "Früher" + std::to_string(i)));
    s.session.transcripts =
        std::vector<TrackTranscript>{TrackTranscript::make(s.trackB, "Bert", "Alt", "de-DE", legacy, false)};
    return s;
}

// One speaker, one long clip, words of fixed width, so the manifest grows by the same bytes per word.
inline Studio manyWords(std::size_t n) {
    Studio s = makeStudio();
    const std::int64_t base = 1000000000;
    s.session.assets[0].frames = base + static_cast<std::int64_t>(n) * 1000 + 1000;
    s.session.tracks[0].clips = {
        Clip::make(s.plainClip, s.assetA, "Eins", 0, 0, s.session.assets[0].frames, 0, 0, 0)};
    s.session.tracks[1].clips.clear();
    std::vector<TranscriptWord> words(n);
    for (std::size_t i = 0; i < n; ++i) {
        Base::UUID id = makeID(0, 0xB4);
        id.bytes[12] = static_cast<std::uint8_t>(i >> 16);
        id.bytes[13] = static_cast<std::uint8_t>(i >> 8);
        id.bytes[14] = static_cast<std::uint8_t>(i);
        auto start = base + static_cast<std::int64_t>(i) * 1000;
        words[i] = TranscriptWord{id, "Wort", start, start + 500, 0.5};
    }
    s.session.sourceTranscripts[0].words = words;
    return s;
}

struct PlainBlock {
    std::string time, name, words;
};

// The paragraphs of the plain-text export: "[HH:MM:SS.mmm] Name" and one line of words each.
inline std::vector<PlainBlock> plainBlocks(const std::string& text) {
    std::vector<PlainBlock> out;
    std::size_t at = 0;
    for (int skipped = 0; skipped < 2 && at != std::string::npos; ++skipped)
        at = text.find("\n\n", at) == std::string::npos ? std::string::npos : text.find("\n\n", at) + 2;
    while (at != std::string::npos && at < text.size()) {
        auto end = text.find("\n\n", at);
        std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        auto line = block.find('\n');
        std::string heading = block.substr(0, line);
        out.push_back({heading.substr(1, 8), heading.substr(heading.find("] ") + 2),
                       line == std::string::npos ? "" : block.substr(line + 1)});
        if (!out.back().words.empty() && out.back().words.back() == '\n')
            out.back().words.pop_back();
        at = end == std::string::npos ? end : end + 2;
    }
    return out;
}

} // namespace WordDocumentFixtures
