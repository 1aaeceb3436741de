/*
 * Describes five commands, three that read the session and two that plan a change, and converts
 * their typed inputs and outputs to and from JSON. A descriptor joins a command's name, version,
 * German texts and permission with the schemas of its input and output; nothing here runs a
 * command. Every field appears as a string in toJSON, in fromJSON and in the schema, and these
 * must agree on the name and on whether it may be absent. Schemas and descriptors are built on
 * first call and then shared by reference until the program ends.
 */
#include "CommandAPI/Commands.hpp"

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using JSONFields::required;
using P = JSONSchema::Property;

namespace {

using IDs = std::vector<Base::UUID>;

// For amounts and frame positions that may be zero but not negative, with no upper bound. It takes
// no description, so a field that needs one, such as revision, spells out its own integer schema.
JSONSchema count() {
    return JSONSchema::integer({.minimum = 0});
}

// The counterpart of count() for times in seconds: fractions are allowed, negative values are not.
JSONSchema seconds() {
    return JSONSchema::number({.minimum = 0});
}

} // namespace

// Has neither properties nor required names, and serves session.get_info, tracks.list and
// edit.undo alike.
const JSONSchema& noInput() {
    // A local static is initialized once, even when several threads call at the same time, and the
    // returned reference stays valid for later callers.
    static const JSONSchema s = JSONSchema::object({}, {});
    return s;
}

// Puts a limit's real default into its description, so the text follows the constant: 50 becomes
// "Standard 50."
std::string defaultText(std::int64_t value) {
    return "Standard " + std::to_string(value) + ".";
}

// ---- session.get_info ----

JSONValue SessionGetInfo::State::toJSON() const {
    JSONObject out;
    put(out, "playing", playing);
    put(out, "recording", recording);
    put(out, "canEdit", canEdit);
    put(out, "canUndo", canUndo);
    put(out, "canRedo", canRedo);
    put(out, "assistantRunning", assistantRunning);
    return out;
}

// Six booleans in a row are assigned by position, so swapping two lines compiles and silently
// exchanges their meaning. Keep the order of the struct's members.
SessionGetInfo::State SessionGetInfo::State::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<bool>(in, "playing"), required<bool>(in, "recording"),
            required<bool>(in, "canEdit"), required<bool>(in, "canUndo"),
            required<bool>(in, "canRedo"), required<bool>(in, "assistantRunning")};
}

// Lengths and positions go out twice, as frames and as seconds. Nothing is converted here, so
// whoever fills the struct must keep the pairs consistent: at a timebase of 48000, 96000 frames
// belong with 2.0 seconds.
JSONValue SessionGetInfo::Output::toJSON() const {
    JSONObject out;
    put(out, "projectID", projectID);
    put(out, "revision", revision);
    put(out, "title", title);
    put(out, "documentName", documentName);
    put(out, "unsavedChanges", unsavedChanges);
    put(out, "sessionFormatVersion", sessionFormatVersion);
    put(out, "timebase", timebase);
    put(out, "durationFrames", durationFrames);
    put(out, "durationSeconds", durationSeconds);
    put(out, "cursorFrames", cursorFrames);
    put(out, "cursorSeconds", cursorSeconds);
    put(out, "audioTracks", audioTracks);
    put(out, "monoTracks", monoTracks);
    put(out, "stereoTracks", stereoTracks);
    put(out, "audioClips", audioClips);
    put(out, "videoEnabled", videoEnabled);
    put(out, "videoTracks", videoTracks);
    put(out, "videoClips", videoClips);
    put(out, "chapters", chapters);
    put(out, "transcribedTracks", transcribedTracks);
    put(out, "state", state);
    return out;
}

// Of the 21 fields only documentName may be missing, as for a session that has not been saved. The
// rest are required even when zero, and many neighbours share a type, so the order must follow the
// struct.
SessionGetInfo::Output SessionGetInfo::Output::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "projectID"),
            required<std::int64_t>(in, "revision"),
            required<std::string>(in, "title"),
            optional<std::string>(in, "documentName"),
            required<bool>(in, "unsavedChanges"),
            required<std::int64_t>(in, "sessionFormatVersion"),
            required<std::int64_t>(in, "timebase"),
            required<std::int64_t>(in, "durationFrames"),
            required<double>(in, "durationSeconds"),
            required<std::int64_t>(in, "cursorFrames"),
            required<double>(in, "cursorSeconds"),
            required<std::int64_t>(in, "audioTracks"),
            required<std::int64_t>(in, "monoTracks"),
            required<std::int64_t>(in, "stereoTracks"),
            required<std::int64_t>(in, "audioClips"),
            required<bool>(in, "videoEnabled"),
            required<std::int64_t>(in, "videoTracks"),
            required<std::int64_t>(in, "videoClips"),
            required<std::int64_t>(in, "chapters"),
            required<std::int64_t>(in, "transcribedTracks"),
            required<State>(in, "state")};
}

// Built in a lambda because the nested state schema is put together first and then moved into the
// output schema, while the result can still initialize a constant static.
const CommandDescriptor& SessionGetInfo::descriptor() {
    static const CommandDescriptor d = [] {
        // All six flags are listed as required, matching State::fromJSON. A flag added to the
        // struct needs a property and an entry in this second list as well.
        JSONSchema state = JSONSchema::object(
            {P{"playing", JSONSchema::boolean()}, P{"recording", JSONSchema::boolean()},
             P{"canEdit",
               JSONSchema::boolean(
                   "Falsch während Aufnahme, Import, Export oder eines langen Assistentenauftrags.")},
             P{"canUndo", JSONSchema::boolean()}, P{"canRedo", JSONSchema::boolean()},
             P{"assistantRunning", JSONSchema::boolean()}},
            {"playing", "recording", "canEdit", "canUndo", "canRedo", "assistantRunning"});
        // The property list has 21 entries and the required list 20; the difference is
        // documentName, which fromJSON reads as optional. Requiring it would make the answer for
        // an unsaved session break its own schema.
        JSONSchema output = JSONSchema::object(
            {P{"projectID",
               JSONSchema::uuid("ID der offenen Session in der laufenden App; wechselt, wenn eine "
                                "andere Session geöffnet wird.")},
             P{"revision",
               JSONSchema::integer({.minimum = 0, .description = "Zählt jede Änderung des Projekts."})},
             P{"title", JSONSchema::string()},
             P{"documentName",
               JSONSchema::string(
                   {.description = "Dateiname der Sessiondatei; fehlt, solange nicht gesichert."})},
             P{"unsavedChanges", JSONSchema::boolean()},
             P{"sessionFormatVersion", JSONSchema::integer()},
             P{"timebase",
               JSONSchema::integer({.description = "Samples je Sekunde aller Positionen (48000)."})},
             P{"durationFrames", count()},
             P{"durationSeconds", seconds()},
             P{"cursorFrames", count()},
             P{"cursorSeconds", seconds()},
             P{"audioTracks", count()},
             P{"monoTracks", count()},
             P{"stereoTracks", count()},
             P{"audioClips", count()},
             P{"videoEnabled", JSONSchema::boolean()},
             P{"videoTracks", count()},
             P{"videoClips", count()},
             P{"chapters", count()},
             P{"transcribedTracks", count()},
             P{"state", std::move(state)}},
            {"projectID",   "revision",       "title",           "unsavedChanges",    "sessionFormatVersion",
             "timebase",    "durationFrames", "durationSeconds", "cursorFrames",      "cursorSeconds",
             "audioTracks", "monoTracks",     "stereoTracks",    "audioClips",        "videoEnabled",
             "videoTracks", "videoClips",     "chapters",        "transcribedTracks", "state"});
        // The values are matched by position. The input schema comes before the output schema and
        // both have the same type, so the compiler would not notice a swap.
        return CommandDescriptor{
            "session.get_info",
            1,
            "Sessioninfo",
            "Titel, Dauer, Spur- und Clipzahlen und Editorzustand der offenen Session, dazu "
            "projectID und revision für Schreibbefehle.",
            CommandPermission::read,
            false,
            true,
            noInput(),
            std::move(output)};
    }();
    return d;
}

// ---- tracks.list ----

JSONValue TracksList::Track::toJSON() const {
    JSONObject out;
    put(out, "id", id);
    put(out, "number", number);
    put(out, "name", name);
    put(out, "channels", channels);
    put(out, "kind", kind);
    put(out, "mute", mute);
    put(out, "solo", solo);
    put(out, "armed", armed);
    put(out, "volumeDB", volumeDB);
    put(out, "pan", pan);
    put(out, "subgroup", subgroup);
    put(out, "clipCount", clipCount);
    put(out, "selected", selected);
    put(out, "transcribed", transcribed);
    return out;
}

// Subgroup is the one field that may be absent, and absence has a meaning: the track goes straight
// to the master. It must not be replaced by 0, which lies outside the schema's range of 1 to 4.
TracksList::Track TracksList::Track::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "id"),
            required<std::int64_t>(in, "number"),
            required<std::string>(in, "name"),
            required<std::int64_t>(in, "channels"),
            required<std::string>(in, "kind"),
            required<bool>(in, "mute"),
            required<bool>(in, "solo"),
            required<bool>(in, "armed"),
            required<double>(in, "volumeDB"),
            required<double>(in, "pan"),
            optional<std::int64_t>(in, "subgroup"),
            required<std::int64_t>(in, "clipCount"),
            required<bool>(in, "selected"),
            required<bool>(in, "transcribed")};
}

// The list sits under a key rather than being the answer itself, so the output is an object like
// that of the other commands.
JSONValue TracksList::Output::toJSON() const {
    JSONObject out;
    put(out, "tracks", tracks);
    return out;
}

// The key is required even when there are no tracks: an empty list is a valid answer, a missing
// one is not.
TracksList::Output TracksList::Output::fromJSON(const JSONValue& value) {
    return {required<std::vector<Track>>(JSONCoding::requireObject(value), "tracks")};
}

// Describes a single list entry; descriptor() wraps it in the array. Kept apart as a shared
// constant, it can be used wherever a track is described.
const JSONSchema& TracksList::track() {
    // The bounds are part of what callers may rely on: channels is 1 for mono or 2 for stereo,
    // volumeDB runs from -60 to 6 and pan from -1 to 1. Of the 14 properties 13 are required, all
    // but subgroup, as in Track::fromJSON.
    static const JSONSchema s = JSONSchema::object(
        {P{"id", JSONSchema::uuid()},
         P{"number", JSONSchema::integer({.minimum = 1, .description = "1 ist die oberste Audiospur."})},
         P{"name", JSONSchema::string()}, P{"channels", JSONSchema::integer({.minimum = 1, .maximum = 2})},
         P{"kind", JSONSchema::string({.allowed = std::vector<std::string>{"audio", "videoAudio"},
                                       .description = "videoAudio: vom Video getrennter Ton."})},
         P{"mute", JSONSchema::boolean()}, P{"solo", JSONSchema::boolean()},
         P{"armed", JSONSchema::boolean()}, P{"volumeDB", JSONSchema::number({.minimum = -60, .maximum = 6})},
         P{"pan", JSONSchema::number({.minimum = -1, .maximum = 1})},
         P{"subgroup",
           JSONSchema::integer(
               {.minimum = 1, .maximum = 4, .description = "Subgruppe; fehlt: direkt auf den Master."})},
         P{"clipCount", count()}, P{"selected", JSONSchema::boolean()},
         P{"transcribed", JSONSchema::boolean()}},
        {"id", "number", "name", "channels", "kind", "mute", "solo", "armed", "volumeDB", "pan", "clipCount",
         "selected", "transcribed"});
    return s;
}

// Calling track() inside the initializer is fine because that schema is a local static too and
// gets built on demand, whatever the order of first use. The helpers must not call back into a
// descriptor, since re-entering a static's initialization is undefined.
const CommandDescriptor& TracksList::descriptor() {
    static const CommandDescriptor d{
        "tracks.list",
        1,
        "Spuren auflisten",
        "Alle Audiospuren von oben nach unten mit ID, Nummer, Name, Kanälen, Mixerzustand und Auswahl. "
        "Kamera-Tonspuren folgen ihrem Video und fehlen hier.",
        CommandPermission::read,
        false,
        true,
        noInput(),
        JSONSchema::object({P{"tracks", JSONSchema::array(track())}}, {"tracks"})};
    return d;
}

// ---- clips.list ----

JSONValue ClipsList::Input::toJSON() const {
    JSONObject out;
    put(out, "trackID", trackID);
    put(out, "selectedOnly", selectedOnly);
    put(out, "includeVideo", includeVideo);
    put(out, "offset", offset);
    put(out, "limit", limit);
    return out;
}

// Absent filters stay unset instead of taking a default here, so the code that runs the command
// has to apply the defaults that the descriptor promises.
ClipsList::Input ClipsList::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<Base::UUID>(in, "trackID"), optional<bool>(in, "selectedOnly"),
            optional<bool>(in, "includeVideo"), optional<std::int64_t>(in, "offset"),
            optional<std::int64_t>(in, "limit")};
}

// One struct serves audio and video clips. An audio clip is tied to its track by the UUID in
// trackID, a video clip by the number in videoTrackID, while trackName is there for both.
JSONValue ClipsList::Clip::toJSON() const {
    JSONObject out;
    put(out, "id", id);
    put(out, "kind", kind);
    put(out, "trackID", trackID);
    put(out, "videoTrackID", videoTrackID);
    put(out, "trackName", trackName);
    put(out, "name", name);
    put(out, "startFrames", startFrames);
    put(out, "lengthFrames", lengthFrames);
    put(out, "endFrames", endFrames);
    put(out, "sourceOffsetFrames", sourceOffsetFrames);
    put(out, "startSeconds", startSeconds);
    put(out, "endSeconds", endSeconds);
    put(out, "fadeInFrames", fadeInFrames);
    put(out, "fadeOutFrames", fadeOutFrames);
    put(out, "gainDB", gainDB);
    put(out, "selected", selected);
    return out;
}

// Five fields may be absent: the two track references, both fades and the gain. An unset fade
// differs from a fade of 0 frames, so test for presence before using the number.
ClipsList::Clip ClipsList::Clip::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "id"),
            required<std::string>(in, "kind"),
            optional<Base::UUID>(in, "trackID"),
            optional<std::int64_t>(in, "videoTrackID"),
            required<std::string>(in, "trackName"),
            required<std::string>(in, "name"),
            required<std::int64_t>(in, "startFrames"),
            required<std::int64_t>(in, "lengthFrames"),
            required<std::int64_t>(in, "endFrames"),
            required<std::int64_t>(in, "sourceOffsetFrames"),
            required<double>(in, "startSeconds"),
            required<double>(in, "endSeconds"),
            optional<std::int64_t>(in, "fadeInFrames"),
            optional<std::int64_t>(in, "fadeOutFrames"),
            optional<double>(in, "gainDB"),
            required<bool>(in, "selected")};
}

// Carries the borders in frames and in seconds; as with clips, the two forms are stored side by
// side and not derived from each other here.
JSONValue ClipsList::Range::toJSON() const {
    JSONObject out;
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    put(out, "startSeconds", startSeconds);
    put(out, "endSeconds", endSeconds);
    return out;
}

ClipsList::Range ClipsList::Range::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::int64_t>(in, "startFrames"), required<std::int64_t>(in, "endFrames"),
            required<double>(in, "startSeconds"), required<double>(in, "endSeconds")};
}

// Describes what the user has selected, independent of the filters and the page in Input. Audio
// tracks appear as UUIDs, video tracks as numbers, hence the two separate lists.
JSONValue ClipsList::Selection::toJSON() const {
    JSONObject out;
    put(out, "clipIDs", clipIDs);
    put(out, "primaryClipID", primaryClipID);
    put(out, "trackIDs", trackIDs);
    put(out, "videoTrackIDs", videoTrackIDs);
    put(out, "range", range);
    put(out, "cursorFrames", cursorFrames);
    put(out, "cursorSeconds", cursorSeconds);
    put(out, "editTargetClipIDs", editTargetClipIDs);
    return out;
}

// A selection without clips or tracks is expressed by empty lists, which must still be present.
// Only primaryClipID and range use absence to say that there is none.
ClipsList::Selection ClipsList::Selection::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<IDs>(in, "clipIDs"),          optional<Base::UUID>(in, "primaryClipID"),
            required<IDs>(in, "trackIDs"),         required<std::vector<std::int64_t>>(in, "videoTrackIDs"),
            optional<Range>(in, "range"),          required<std::int64_t>(in, "cursorFrames"),
            required<double>(in, "cursorSeconds"), required<IDs>(in, "editTargetClipIDs")};
}

// Besides the clips of this page the answer carries total, offset and hasMore, so a caller can
// tell whether to ask again with a higher offset.
JSONValue ClipsList::Output::toJSON() const {
    JSONObject out;
    put(out, "clips", clips);
    put(out, "total", total);
    put(out, "offset", offset);
    put(out, "hasMore", hasMore);
    put(out, "selection", selection);
    return out;
}

ClipsList::Output ClipsList::Output::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::vector<Clip>>(in, "clips"), required<std::int64_t>(in, "total"),
            required<std::int64_t>(in, "offset"), required<bool>(in, "hasMore"),
            required<Selection>(in, "selection")};
}

// The schema does not tie the track reference to kind, so trackID and videoTrackID are both left
// optional and their descriptions say which kind uses which. Requiring either one would reject the
// clips of the other kind.
const JSONSchema& ClipsList::clip() {
    // A clip has at least one frame, so lengthFrames starts at 1. endFrames starts at 1 as well:
    // the earliest start, 0, plus the shortest length, 1, gives 1. gainDB reaches up to 60, far
    // beyond the 6 allowed for a track's volumeDB.
    static const JSONSchema s = JSONSchema::object(
        {P{"id", JSONSchema::uuid()},
         P{"kind", JSONSchema::string({.allowed = std::vector<std::string>{"audio", "video"}})},
         P{"trackID", JSONSchema::uuid("Audioclips: ID der Spur.")},
         P{"videoTrackID",
           JSONSchema::integer({.minimum = 1, .description = "Videoclips: Nummer der Videospur."})},
         P{"trackName", JSONSchema::string()}, P{"name", JSONSchema::string()}, P{"startFrames", count()},
         P{"lengthFrames", JSONSchema::integer({.minimum = 1})},
         P{"endFrames", JSONSchema::integer({.minimum = 1})}, P{"sourceOffsetFrames", count()},
         P{"startSeconds", seconds()}, P{"endSeconds", seconds()}, P{"fadeInFrames", count()},
         P{"fadeOutFrames", count()}, P{"gainDB", JSONSchema::number({.minimum = -60, .maximum = 60})},
         P{"selected", JSONSchema::boolean()}},
        {"id", "kind", "trackName", "name", "startFrames", "lengthFrames", "endFrames", "sourceOffsetFrames",
         "startSeconds", "endSeconds", "selected"});
    return s;
}

// All four borders are required together, so a range is either complete or left out of the
// selection as a whole. endFrames may be 0 here, unlike a clip's.
const JSONSchema& ClipsList::range() {
    static const JSONSchema s =
        JSONSchema::object({P{"startFrames", count()}, P{"endFrames", count()}, P{"startSeconds", seconds()},
                            P{"endSeconds", seconds()}},
                           {"startFrames", "endFrames", "startSeconds", "endSeconds"});
    return s;
}

// Builds on range() and is in turn used by the output schema in descriptor(), so a change to the
// range fields reaches clips.list through this function.
const JSONSchema& ClipsList::selection() {
    static const JSONSchema s = [] {
        // A copy on purpose: range() returns a shared constant, and the description set next
        // belongs only to its use inside a selection.
        JSONSchema selected = range();
        selected.description = "Ausgewählter Zeitbereich; fehlt: keiner.";
        // The nullopt in the last array stands where the clips array of descriptor() passes its
        // page size, so the list of edit targets has no upper length; the argument is needed to
        // reach the description behind it. The required list leaves out primaryClipID and range,
        // matching Selection::fromJSON.
        return JSONSchema::object(
            {P{"clipIDs", JSONSchema::array(JSONSchema::uuid())},
             P{"primaryClipID", JSONSchema::uuid("Der Clip, den der Inspektor zeigt.")},
             P{"trackIDs", JSONSchema::array(JSONSchema::uuid())},
             P{"videoTrackIDs", JSONSchema::array(JSONSchema::integer({.minimum = 1}))},
             P{"range", std::move(selected)}, P{"cursorFrames", count()}, P{"cursorSeconds", seconds()},
             P{"editTargetClipIDs",
               JSONSchema::array(
                   JSONSchema::uuid(), std::nullopt,
                   "Audioclips, die eine Clipbearbeitung wie Normalisieren jetzt ändern würde.")}},
            {"clipIDs", "trackIDs", "videoTrackIDs", "cursorFrames", "cursorSeconds", "editTargetClipIDs"});
    }();
    return s;
}

// The input's required list is empty, so {} is a valid call. clipPageSize appears twice, as the
// highest limit a caller may ask for and as the longest clips array in the answer; using one
// constant keeps an allowed request from producing a page that breaks the output schema. The
// default shown in the text comes from defaultClipPageSize, which must lie between 1 and that
// maximum.
const CommandDescriptor& ClipsList::descriptor() {
    static const CommandDescriptor d{
        "clips.list",
        1,
        "Clips auflisten",
        "Audio- und Videoclips in Timeline-Reihenfolge mit Position, Länge und Auswahl, dazu die aktuelle "
        "Auswahl "
        "(Clips, Spuren, Zeitbereich, Cursor). Seitenweise über offset und limit.",
        CommandPermission::read,
        false,
        true,
        JSONSchema::object(
            {P{"trackID", JSONSchema::uuid("Nur Clips dieser Audiospur.")},
             P{"selectedOnly", JSONSchema::boolean("Nur ausgewählte Clips.")},
             P{"includeVideo", JSONSchema::boolean("Videoclips mitliefern (Standard: ja; mit trackID nie).")},
             P{"offset", JSONSchema::integer({.minimum = 0, .maximum = 1000000})},
             P{"limit",
               JSONSchema::integer({.minimum = 1,
                                    .maximum = static_cast<double>(CommandLimits::clipPageSize),
                                    .description = defaultText(CommandLimits::defaultClipPageSize)})}},
            {}),
        JSONSchema::object({P{"clips", JSONSchema::array(clip(), CommandLimits::clipPageSize)},
                            P{"total", count()}, P{"offset", count()}, P{"hasMore", JSONSchema::boolean()},
                            P{"selection", selection()}},
                           {"clips", "total", "offset", "hasMore", "selection"})};
    return d;
}

// ---- tracks.rename and edit.undo ----

JSONValue TracksRename::Input::toJSON() const {
    JSONObject out;
    put(out, "trackID", trackID);
    put(out, "name", name);
    return out;
}

// Both fields are required, but the length of name is not looked at here; that bound stands in the
// descriptor's schema and has to be applied before the input is used.
TracksRename::Input TracksRename::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "trackID"), required<std::string>(in, "name")};
}

// A successful answer means that the rename is planned, not done: the output is the job() schema,
// and the result is fetched later through jobs_status. As a write command it must not name an
// input field projectID or expectedRevision, because CommandTool lifts those two out of the
// arguments and stops the program on a clash.
const CommandDescriptor& TracksRename::descriptor() {
    // An empty name is ruled out by minLength 1, and the upper bound comes from
    // CommandLimits::trackNameLength. That the name should be one line is told to the caller in
    // the description, not expressed as a bound.
    static const CommandDescriptor d{
        "tracks.rename",
        2,
        "Spur umbenennen",
        "Plant, eine Audiospur umzubenennen, wie das Kontextmenü „Spur umbenennen“, und bittet den User in "
        "Brisolette Pro um Bestätigung. Erst sein „Ausführen“ benennt um, als ein normaler "
        "Rückgängig-Schritt. Die "
        "Antwort kommt sofort mit state awaiting_confirmation; jobs_status mit jobID zeigt das Ergebnis.",
        CommandPermission::write,
        false,
        true,
        JSONSchema::object({P{"trackID", JSONSchema::uuid("ID aus tracks.list.")},
                            P{"name", JSONSchema::string({.minLength = 1,
                                                          .maxLength = CommandLimits::trackNameLength,
                                                          .description = "Neuer Name, eine Zeile."})}},
                           {"trackID", "name"}),
        job()};
    return d;
}

// Takes no input because there is nothing to choose: it concerns the latest change made through
// the API. Which project and revision are meant travels in the request, as with any write command.
const CommandDescriptor& EditUndo::descriptor() {
    // Like tracks.rename it answers with a job, so callers treat both write commands the same way:
    // keep the jobID and ask for the outcome. The description promises that the user's own changes
    // are never taken back, and the code that carries out the undo has to keep that promise.
    static const CommandDescriptor d{"edit.undo",
                                     2,
                                     "API-Änderung rückgängig",
                                     "Plant, die letzte Änderung der API exakt zurückzunehmen, solange das "
                                     "Projekt seitdem unverändert ist, und "
                                     "bittet den User in Brisolette Pro um Bestätigung. Änderungen des Users "
                                     "nimmt es nie zurück. jobs_status "
                                     "mit jobID zeigt das Ergebnis.",
                                     CommandPermission::write,
                                     false,
                                     true,
                                     noInput(),
                                     job()};
    return d;
}

} // namespace CommandAPI::Commands
