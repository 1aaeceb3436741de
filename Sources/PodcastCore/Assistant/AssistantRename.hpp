#pragma once

// The rename step of the assistant's interpreter: the track reference, the part of the assistant's view
// of the session that a rename needs, the check, label and line of that one step, and the time format of
// the assistant's texts.

#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace PodcastCore {

// One track named by its 1-based position, by a name as typed, or by its id.
struct AssistantTrackRef {
    struct Number {
        std::int64_t value = 1;
        bool operator==(const Number&) const = default;
    };
    struct Name {
        std::string value;
    };
    std::variant<Number, Name, Base::UUID> value;

    static AssistantTrackRef number(std::int64_t n) { return {Number{n}}; }
    static AssistantTrackRef name(std::string text) { return {Name{std::move(text)}}; }
    static AssistantTrackRef id(Base::UUID id) { return {id}; }

    // Names compare by canonical equivalence.
    friend bool operator==(const AssistantTrackRef& a, const AssistantTrackRef& b);
};

// What the interpreter sees of the studio.
struct AssistantContext {
    struct Track {
        Base::UUID id;
        std::string name;
    };
    bool canEdit = true;
    bool isRecording = false;
    std::vector<Track> tracks; // the visible audio tracks, top to bottom
};

struct AssistantRenameStep {
    AssistantTrackRef track;
    std::string name;
    friend bool operator==(const AssistantRenameStep&, const AssistantRenameStep&) = default;
};

namespace AssistantInterpreter {

// Trimmed text, or an error: empty (incomplete), longer than `limit` user-visible characters or holding
// a control or format character (out of range).
std::string validName(std::string_view value, std::int64_t limit, std::string_view what);

// "Spur 2", "Spur „Moderator“", "Spur 2 „Moderator“" for an id, or "Spur" for an unknown id.
std::string label(const AssistantTrackRef& ref, const AssistantContext& context);

// The track's id; an error when the reference names no track. Names match exactly (after trimming, NFC
// and lower case).
Base::UUID trackID(const AssistantTrackRef& ref, const AssistantContext& context);

// The studio lock, the track lookup and the name check; the result names the track by id.
AssistantRenameStep resolve(const AssistantRenameStep& step, const AssistantContext& context);

// "Spur 2 „Moderator“ in „Gast“ umbenennen"
std::string describe(const AssistantRenameStep& step, const AssistantContext& context);

// A time in seconds as German text: "0:05", "1:30,5", "1:02:03,004"; negative and not-a-number give "0:00".
std::string time(double seconds);

} // namespace AssistantInterpreter

} // namespace PodcastCore
