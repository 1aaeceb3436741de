/*
 * Decides when two track references are the same, hashes them to match, and builds the German
 * labels under which a track is shown. Names go through NFC both in comparison and in hashing, and
 * the two must stay in step or equal references would miss each other in hash containers. The
 * labels test whether a name shows anything before they clean it for display, and both walks share
 * one UTF-8 loop that gets past malformed bytes.
 */
#include "PodcastCore/Assistant/AssistantTracks.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>

namespace PodcastCore {

namespace {

// "é" as one code point equals "e" followed by U+0301; upper and lower case stay different.
bool sameName(std::string_view a, std::string_view b) {
    return Base::Unicode::nfc(a) == Base::Unicode::nfc(b);
}

// The case number lets a number and a name whose payloads hash alike still end up with different
// results. The unsigned sums may wrap around, which is well defined.
std::size_t combined(std::size_t caseNumber, std::size_t payload) {
    return payload ^ (caseNumber + 0x9e3779b97f4a7c15ULL + (payload << 6) + (payload >> 2));
}

} // namespace

bool operator==(const AssistantTrackRef& a, const AssistantTrackRef& b) {
    if (a.value.index() != b.value.index())
        return false;
    // The indexes are equal from here on, so std::get on b cannot throw for the case a holds.
    if (auto* name = std::get_if<AssistantTrackRef::Name>(&a.value))
        return sameName(name->value, std::get<AssistantTrackRef::Name>(b.value).value);
    if (auto* number = std::get_if<AssistantTrackRef::Number>(&a.value))
        return *number == std::get<AssistantTrackRef::Number>(b.value);
    return std::get<Base::UUID>(a.value) == std::get<Base::UUID>(b.value);
}

std::size_t AssistantTrackRef::hash() const {
    std::size_t payload = 0;
    if (auto* number = std::get_if<Number>(&value))
        payload = std::hash<std::int64_t>{}(number->value);
    else if (auto* name = std::get_if<Name>(&value))
        payload = std::hash<std::string>{}(Base::Unicode::nfc(name->value));
    else
        payload = std::hash<Base::UUID>{}(std::get<Base::UUID>(value));
    return combined(value.index(), payload);
}

namespace AssistantTrackNames {

namespace {

bool control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool rightToLeft(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
        return true;
    default:
        return false;
    }
}

template <typename Each> void characters(std::string_view text, Each each) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0xFFFD;
        // A zero length marks a byte that does not decode: it is passed on as U+FFFD and skipped
        // alone, so the loop still advances.
        const std::size_t length = Base::Unicode::decodeUTF8(text, i, c);
        each(length == 0 ? char32_t(0xFFFD) : c);
        i += length == 0 ? 1 : length;
    }
}

} // namespace

std::string shown(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 6);
    bool isolate = false;
    characters(name, [&](char32_t c) {
        // One right-to-left character anywhere isolates the whole name.
        isolate = isolate || rightToLeft(c);
        Base::Unicode::appendUTF8(out, control(c) ? U' ' : c);
    });
    return isolate ? "\u2068" + out + "\u2069" : out;
}

bool visible(std::string_view name) {
    bool seen = false;
    characters(name, [&](char32_t c) {
        switch (u_charType(static_cast<UChar32>(c))) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            break;
        // U+FFFD is a symbol in Unicode, so a name of malformed bytes lands here and counts as
        // visible.
        default:
            seen = true;
        }
    });
    return seen;
}

std::string option(std::int64_t number, std::string_view name) {
    const std::string track = "Spur " + std::to_string(number);
    return visible(name) ? track + " · " + shown(name) : track;
}

std::string quoted(std::int64_t number, std::string_view name) {
    const std::string track = "Spur " + std::to_string(number);
    return visible(name) ? track + " „" + shown(name) + "“" : track;
}

} // namespace AssistantTrackNames

} // namespace PodcastCore
