/*
 * Supplies the display titles, the bit depths a file type offers, and the JSON form of the
 * recording configuration. The titles are for display, while the stored spellings come from the
 * EnumNames tables in the header, so a title can change without affecting saved documents.
 */
#include "PodcastCore/Session/SessionConfiguration.hpp"

namespace PodcastCore {

using namespace Base::JSON;

std::string_view title(SessionAudioFileType type) {
    switch (type) {
    case SessionAudioFileType::bwf:
        return "BWF (.WAV)";
    case SessionAudioFileType::wav:
        return "WAV";
    case SessionAudioFileType::aiff:
        return "AIFF";
    case SessionAudioFileType::caf:
        return "CAF";
    }
    // Reached when the value is none of the enumerators, for instance after a cast from an
    // integer; the title is then empty.
    return {};
}

std::string_view title(SessionIOMode mode) {
    switch (mode) {
    case SessionIOMode::lastUsed:
        return "Zuletzt verwendet";
    case SessionIOMode::systemDefault:
        return "Systemstandard";
    case SessionIOMode::custom:
        return "Eigene Ein-/Ausgänge";
    }
    return {};
}

std::vector<std::int64_t> SessionAudioConfiguration::availableBitDepths() const {
    if (fileType == SessionAudioFileType::aiff)
        return {16, 24};
    return {16, 24, 32};
}

void SessionAudioConfiguration::toJSON(Value& out) const {
    setObject(out);
    put(out, "fileType", fileType);
    put(out, "sampleRate", sampleRate);
    put(out, "bitDepth", bitDepth);
    put(out, "ioMode", ioMode);
    put(out, "inputUID", inputUID);
    put(out, "outputUID", outputUID);
}

// Takes the numbers as they stand: a bit depth of 20 is read without complaint and is left for
// validate() to judge.
SessionAudioConfiguration SessionAudioConfiguration::fromJSON(const Value& in) {
    SessionAudioConfiguration c;
    c.fileType = required<SessionAudioFileType>(in, "fileType");
    c.sampleRate = required<std::int64_t>(in, "sampleRate");
    c.bitDepth = required<std::int64_t>(in, "bitDepth");
    c.ioMode = required<SessionIOMode>(in, "ioMode");
    c.inputUID = optional<std::string>(in, "inputUID");
    c.outputUID = optional<std::string>(in, "outputUID");
    return c;
}

} // namespace PodcastCore
