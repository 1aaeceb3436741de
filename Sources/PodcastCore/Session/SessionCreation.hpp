#pragma once

// New sessions: the new-session dialog's choices and session templates (user templates and the four
// built-in quick starts).

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

// A session without recorded material to start new sessions from.
struct SessionTemplate {
    Base::UUID id;
    std::string name;
    Session project;

    // A user template of the session: the name trimmed and checked ("Gültigen Vorlagennamen eingeben."),
    // media, clips, chapters, automation, transcripts, reviews and reports removed, then validated.
    static SessionTemplate make(std::string_view name, const Session& project);
    // The session's own check, then "Eine Sessionvorlage darf keine Aufnahmemedien enthalten.".
    void validate() const;
    // The four built-in templates, made anew (new ids) on each call.
    static std::vector<SessionTemplate> quickStarts();

    bool operator==(const SessionTemplate&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    // Validates nothing.
    static SessionTemplate fromJSON(const Base::JSON::Value& in);

    // The template file's text, and reading one back (decoding only; callers validate).
    std::string encoded() const;
    static SessionTemplate decode(std::string_view text);
};

// The choices of the new-session dialog.
struct SessionCreationSettings {
    std::string name = "Neue Session";
    std::int64_t monoTracks = 2;   // 0 to 8
    std::int64_t stereoTracks = 2; // 0 to 4
    bool video = false;
    VideoCanvasFormat canvasFormat = VideoCanvasFormat::landscape;
    VideoFrameRate frameRate = VideoFrameRate::fps25;
    VideoResolution resolution = VideoResolution::fullHD;
    SessionAudioConfiguration audio;

    // A new validated session from the choices, on the template's project or the standard podcast
    // layout. Throws PodcastError; never changes the settings.
    Session makeSession(const std::optional<SessionTemplate>& from = std::nullopt) const;
    // Shows what the template holds: track counts, audio format and video set-up; keeps the name.
    void apply(const SessionTemplate& from);

    bool operator==(const SessionCreationSettings&) const = default;
};

} // namespace PodcastCore
