#pragma once

// What the transcript text does to its words: select them on the timeline (or jump to the first), cut
// their audio out leaving the gap, correct one word's text, and mark a jointly recognised segment's word
// boundary for review. Each changes the session, when at all, as one undo step; each is refused silently
// while the store cannot edit. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#endif

#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace TranscriptTokenCommands {

inline constexpr const char* removed =
    "Text und Audio entfernt · Zeitlücke bleibt, nachfolgende Positionen bleiben erhalten.";
inline constexpr const char* corrected = "Text korrigiert · Wortzeit und Audio bleiben erhalten.";
inline constexpr const char* boundaryHint =
    "Keine verlässliche Einzelwortgrenze. Gesamtes Segment auswählen oder im Audio prüfen.";

void selectTranscriptTokens(StudioStore& store, const std::vector<PodcastCore::TranscriptToken>& tokens,
                            bool seekToWord);
void deleteTranscriptTokens(StudioStore& store, const std::vector<PodcastCore::TranscriptToken>& tokens);
void correctTranscriptToken(StudioStore& store, const PodcastCore::TranscriptToken& token,
                            const std::string& text);
void reviewTranscriptBoundary(StudioStore& store, const PodcastCore::TranscriptToken& token);

} // namespace TranscriptTokenCommands

} // namespace KorvelPodcast
