#pragma once

// Searching and reading the session's transcripts, and the gate that holds transcript text back until the
// user releases it. The host answers both commands and keeps the switch.
//
// TranscriptAccess is the gate the host checks before the request gate.

#include "CommandAPI/Commands.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI::Commands {

// ---- transcript.search ----

struct TranscriptSearch : CommandIdentity<TranscriptSearch> {
    struct Input {
        std::string query;
        std::optional<std::vector<Base::UUID>> trackIDs;
        std::optional<std::int64_t> startFrames;
        std::optional<std::int64_t> endFrames;
        std::optional<std::int64_t> offset;
        std::optional<std::int64_t> limit;

        auto fields() const { return std::tie(query, trackIDs, startFrames, endFrames, offset, limit); }
        BRISOLETTE_RECORD_EQUALITY(Input)
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    struct Hit {
        Base::UUID trackID;
        std::string trackName;
        std::int64_t startFrames = 0;
        std::int64_t endFrames = 0;
        double startSeconds = 0;
        double endSeconds = 0;
        std::string excerpt;

        auto fields() const {
            return std::tie(trackID, trackName, startFrames, endFrames, startSeconds, endSeconds, excerpt);
        }
        BRISOLETTE_RECORD_EQUALITY(Hit)
        JSONValue toJSON() const;
        static Hit fromJSON(const JSONValue& value);
    };
    struct Output {
        std::vector<Hit> hits;
        std::int64_t total = 0;
        std::int64_t offset = 0;
        bool hasMore = false;
        std::int64_t transcribedTracks = 0;

        auto fields() const { return std::tie(hits, total, offset, hasMore, transcribedTracks); }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    static const CommandDescriptor& descriptor();
    // The summary, naming the excerpt's words and the hits of one page.
    static std::string summaryText(std::int64_t excerptWords, std::int64_t hitsPage);
};

// ---- transcript.get ----

struct TranscriptGet : CommandIdentity<TranscriptGet> {
    struct Input {
        std::int64_t startFrames = 0;
        std::int64_t endFrames = 0;
        std::optional<std::vector<Base::UUID>> trackIDs;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    struct Segment {
        Base::UUID trackID;
        std::string trackName;
        std::int64_t startFrames = 0;
        std::int64_t endFrames = 0;
        double startSeconds = 0;
        double endSeconds = 0;
        std::string text;

        auto fields() const {
            return std::tie(trackID, trackName, startFrames, endFrames, startSeconds, endSeconds, text);
        }
        BRISOLETTE_RECORD_EQUALITY(Segment)
        JSONValue toJSON() const;
        static Segment fromJSON(const JSONValue& value);
    };
    struct Output {
        std::int64_t startFrames = 0;
        std::int64_t endFrames = 0;
        std::vector<Segment> segments;
        bool truncated = false;
        std::optional<std::int64_t> nextStartFrames; // absent: no transcript follows

        auto fields() const { return std::tie(startFrames, endFrames, segments, truncated, nextStartFrames); }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    static const CommandDescriptor& descriptor();
    // The summary names the longest window in whole minutes, the end's description in seconds.
    static std::string summaryText(std::int64_t readSeconds);
    static std::string endFramesText(std::int64_t readSeconds);
};

} // namespace CommandAPI::Commands

// The transcript text gate: the commands that hand out transcript text, and their refusal while the user
// has not switched that on. The host checks it before the request gate.
namespace CommandAPI::TranscriptAccess {

const std::set<std::string>& commands();
inline constexpr std::string_view setting =
    "Einstellungen › KI & Integrationen › „Transkripttext an externe KIs geben“";
CommandError denied(const CommandDescriptor& descriptor);

} // namespace CommandAPI::TranscriptAccess
