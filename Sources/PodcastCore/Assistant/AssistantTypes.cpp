/*
 * Ties the assistant's enums to text through two constant tables, each scanned from the top for
 * both directions, so a name that is written out reads back as the same case. An enum value
 * without a row gives an empty view, and unknown text gives nullopt. Text is compared exactly,
 * including upper and lower case.
 */
#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <array>
#include <utility>

namespace PodcastCore {

namespace {
using Format = AssistantExportRequest::Format;
// The count must match the rows. With a row too few the array still compiles, and its last entry
// becomes wav with empty names, so fromRawValue("") would return wav.
constexpr std::array<std::pair<Format, std::pair<std::string_view, std::string_view>>, 7> formats{{
    {Format::wav, {"wav", "WAV"}},
    {Format::bwf, {"bwf", "Broadcast WAV"}},
    {Format::aiff, {"aiff", "AIFF"}},
    {Format::caf, {"caf", "CAF"}},
    {Format::mp3, {"mp3", "MP3"}},
    {Format::aac, {"aac", "AAC"}},
    {Format::alac, {"alac", "Apple Lossless"}},
}};
} // namespace

const std::array<Format, 7>& AssistantExportRequest::allFormats() {
    // Static storage keeps the returned reference valid after the call. A new format needs an
    // entry here and a row in formats.
    static constexpr std::array<Format, 7> all{Format::wav, Format::bwf, Format::aiff, Format::caf,
                                               Format::mp3, Format::aac, Format::alac};
    return all;
}

std::string AssistantError::errorDescription() const {
    // Tests for presence, not for zero: step 0 still gives "Schritt 0: ", and the number is
    // printed as stored.
    if (!step)
        return message();
    return "Schritt " + std::to_string(*step) + ": " + message();
}

namespace {
using Kind = AssistantError::Kind;
constexpr std::array<std::pair<Kind, std::string_view>, 8> kindNames{{
    {Kind::notUnderstood, "notUnderstood"},
    {Kind::incomplete, "incomplete"},
    {Kind::ambiguous, "ambiguous"},
    {Kind::outOfRange, "outOfRange"},
    {Kind::missingContext, "missingContext"},
    {Kind::notAllowed, "notAllowed"},
    {Kind::unavailable, "unavailable"},
    {Kind::failed, "failed"},
}};
} // namespace

std::string_view wireName(AssistantError::Kind kind) {
    for (const auto& [k, name] : kindNames)
        if (k == kind)
            return name;
    return {};
}

std::optional<AssistantError::Kind> assistantErrorKindFromWireName(std::string_view name) {
    for (const auto& [k, n] : kindNames)
        if (n == name)
            return k;
    return std::nullopt;
}

std::string_view AssistantExportRequest::rawValue(Format format) {
    for (const auto& [f, names] : formats)
        if (f == format)
            return names.first;
    return {};
}

std::optional<AssistantExportRequest::Format> AssistantExportRequest::fromRawValue(std::string_view raw) {
    for (const auto& [f, names] : formats)
        if (names.first == raw)
            return f;
    return std::nullopt;
}

std::string_view AssistantExportRequest::title(Format format) {
    for (const auto& [f, names] : formats)
        if (f == format)
            return names.second;
    return {};
}

} // namespace PodcastCore
