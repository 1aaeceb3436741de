/*
 * Converts the records of two read commands, the video source listing and the media listing, to
 * and from JSON, and describes both commands to clients. A toJSON puts the members into an object
 * under fixed keys; its fromJSON looks the same keys up through required and optional and fills
 * the record by position. Nested records take the same route, because put and required reach them
 * through JSONCoder. A key therefore stands in three places that must agree: toJSON, fromJSON and
 * the schema in descriptor(). Nothing here gathers the data or runs a command.
 */
#include "CommandAPI/MediaCommands.hpp"

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using JSONFields::required;
using P = JSONSchema::Property;

namespace {

using IDs = std::vector<Base::UUID>;

// Has a lower bound but no upper one. It serves frame positions, pixel sizes and byte counts as
// well as plain counts.
JSONSchema count() {
    return JSONSchema::integer({.minimum = 0});
}

// Shared by number, camera and wideCamera, so clients are told the same range for the three. The
// range is part of the schema; fromJSON checks that the value is integral, not that it lies
// between 1 and 16.
JSONSchema camera(std::optional<std::string> description = std::nullopt) {
    return JSONSchema::integer({.minimum = 1, .maximum = 16, .description = std::move(description)});
}

} // namespace

// ---- video.list_sources ----

JSONValue VideoListSources::Source::toJSON() const {
    // Starts empty, so an optional that is not set leaves no key behind: a source without a start
    // is written without startFrames, not with null.
    JSONObject out;
    put(out, "number", number);
    put(out, "name", name);
    put(out, "visible", visible);
    put(out, "usableAsCamera", usableAsCamera);
    put(out, "clipCount", clipCount);
    put(out, "stillImageCount", stillImageCount);
    // The optionals pick the put overload for std::optional, the more specialised of the two
    // templates. The plain one would need a JSONCoder for the optional itself.
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    // An empty list is still written, as [], because fromJSON requires the three ID lists.
    put(out, "mediaIDs", mediaIDs);
    put(out, "cameraSoundTrackIDs", cameraSoundTrackIDs);
    put(out, "detachedSoundTrackIDs", detachedSoundTrackIDs);
    put(out, "programShare", programShare);
    // The object turns into a JSONValue by implicit conversion. The order of the put calls does
    // not reach the text, since the map sorts the keys.
    return out;
}

// Throws for a value that is not an object and for a missing or null required member. Unknown keys
// are passed over, so a writer may send additional ones.
VideoListSources::Source VideoListSources::Source::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // The braces fill Source by position, in the order its members are declared. clipCount and
    // stillImageCount have the same type, so swapping those lines would compile and mix up the
    // values. Entries are evaluated from left to right; with several bad members, the first in
    // this list is reported.
    return {required<std::int64_t>(in, "number"),
            required<std::string>(in, "name"),
            required<bool>(in, "visible"),
            required<bool>(in, "usableAsCamera"),
            required<std::int64_t>(in, "clipCount"),
            required<std::int64_t>(in, "stillImageCount"),
            optional<std::int64_t>(in, "startFrames"),
            optional<std::int64_t>(in, "endFrames"),
            required<IDs>(in, "mediaIDs"),
            required<IDs>(in, "cameraSoundTrackIDs"),
            required<IDs>(in, "detachedSoundTrackIDs"),
            optional<double>(in, "programShare")};
}

// In the written text camera comes first, then trackID, then trackName: the keys are ordered by
// code point, and "I" sorts before "N".
JSONValue VideoListSources::Assignment::toJSON() const {
    JSONObject out;
    put(out, "trackID", trackID);
    put(out, "trackName", trackName);
    put(out, "camera", camera);
    return out;
}

VideoListSources::Assignment VideoListSources::Assignment::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "trackID"), required<std::string>(in, "trackName"),
            required<std::int64_t>(in, "camera")};
}

JSONValue VideoListSources::Output::toJSON() const {
    JSONObject out;
    put(out, "videoEnabled", videoEnabled);
    put(out, "frameRate", frameRate);
    put(out, "fps", fps);
    put(out, "resolution", resolution);
    put(out, "canvas", canvas);
    // put sees a vector here; its coder calls Source::toJSON for the elements, and
    // speakerAssignments below works the same way with Assignment::toJSON.
    put(out, "sources", sources);
    put(out, "multicamEnabled", multicamEnabled);
    put(out, "multicamCuts", multicamCuts);
    put(out, "speakerAssignments", speakerAssignments);
    // Without a wide camera the key is missing, which fromJSON reads back as nullopt. A null sent
    // by another writer reads the same.
    put(out, "wideCamera", wideCamera);
    return out;
}

// An error inside a nested record keeps its place, because index and key are added while the
// exception travels outwards: a third source without a name is reported at sources[2].name.
VideoListSources::Output VideoListSources::Output::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<bool>(in, "videoEnabled"),
            required<std::string>(in, "frameRate"),
            required<double>(in, "fps"),
            required<std::string>(in, "resolution"),
            required<std::string>(in, "canvas"),
            required<std::vector<Source>>(in, "sources"),
            required<bool>(in, "multicamEnabled"),
            required<std::int64_t>(in, "multicamCuts"),
            required<std::vector<Assignment>>(in, "speakerAssignments"),
            optional<std::int64_t>(in, "wideCamera")};
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. The lambda lets the nested schemas have names before they are moved into the output
// schema; the language makes concurrent first calls wait for one construction.
const CommandDescriptor& VideoListSources::descriptor() {
    static const CommandDescriptor d = [] {
        // The second list names the members a client can rely on. It leaves out startFrames,
        // endFrames and programShare, the three that Source::fromJSON reads with optional; a
        // member that changes sides has to change in both places.
        JSONSchema source = JSONSchema::object(
            {P{"number", camera("Videospur; „Kamera 2“ ist Videospur 2.")}, P{"name", JSONSchema::string()},
             P{"visible", JSONSchema::boolean()},
             P{"usableAsCamera",
               JSONSchema::boolean("Zeigt bewegtes Bild; als Kamera für „Video folgt Audio“ nutzbar.")},
             P{"clipCount", count()}, P{"stillImageCount", count()}, P{"startFrames", count()},
             P{"endFrames", count()}, P{"mediaIDs", JSONSchema::array(JSONSchema::uuid())},
             P{"cameraSoundTrackIDs",
               JSONSchema::array(JSONSchema::uuid(), std::nullopt,
                                 "Ton der Kamera; folgt dem Bild und fehlt in tracks_list.")},
             P{"detachedSoundTrackIDs",
               JSONSchema::array(JSONSchema::uuid(), std::nullopt,
                                 "Vom Video getrennter Ton; in tracks_list als videoAudio.")},
             P{"programShare",
               JSONSchema::number(
                   {.minimum = 0, .maximum = 1, .description = "Anteil im Multicam-Programm."})}},
            {"number", "name", "visible", "usableAsCamera", "clipCount", "stillImageCount", "mediaIDs",
             "cameraSoundTrackIDs", "detachedSoundTrackIDs"});
        JSONSchema assignment = JSONSchema::object(
            {P{"trackID", JSONSchema::uuid()}, P{"trackName", JSONSchema::string()}, P{"camera", camera()}},
            {"trackID", "trackName", "camera"});
        // source and assignment are moved from in this expression and must not be used after it.
        // The bound of 16 sources agrees with the highest number camera() permits.
        JSONSchema output = JSONSchema::object(
            {P{"videoEnabled", JSONSchema::boolean()}, P{"frameRate", JSONSchema::string()},
             P{"fps", JSONSchema::number({.minimum = 0})}, P{"resolution", JSONSchema::string()},
             P{"canvas", JSONSchema::string()}, P{"sources", JSONSchema::array(std::move(source), 16)},
             P{"multicamEnabled", JSONSchema::boolean()}, P{"multicamCuts", count()},
             P{"speakerAssignments", JSONSchema::array(std::move(assignment), 3)}, P{"wideCamera", camera()}},
            {"videoEnabled", "frameRate", "fps", "resolution", "canvas", "sources", "multicamEnabled",
             "multicamCuts", "speakerAssignments"});
        // The members are set by position. Command names have a dot, while the texts for clients
        // use an underscore: media.list is called media_list in the description below.
        return CommandDescriptor{
            "video.list_sources",
            1,
            "Videoquellen auflisten",
            "Alle Videospuren (Kameras) mit Name, Sichtbarkeit, Clips, Medien und ihrem Kameraton, dazu "
            "Bildrate, "
            "Format, Multicam-Stand und die gespeicherte Zuordnung Sprecher → Kamera. Audiospuren liefert "
            "tracks_list, Mediendateien media_list.",
            CommandPermission::read,
            false,
            true,
            noInput(),
            std::move(output)};
    }();
    return d;
}

// ---- media.list ----

JSONValue MediaList::Input::toJSON() const {
    // With no member set this gives an empty object, which fromJSON accepts.
    JSONObject out;
    put(out, "kind", kind);
    put(out, "offset", offset);
    put(out, "limit", limit);
    return out;
}

// Omitted members stay nullopt, so an omitted offset can be told from an explicit 0. The ranges
// and the allowed kinds are stated in the schema and not tested here.
MediaList::Input MediaList::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<std::string>(in, "kind"), optional<std::int64_t>(in, "offset"),
            optional<std::int64_t>(in, "limit")};
}

JSONValue MediaList::Item::toJSON() const {
    JSONObject out;
    put(out, "id", id);
    put(out, "kind", kind);
    put(out, "name", name);
    put(out, "fileName", fileName);
    put(out, "durationFrames", durationFrames);
    put(out, "durationSeconds", durationSeconds);
    put(out, "channels", channels);
    put(out, "width", width);
    put(out, "height", height);
    put(out, "sourceFPS", sourceFPS);
    // Integers are held as doubles, which are exact for whole numbers up to 2^53; a byteCount of
    // 2^53 + 1 would be stored as 2^53.
    put(out, "byteCount", byteCount);
    put(out, "clipCount", clipCount);
    put(out, "linkedMediaID", linkedMediaID);
    put(out, "transcribed", transcribed);
    return out;
}

// Eight members are required and six may be missing. The required list in descriptor() names the
// same eight.
MediaList::Item MediaList::Item::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // width and height are neighbours of the same type, so their order has to follow the
    // declaration of Item; the compiler would not notice a swap.
    return {required<Base::UUID>(in, "id"),
            required<std::string>(in, "kind"),
            required<std::string>(in, "name"),
            required<std::string>(in, "fileName"),
            required<std::int64_t>(in, "durationFrames"),
            required<double>(in, "durationSeconds"),
            optional<std::int64_t>(in, "channels"),
            optional<std::int64_t>(in, "width"),
            optional<std::int64_t>(in, "height"),
            optional<double>(in, "sourceFPS"),
            optional<std::int64_t>(in, "byteCount"),
            required<std::int64_t>(in, "clipCount"),
            optional<Base::UUID>(in, "linkedMediaID"),
            required<bool>(in, "transcribed")};
}

JSONValue MediaList::Output::toJSON() const {
    JSONObject out;
    put(out, "items", items);
    put(out, "total", total);
    put(out, "offset", offset);
    put(out, "hasMore", hasMore);
    return out;
}

// The values are taken as sent: whether total, offset and hasMore fit the number of items is not
// checked.
MediaList::Output MediaList::Output::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::vector<Item>>(in, "items"), required<std::int64_t>(in, "total"),
            required<std::int64_t>(in, "offset"), required<bool>(in, "hasMore")};
}

const CommandDescriptor& MediaList::descriptor() {
    static const CommandDescriptor d = [] {
        // kind takes its allowed names from the array that the input filter also uses, so a new
        // kind shows up in both schemas at once.
        JSONSchema item = JSONSchema::object(
            {P{"id", JSONSchema::uuid()}, P{"kind", JSONSchema::string({.allowed = names(kinds)})},
             P{"name", JSONSchema::string()},
             P{"fileName", JSONSchema::string({.description = "Nur der Dateiname."})},
             P{"durationFrames", count()}, P{"durationSeconds", JSONSchema::number({.minimum = 0})},
             P{"channels", JSONSchema::integer({.minimum = 1})}, P{"width", count()}, P{"height", count()},
             P{"sourceFPS", JSONSchema::number({.minimum = 0})}, P{"byteCount", count()},
             P{"clipCount", count()},
             P{"linkedMediaID",
               JSONSchema::uuid("Audio: das Video, von dem der Ton stammt. Video: sein Ton.")},
             P{"transcribed",
               JSONSchema::boolean("Ein Transkript existiert; der Text gehört nicht zur Antwort.")}},
            {"id", "kind", "name", "fileName", "durationFrames", "durationSeconds", "clipCount",
             "transcribed"});
        // The largest limit and the bound on items are one constant, so the biggest page a client
        // may ask for still fits the output schema. The input's required list is empty: a call
        // without arguments is valid.
        return CommandDescriptor{
            "media.list",
            1,
            "Medien auflisten",
            "Die Audio-, Video- und Bildmedien der Session mit Name, Dateiname (nie ein Pfad), Länge, Format "
            "und "
            "wie viele Clips sie nutzen. Seitenweise über offset und limit.",
            CommandPermission::read,
            false,
            true,
            JSONSchema::object(
                {P{"kind", JSONSchema::string({.allowed = names(kinds), .description = "Nur diese Art."})},
                 P{"offset", JSONSchema::integer({.minimum = 0, .maximum = 1000000})},
                 P{"limit",
                   JSONSchema::integer({.minimum = 1,
                                        .maximum = static_cast<double>(CommandLimits::clipPageSize),
                                        .description = defaultText(CommandLimits::defaultClipPageSize)})}},
                {}),
            JSONSchema::object({P{"items", JSONSchema::array(std::move(item), CommandLimits::clipPageSize)},
                                P{"total", count()}, P{"offset", count()},
                                P{"hasMore", JSONSchema::boolean()}},
                               {"items", "total", "offset", "hasMore"})};
    }();
    return d;
}

} // namespace CommandAPI::Commands
