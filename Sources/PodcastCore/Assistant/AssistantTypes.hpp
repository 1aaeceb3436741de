#pragma once

// What the assistant's orders hand to the rest of the studio: its error value and an export request.
// Both are also thrown and read outside the assistant (command host, export settings).

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace PodcastCore {

// The assistant's error: a German message spoken or shown unchanged, and the index of the plan step
// (absent for errors made by the export settings).
struct AssistantError : std::runtime_error {
    enum class Kind {
        notUnderstood,
        incomplete,
        ambiguous,
        outOfRange,
        missingContext,
        notAllowed,
        unavailable,
        failed
    };

    Kind kind;
    std::optional<std::int64_t> step;

    AssistantError(Kind kind, const std::string& message, std::optional<std::int64_t> step = std::nullopt)
        : std::runtime_error(message), kind(kind), step(step) {}
    std::string message() const { return what(); }
    // The message, after "Schritt 2: " when the error concerns a step.
    std::string errorDescription() const;

    bool operator==(const AssistantError& other) const {
        return kind == other.kind && step == other.step && message() == other.message();
    }
};

// The raw values are the words of the cases.
std::string_view wireName(AssistantError::Kind kind);
std::optional<AssistantError::Kind> assistantErrorKindFromWireName(std::string_view name);

// An export asked for by an order; an absent optional keeps the current setting.
struct AssistantExportRequest {
    enum class Format { wav, bwf, aiff, caf, mp3, aac, alac };

    std::optional<Format> format;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> bits;
    std::optional<std::int64_t> bitrate;
    std::optional<bool> mono;
    bool selectionOnly = false;
    bool separateTracks = false;

    bool operator==(const AssistantExportRequest&) const = default;

    // The raw values are the words of the cases.
    static const std::array<Format, 7>& allFormats();
    static std::string_view rawValue(Format format);
    static std::optional<Format> fromRawValue(std::string_view raw);
    // "WAV", "Broadcast WAV", "AIFF", "CAF", "MP3", "AAC", "Apple Lossless".
    static std::string_view title(Format format);
};

} // namespace PodcastCore
