#pragma once

// How an order names tracks: one track by position, name or id, and the track scope of a step (the
// tracks an order named, the tracks selected in the studio, or every track). Resolving them into track
// ids is the caller's.

#include "Base/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The case number (0, 1, 2) combined with the payload; a name hashes in canonical composition, so
    // equal references hash alike.
    std::size_t hash() const;
};

struct AssistantTracks {
    struct Selected {
        bool operator==(const Selected&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };
    std::variant<std::vector<AssistantTrackRef>, Selected, All> value = All{};

    static AssistantTracks list(std::vector<AssistantTrackRef> refs) { return {std::move(refs)}; }
    static AssistantTracks selected() { return {Selected{}}; }
    static AssistantTracks all() { return {All{}}; }

    bool operator==(const AssistantTracks&) const = default;
};

// How the assistant's questions and plan lines name a track, as the studio's lists do: control characters as
// spaces, a right-to-left name between U+2068 and U+2069 so that the number and times beside it keep their
// order, and the number alone where the name shows nothing ("Spur 3 · " would dangle).
namespace AssistantTrackNames {
std::string shown(std::string_view name);
// Whether the name holds a character a reader sees: not only spaces, marks, controls or format characters.
bool visible(std::string_view name);
// "Spur 3 · Gast", or "Spur 3".
std::string option(std::int64_t number, std::string_view name);
// "Spur 3 „Gast“", or "Spur 3".
std::string quoted(std::int64_t number, std::string_view name);
} // namespace AssistantTrackNames

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::AssistantTrackRef> {
    std::size_t operator()(const PodcastCore::AssistantTrackRef& ref) const noexcept { return ref.hash(); }
};
