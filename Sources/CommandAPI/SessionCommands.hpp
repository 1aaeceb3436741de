/*
 * Gives each command a struct that bundles its Input type, its Output type and a static
 * descriptor(), and serves as a name for them rather than as an object to hold. session.list
 * answers with its own Output, while the other four return a Job. The nested records are plain
 * aggregates that convert through toJSON and fromJSON. Their member order matters, because
 * fromJSON fills them by position.
 */
#pragma once

// The session as a document (recent sessions, save, open) and the two commands that place or write media:
// inserting a pool medium and exporting. The write commands answer with a job whose plan waits for the
// user's confirmation.

#include "CommandAPI/Commands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI::Commands {

// ---- session.list, session.save, session.open ----

struct SessionList : CommandIdentity<SessionList> {
    // One line of the recent list. open and available are separate facts: the first says the
    // session is open in the app now, the second that its file is still where it was.
    struct Entry {
        Base::UUID sessionID;
        std::string title;
        std::string documentName; // the file name, never a path
        std::string lastUsedAt;   // as the host wrote it
        bool open = false;
        bool available = false;

        // std::tie holds references, so the tuple must not outlive the Entry. A new member has to
        // be added here as well, or code that works through fields() will not see it.
        auto fields() const { return std::tie(sessionID, title, documentName, lastUsedAt, open, available); }
        BRISOLETTE_RECORD_EQUALITY(Entry)
        JSONValue toJSON() const;
        static Entry fromJSON(const JSONValue& value);
    };
    struct Output {
        std::vector<Entry> sessions; // newest first

        auto fields() const { return std::tie(sessions); }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    using Input = NoInput;
    static const CommandDescriptor& descriptor();
};

// Takes no input because the session is saved at its existing place; a target cannot be passed.
struct SessionSave : CommandIdentity<SessionSave> {
    using Input = NoInput;
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

struct SessionOpen : CommandIdentity<SessionOpen> {
    struct Input {
        Base::UUID sessionID;

        // Defaulted comparison covers every member by itself, so a new one is included without
        // further work, unlike in the records that list theirs in fields().
        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

// ---- media.import ----

struct MediaImport : CommandIdentity<MediaImport> {
    struct Input {
        Base::UUID mediaID;
        std::optional<std::int64_t> positionFrames = std::nullopt; // absent: at the cursor
        std::optional<Base::UUID> trackID = std::nullopt;
        // A track number from 1 to 16 by the schema, for video and images, whereas trackID names
        // an audio track by UUID.
        std::optional<std::int64_t> videoTrackID = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

// ---- export.start ----

struct ExportStart : CommandIdentity<ExportStart> {
    // The names of the app's export choices, in the order the schemas allow them.
    static constexpr std::array<std::string_view, 7> formats = {"wav", "bwf", "aiff", "caf",
                                                                "mp3", "aac", "alac"};
    // The sizes of these arrays are written out. One name too many does not compile, but a size
    // set too high leaves empty string_views at the end, which descriptor() would pass on as
    // allowed names.
    static constexpr std::array<std::string_view, 2> channels = {"stereo", "mono"};
    static constexpr std::array<std::string_view, 3> normalizations = {"off", "peak", "loudness"};
    static constexpr std::array<std::string_view, 3> codecs = {"h264", "hevc", "proRes422"};
    static constexpr std::array<std::string_view, 3> resolutions = {"hd720", "fullHD", "ultraHD"};
    // Rates travel as names, not numbers, which is why frameRate below is a string. The order is
    // not ascending: fps24 stands before fps23976.
    static constexpr std::array<std::string_view, 8> frameRates = {"fps24",   "fps23976", "fps25", "fps30",
                                                                   "fps2997", "fps50",    "fps60", "fps5994"};
    static constexpr std::array<std::string_view, 3> canvases = {"landscape", "vertical", "square"};

    // Every option absent keeps what the export dialog used last.
    struct Audio {
        // A plain string, so the type itself accepts names outside formats; the closed list is
        // applied through the schema. The same holds for channels and normalization.
        std::optional<std::string> format = std::nullopt;
        std::optional<std::int64_t> sampleRate = std::nullopt;
        std::optional<std::int64_t> bitDepth = std::nullopt;
        std::optional<std::int64_t> bitrateKbps = std::nullopt;
        std::optional<std::string> channels = std::nullopt;
        std::optional<std::string> normalization = std::nullopt;
        // Goes with normalization "peak"; the two fields after it go with "loudness", as target
        // and true-peak ceiling.
        std::optional<double> peakDBFS = std::nullopt;
        std::optional<double> loudnessLUFS = std::nullopt;
        std::optional<double> truePeakDBTP = std::nullopt;

        auto fields() const {
            return std::tie(format, sampleRate, bitDepth, bitrateKbps, channels, normalization, peakDBFS,
                            loudnessLUFS, truePeakDBTP);
        }
        BRISOLETTE_RECORD_EQUALITY(Audio)
        JSONValue toJSON() const;
        static Audio fromJSON(const JSONValue& value);
    };
    struct Video {
        std::optional<std::string> codec = std::nullopt;
        std::optional<std::string> resolution = std::nullopt;
        std::optional<std::string> frameRate = std::nullopt;
        std::optional<std::string> canvas = std::nullopt;
        std::optional<double> bitrateMbps = std::nullopt;
        // Three states: absent keeps the dialog's choice, while false explicitly leaves the sound
        // out. Testing only whether a value is present would confuse false with true.
        std::optional<bool> includeAudio = std::nullopt;
        std::optional<std::int64_t> audioBitrateKbps = std::nullopt;

        auto fields() const {
            return std::tie(codec, resolution, frameRate, canvas, bitrateMbps, includeAudio,
                            audioBitrateKbps);
        }
        BRISOLETTE_RECORD_EQUALITY(Video)
        JSONValue toJSON() const;
        static Video fromJSON(const JSONValue& value);
    };
    // Nothing in the type links kind to the option groups, so code using it has to look at kind
    // first and cannot infer the kind from which optional is set.
    struct Input {
        std::string kind; // "audio" or "video"
        std::optional<Audio> audio = std::nullopt;
        std::optional<Video> video = std::nullopt;

        auto fields() const { return std::tie(kind, audio, video); }
        BRISOLETTE_RECORD_EQUALITY(Input)
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

} // namespace CommandAPI::Commands
