/*
 * Translates the inputs and results of the session, media and export commands to and from JSON,
 * and builds the descriptor that states each command's id, texts, permission and schemas. A
 * fromJSON turns a JSON object into a typed record, and the matching toJSON writes the members
 * back under the same keys. A key therefore stands in three places, toJSON, fromJSON and the
 * schema inside descriptor(), which have to agree. Nothing is saved, opened or exported here. The
 * lasting state is one function-local static descriptor per command, built on the first call and
 * then returned by reference.
 */
#include "CommandAPI/SessionCommands.hpp"

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using JSONFields::required;
using P = JSONSchema::Property;

namespace {

// String schema limited to a closed list of names. The description may be left out, as for
// channels and resolution, where the names have to speak for themselves.
JSONSchema named(std::vector<std::string> allowed, std::optional<std::string> description = std::nullopt) {
    return JSONSchema::string({.allowed = std::move(allowed), .description = std::move(description)});
}

// Integer schema with both bounds included: whole(1, 16, ...) admits 1 and 16 but not 17. The
// bounds are doubles, which hold whole numbers of this size exactly, so 192000 arrives unchanged.
JSONSchema whole(double lower, double upper, std::string description) {
    return JSONSchema::integer({.minimum = lower, .maximum = upper, .description = std::move(description)});
}

// Takes its bounds from a CommandLimits range, so the schema follows that constant and no second
// copy of the numbers has to be kept here.
JSONSchema within(CommandLimits::Range range, std::string description) {
    return JSONSchema::number(
        {.minimum = range.lower, .maximum = range.upper, .description = std::move(description)});
}

} // namespace

// ---- session.list ----

JSONValue SessionList::Entry::toJSON() const {
    // These keys are the ones the entry schema in descriptor() lists as required, so all six have
    // to be written, including open and available when they are false.
    JSONObject out;
    put(out, "sessionID", sessionID);
    put(out, "title", title);
    put(out, "documentName", documentName);
    put(out, "lastUsedAt", lastUsedAt);
    put(out, "open", open);
    put(out, "available", available);
    return out;
}

SessionList::Entry SessionList::Entry::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // Fills Entry by position, so this order has to match the declaration order of the members.
    // The three strings in a row and the two bools at the end could be swapped without a compile
    // error. lastUsedAt is taken over as text and not parsed into a time.
    return {required<Base::UUID>(in, "sessionID"),
            required<std::string>(in, "title"),
            required<std::string>(in, "documentName"),
            required<std::string>(in, "lastUsedAt"),
            required<bool>(in, "open"),
            required<bool>(in, "available")};
}

JSONValue SessionList::Output::toJSON() const {
    JSONObject out;
    put(out, "sessions", sessions);
    return out;
}

SessionList::Output SessionList::Output::fromJSON(const JSONValue& value) {
    // The list sits under a "sessions" key instead of being the whole answer, so a bare array does
    // not fit: requireObject comes first and expects an object.
    return {required<std::vector<Entry>>(JSONCoding::requireObject(value), "sessions")};
}

const CommandDescriptor& SessionList::descriptor() {
    // The lambda runs once, on the first call, and lets the entry schema be built as a local
    // before the descriptor is assembled. C++ guarantees that concurrent first calls wait for that
    // one initialisation, and the returned reference stays valid afterwards.
    static const CommandDescriptor d = [] {
        JSONSchema entry = JSONSchema::object(
            {P{"sessionID", JSONSchema::uuid("Für session_open.")}, P{"title", JSONSchema::string()},
             P{"documentName", JSONSchema::string({.description = "Nur der Dateiname."})},
             P{"lastUsedAt", timestamp()}, P{"open", JSONSchema::boolean("Gerade in der App geöffnet.")},
             P{"available",
               JSONSchema::boolean("Die Sessiondatei liegt noch dort; falsch: verschoben, gelöscht "
                                   "oder Laufwerk nicht verbunden.")}},
            {"sessionID", "title", "documentName", "lastUsedAt", "open", "available"});
        // The values are matched by position. The two bools after the permission stand side by
        // side, so exchanging them would compile and silently change the descriptor. entry is
        // moved into the array schema because this is its last use, and
        // CommandLimits::recentSessions is passed along as the array's limit.
        return CommandDescriptor{
            "session.list",
            1,
            "Zuletzt benutzte Sessions",
            "Die Sessions, die zuletzt in Brisolette Pro geöffnet, angelegt oder gesichert wurden, neueste "
            "zuerst, "
            "mit sessionID, Titel und Dateiname (nie ein Pfad). session_open öffnet eine davon.",
            CommandPermission::read,
            false,
            true,
            noInput(),
            JSONSchema::object(
                {P{"sessions", JSONSchema::array(std::move(entry), CommandLimits::recentSessions)}},
                {"sessions"})};
    }();
    return d;
}

// ---- session.save and session.open ----

const CommandDescriptor& SessionSave::descriptor() {
    // The id is written with a dot, while the texts refer to commands with an underscore, as in
    // session_save or jobs_status. A renamed command has to be changed in both spellings,
    // including in the texts of the other descriptors that mention it.
    static const CommandDescriptor d{
        "session.save",
        1,
        "Session sichern",
        "Plant, die offene Session an ihrem Ort zu sichern wie Ablage › Sichern, und bittet den User in "
        "Brisolette Pro um Bestätigung. Nur für Sessions, die schon eine Sessiondatei haben; einen neuen Ort "
        "wählt nur der User. Kein Rückgängig-Schritt: Das Projekt bleibt, wie es ist. jobs_status mit jobID "
        "zeigt das Ergebnis.",
        CommandPermission::write,
        false,
        true,
        noInput(),
        job()};
    return d;
}

JSONValue SessionOpen::Input::toJSON() const {
    JSONObject out;
    put(out, "sessionID", sessionID);
    return out;
}

SessionOpen::Input SessionOpen::Input::fromJSON(const JSONValue& value) {
    // sessionID is read as a UUID, not as free text, and has no fallback: the command has no
    // notion of a default session.
    return {required<Base::UUID>(JSONCoding::requireObject(value), "sessionID")};
}

const CommandDescriptor& SessionOpen::descriptor() {
    // The text carries rules that a caller cannot read from the schema: unsaved changes have to be
    // saved first, and after opening, the old projectID and open plans no longer count. Keep it in
    // step with the behaviour of the job.
    static const CommandDescriptor d{
        "session.open",
        1,
        "Session öffnen",
        "Plant, eine Session aus session_list zu öffnen, und bittet den User in Brisolette Pro um "
        "Bestätigung. "
        "Nur ohne ungesicherte Änderungen der offenen Session (sonst zuerst session_save). Danach gilt eine "
        "neue "
        "projectID; offene Pläne der bisherigen Session verfallen. Kein Rückgängig-Schritt. jobs_status mit "
        "jobID zeigt das Ergebnis.",
        CommandPermission::write,
        false,
        true,
        JSONSchema::object({P{"sessionID", JSONSchema::uuid("sessionID aus session_list.")}}, {"sessionID"}),
        job()};
    return d;
}

// ---- media.import ----

JSONValue MediaImport::Input::toJSON() const {
    JSONObject out;
    // mediaID is the one member that has to be there. The other three are optionals and go through
    // put in the same way, so a new optional member needs its line here and in fromJSON.
    put(out, "mediaID", mediaID);
    put(out, "positionFrames", positionFrames);
    put(out, "trackID", trackID);
    put(out, "videoTrackID", videoTrackID);
    return out;
}

MediaImport::Input MediaImport::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // The order again follows the struct. trackID is a UUID and videoTrackID a number, so the two
    // kinds of track cannot stand in for each other.
    return {required<Base::UUID>(in, "mediaID"), optional<std::int64_t>(in, "positionFrames"),
            optional<Base::UUID>(in, "trackID"), optional<std::int64_t>(in, "videoTrackID")};
}

const CommandDescriptor& MediaImport::descriptor() {
    // Only mediaID is in the required list, so a request naming just the medium is complete and
    // takes position and track from the app. positionFrames has a lower bound of 0 and no upper
    // one. The schema does not tie trackID to audio or videoTrackID to video and images; that rule
    // stands in the descriptions.
    static const CommandDescriptor d{
        "media.import",
        1,
        "Session-Medium einsetzen",
        "Plant, ein Medium der Session (aus media_list: auch Dateien ohne Clip) in die Timeline einzusetzen "
        "wie "
        "„Am Cursor einsetzen“ unter Session-Dateien, und bittet den User in Brisolette Pro um Bestätigung. "
        "Nur "
        "Medien, die die Session schon kennt; keine fremden Dateien. Ein normaler Rückgängig-Schritt. "
        "jobs_status mit jobID zeigt das Ergebnis.",
        CommandPermission::write,
        false,
        true,
        JSONSchema::object(
            {P{"mediaID", JSONSchema::uuid("id aus media_list (audio, video oder image).")},
             P{"positionFrames",
               JSONSchema::integer(
                   {.minimum = 0, .description = "Wo der Clip beginnt; Standard: am Cursor."})},
             P{"trackID",
               JSONSchema::uuid("Nur Audio: Zielspur aus tracks_list; Standard wie beim Einsetzen in "
                                "der App.")},
             P{"videoTrackID",
               whole(1, 16,
                     "Nur Video und Bilder: Zielvideospur; Standard wie beim Einsetzen in der "
                     "App.")}},
            {"mediaID"}),
        job()};
    return d;
}

// ---- export.start ----

JSONValue ExportStart::Audio::toJSON() const {
    JSONObject out;
    // Every option is passed on as stored, without filling in a default, so a record with nothing
    // set stays distinguishable from one with explicit choices.
    put(out, "format", format);
    put(out, "sampleRate", sampleRate);
    put(out, "bitDepth", bitDepth);
    put(out, "bitrateKbps", bitrateKbps);
    put(out, "channels", channels);
    put(out, "normalization", normalization);
    put(out, "peakDBFS", peakDBFS);
    put(out, "loudnessLUFS", loudnessLUFS);
    put(out, "truePeakDBTP", truePeakDBTP);
    return out;
}

ExportStart::Audio ExportStart::Audio::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // Read in declaration order. The last three are all optional doubles and the three before
    // channels all optional integers, so a swapped pair would compile and put, say, a loudness
    // target into the peak field. Names such as format are not compared with the allowed lists
    // here.
    return {optional<std::string>(in, "format"),    optional<std::int64_t>(in, "sampleRate"),
            optional<std::int64_t>(in, "bitDepth"), optional<std::int64_t>(in, "bitrateKbps"),
            optional<std::string>(in, "channels"),  optional<std::string>(in, "normalization"),
            optional<double>(in, "peakDBFS"),       optional<double>(in, "loudnessLUFS"),
            optional<double>(in, "truePeakDBTP")};
}

JSONValue ExportStart::Video::toJSON() const {
    JSONObject out;
    put(out, "codec", codec);
    put(out, "resolution", resolution);
    put(out, "frameRate", frameRate);
    put(out, "canvas", canvas);
    put(out, "bitrateMbps", bitrateMbps);
    put(out, "includeAudio", includeAudio);
    put(out, "audioBitrateKbps", audioBitrateKbps);
    return out;
}

ExportStart::Video ExportStart::Video::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // The first four members are all optional strings; their order here is what keeps a codec from
    // landing in resolution.
    return {optional<std::string>(in, "codec"),
            optional<std::string>(in, "resolution"),
            optional<std::string>(in, "frameRate"),
            optional<std::string>(in, "canvas"),
            optional<double>(in, "bitrateMbps"),
            optional<bool>(in, "includeAudio"),
            optional<std::int64_t>(in, "audioBitrateKbps")};
}

JSONValue ExportStart::Input::toJSON() const {
    JSONObject out;
    put(out, "kind", kind);
    put(out, "audio", audio);
    put(out, "video", video);
    return out;
}

ExportStart::Input ExportStart::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // kind is read on its own, and both option groups are read whatever it says: a request with
    // kind "audio" and a video object yields an Input with both.
    return {required<std::string>(in, "kind"), optional<Audio>(in, "audio"), optional<Video>(in, "video")};
}

const CommandDescriptor& ExportStart::descriptor() {
    static const CommandDescriptor d = [] {
        // The numeric ranges are outer bounds across all formats. For sampleRate, 32000 comes from
        // the MP3/AAC set and 192000 from the others; for bitDepth, 20 lies inside 16 to 32
        // although the text names 16, 24 and 32. The finer sets are stated in the descriptions.
        // The empty required list makes every option omissible.
        JSONSchema audio = JSONSchema::object(
            {P{"format",
               named(names(formats),
                     "wav, bwf (Broadcast WAV), aiff, caf, mp3, aac (M4A), alac (Apple Lossless).")},
             P{"sampleRate",
               whole(32000, 192000, "Hz; MP3/AAC 32000, 44100, 48000; sonst 44100 bis 192000.")},
             P{"bitDepth", whole(16, 32, "Nur verlustfreie Formate: 16, 24 oder 32 (Float).")},
             P{"bitrateKbps", whole(64, 320, "Nur MP3 und AAC: 64 bis 320 kbit/s.")},
             P{"channels", named(names(channels))},
             P{"normalization",
               named(names(normalizations),
                     "off; peak (Sample-Peak); loudness (EBU R128, LUFS, am True Peak begrenzt).")},
             P{"peakDBFS", within(CommandLimits::exportPeakDBFS, "Ziel bei normalization peak.")},
             P{"loudnessLUFS", within(CommandLimits::exportLoudnessLUFS, "Ziel bei normalization loudness.")},
             P{"truePeakDBTP", within(CommandLimits::exportTruePeakDBTP,
                                      "True-Peak-Obergrenze bei normalization loudness.")}},
            {}, "Nur bei kind audio.");
        // bitrateMbps is a number and may be fractional, such as 12.5, while audioBitrateKbps is
        // whole. The two also differ in unit, so their bounds are not comparable.
        JSONSchema video = JSONSchema::object(
            {P{"codec", named(names(codecs), "proRes422 schreibt MOV, sonst MP4.")},
             P{"resolution", named(names(resolutions))}, P{"frameRate", named(names(frameRates))},
             P{"canvas", named(names(canvases), "landscape 16:9, vertical 9:16, square 1:1.")},
             P{"bitrateMbps",
               JSONSchema::number({.minimum = 2, .maximum = 150, .description = "Nicht bei ProRes."})},
             P{"includeAudio", JSONSchema::boolean("Stereo-Master einschließen (Standard wie im Dialog).")},
             P{"audioBitrateKbps", whole(128, 320, "AAC: 128, 192, 256 oder 320.")}},
            {}, "Nur bei kind video.");
        // {"kind": "audio"} alone meets the required list, and everything else then comes from the
        // last used dialog values. No field takes a path or file name, which matches the promise
        // in the text. Both option schemas are moved in, so they must not be used after this
        // point.
        return CommandDescriptor{
            "export.start",
            1,
            "Exportieren",
            "Plant einen Export der ganzen Session über den Export der App und bittet den User in Brisolette "
            "Pro um "
            "Bestätigung. Audio wie „Audio exportieren“: Offline-Mix mit Inserts und Master, danach erneut "
            "decodiert geprüft, wenn die Exportkontrolle an ist. Video wie „Video exportieren“: Programmbild "
            "mit "
            "Kameraschnitten und Stereo-Master. Fehlende Werte wie zuletzt im Exportdialog. Ziel ist immer "
            "„Bounced Files“ im Sessionordner mit dem Sessiontitel als Dateiname; vorhandene Dateien "
            "bleiben, "
            "Pfade gibt es nicht. Kein Rückgängig-Schritt: Das Projekt ändert sich nur um den Exportbericht. "
            "jobs_status mit jobID zeigt Fortschritt und Dateinamen.",
            CommandPermission::write,
            false,
            true,
            JSONSchema::object(
                {P{"kind", named({"audio", "video"}, "audio: Audiomischung; video: Programmbild mit Ton.")},
                 P{"audio", std::move(audio)}, P{"video", std::move(video)}},
                {"kind"}),
            job()};
    }();
    return d;
}

} // namespace CommandAPI::Commands
