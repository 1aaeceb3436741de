#pragma once

// What the text and Word exports share: the selected tracks, their words in reading order and the
// paragraphs those words form.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore::TranscriptExportOrder {

struct Selection {
    std::vector<Base::UUID> trackIDs;              // selected tracks in session order
    std::map<Base::UUID, std::string> names;       // every track of the session
    std::vector<TranscriptToken> tokens;           // sorted for reading
    std::optional<std::string> requestedTrackName; // when one track was asked for and exists
};

// Tracks in session order (one, or all when trackID is absent), their words sorted by start; at equal
// starts one track's words by token id, different tracks by their place in the selection.
Selection select(const Session& project, const std::optional<Base::UUID>& trackID);

// [begin, end) index ranges of tokens: a new paragraph at a change of track or clip, a gap over 1.5 s,
// or after 100 words.
std::vector<std::pair<std::size_t, std::size_t>> paragraphs(const std::vector<TranscriptToken>& tokens);

} // namespace PodcastCore::TranscriptExportOrder
