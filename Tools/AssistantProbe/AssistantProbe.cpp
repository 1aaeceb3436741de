// assistant-probe: the assistant's vocabulary and readers from the command line, as JSON on standard
// output, for checking by hand and from scripts. Steps are written {"case": …} with their payload
// fields; tracks are "all", "selected" or a list of references ({"number": 2}, {"name": "Gast"},
// {"id": "UUID"}); cameras {"number": 1} or {"name": "Totale"}; the context by its field names, with
// frames as integers. Absent optionals are left out.

#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace PodcastCore;
using json = nlohmann::ordered_json;

namespace {

struct ProbeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int usage() {
    std::cerr
        << "Aufruf: assistant-probe registry\n"
           "       assistant-probe tokens TEXT\n"
           "       assistant-probe keys TEXT\n"
           "       assistant-probe confirm [--shown SCHRITTE.json] TEXT\n"
           "       assistant-probe workflow --context KONTEXT.json [--moment opening|instead|afterwards]\n"
           "       assistant-probe align NAME…\n"
           "       assistant-probe plan-info SCHRITTE.json\n"
           "       assistant-probe prompt --context KONTEXT.json AUFTRAG | templates | instructions\n"
           "       assistant-probe interpret --context KONTEXT.json [--choose N | --answer TEXT]… "
           "[--read-only] AUFTRAG\n"
           "       assistant-probe spoken|first-sentence|result TEXT\n"
           "       assistant-probe wording question|plan|failure|finished|milestone|fillers JSON\n"
           "       assistant-probe interruption TEXT\n"
           "       assistant-probe wake TEXT\n"
           "       assistant-probe echo --line ZEILE TEXT\n"
           "       assistant-probe listen LAGE-JSON\n"
           "       assistant-probe answer-window SEKUNDEN STIMME WARTET WIEDERGABE AUFNAHME (je 0 oder 1)\n"
           "       assistant-probe heard|command [--mode off|wake|answer] [--speaking] [--echo ZEILE] TEXT\n"
           "       assistant-probe interrupt stopSpeaking|dropDialogue|stopJob JETZT-JSON\n"
           "       assistant-probe route JSON\n";
    return 2;
}

json readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in)
        throw ProbeError("Datei konnte nicht gelesen werden: " + path);
    return json::parse(bytes.str());
}

// ---- names of the cases ----

constexpr const char* commandCases[assistantCommandCount] = {"split",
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

constexpr const char* stepCases[] = {
    "editor",      "fades",         "crossfades",   "addTracks",     "renameTrack",       "setFlag",
    "trackVolume", "seek",          "selectRange",  "setTitle",      "addChapter",        "normalize",
    "exportAudio", "shortenPauses", "stripSilence", "removeFillers", "speakerFollow",     "transcribe",
    "saveProject", "invertPhase",   "syncAudio",    "openAudioSync", "openSpeakerFollow", "importAudio"};

const json& field(const json& object, const char* name) {
    if (!object.is_object() || !object.contains(name))
        throw ProbeError(std::string("Feld fehlt: ") + name);
    return object.at(name);
}

template <class T> std::optional<T> optionalField(const json& object, const char* name) {
    if (!object.is_object() || !object.contains(name) || object.at(name).is_null())
        return std::nullopt;
    return object.at(name).get<T>();
}

template <class T> void put(json& out, const char* name, const std::optional<T>& value) {
    if (value)
        out[name] = *value;
}

// ---- references ----

json encode(const AssistantTrackRef& ref) {
    if (auto* n = std::get_if<AssistantTrackRef::Number>(&ref.value))
        return {{"number", n->value}};
    if (auto* n = std::get_if<AssistantTrackRef::Name>(&ref.value))
        return {{"name", n->value}};
    return {{"id", std::get<Base::UUID>(ref.value).text()}};
}

AssistantTrackRef trackRef(const json& in) {
    if (in.contains("number"))
        return AssistantTrackRef::number(in.at("number").get<std::int64_t>());
    if (in.contains("name"))
        return AssistantTrackRef::name(in.at("name").get<std::string>());
    auto id = Base::UUID::parse(field(in, "id").get<std::string>());
    if (!id)
        throw ProbeError("Ungültige UUID.");
    return AssistantTrackRef::id(*id);
}

json encode(const AssistantCameraRef& ref) {
    if (auto* n = std::get_if<AssistantCameraRef::Number>(&ref.value))
        return {{"number", n->value}};
    return {{"name", std::get<AssistantCameraRef::Name>(ref.value).value}};
}

AssistantCameraRef cameraRef(const json& in) {
    if (in.contains("number"))
        return AssistantCameraRef::number(in.at("number").get<std::int64_t>());
    return AssistantCameraRef::name(field(in, "name").get<std::string>());
}

json encode(const AssistantTracks& tracks) {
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
    std::vector<AssistantTrackRef> refs;
    for (const auto& r : in)
        refs.push_back(trackRef(r));
    return AssistantTracks::list(std::move(refs));
}

json encode(const AssistantOption& option) {
    if (auto* on = std::get_if<AssistantOption::On>(&option.value)) {
        json out{{"case", "on"}};
        put(out, "value", on->value);
        return out;
    }
    return {{"case", "off"}};
}

AssistantOption optionFrom(const json& in) {
    if (field(in, "case") == "off")
        return AssistantOption::off();
    return AssistantOption::on(optionalField<double>(in, "value"));
}

json encode(const std::optional<EditRange>& range) {
    if (!range)
        return nullptr;
    return {{"lower", range->lower}, {"upper", range->upper}};
}

std::optional<EditRange> rangeFrom(const json& object, const char* name) {
    if (!object.contains(name) || object.at(name).is_null())
        return std::nullopt;
    const json& r = object.at(name);
    return EditRange::bounds(field(r, "lower").get<std::int64_t>(), field(r, "upper").get<std::int64_t>());
}

json uuids(const std::optional<std::vector<Base::UUID>>& ids) {
    json out = json::array();
    for (const auto& id : ids.value_or(std::vector<Base::UUID>{}))
        out.push_back(id.text());
    return out;
}

std::optional<std::vector<Base::UUID>> uuidsFrom(const json& object, const char* name) {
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
        r.format = AssistantExportRequest::fromRawValue(*f);
        if (!r.format)
            throw ProbeError("Unbekanntes Format: " + *f);
    }
    r.sampleRate = optionalField<std::int64_t>(in, "sampleRate");
    r.bits = optionalField<std::int64_t>(in, "bits");
    r.bitrate = optionalField<std::int64_t>(in, "bitrate");
    r.mono = optionalField<bool>(in, "mono");
    r.selectionOnly = optionalField<bool>(in, "selectionOnly").value_or(false);
    r.separateTracks = optionalField<bool>(in, "separateTracks").value_or(false);
    return r;
}

json encode(const AssistantSpeakerFollowRequest& r) {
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
    if (r.resolved)
        out["resolved"] = settingsJSON(*r.resolved);
    return out;
}

AssistantSpeakerFollowRequest speakerFrom(const json& in) {
    AssistantSpeakerFollowRequest r;
    for (const auto& l : in.value("links", json::array()))
        r.links.push_back({trackRef(field(l, "track")), cameraRef(field(l, "camera"))});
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
    if (in.contains("tracks"))
        s.tracks = tracksFrom(in.at("tracks"));
    s.selectionOnly = in.value("selectionOnly", false);
    s.wholeSession = in.value("wholeSession", false);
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
    put(out, "review", s.review);
    if (s.trackIDs)
        out["trackIDs"] = uuids(s.trackIDs);
    if (s.range)
        out["range"] = encode(s.range);
    return out;
}

FillerSettings fillersFrom(const json& in) {
    FillerSettings s;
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
    json out{{"case", stepCases[step.value.index()]}};
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, S::Editor>) {
                out["command"] = std::string(rawValue(s.command));
            } else if constexpr (std::is_same_v<T, S::Fades> || std::is_same_v<T, S::Crossfades>) {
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
                out["settings"] = encode(s.settings);
            } else if constexpr (std::is_same_v<T, S::SpeakerFollow>) {
                out["request"] = encode(s.request);
            } else if constexpr (std::is_same_v<T, S::Transcribe>) {
                out["tracks"] = encode(s.tracks);
            }
        },
        step.value);
    return out;
}

AssistantStep stepFrom(const json& in) {
    using S = AssistantStep;
    const std::string name = field(in, "case").get<std::string>();
    const auto number = [&](const char* f) { return field(in, f).get<double>(); };
    if (name == "editor") {
        auto command = shortcutCommandFromRawValue(field(in, "command").get<std::string>());
        if (!command)
            throw ProbeError("Unbekannter Editorbefehl.");
        return S::editor(*command);
    }
    if (name == "fades")
        return S::fades(number("milliseconds"));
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
    if (name == "normalize")
        return S::normalize(in.value("peakDB", AssistantLimits::defaultNormalizeDBFS));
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
        return S::transcribe(tracksFrom(in.value("tracks", json("all"))));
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
    throw ProbeError("Unbekannter Schritt: " + name);
}

std::vector<AssistantStep> stepsFrom(const json& in) {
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
    if (auto* align = std::get_if<AssistantProposal::Align>(&p.value))
        return {{"case", "align"}, {"names", align->names}, {"title", p.title()}};
    return {{"case", std::holds_alternative<AssistantProposal::Sync>(p.value) ? "sync" : "multicam"},
            {"title", p.title()}};
}

json encode(const AssistantQuestion& q) {
    json options = json::array();
    for (const auto& o : q.options)
        options.push_back({{"title", o.title}, {"steps", encode(o.steps)}});
    using Slot = AssistantQuestion::Slot;
    json slot = std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Slot::FadeLength>) {
                return {{"case", "fadeLength"}, {"crossfade", v.crossfade}};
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
                json next = json::array();
                for (const auto& n : v.next)
                    next.push_back(encode(n));
                return {{"case", "proposal"}, {"proposal", encode(v.proposal)}, {"next", next}};
            } else {
                static const char* const names[] = {"title",      "choice",      "tracks", "time",
                                                    "wideCamera", "confirmName", "scope",  "fillerMode"};
                return {{"case", names[static_cast<std::size_t>(v)]}};
            }
        },
        q.slot.value);
    json out{{"text", q.text}, {"prompt", q.prompt},         {"options", options},
             {"slot", slot},   {"before", encode(q.before)}, {"remainder", q.remainder}};
    if (q.open)
        out["open"] = encode(*q.open);
    out["after"] = encode(q.after);
    return out;
}

AssistantContext contextFrom(const json& in) {
    AssistantContext c;
    for (const auto& t : in.value("tracks", json::array())) {
        auto id = Base::UUID::parse(field(t, "id").get<std::string>());
        if (!id)
            throw ProbeError("Ungültige UUID.");
        c.tracks.push_back({*id, t.value("name", std::string()), t.value("channels", std::int64_t{1}),
                            t.value("hasClips", false), t.value("armed", false)});
    }
    c.selectedTracks = uuidsFrom(in, "selectedTracks").value_or(std::vector<Base::UUID>{});
    c.range = rangeFrom(in, "range");
    c.clipSelected = in.value("clipSelected", false);
    c.hasSelection = in.value("hasSelection", false);
    c.processingClips = in.value("processingClips", std::int64_t{0});
    c.cursor = in.value("cursor", std::int64_t{0});
    c.duration = in.value("duration", std::int64_t{0});
    c.monoCount = in.value("monoCount", std::int64_t{0});
    c.stereoCount = in.value("stereoCount", std::int64_t{0});
    c.trackCount = in.value("trackCount", std::int64_t{0});
    c.hasAudio = in.value("hasAudio", false);
    c.hasVideo = in.value("hasVideo", false);
    c.canSynchronize = in.value("canSynchronize", false);
    c.hasClipboard = in.value("hasClipboard", false);
    c.canUndo = in.value("canUndo", false);
    c.canRedo = in.value("canRedo", false);
    c.canEdit = in.value("canEdit", true);
    c.isRecording = in.value("isRecording", false);
    c.transcriptionRunning = in.value("transcriptionRunning", false);
    c.chapterCount = in.value("chapterCount", std::int64_t{0});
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
    if (const auto* plan = std::get_if<AssistantPlan>(&outcome.value))
        return {{"outcome", "plan"},
                {"text", plan->text},
                {"steps", encode(plan->steps)},
                {"lines", plan->lines},
                {"context", plan->context}};
    if (const auto* question = std::get_if<AssistantQuestion>(&outcome.value)) {
        json out = encode(*question);
        out["outcome"] = "question";
        return out;
    }
    const auto& error = std::get<AssistantError>(outcome.value);
    json e{{"kind", wireName(error.kind)}, {"message", error.message()}};
    put(e, "step", error.step);
    return {{"outcome", "failure"}, {"error", e}};
}

// The order, then each further turn in order: a chosen option (1-based) of the question the turn before
// asked, or a reply to it.
json interpretTurns(int argc, char** argv) {
    const AssistantContext context = contextFrom(readFile(argv[3]));
    std::vector<std::pair<bool, std::string>> further; // (chosen, value)
    int i = 4;
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--choose") == 0) {
            long n = std::strtol(argv[i + 1], nullptr, 10);
            if (n < 1)
                throw ProbeError("--choose braucht eine Nummer ab 1");
            further.emplace_back(true, argv[i + 1]);
        } else if (std::strcmp(argv[i], "--answer") == 0) {
            further.emplace_back(false, argv[i + 1]);
        } else {
            break;
        }
    }
    std::optional<AssistantModelReply> modelReply;
    if (i + 2 < argc && std::strcmp(argv[i], "--model-reply") == 0) {
        const json in = readFile(argv[i + 1]);
        AssistantModelReply reply;
        reply.count = in.value("count", std::int64_t{0});
        for (const auto& st : in.value("steps", json::array()))
            reply.steps.push_back({st.value("quote", std::string()), st.value("template", std::string()),
                                   st.value("values", std::vector<std::string>{})});
        modelReply = std::move(reply);
        i += 2;
    }
    bool readOnly = false;
    if (i + 1 < argc && std::strcmp(argv[i], "--read-only") == 0) {
        readOnly = true;
        ++i;
    }
    if (i + 1 != argc)
        throw ProbeError("genau ein Auftrag erwartet");
    json turns = json::array();
    if (modelReply) {
        // The command lines first, then their reading; no reading ends the turns.
        turns.push_back({{"commands", AssistantModelReading::commands(*modelReply, argv[i])}});
        const auto reading = AssistantModelReading::read(*modelReply, argv[i], context);
        if (!reading) {
            turns.push_back({{"outcome", "none"}});
            return turns;
        }
        turns.push_back(encode(reading->outcome));
        return turns;
    }
    AssistantOutcome outcome = readOnly ? AssistantInterpreter::readOnly(argv[i], context)
                                        : AssistantInterpreter::interpret(argv[i], context);
    turns.push_back(encode(outcome));
    for (const auto& [chosen, value] : further) {
        const auto* question = std::get_if<AssistantQuestion>(&outcome.value);
        if (!question)
            throw ProbeError("keine offene Frage für „" + value + "“");
        if (chosen) {
            const auto n = static_cast<std::size_t>(std::strtol(value.c_str(), nullptr, 10));
            if (n > question->options.size())
                throw ProbeError("keine Antwort Nummer " + value);
            outcome = AssistantInterpreter::choose(question->options[n - 1], *question, context);
        } else {
            auto answered = AssistantInterpreter::answer(value, *question, context);
            if (!answered) {
                turns.push_back({{"outcome", "none"}});
                break;
            }
            outcome = std::move(*answered);
        }
        turns.push_back(encode(outcome));
    }
    return turns;
}

json registry() {
    json out = json::array();
    for (const auto& spec : AssistantRegistry::commands()) {
        json parameters = json::array();
        for (const auto& p : spec.parameters) {
            json param{{"name", p.name}, {"kind", std::string(wireName(p.kind))}, {"required", p.required}};
            if (p.range)
                param["range"] = {{"lower", p.range->lower}, {"upper", p.range->upper}};
            parameters.push_back(param);
        }
        json entry{{"id", std::string(rawValue(spec.id))},
                   {"case", commandCases[static_cast<std::size_t>(spec.id)]},
                   {"title", spec.title},
                   {"effect", std::string(wireName(spec.effect))},
                   {"needs", spec.needs.rawValue},
                   {"parameters", parameters},
                   {"example", spec.example},
                   {"mustBeLast", spec.mustBeLast()},
                   {"standsAlone", spec.standsAlone()},
                   {"takesTime", spec.takesTime()},
                   {"hasPreview", spec.hasPreview()}};
        if (auto s = shortcut(spec.id))
            entry["shortcut"] = std::string(rawValue(*s));
        out.push_back(entry);
    }
    return out;
}

json tokens(const std::string& text) {
    json out = json::array();
    for (const auto& t : AssistantInterpreter::tokens(text)) {
        json token{{"kind", std::string(AssistantInterpreter::wireName(t.kind))},
                   {"text", t.text},
                   {"key", t.key},
                   {"range", {{"lower", t.range.lower}, {"upper", t.range.upper}}}};
        put(token, "value", t.value);
        token["isClock"] = t.isClock;
        out.push_back(token);
    }
    return out;
}

// The spoken form of one of the assistant's values, given inline as JSON: a question {"prompt", "options":
// [titles], "slot": "choice"|"proposal"|"confirmName"|…}, a plan {"steps", "lines"}, a failure {"kind",
// "message", "step"}, {"steps": n}, a milestone {"id", "result"} or {"count": n}.
std::optional<std::string> wording(const std::string& kind, const json& in) {
    namespace Wording = AssistantSpeechWording;
    if (kind == "question") {
        AssistantQuestion q;
        q.prompt = in.value("prompt", "");
        for (const auto& title : in.value("options", json::array()))
            q.options.emplace_back(title.get<std::string>(), std::vector<AssistantStep>{});
        const std::string slot = in.value("slot", "choice");
        if (slot == "proposal")
            q.slot = AssistantQuestion::Slot::proposal(AssistantProposal{}, {});
        else if (slot == "confirmName")
            q.slot = AssistantQuestion::Slot::confirmName();
        return Wording::question(q);
    }
    if (kind == "plan") {
        AssistantPlan plan;
        plan.steps = stepsFrom(in.value("steps", json::array()));
        plan.lines = in.value("lines", std::vector<std::string>{});
        return Wording::plan(plan);
    }
    if (kind == "failure") {
        auto errorKind = assistantErrorKindFromWireName(in.value("kind", "failed"));
        if (!errorKind)
            throw ProbeError("Unbekannte Fehlerart");
        std::optional<std::int64_t> step;
        if (in.contains("step"))
            step = in.at("step").get<std::int64_t>();
        return Wording::failure(AssistantError(*errorKind, in.value("message", ""), step));
    }
    if (kind == "finished")
        return Wording::finished(in.value("steps", std::int64_t{0}));
    if (kind == "milestone") {
        auto id = assistantCommandIDFromRawValue(in.value("id", ""));
        if (!id)
            throw ProbeError("Unbekannter Befehl");
        std::optional<std::string> line;
        if (in.contains("result"))
            line = in.at("result").get<std::string>();
        return Wording::milestone(*id, line);
    }
    if (kind == "fillers")
        return Wording::fillersFound(in.value("count", std::int64_t{0}));
    return std::nullopt;
}

constexpr const char* listenNames[] = {"off", "wake", "answer"};

// The heard and command arguments: [--mode M] [--speaking] [--echo LINE] TEXT.
struct HeardArguments {
    AssistantTurnTaking::Listen mode = AssistantTurnTaking::Listen::wake;
    bool speaking = false;
    std::optional<std::string> echo;
    std::string text;
};

std::optional<HeardArguments> heardArguments(int argc, char** argv) {
    HeardArguments out;
    int i = 2;
    for (; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--speaking") {
            out.speaking = true;
        } else if (option == "--mode" && i + 2 < argc) {
            const std::string mode = argv[++i];
            if (mode == "off")
                out.mode = AssistantTurnTaking::Listen::off;
            else if (mode == "answer")
                out.mode = AssistantTurnTaking::Listen::answer;
            else if (mode != "wake")
                return std::nullopt;
        } else if (option == "--echo" && i + 2 < argc) {
            out.echo = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (i != argc - 1)
        return std::nullopt;
    out.text = argv[i];
    return out;
}

int run(int argc, char** argv) {
    const std::string command = argv[1];
    json out;
    if (command == "registry" && argc == 2) {
        out = registry();
    } else if (command == "tokens" && argc == 3) {
        out = {{"tokens", tokens(argv[2])}};
    } else if (command == "keys" && argc == 3) {
        out = {{"norm", AssistantInterpreter::norm(argv[2])}, {"keyForm", assistantKeyForm(argv[2])}};
    } else if (command == "confirm" && (argc == 3 || (argc == 5 && std::strcmp(argv[2], "--shown") == 0))) {
        std::optional<std::vector<AssistantStep>> shown;
        if (argc == 5)
            shown = stepsFrom(readFile(argv[3]));
        const std::string text = argv[argc - 1];
        out = json::object();
        if (auto read = AssistantConfirmation::read(text, shown))
            out["read"] = *read == AssistantConfirmation::run ? "run" : "cancel";
        put(out, "yesNo", AssistantConfirmation::yesNo(text));
        put(out, "yesAnd", AssistantConfirmation::yesAnd(text));
    } else if (command == "workflow" && (argc == 4 || argc == 6) && std::strcmp(argv[2], "--context") == 0) {
        const AssistantContext context = contextFrom(readFile(argv[3]));
        auto moment = AssistantWorkflow::Moment::opening;
        if (argc == 6) {
            auto m = std::strcmp(argv[4], "--moment") == 0 ? AssistantWorkflow::momentFromWireName(argv[5])
                                                           : std::nullopt;
            if (!m)
                return usage();
            moment = *m;
        }
        const auto proposals = AssistantWorkflow::proposals(context);
        json list = json::array();
        for (const auto& p : proposals)
            list.push_back(encode(p));
        out = {{"proposals", list}, {"found", AssistantWorkflow::found(context)}};
        if (auto q = AssistantWorkflow::question(proposals, "", context, moment, {}, ""))
            out["question"] = encode(*q);
    } else if (command == "align") {
        out = {{"prompt", AssistantWorkflow::alignPrompt(std::vector<std::string>(argv + 2, argv + argc))}};
    } else if (command == "prompt" && argc == 5 && std::strcmp(argv[2], "--context") == 0) {
        out = {{"prompt", AssistantModelReading::prompt(argv[4], contextFrom(readFile(argv[3])))}};
    } else if (command == "instructions" && argc == 2) {
        out = {{"instructions", std::string(AssistantModelReading::instructions)}};
    } else if (command == "templates" && argc == 2) {
        out = json::array();
        for (const auto& t : AssistantModelTemplates::all()) {
            json entry{
                {"id", std::string(rawValue(t.id))}, {"text", t.text}, {"placeholders", t.placeholders()}};
            if (t.bare)
                entry["bare"] = *t.bare;
            out.push_back(entry);
        }
    } else if (command == "interpret" && argc >= 5 && std::strcmp(argv[2], "--context") == 0) {
        out = {{"turns", interpretTurns(argc, argv)}};
    } else if (command == "plan-info" && argc == 3) {
        AssistantPlan plan;
        plan.steps = stepsFrom(readFile(argv[2]));
        out = json::object();
        if (auto index = plan.previewIndex())
            out["previewIndex"] = *index;
        out["changesProject"] = plan.changesProject();
        out["takesTime"] = plan.takesTime();
    } else if (command == "spoken" && argc == 3) {
        out = {{"spoken", AssistantSpeechWording::spoken(argv[2])}};
    } else if (command == "first-sentence" && argc == 3) {
        out = {{"firstSentence", AssistantSpeechWording::firstSentence(argv[2])}};
    } else if (command == "result" && argc == 3) {
        out = {{"result", AssistantSpeechWording::result(argv[2])}};
    } else if (command == "wording" && argc == 4) {
        auto said = wording(argv[2], json::parse(argv[3]));
        if (!said)
            return usage();
        out = {{"spoken", *said}};
    } else if (command == "interruption" && argc == 3) {
        out = json::object();
        if (auto read = AssistantInterruption::read(argv[2])) {
            constexpr const char* names[] = {"stopSpeaking", "dropDialogue", "stopJob"};
            out["read"] = names[static_cast<AssistantInterruption::Value>(*read)];
        }
        out["endsWithStop"] = AssistantInterruption::endsWithStop(argv[2]);
    } else if (command == "wake" && argc == 3) {
        out = json::object();
        put(out, "command", AssistantWakeWord::command(argv[2]));
    } else if (command == "echo" && argc == 5 && std::strcmp(argv[2], "--line") == 0) {
        const auto split = AssistantEcho::split(argv[4], argv[3]);
        out = {{"rest", split.rest},
               {"pending", split.pending},
               {"ordered", split.ordered},
               {"orderedLong", split.orderedLong},
               {"isEcho", split.rest.empty() || split.pending},
               {"isFeedback", split.orderedLong >= 2 && split.ordered >= 4}};
    } else if (command == "listen" && argc == 3) {
        const json in = json::parse(argv[2]);
        AssistantTurnTaking::Situation s;
        s.speechInput = in.value("speechInput", false);
        s.panelShown = in.value("panelShown", false);
        s.handsFree = in.value("handsFree", false);
        s.recording = in.value("recording", false);
        s.playing = in.value("playing", false);
        s.speaking = in.value("speaking", false);
        s.headphones = in.value("headphones", false);
        s.answerOpen = in.value("answerOpen", false);
        s.awaiting = in.value("awaiting", false);
        s.micMissing = in.value("micMissing", false);
        out = {{"listen", listenNames[static_cast<int>(AssistantTurnTaking::listen(s))]}};
    } else if (command == "answer-window" && argc == 7) {
        const auto flag = [&](int i) { return std::strcmp(argv[i], "1") == 0; };
        out = {{"opens", AssistantTurnTaking::opensAnswerWindow(std::stod(argv[2]), flag(3), flag(4), flag(5),
                                                                flag(6))}};
    } else if (command == "heard" || command == "command") {
        const auto args = heardArguments(argc, argv);
        if (!args)
            return usage();
        if (command == "command") {
            out = {{"command", AssistantTurnTaking::command(args->text, args->mode, args->echo)}};
        } else {
            const auto read = AssistantTurnTaking::heard(args->text, args->mode, args->speaking, args->echo);
            constexpr const char* kinds[] = {"turn", "nothing", "stopVoice"};
            out = {{"heard", kinds[static_cast<int>(read.kind)]}};
            if (read.kind == AssistantTurnTaking::Heard::Kind::turn)
                out["text"] = read.text;
        }
    } else if (command == "interrupt" && argc == 4) {
        const std::string order = argv[2];
        std::optional<AssistantInterruption> which;
        if (order == "stopSpeaking")
            which = AssistantInterruption::stopSpeaking;
        else if (order == "dropDialogue")
            which = AssistantInterruption::dropDialogue;
        else if (order == "stopJob")
            which = AssistantInterruption::stopJob;
        if (!which)
            return usage();
        const json in = json::parse(argv[3]);
        AssistantTurnTaking::Now now;
        now.speaking = in.value("speaking", false);
        now.job = in.value("job", false);
        now.reading = in.value("reading", false);
        now.open = in.value("open", false);
        const auto result = AssistantTurnTaking::interrupt(*which, now);
        out = {{"stopVoice", result.stopVoice}, {"drop", result.drop}, {"stopJob", result.stopJob}};
        put(out, "reply", result.reply);
    } else if (command == "route" && argc == 3) {
        // {"situation": {…}, "output": {"uid", "name", "firstChannel"}, "devices": [{"uid", "id", "name",
        // "channels"}], "headphones": [keys]}
        const json in = json::parse(argv[2]);
        const json situation = in.value("situation", json::object());
        AssistantSpeechRouting::Situation s;
        s.speechEnabled = situation.value("speechEnabled", false);
        s.statusEnabled = situation.value("statusEnabled", false);
        s.kind = situation.value("kind", "reply") == "status" ? AssistantSpeechKind::status
                                                              : AssistantSpeechKind::reply;
        s.voiceTurn = situation.value("voiceTurn", false);
        s.longOrder = situation.value("longOrder", false);
        s.probe = situation.value("probe", false);
        s.panelVisible = situation.value("panelVisible", true);
        s.listening = situation.value("listening", false);
        s.recording = situation.value("recording", false);
        const json o = in.value("output", json::object());
        const AssistantSpeechOutput output(o.value("uid", ""), o.value("name", ""),
                                           o.value("firstChannel", std::int64_t{0}));
        std::vector<AssistantSpeechDevice> devices;
        for (const auto& d : in.value("devices", json::array()))
            devices.push_back({d.value("uid", ""),
                               d.value("id", std::uint32_t{0}),
                               d.value("name", ""),
                               d.value("channels", std::int64_t{0}),
                               {}});
        AssistantSpeechRouting::HeadphoneKeys headphones;
        for (const auto& key : in.value("headphones", json::array()))
            headphones.insert(key.get<std::string>());
        const auto decided = AssistantSpeechRouting::route(s, output, devices, headphones);
        constexpr const char* kinds[] = {"speak", "textOnly", "silent"};
        out = {{"route", kinds[static_cast<int>(decided.kind)]}};
        if (decided.kind == AssistantSpeechRoute::Kind::speak) {
            out["device"] = decided.device;
            out["firstChannel"] = decided.firstChannel;
        } else if (decided.kind == AssistantSpeechRoute::Kind::textOnly) {
            out["text"] = decided.text;
        }
        out["shownName"] = output.shownName();
        put(out, "headphoneKey", output.headphoneKey());
        out["mayKeepSpeaking"] = AssistantSpeechRouting::mayKeepSpeaking(output, headphones);
    } else {
        return usage();
    }
    // Texts that are no valid UTF-8 are written with U+FFFD, never refused.
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "assistant-probe: " << error.what() << "\n";
        return 1;
    }
}
