/*
 * Translates between JSON and the assistant's value types, with encode overloads for writing and
 * separate readers for the way back. Larger values are put together from the smaller converters: a
 * step uses those for tracks, ranges and settings, a question those for steps and proposals, an
 * outcome those for plans and questions. Readers throw on a missing required field or an unknown
 * name and give most other absent fields a default, so a caller gets a complete value or an
 * exception. Nothing is remembered between calls; the two name tables are constant and tied to the
 * order of the types that index them.
 */
#include "AssistantProbeJSON.hpp"

#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace AssistantProbeJSON {

// The stream is tested after the read, which covers a file that did not open as well as one that
// failed on the way. An empty file passes this test and is refused by the parser instead, as empty
// text is not JSON.
json readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in)
        throw ProbeError("Datei konnte nicht gelesen werden: " + path);
    return json::parse(bytes.str());
}

// ---- names of the cases ----

const char* const commandCases[assistantCommandCount] = {"split",
                                                         "delete",
                                                         "cut",
                                                         "copy",
                                                         "paste",
                                                         "duplicate",
                                                         "selectAll",
                                                         "trimSelection",
                                                         "trimStart",
                                                         "trimEnd",
                                                         "undo",
                                                         "redo",
                                                         "zoomIn",
                                                         "zoomOut",
                                                         "returnToStart",
                                                         "endSession",
                                                         "record",
                                                         "zoomTool",
                                                         "trimTool",
                                                         "selectorTool",
                                                         "grabberTool",
                                                         "smartTool",
                                                         "slipMode",
                                                         "shuffleMode",
                                                         "fades",
                                                         "crossfades",
                                                         "addTracks",
                                                         "renameTrack",
                                                         "trackMute",
                                                         "trackSolo",
                                                         "trackArm",
                                                         "trackVolume",
                                                         "seek",
                                                         "selectRange",
                                                         "setTitle",
                                                         "addChapter",
                                                         "saveProject",
                                                         "normalize",
                                                         "invertPhase",
                                                         "exportAudio",
                                                         "shortenPauses",
                                                         "stripSilence",
                                                         "removeFillers",
                                                         "speakerFollow",
                                                         "syncAudio",
                                                         "openAudioSync",
                                                         "openSpeakerFollow",
                                                         "transcribe",
                                                         "importAudio"};

// Indexed by the position of the alternative in the step's variant, so both orders must agree:
// index 0 is "editor", index 7 is "seek". stepFrom compares with the same spellings, so a changed
// name has to be changed there too.
const char* const stepCases[24] = {
    "editor",      "fades",         "crossfades",   "addTracks",     "renameTrack",       "setFlag",
    "trackVolume", "seek",          "selectRange",  "setTitle",      "addChapter",        "normalize",
    "exportAudio", "shortenPauses", "stripSilence", "removeFillers", "speakerFollow",     "transcribe",
    "saveProject", "invertPhase",   "syncAudio",    "openAudioSync", "openSpeakerFollow", "importAudio"};

// Returns a reference into the object passed in, which must outlive its use. A value that is no
// object gets the same message as a missing field. A field that is present but null is returned as
// it is, and the conversion at the caller then decides.
const json& field(const json& object, const char* name) {
    if (!object.is_object() || !object.contains(name))
        throw ProbeError(std::string("Feld fehlt: ") + name);
    return object.at(name);
}

// ---- references ----

json encode(const AssistantTrackRef& ref) {
    // The three forms are told apart by their key alone, and trackRef looks for the same keys on
    // the way back.
    if (auto* n = std::get_if<AssistantTrackRef::Number>(&ref.value))
        return {{"number", n->value}};
    if (auto* n = std::get_if<AssistantTrackRef::Name>(&ref.value))
        return {{"name", n->value}};
    return {{"id", std::get<Base::UUID>(ref.value).text()}};
}

// The keys are tried in the order number, name, id, so an object with several of them is read by
// the first. Something that is no object contains none of them and ends with the message that "id"
// is missing.
AssistantTrackRef trackRef(const json& in) {
    if (in.contains("number"))
        return AssistantTrackRef::number(in.at("number").get<std::int64_t>());
    if (in.contains("name"))
        return AssistantTrackRef::name(in.at("name").get<std::string>());
    auto id = Base::UUID::parse(field(in, "id").get<std::string>());
    // A text that does not parse is refused here, because a reference without a target could not
    // be told from a valid one later.
    if (!id)
        throw ProbeError("Ungültige UUID.");
    return AssistantTrackRef::id(*id);
}

json encode(const AssistantCameraRef& ref) {
    if (auto* n = std::get_if<AssistantCameraRef::Number>(&ref.value))
        return {{"number", n->value}};
    return {{"name", std::get<AssistantCameraRef::Name>(ref.value).value}};
}

// Cameras have no id form, so "name" is the required field when there is no number, and its
// absence is what the message reports.
AssistantCameraRef cameraRef(const json& in) {
    if (in.contains("number"))
        return AssistantCameraRef::number(in.at("number").get<std::int64_t>());
    return AssistantCameraRef::name(field(in, "name").get<std::string>());
}

json encode(const AssistantTracks& tracks) {
    // The two fixed choices become plain strings and a list becomes an array, so an empty list is
    // written as [] and stays distinct from "all".
    if (std::holds_alternative<AssistantTracks::All>(tracks.value))
        return "all";
    if (std::holds_alternative<AssistantTracks::Selected>(tracks.value))
        return "selected";
    json list = json::array();
    for (const auto& ref : std::get<std::vector<AssistantTrackRef>>(tracks.value))
        list.push_back(encode(ref));
    return list;
}

AssistantTracks tracksFrom(const json& in) {
    if (in == "all")
        return AssistantTracks::all();
    if (in == "selected")
        return AssistantTracks::selected();
    // Whatever is not one of the two words is walked as a list. A JSON string counts as a single
    // element there, so "Gast" reaches trackRef and is refused for its missing "id"; an empty
    // array gives a list without tracks, not "all".
    std::vector<AssistantTrackRef> refs;
    for (const auto& r : in)
        refs.push_back(trackRef(r));
    return AssistantTracks::list(std::move(refs));
}

json encode(const AssistantOption& option) {
    // An option that is on may lack a value; "value" is then left out and optionFrom reads it as
    // on without a value.
    if (auto* on = std::get_if<AssistantOption::On>(&option.value)) {
        json out{{"case", "on"}};
        put(out, "value", on->value);
        return out;
    }
    return {{"case", "off"}};
}

AssistantOption optionFrom(const json& in) {
    // Only "off" is compared, so any other case reads as on. The field itself is required:
    // {"value": 2} alone is refused.
    if (field(in, "case") == "off")
        return AssistantOption::off();
    return AssistantOption::on(optionalField<double>(in, "value"));
}

json encode(const std::optional<EditRange>& range) {
    // The callers here that write a range from settings or a step test it first, so those outputs
    // omit the key rather than carry a null.
    if (!range)
        return nullptr;
    return {{"lower", range->lower}, {"upper", range->upper}};
}

std::optional<EditRange> rangeFrom(const json& object, const char* name) {
    // Absent and null both mean no range. Once an object is there, both ends are required, so
    // {"lower": 5} throws instead of being completed.
    if (!object.contains(name) || object.at(name).is_null())
        return std::nullopt;
    const json& r = object.at(name);
    return EditRange::bounds(field(r, "lower").get<std::int64_t>(), field(r, "upper").get<std::int64_t>());
}

json uuids(const std::optional<std::vector<Base::UUID>>& ids) {
    json out = json::array();
    // value_or returns a new vector that the loop keeps alive until it ends. A missing list comes
    // out as an empty array, so a caller that must keep the two apart has to test first, as the
    // encoders of the settings do.
    for (const auto& id : ids.value_or(std::vector<Base::UUID>{}))
        out.push_back(id.text());
    return out;
}

std::optional<std::vector<Base::UUID>> uuidsFrom(const json& object, const char* name) {
    // Keeps a missing list apart from an empty one: absent or null gives no value, [] gives a
    // vector without ids. A single invalid id refuses the whole list.
    if (!object.contains(name) || object.at(name).is_null())
        return std::nullopt;
    std::vector<Base::UUID> out;
    for (const auto& t : object.at(name)) {
        auto id = Base::UUID::parse(t.get<std::string>());
        if (!id)
            throw ProbeError("Ungültige UUID.");
        out.push_back(*id);
    }
    return out;
}

json settingsJSON(const SpeakerFollowSettings& settings) {
    // The settings read and write Base::JSON::Value, a different type from the json used here, so
    // the value crosses over as text: dumped by one library and parsed by the other. settingsFrom
    // goes the same way back.
    Base::JSON::Value out;
    settings.toJSON(out);
    return json::parse(out.dump());
}

SpeakerFollowSettings settingsFrom(const json& in) {
    return SpeakerFollowSettings::fromJSON(Base::JSON::Value::parse(in.dump()));
}

// ---- steps ----

json encode(const AssistantExportRequest& r) {
    json out = json::object();
    // An optional field that is not set is left out, so the output shows what was asked for and
    // what was left open. The two switches have no such third state and are written in every case.
    if (r.format)
        out["format"] = std::string(AssistantExportRequest::rawValue(*r.format));
    put(out, "sampleRate", r.sampleRate);
    put(out, "bits", r.bits);
    put(out, "bitrate", r.bitrate);
    put(out, "mono", r.mono);
    out["selectionOnly"] = r.selectionOnly;
    out["separateTracks"] = r.separateTracks;
    return out;
}

AssistantExportRequest exportFrom(const json& in) {
    AssistantExportRequest r;
    if (auto f = optionalField<std::string>(in, "format")) {
        // fromRawValue gives nothing for an unknown name, which would look just like a request
        // without a format; the test turns that into an error.
        r.format = AssistantExportRequest::fromRawValue(*f);
        if (!r.format)
            throw ProbeError("Unbekanntes Format: " + *f);
    }
    r.sampleRate = optionalField<std::int64_t>(in, "sampleRate");
    r.bits = optionalField<std::int64_t>(in, "bits");
    r.bitrate = optionalField<std::int64_t>(in, "bitrate");
    r.mono = optionalField<bool>(in, "mono");
    // The member is a plain switch, so absent has to become a definite value, here false.
    r.selectionOnly = optionalField<bool>(in, "selectionOnly").value_or(false);
    r.separateTracks = optionalField<bool>(in, "separateTracks").value_or(false);
    return r;
}

json encode(const AssistantSpeakerFollowRequest& r) {
    // The lists are written even when empty, while the optional values appear only when set. A
    // request without links thus still shows "links": [].
    json out = json::object();
    json links = json::array();
    for (const auto& l : r.links)
        links.push_back({{"track", encode(l.track)}, {"camera", encode(l.camera)}});
    out["links"] = links;
    if (r.wide)
        out["wide"] = encode(*r.wide);
    put(out, "thresholdDB", r.thresholdDB);
    put(out, "dominanceDB", r.dominanceDB);
    put(out, "holdSeconds", r.holdSeconds);
    put(out, "attackSeconds", r.attackSeconds);
    put(out, "overlap", r.overlap);
    if (r.silenceWide)
        out["silenceWide"] = encode(*r.silenceWide);
    if (r.interjections)
        out["interjections"] = encode(*r.interjections);
    json cameras = json::array(), openTracks = json::array(), skipped = json::array();
    for (const auto& c : r.openCameras)
        cameras.push_back(encode(c));
    for (const auto& t : r.openTracks)
        openTracks.push_back(encode(t));
    for (const auto& t : r.skipped)
        skipped.push_back(encode(t));
    out["openCameras"] = cameras;
    out["openTracks"] = openTracks;
    out["skipped"] = skipped;
    out["guided"] = r.guided;
    // Goes through the settings' own JSON form, so its fields follow that type and not the names
    // used in this function.
    if (r.resolved)
        out["resolved"] = settingsJSON(*r.resolved);
    return out;
}

AssistantSpeakerFollowRequest speakerFrom(const json& in) {
    AssistantSpeakerFollowRequest r;
    // A link needs both ends: a missing "track" or "camera" throws and refuses the whole request,
    // whereas a missing "links" is just an empty list.
    for (const auto& l : in.value("links", json::array()))
        r.links.push_back({trackRef(field(l, "track")), cameraRef(field(l, "camera"))});
    // Null is tested for by hand because cameraRef would take it for a reference with a missing
    // name and throw. The same holds for the options and the resolved settings below.
    if (in.contains("wide") && !in.at("wide").is_null())
        r.wide = cameraRef(in.at("wide"));
    r.thresholdDB = optionalField<double>(in, "thresholdDB");
    r.dominanceDB = optionalField<double>(in, "dominanceDB");
    r.holdSeconds = optionalField<double>(in, "holdSeconds");
    r.attackSeconds = optionalField<double>(in, "attackSeconds");
    r.overlap = optionalField<bool>(in, "overlap");
    if (in.contains("silenceWide") && !in.at("silenceWide").is_null())
        r.silenceWide = optionFrom(in.at("silenceWide"));
    if (in.contains("interjections") && !in.at("interjections").is_null())
        r.interjections = optionFrom(in.at("interjections"));
    for (const auto& c : in.value("openCameras", json::array()))
        r.openCameras.push_back(cameraRef(c));
    for (const auto& t : in.value("openTracks", json::array()))
        r.openTracks.push_back(trackRef(t));
    for (const auto& t : in.value("skipped", json::array()))
        r.skipped.push_back(trackRef(t));
    r.guided = in.value("guided", false);
    if (in.contains("resolved") && !in.at("resolved").is_null())
        r.resolved = settingsFrom(in.at("resolved"));
    return r;
}

json encode(const PauseSettings& s) {
    // The range is added afterwards because the braces would have to give it some value; in this
    // way the key exists only with a range.
    json out{{"minimumSeconds", s.minimumSeconds},
             {"targetSeconds", s.targetSeconds},
             {"thresholdDB", s.thresholdDB},
             {"selectionOnly", s.selectionOnly},
             {"wholeSession", s.wholeSession}};
    if (s.range)
        out["range"] = encode(s.range);
    return out;
}

PauseSettings pausesFrom(const json& in) {
    // Starts from the defaults of the type and passes each number's default to value, so a change
    // of those defaults reaches the probe without an edit here. A key that is present but null is
    // no default: value then throws on the conversion.
    PauseSettings s;
    s.minimumSeconds = in.value("minimumSeconds", s.minimumSeconds);
    s.targetSeconds = in.value("targetSeconds", s.targetSeconds);
    s.thresholdDB = in.value("thresholdDB", s.thresholdDB);
    s.selectionOnly = in.value("selectionOnly", false);
    s.wholeSession = in.value("wholeSession", false);
    s.range = rangeFrom(in, "range");
    return s;
}

json encode(const SilenceSettings& s) {
    // "tracks" holds the choice as it was expressed, "trackIDs" the concrete ids. They are
    // separate fields, and the ids appear only when they are set.
    json out{{"thresholdDB", s.thresholdDB},
             {"minimumSilenceSeconds", s.minimumSilenceSeconds},
             {"minimumSoundSeconds", s.minimumSoundSeconds},
             {"preRollSeconds", s.preRollSeconds},
             {"postRollSeconds", s.postRollSeconds},
             {"fadeSeconds", s.fadeSeconds},
             {"tracks", encode(s.tracks)},
             {"selectionOnly", s.selectionOnly},
             {"wholeSession", s.wholeSession}};
    if (s.trackIDs)
        out["trackIDs"] = uuids(s.trackIDs);
    if (s.range)
        out["range"] = encode(s.range);
    return out;
}

SilenceSettings silenceFrom(const json& in) {
    SilenceSettings s;
    s.thresholdDB = in.value("thresholdDB", s.thresholdDB);
    s.minimumSilenceSeconds = in.value("minimumSilenceSeconds", s.minimumSilenceSeconds);
    s.minimumSoundSeconds = in.value("minimumSoundSeconds", s.minimumSoundSeconds);
    s.preRollSeconds = in.value("preRollSeconds", s.preRollSeconds);
    s.postRollSeconds = in.value("postRollSeconds", s.postRollSeconds);
    s.fadeSeconds = in.value("fadeSeconds", s.fadeSeconds);
    // Without the key the default of the type remains. A null is not skipped, though: tracksFrom
    // walks it as a list with no elements and yields an empty selection.
    if (in.contains("tracks"))
        s.tracks = tracksFrom(in.at("tracks"));
    s.selectionOnly = in.value("selectionOnly", false);
    s.wholeSession = in.value("wholeSession", false);
    // An empty array is kept as a set but empty list, so it is not the same as leaving the key
    // out.
    s.trackIDs = uuidsFrom(in, "trackIDs");
    s.range = rangeFrom(in, "range");
    return s;
}

json encode(const FillerSettings& s) {
    json out{{"sensitivity", wireName(s.sensitivity)},
             {"closeGaps", s.closeGaps},
             {"crossfadeSeconds", s.crossfadeSeconds},
             {"fadeSeconds", s.fadeSeconds},
             {"tracks", encode(s.tracks)},
             {"selectionOnly", s.selectionOnly},
             {"wholeSession", s.wholeSession}};
    // Review can be unset as well as true or false, and it goes through put for that reason
    // instead of standing among the plain fields above.
    put(out, "review", s.review);
    if (s.trackIDs)
        out["trackIDs"] = uuids(s.trackIDs);
    if (s.range)
        out["range"] = encode(s.range);
    return out;
}

FillerSettings fillersFrom(const json& in) {
    FillerSettings s;
    // Absent keeps the default sensitivity, while an unknown name throws; falling back for both
    // would hide a misspelling behind a plausible result.
    if (auto name = optionalField<std::string>(in, "sensitivity")) {
        auto sensitivity = sensitivityFromWireName(*name);
        if (!sensitivity)
            throw ProbeError("Unbekannte Empfindlichkeit: " + *name);
        s.sensitivity = *sensitivity;
    }
    s.closeGaps = in.value("closeGaps", s.closeGaps);
    s.crossfadeSeconds = in.value("crossfadeSeconds", s.crossfadeSeconds);
    s.fadeSeconds = in.value("fadeSeconds", s.fadeSeconds);
    if (in.contains("tracks"))
        s.tracks = tracksFrom(in.at("tracks"));
    s.selectionOnly = in.value("selectionOnly", false);
    s.wholeSession = in.value("wholeSession", false);
    s.review = optionalField<bool>(in, "review");
    s.trackIDs = uuidsFrom(in, "trackIDs");
    s.range = rangeFrom(in, "range");
    return s;
}

json encode(const AssistantStep& step) {
    using S = AssistantStep;
    // The name comes from the variant's index and the payload from the visit below, so the two
    // must describe the same alternative.
    json out{{"case", stepCases[step.value.index()]}};
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // The alternative is chosen by type at compile time. Kinds without a branch, such as
            // saving the project or undocked dialogs, add no fields and consist of their "case"
            // alone; a new kind with a payload therefore compiles without a branch, but its fields
            // are missing from the output.
            if constexpr (std::is_same_v<T, S::Editor>) {
                out["command"] = std::string(rawValue(s.command));
            } else if constexpr (std::is_same_v<T, S::Fades>) {
                out["milliseconds"] = s.milliseconds;
                // Both sides is the default that stepFrom assumes when "side" is absent, so
                // leaving it out loses nothing: a fade in of 20 ms gives "milliseconds" and
                // "side": "in", one on both sides the milliseconds alone.
                if (s.side != AssistantFadeSide::both)
                    out["side"] = s.side == AssistantFadeSide::in ? "in" : "out";
            } else if constexpr (std::is_same_v<T, S::Crossfades>) {
                out["milliseconds"] = s.milliseconds;
            } else if constexpr (std::is_same_v<T, S::AddTracks>) {
                out["channels"] = s.channels;
                out["count"] = s.count;
            } else if constexpr (std::is_same_v<T, S::RenameTrack>) {
                out["track"] = encode(s.track);
                out["name"] = s.name;
            } else if constexpr (std::is_same_v<T, S::SetFlag>) {
                out["flag"] = std::string(rawValue(s.flag));
                out["on"] = s.on;
                out["tracks"] = encode(s.tracks);
            } else if constexpr (std::is_same_v<T, S::TrackVolume>) {
                out["decibels"] = s.decibels;
                out["tracks"] = encode(s.tracks);
            } else if constexpr (std::is_same_v<T, S::Seek>) {
                out["seconds"] = s.seconds;
            } else if constexpr (std::is_same_v<T, S::SelectRange>) {
                out["from"] = s.from;
                out["to"] = s.to;
                out["tracks"] = encode(s.tracks);
            } else if constexpr (std::is_same_v<T, S::SetTitle>) {
                out["title"] = s.title;
            } else if constexpr (std::is_same_v<T, S::AddChapter>) {
                put(out, "name", s.name);
            } else if constexpr (std::is_same_v<T, S::Normalize>) {
                out["peakDB"] = s.peakDB;
            } else if constexpr (std::is_same_v<T, S::ExportAudio>) {
                out["request"] = encode(s.request);
            } else if constexpr (std::is_same_v<T, S::ShortenPauses> || std::is_same_v<T, S::StripSilence> ||
                                 std::is_same_v<T, S::RemoveFillers>) {
                // The three settings types share this branch because each has its own encode
                // overload, picked by the type of s.settings.
                out["settings"] = encode(s.settings);
            } else if constexpr (std::is_same_v<T, S::SpeakerFollow>) {
                out["request"] = encode(s.request);
            } else if constexpr (std::is_same_v<T, S::Transcribe>) {
                out["tracks"] = encode(s.tracks);
                // Left out without a range, and rangeFrom reads the missing key as no range.
                if (s.range)
                    out["range"] = encode(s.range);
            }
        },
        step.value);
    return out;
}

AssistantStep stepFrom(const json& in) {
    using S = AssistantStep;
    // The name decides which fields are read; further fields in the object are ignored. Names are
    // compared exactly, including upper and lower case.
    const std::string name = field(in, "case").get<std::string>();
    // Reads a required number as double, so 20 and 20.0 are the same, and a missing one is
    // reported by its name.
    const auto number = [&](const char* f) { return field(in, f).get<double>(); };
    if (name == "editor") {
        auto command = shortcutCommandFromRawValue(field(in, "command").get<std::string>());
        if (!command)
            throw ProbeError("Unbekannter Editorbefehl.");
        return S::editor(*command);
    }
    if (name == "fades") {
        const std::string side = in.value("side", std::string("both"));
        // Tested before the step is built, because the conditional below takes everything that is
        // neither "in" nor "out" for both sides.
        if (side != "both" && side != "in" && side != "out")
            throw ProbeError("Unbekannte Fade-Seite.");
        return S::fades(number("milliseconds"), side == "in"    ? AssistantFadeSide::in
                                                : side == "out" ? AssistantFadeSide::out
                                                                : AssistantFadeSide::both);
    }
    if (name == "crossfades")
        return S::crossfades(number("milliseconds"));
    if (name == "addTracks")
        return S::addTracks(field(in, "channels").get<std::int64_t>(),
                            field(in, "count").get<std::int64_t>());
    if (name == "renameTrack")
        return S::renameTrack(trackRef(field(in, "track")), field(in, "name").get<std::string>());
    if (name == "setFlag") {
        auto flag = assistantTrackFlagFromRawValue(field(in, "flag").get<std::string>());
        if (!flag)
            throw ProbeError("Unbekannter Spurschalter.");
        // The default is wrapped in json on purpose: with a plain text as default, value would
        // convert the field to a string and throw on a list of references. Absent tracks mean all
        // of them, here and in the other steps that take tracks.
        return S::setFlag(*flag, field(in, "on").get<bool>(), tracksFrom(in.value("tracks", json("all"))));
    }
    if (name == "trackVolume")
        return S::trackVolume(number("decibels"), tracksFrom(in.value("tracks", json("all"))));
    if (name == "seek")
        return S::seek(number("seconds"));
    if (name == "selectRange")
        return S::selectRange(number("from"), number("to"), tracksFrom(in.value("tracks", json("all"))));
    if (name == "setTitle")
        return S::setTitle(field(in, "title").get<std::string>());
    if (name == "addChapter")
        return S::addChapter(optionalField<std::string>(in, "name"));
    // The one number among the steps that may be missing; the default comes from the assistant's
    // own limits instead of being repeated here.
    if (name == "normalize")
        return S::normalize(in.value("peakDB", AssistantLimits::defaultNormalizeDBFS));
    // An absent request is read as an empty object, so exportFrom fills in its defaults: no
    // format, no rates and both switches off. The steps with settings below work in the same way.
    if (name == "exportAudio")
        return S::exportAudio(exportFrom(in.value("request", json::object())));
    if (name == "shortenPauses")
        return S::shortenPauses(pausesFrom(in.value("settings", json::object())));
    if (name == "stripSilence")
        return S::stripSilence(silenceFrom(in.value("settings", json::object())));
    if (name == "removeFillers")
        return S::removeFillers(fillersFrom(in.value("settings", json::object())));
    if (name == "speakerFollow")
        return S::speakerFollow(speakerFrom(in.value("request", json::object())));
    if (name == "transcribe")
        return S::transcribe(tracksFrom(in.value("tracks", json("all"))), rangeFrom(in, "range"));
    if (name == "saveProject")
        return S::saveProject();
    if (name == "invertPhase")
        return S::invertPhase();
    if (name == "syncAudio")
        return S::syncAudio();
    if (name == "openAudioSync")
        return S::openAudioSync();
    if (name == "openSpeakerFollow")
        return S::openSpeakerFollow();
    if (name == "importAudio")
        return S::importAudio();
    // Reached when no name matched. Throwing keeps a misspelled step from vanishing out of a list
    // that would otherwise look complete.
    throw ProbeError("Unbekannter Schritt: " + name);
}

std::vector<AssistantStep> stepsFrom(const json& in) {
    // Keeps the order of the input, and the first step that cannot be read abandons the whole
    // list. A single step given without its list is walked by its values and refused for the
    // missing "case".
    std::vector<AssistantStep> out;
    for (const auto& s : in)
        out.push_back(stepFrom(s));
    return out;
}

json encode(const std::vector<AssistantStep>& steps) {
    json out = json::array();
    for (const auto& s : steps)
        out.push_back(encode(s));
    return out;
}

// ---- proposals, questions and the context ----

json encode(const AssistantProposal& p) {
    // Names are carried by the align case alone; the others have nothing but their title to show.
    if (auto* align = std::get_if<AssistantProposal::Align>(&p.value))
        return {{"case", "align"}, {"names", align->names}, {"title", p.title()}};
    // Only sync is tested, and whatever is left is written as "multicam". A further kind of
    // proposal would need its own test, or it would appear under that name.
    return {{"case", std::holds_alternative<AssistantProposal::Sync>(p.value) ? "sync" : "multicam"},
            {"title", p.title()}};
}

json encode(const AssistantQuestion& q) {
    json options = json::array();
    // The steps are written out in full beside the title, so the output shows what choosing an
    // option would lead to.
    for (const auto& o : q.options)
        options.push_back({{"title", o.title}, {"steps", encode(o.steps)}});
    using Slot = AssistantQuestion::Slot;
    // The return type is spelled out because a lambda cannot deduce one from the braced lists
    // returned below.
    json slot = std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Slot::FadeLength>) {
                json out{{"case", "fadeLength"}, {"crossfade", v.crossfade}};
                // The same rule as for a fade step: no "side" means both.
                if (v.side != AssistantFadeSide::both)
                    out["side"] = v.side == AssistantFadeSide::in ? "in" : "out";
                return out;
            } else if constexpr (std::is_same_v<T, Slot::TrackName>) {
                return {{"case", "trackName"}, {"track", encode(v.track)}};
            } else if constexpr (std::is_same_v<T, Slot::Channels>) {
                return {{"case", "channels"}, {"count", v.count}};
            } else if constexpr (std::is_same_v<T, Slot::PauseLengths>) {
                return {{"case", "pauseLengths"}, {"settings", encode(v.settings)}};
            } else if constexpr (std::is_same_v<T, Slot::Level>) {
                return {{"case", "level"}, {"tracks", encode(v.tracks)}};
            } else if constexpr (std::is_same_v<T, Slot::RenameTarget>) {
                json out{{"case", "renameTarget"}};
                if (v.name)
                    out["name"] = *v.name;
                return out;
            } else if constexpr (std::is_same_v<T, Slot::SpeakerCamera>) {
                return {{"case", "speakerCamera"}, {"track", encode(v.track)}};
            } else if constexpr (std::is_same_v<T, Slot::SpeakerTrack>) {
                return {{"case", "speakerTrack"}, {"camera", encode(v.camera)}};
            } else if constexpr (std::is_same_v<T, Slot::Proposal>) {
                // The proposals still to come are written as whole objects in their order, next to
                // the one being asked about.
                json next = json::array();
                for (const auto& n : v.next)
                    next.push_back(encode(n));
                return {{"case", "proposal"}, {"proposal", encode(v.proposal)}, {"next", next}};
            } else {
                // The last alternative is an enum without payload whose value indexes this table,
                // so the order must match: 0 is "title", 5 is "confirmName". A new alternative
                // with a payload of its own needs a branch above, since a structure would not
                // convert to an index.
                static const char* const names[] = {"title",      "choice",      "tracks", "time",
                                                    "wideCamera", "confirmName", "scope",  "fillerMode"};
                return {{"case", names[static_cast<std::size_t>(v)]}};
            }
        },
        q.slot.value);
    json out{{"text", q.text}, {"prompt", q.prompt},         {"options", options},
             {"slot", slot},   {"before", encode(q.before)}, {"remainder", q.remainder}};
    // Present only when there is something open; "before", "after" and "remainder" are written in
    // every case, even when empty.
    if (q.open)
        out["open"] = encode(*q.open);
    out["after"] = encode(q.after);
    return out;
}

AssistantContext contextFrom(const json& in) {
    // An empty object is a valid context: the fields read below have defaults, and required ones
    // exist only within a listed track or camera.
    AssistantContext c;
    for (const auto& t : in.value("tracks", json::array())) {
        auto id = Base::UUID::parse(field(t, "id").get<std::string>());
        if (!id)
            throw ProbeError("Ungültige UUID.");
        // The values are matched by position, and neighbours share a type: two switches, then two
        // texts. Swapping two of them would still compile, so the order must be kept in step with
        // the track type. The id is the one required field; channels default to 1.
        c.tracks.push_back({*id, t.value("name", std::string()), t.value("channels", std::int64_t{1}),
                            t.value("hasClips", false), t.value("armed", false),
                            t.value("skipped", std::string()), t.value("lockedGroup", std::string())});
    }
    // Here a missing list and an empty one come to the same, as the member is a plain vector.
    c.selectedTracks = uuidsFrom(in, "selectedTracks").value_or(std::vector<Base::UUID>{});
    c.range = rangeFrom(in, "range");
    c.clipSelected = in.value("clipSelected", false);
    c.hasSelection = in.value("hasSelection", false);
    c.processingClips = in.value("processingClips", std::int64_t{0});
    c.cursor = in.value("cursor", std::int64_t{0});
    c.duration = in.value("duration", std::int64_t{0});
    // The counts are taken as given and not derived from the tracks read above: a context with two
    // tracks and no "trackCount" has a count of 0.
    c.monoCount = in.value("monoCount", std::int64_t{0});
    c.stereoCount = in.value("stereoCount", std::int64_t{0});
    c.trackCount = in.value("trackCount", std::int64_t{0});
    c.hasAudio = in.value("hasAudio", false);
    c.hasVideo = in.value("hasVideo", false);
    c.canSynchronize = in.value("canSynchronize", false);
    c.hasClipboard = in.value("hasClipboard", false);
    c.canUndo = in.value("canUndo", false);
    c.canRedo = in.value("canRedo", false);
    // The one switch of the context that defaults to true, so a context that says nothing about it
    // is editable.
    c.canEdit = in.value("canEdit", true);
    c.isRecording = in.value("isRecording", false);
    c.transcriptionRunning = in.value("transcriptionRunning", false);
    c.chapterCount = in.value("chapterCount", std::int64_t{0});
    // A camera must state its id as an integer; without "usable" it counts as not usable.
    for (const auto& cam : in.value("cameras", json::array()))
        c.cameras.push_back({field(cam, "id").get<std::int64_t>(), cam.value("name", std::string()),
                             cam.value("usable", false)});
    if (in.contains("speakerFollow") && !in.at("speakerFollow").is_null())
        c.speakerFollow = settingsFrom(in.at("speakerFollow"));
    return c;
}

// ---- subcommands ----

// One turn of the reader: its outcome with the fields of that case.
json encode(const AssistantOutcome& outcome) {
    // The "outcome" key names the case, and the other keys depend on it, so a reader of the output
    // has to look at it first.
    if (const auto* plan = std::get_if<AssistantPlan>(&outcome.value))
        return {{"outcome", "plan"},
                {"text", plan->text},
                {"steps", encode(plan->steps)},
                {"lines", plan->lines},
                {"context", plan->context}};
    if (const auto* question = std::get_if<AssistantQuestion>(&outcome.value)) {
        // Reuses the question's own form and adds the key to it, so the fields stand at the top
        // level as they do for a plan.
        json out = encode(*question);
        out["outcome"] = "question";
        return out;
    }
    // Whatever is neither plan nor question is taken as the error; std::get throws if the variant
    // holds something else.
    const auto& error = std::get<AssistantError>(outcome.value);
    json e{{"kind", wireName(error.kind)}, {"message", error.message()}};
    // Left out when the error names no step, so a missing key is not confused with step 0.
    put(e, "step", error.step);
    return {{"outcome", "failure"}, {"error", e}};
}
} // namespace AssistantProbeJSON
