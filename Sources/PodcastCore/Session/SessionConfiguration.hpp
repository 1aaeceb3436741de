/*
 * Describes how a session records and which devices it uses, as a plain value with defaults that
 * can be used at once. The enumerators appear in three places that have to stay in step: the lists
 * of all values, the title functions, and the EnumNames tables that give their stored spelling.
 */
#pragma once

// The recording format and device choice of one session.

#include "Base/JSONCoding.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

enum class SessionAudioFileType { bwf, wav, aiff, caf };
enum class SessionIOMode { lastUsed, systemDefault, custom };

// The size is written out, so a new enumerator does not appear here by itself; add it and raise
// the count.
inline constexpr std::array<SessionAudioFileType, 4> allSessionAudioFileTypes{
    SessionAudioFileType::bwf, SessionAudioFileType::wav, SessionAudioFileType::aiff,
    SessionAudioFileType::caf};
inline constexpr std::array<SessionIOMode, 3> allSessionIOModes{
    SessionIOMode::lastUsed, SessionIOMode::systemDefault, SessionIOMode::custom};

// Display titles ("BWF (.WAV)", "Zuletzt verwendet", ...).
std::string_view title(SessionAudioFileType type);
std::string_view title(SessionIOMode mode);

// The defaults are also what Session::recordingConfiguration() returns for a session that has
// stored no configuration.
struct SessionAudioConfiguration {
    SessionAudioFileType fileType = SessionAudioFileType::bwf;
    std::int64_t sampleRate = 48000;
    std::int64_t bitDepth = 24;
    SessionIOMode ioMode = SessionIOMode::lastUsed;
    std::optional<std::string> inputUID;
    std::optional<std::string> outputUID;

    static constexpr std::array<std::int64_t, 6> sampleRates{44100, 48000, 88200, 96000, 176400, 192000};
    // The depths over all file types; availableBitDepths() narrows them for the current one, so 32
    // is listed here but not offered for AIFF.
    static constexpr std::array<std::int64_t, 3> bitDepths{16, 24, 32};

    // AIFF records 16 or 24 bit, every other type also 32.
    std::vector<std::int64_t> availableBitDepths() const;
    // Throws PodcastError "Ungültiges Session-Audioformat oder I/O-Preset.".
    void validate() const;

    bool operator==(const SessionAudioConfiguration&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static SessionAudioConfiguration fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore

// These strings are written into documents, so renaming one makes values saved under the old name
// unreadable. The specialization sits in the header because it must be declared before code that
// uses it for this enum.
template <> struct Base::JSON::EnumNames<PodcastCore::SessionAudioFileType> {
    static constexpr std::pair<PodcastCore::SessionAudioFileType, std::string_view> table[] = {
        {PodcastCore::SessionAudioFileType::bwf, "bwf"},
        {PodcastCore::SessionAudioFileType::wav, "wav"},
        {PodcastCore::SessionAudioFileType::aiff, "aiff"},
        {PodcastCore::SessionAudioFileType::caf, "caf"},
    };
};

template <> struct Base::JSON::EnumNames<PodcastCore::SessionIOMode> {
    static constexpr std::pair<PodcastCore::SessionIOMode, std::string_view> table[] = {
        {PodcastCore::SessionIOMode::lastUsed, "lastUsed"},
        {PodcastCore::SessionIOMode::systemDefault, "systemDefault"},
        {PodcastCore::SessionIOMode::custom, "custom"},
    };
};
