/*
 * Declares two read commands as plain records: what a client may send and what it gets back. The
 * JSON methods fill the records by position, so the declaration order of the members is tied to
 * the lists in fromJSON, and moving a member means moving its entry there. toJSON and fromJSON
 * together make a record a JSONRecord, which is what lets it stand inside a vector of another
 * record. descriptor() supplies the schema that goes with the records.
 */
#pragma once

// The video side of the session and its media pool, as clients read them.

#include "CommandAPI/Commands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI::Commands {

// ---- video.list_sources ----

struct VideoListSources : CommandIdentity<VideoListSources> {
    // The counts and ID lists default to zero and empty and are written even then; the three
    // optionals disappear from the JSON while unset.
    struct Source {
        std::int64_t number = 1; // the video track, and so the camera number
        std::string name;
        bool visible = false;
        bool usableAsCamera = false;
        std::int64_t clipCount = 0;
        std::int64_t stillImageCount = 0;
        // 0 is a real position and is written, so "no start" has to be nullopt.
        std::optional<std::int64_t> startFrames = std::nullopt;
        std::optional<std::int64_t> endFrames = std::nullopt;
        std::vector<Base::UUID> mediaIDs;
        std::vector<Base::UUID> cameraSoundTrackIDs;
        std::vector<Base::UUID> detachedSoundTrackIDs;
        // From 0 to 1 by the schema. nullopt states no share, which is different from a share of
        // 0.
        std::optional<double> programShare = std::nullopt;

        // Ties references and copies nothing, so the tuple must not outlive the record. A new
        // member has to be added here too, or it is missing from the tuple.
        auto fields() const {
            return std::tie(number, name, visible, usableAsCamera, clipCount, stillImageCount, startFrames,
                            endFrames, mediaIDs, cameraSoundTrackIDs, detachedSoundTrackIDs, programShare);
        }
        BRISOLETTE_RECORD_EQUALITY(Source)
        JSONValue toJSON() const;
        // JSONRecord needs this to be static and to return the record by value.
        static Source fromJSON(const JSONValue& value);
    };
    // camera follows the numbering of Source::number, so the default 1 is the lowest camera the
    // schema permits.
    struct Assignment {
        Base::UUID trackID;
        std::string trackName;
        std::int64_t camera = 1;

        auto fields() const { return std::tie(trackID, trackName, camera); }
        BRISOLETTE_RECORD_EQUALITY(Assignment)
        JSONValue toJSON() const;
        static Assignment fromJSON(const JSONValue& value);
    };
    struct Output {
        bool videoEnabled = false;
        std::string frameRate;
        double fps = 0;
        std::string resolution;
        std::string canvas;
        std::vector<Source> sources;
        bool multicamEnabled = false;
        std::int64_t multicamCuts = 0;
        std::vector<Assignment> speakerAssignments;
        std::optional<std::int64_t> wideCamera = std::nullopt;

        auto fields() const {
            return std::tie(videoEnabled, frameRate, fps, resolution, canvas, sources, multicamEnabled,
                            multicamCuts, speakerAssignments, wideCamera);
        }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    using Input = NoInput;
    static const CommandDescriptor& descriptor();
};

// ---- media.list ----

struct MediaList : CommandIdentity<MediaList> {
    // Input::kind and Item::kind are strings, not an enum; descriptor() offers these names as
    // their allowed values.
    static constexpr std::array<std::string_view, 3> kinds = {"audio", "video", "image"};

    struct Input {
        std::optional<std::string> kind = std::nullopt;
        std::optional<std::int64_t> offset = std::nullopt;
        std::optional<std::int64_t> limit = std::nullopt;

        auto fields() const { return std::tie(kind, offset, limit); }
        BRISOLETTE_RECORD_EQUALITY(Input)
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    struct Item {
        Base::UUID id;
        std::string kind;
        std::string name;
        std::string fileName; // never a path
        std::int64_t durationFrames = 0;
        double durationSeconds = 0;
        // Optionals without an initialiser start out empty, like those written with nullopt.
        std::optional<std::int64_t> channels;
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        std::optional<double> sourceFPS;
        std::optional<std::int64_t> byteCount;
        std::int64_t clipCount = 0;
        // Links sound and picture: for audio it is the video the sound came from, for video its
        // sound.
        std::optional<Base::UUID> linkedMediaID;
        bool transcribed = false;

        auto fields() const {
            return std::tie(id, kind, name, fileName, durationFrames, durationSeconds, channels, width,
                            height, sourceFPS, byteCount, clipCount, linkedMediaID, transcribed);
        }
        BRISOLETTE_RECORD_EQUALITY(Item)
        JSONValue toJSON() const;
        static Item fromJSON(const JSONValue& value);
    };
    struct Output {
        std::vector<Item> items;
        std::int64_t total = 0;
        std::int64_t offset = 0;
        bool hasMore = false;

        auto fields() const { return std::tie(items, total, offset, hasMore); }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    static const CommandDescriptor& descriptor();
};

} // namespace CommandAPI::Commands
