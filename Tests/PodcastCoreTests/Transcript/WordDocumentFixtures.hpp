#pragma once

// The studio session of the word-editing tests, prepared for the Word exports: texts with "<&\"'",
// confidences on both sides of 0.65, a partial word, and a second track whose words come from an older
// per-track transcript (no clip).

#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <string>
#include <vector>

namespace WordDocumentFixtures {

using namespace TranscriptEditingFixtures;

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

} // namespace WordDocumentFixtures
