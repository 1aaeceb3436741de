#pragma once

// Reading a customer's returned Word edit file into a cut plan against the current session. Pure: the
// session is not changed and nothing is cached; any thread.
//
// previewFile opens the file once, follows a link, checks the descriptor with fstat and reads up to its limit and
// one byte more; no mapping. WordCutPlan::applying turns the plan into cuts through TranscriptEdits::deleting and
// review markers deduplicated through a hash set.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::TranscriptWordImport {

inline constexpr std::int64_t maxFileBytes = 134217728;

// Opens the file once (a link is followed), checks the descriptor (a regular file of at most 128 MiB) and
// reads it whole. Throws PodcastError, or the file system's error when opening fails.
WordCutPlan previewFile(const std::string& path, const Session& project);

// The whole reading of the file's bytes. Throws PodcastError.
WordCutPlan previewData(std::string_view bytes, const Session& project);

// Text for comparison: NFC, white space runs as one space, no space at the ends.
std::string normalized(std::string_view text);

// The kept words of one clip, for the overlap test of a cut.
struct WordRetainedIntervals {
    std::vector<std::int64_t> starts;      // ascending
    std::vector<std::int64_t> maximumEnds; // running maximum of the ends in that order, from 0

    explicit WordRetainedIntervals(std::vector<const TranscriptToken*> tokens);
    // Some kept word [s, e) has s < end and e > start.
    bool overlaps(std::int64_t start, std::int64_t end) const;
};

} // namespace PodcastCore::TranscriptWordImport
