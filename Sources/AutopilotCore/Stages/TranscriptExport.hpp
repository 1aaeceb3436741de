#pragma once

// The autopilot's transcript deliverables: one line and one subtitle cue per word, from the words as they
// lie on the session timeline, so that cuts, moves and sync made before the export show.

#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <string>

namespace AutopilotCore::TranscriptExport {

// "[mm:ss.mmm] Speaker: word" per word, each line ending in "\n"; "\n" alone without words.
std::string text(const PodcastCore::Session& session);
// One cue per word, cues separated by an empty line; empty without words.
std::string srt(const PodcastCore::Session& session);
// "hh:mm:ss,mmm" with the full hour count.
std::string srtTime(std::int64_t frames);

} // namespace AutopilotCore::TranscriptExport
