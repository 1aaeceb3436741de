/*
 * Gives each command of the catalogue a struct that bundles its Input and Output types with a
 * static descriptor(), on top of the CRTP base CommandIdentity. Records travel as JSONValue:
 * fromJSON builds one from a value and toJSON writes it back. Records that hold text list their
 * members in fields(), and the equality macro compares those tuples through RecordEquality, which
 * recurses into optionals, lists and nested records. Records without text use the defaulted
 * comparison. A new member therefore belongs in the struct, in fields() where there is one, and in
 * both JSON functions.
 */
#pragma once

// What every command of the session and media catalogue shares (the empty input's schema, the record
// equality, the composed texts), and the session, track, clip, rename and undo commands. The host fills
// the records and answers the commands; these are their declarations.
//
// RecordEquality compares texts by canonical equivalence and lists in order. Texts that name a limit come from small
// functions taking the constant (defaultText, TranscriptGet::summaryText, …).

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/JSONSchema.hpp"
#include "CommandAPI/JSONValue.hpp"
#include "CommandAPI/PlanCommands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace CommandAPI::Commands {

// The input schema of every command without parameters: a closed object with nothing in it.
const JSONSchema& noInput();

// "Standard {value}."
std::string defaultText(std::int64_t value);

// Field-by-field equality of the catalogue's records: texts by canonical equivalence, lists in order,
// an absent optional equal only to an absent one.
namespace RecordEquality {
// As a non-template this overload wins over the generic one for std::string, so a text field does
// not end up in the bytewise ==. A precomposed "ä" and an "a" with a combining diaeresis count as
// the same text. The inline allows the definition to appear in several source files.
inline bool same(const std::string& a, const std::string& b) {
    return canonicallyEqual(a, b);
}
// Declared ahead of the bodies because the templates call same() on std types, for which
// argument-dependent lookup does not search this namespace. Without these lines the optional
// overload would not see the vector one below it, and an optional list would be compared with
// plain ==.
template <class T> bool same(const T& a, const T& b);
template <class T> bool same(const std::optional<T>& a, const std::optional<T>& b);
template <class T> bool same(const std::vector<T>& a, const std::vector<T>& b);

// The fallback for numbers, flags, UUIDs and nested records, using the type's own ==. A Track
// inside a vector thus reaches the operator its macro defines, and its name is again compared as
// text. Doubles must match exactly, and a NaN equals nothing, not even itself.
template <class T> bool same(const T& a, const T& b) {
    return a == b;
}
template <class T> bool same(const std::optional<T>& a, const std::optional<T>& b) {
    // Once both sides agree on having a value, !a means that both are absent, so *a and *b are
    // read only when both exist.
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
template <class T> bool same(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size())
        return false;
    // The size check above keeps b[i] in range.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}
// The parameters match what std::tie returns inside a const fields(): a tuple of const references,
// so no field is copied. The index sequence unfolds into one same() per position, joined by &&,
// and the first difference ends the comparison.
template <class... T> bool sameFields(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (same(std::get<I>(a), std::get<I>(b)) && ...);
    }
    (std::index_sequence_for<T...>{});
}
} // namespace RecordEquality

// The allowed list of a string node from a constant list of names.
template <std::size_t N> std::vector<std::string> names(const std::array<std::string_view, N>& list) {
    // The range constructor converts each element explicitly, which is needed because a
    // string_view does not turn into a std::string implicitly. The result owns its texts.
    return std::vector<std::string>(list.begin(), list.end());
}

// Expects a const fields() above it in the same struct, since that function's auto return type
// must be deduced before this operator calls it. As a friend defined inside the class, the
// operator is found by argument-dependent lookup, which is how the generic same() reaches it from
// another namespace.
#define BRISOLETTE_RECORD_EQUALITY(Type)                                                                     \
    friend bool operator==(const Type& a, const Type& b) {                                                   \
        return RecordEquality::sameFields(a.fields(), b.fields());                                           \
    }

// ---- session.get_info ----

struct SessionGetInfo : CommandIdentity<SessionGetInfo> {
    // Flags alone, so the defaulted comparison is enough. A text added here would be compared byte
    // by byte, and Output would take that over through its state field.
    struct State {
        bool playing = false;
        bool recording = false;
        bool canEdit = false;
        bool canUndo = false;
        bool canRedo = false;
        bool assistantRunning = false;

        bool operator==(const State&) const = default;
        JSONValue toJSON() const;
        static State fromJSON(const JSONValue& value);
    };
    struct Output {
        Base::UUID projectID;
        std::int64_t revision = 0;
        std::string title;
        std::optional<std::string> documentName = std::nullopt; // absent while never saved
        bool unsavedChanges = false;
        std::int64_t sessionFormatVersion = 0;
        std::int64_t timebase = 48000;
        // Frames and seconds are separate fields and equality looks at both. The record does not
        // derive one from the other, so whoever fills it has to keep each pair in step.
        std::int64_t durationFrames = 0;
        double durationSeconds = 0;
        std::int64_t cursorFrames = 0;
        double cursorSeconds = 0;
        std::int64_t audioTracks = 0;
        std::int64_t monoTracks = 0;
        std::int64_t stereoTracks = 0;
        std::int64_t audioClips = 0;
        bool videoEnabled = false;
        std::int64_t videoTracks = 0;
        std::int64_t videoClips = 0;
        std::int64_t chapters = 0;
        std::int64_t transcribedTracks = 0;
        State state;

        // A member missing from this list would still compile, but two outputs that differ only in
        // that member would then count as equal.
        auto fields() const {
            return std::tie(projectID, revision, title, documentName, unsavedChanges, sessionFormatVersion,
                            timebase, durationFrames, durationSeconds, cursorFrames, cursorSeconds,
                            audioTracks, monoTracks, stereoTracks, audioClips, videoEnabled, videoTracks,
                            videoClips, chapters, transcribedTracks, state);
        }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    using Input = NoInput;
    static const CommandDescriptor& descriptor();
};

// ---- tracks.list ----

struct TracksList : CommandIdentity<TracksList> {
    struct Track {
        Base::UUID id;
        std::int64_t number = 1;
        std::string name;
        std::int64_t channels = 1;
        std::string kind; // "audio" or "videoAudio"
        bool mute = false;
        bool solo = false;
        bool armed = false;
        double volumeDB = 0;
        double pan = 0;
        std::optional<std::int64_t> subgroup = std::nullopt; // absent: straight to the master
        std::int64_t clipCount = 0;
        bool selected = false;
        bool transcribed = false;

        auto fields() const {
            return std::tie(id, number, name, channels, kind, mute, solo, armed, volumeDB, pan, subgroup,
                            clipCount, selected, transcribed);
        }
        BRISOLETTE_RECORD_EQUALITY(Track)
        JSONValue toJSON() const;
        static Track fromJSON(const JSONValue& value);
    };
    struct Output {
        std::vector<Track> tracks; // topmost first

        auto fields() const { return std::tie(tracks); }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    using Input = NoInput;
    static const JSONSchema& track();
    static const CommandDescriptor& descriptor();
};

// ---- clips.list ----

struct ClipsList : CommandIdentity<ClipsList> {
    // Each filter is optional so that "not sent" stays distinct from a sent value: an absent
    // selectedOnly and a false one are unequal here.
    struct Input {
        std::optional<Base::UUID> trackID = std::nullopt;
        std::optional<bool> selectedOnly = std::nullopt;
        std::optional<bool> includeVideo = std::nullopt;
        std::optional<std::int64_t> offset = std::nullopt;
        std::optional<std::int64_t> limit = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    struct Clip {
        Base::UUID id;
        std::string kind; // "audio" or "video"
        // Audio tracks are identified by UUID and video tracks by an integer, hence two fields of
        // different types. Selection splits its track lists the same way.
        std::optional<Base::UUID> trackID = std::nullopt;
        std::optional<std::int64_t> videoTrackID = std::nullopt;
        std::string trackName;
        std::string name;
        // The defaults describe a clip of one frame: start 0 plus length 1 gives end 1. All three
        // are stored, so changing one calls for a matching change in another.
        std::int64_t startFrames = 0;
        std::int64_t lengthFrames = 1;
        std::int64_t endFrames = 1;
        std::int64_t sourceOffsetFrames = 0;
        double startSeconds = 0;
        double endSeconds = 0;
        // For the fades and the gain, absent and zero are different values to the comparison.
        std::optional<std::int64_t> fadeInFrames = std::nullopt;
        std::optional<std::int64_t> fadeOutFrames = std::nullopt;
        std::optional<double> gainDB = std::nullopt;
        bool selected = false;

        auto fields() const {
            return std::tie(id, kind, trackID, videoTrackID, trackName, name, startFrames, lengthFrames,
                            endFrames, sourceOffsetFrames, startSeconds, endSeconds, fadeInFrames,
                            fadeOutFrames, gainDB, selected);
        }
        BRISOLETTE_RECORD_EQUALITY(Clip)
        JSONValue toJSON() const;
        static Clip fromJSON(const JSONValue& value);
    };
    struct Range {
        std::int64_t startFrames = 0;
        std::int64_t endFrames = 0;
        double startSeconds = 0;
        double endSeconds = 0;

        bool operator==(const Range&) const = default;
        JSONValue toJSON() const;
        static Range fromJSON(const JSONValue& value);
    };
    // The ID lists are compared in order, so the same clips listed in another order make two
    // selections unequal.
    struct Selection {
        std::vector<Base::UUID> clipIDs;
        std::optional<Base::UUID> primaryClipID = std::nullopt;
        std::vector<Base::UUID> trackIDs;
        std::vector<std::int64_t> videoTrackIDs;
        std::optional<Range> range = std::nullopt;
        std::int64_t cursorFrames = 0;
        double cursorSeconds = 0;
        std::vector<Base::UUID> editTargetClipIDs; // what a clip edit such as normalising would change now

        bool operator==(const Selection&) const = default;
        JSONValue toJSON() const;
        static Selection fromJSON(const JSONValue& value);
    };
    struct Output {
        std::vector<Clip> clips;
        std::int64_t total = 0;
        std::int64_t offset = 0;
        bool hasMore = false;
        Selection selection;

        auto fields() const { return std::tie(clips, total, offset, hasMore, selection); }
        BRISOLETTE_RECORD_EQUALITY(Output)
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    static const JSONSchema& clip();
    static const JSONSchema& range();
    static const JSONSchema& selection();
    static const CommandDescriptor& descriptor();
};

// ---- tracks.rename and edit.undo ----

struct TracksRename : CommandIdentity<TracksRename> {
    // Holds a text, so it needs the record equality where ClipsList::Input can do with the
    // defaulted one.
    struct Input {
        Base::UUID trackID;
        std::string name; // as sent: the host judges line breaks and the current name

        auto fields() const { return std::tie(trackID, name); }
        BRISOLETTE_RECORD_EQUALITY(Input)
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

struct EditUndo : CommandIdentity<EditUndo> {
    using Input = NoInput;
    using Output = Job;
    static const CommandDescriptor& descriptor();
};

} // namespace CommandAPI::Commands
