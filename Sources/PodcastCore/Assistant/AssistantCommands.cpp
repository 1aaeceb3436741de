/*
 * Keeps the tables that describe the assistant's commands and answers questions about the steps,
 * proposals and plans built from them. Raw strings link an id to its shortcut command, and the id
 * leads through a position index to its spec, which holds effect, needs, parameters and accepted
 * slots. Steps map to an id first and read their properties from that spec, and plans ask their
 * steps in order. The tables are built on first use and stay unchanged afterwards, and a gap or
 * duplicate among the ids stops the program at that moment.
 */
#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <cstdlib>
#include <functional>

namespace PodcastCore {

namespace {

using ID = AssistantCommandID;
using E = AssistantEffect;
using N = AssistantNeeds;
using P = AssistantParameter;
using PK = AssistantParameter::Kind;
using Time = AssistantSlots::Time;

// The slots of the commands that act on a selection, at a point, on tracks, or on a scope of their own.
constexpr AssistantSlots onRange{.time = Time::selection, .rangeTracks = true};
// Shared by commands that work at one position, for example split, paste, seek and the chapter
// marker.
constexpr AssistantSlots atPoint{.time = Time::point};
constexpr AssistantSlots onTracks{.tracks = true, .except = true};
constexpr AssistantSlots cleanup{
    .time = Time::scope, .tracks = true, .except = true, .clipsOnly = true, .rangeTracks = true};

// In the order of AssistantCommandID.
constexpr std::array<std::string_view, assistantCommandCount> rawValues{
    "split",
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
    "assistant.fades",
    "assistant.crossfades",
    "assistant.track.add",
    "assistant.track.rename",
    "assistant.track.mute",
    "assistant.track.solo",
    "assistant.track.arm",
    "assistant.track.volume",
    "assistant.seek",
    "assistant.selection.range",
    "assistant.session.title",
    "assistant.chapter.add",
    "assistant.project.save",
    "assistant.clip.normalize",
    "assistant.clip.invertPhase",
    "assistant.export.audio",
    "assistant.pauses.shorten",
    "assistant.silence.strip",
    "assistant.fillers.remove",
    "assistant.multicam.speakerFollow",
    "assistant.sync.run",
    "assistant.open.audioSync",
    "assistant.open.speakerFollow",
    "assistant.transcribe",
    "assistant.import.audio",
};

// Indexed by the numeric value of AssistantEffect, and the reverse lookup casts the position back,
// so the order here has to follow the enumerators.
constexpr std::array<std::string_view, 5> effectNames{"edit", "view", "history", "file", "handoff"};
// Same rule as for the effects: the position is the numeric value of the parameter kind, so a new
// kind needs its name at the matching place.
constexpr std::array<std::string_view, 13> parameterKindNames{
    "milliseconds", "decibels", "count",      "seconds", "track",   "tracks", "text",
    "channels",     "format",   "sampleRate", "bits",    "bitrate", "toggle"};

// Indexed by AssistantTrackFlag. The first string is the raw value used for lookups, the second
// the German label returned by title().
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> flagNames{{
    {"mute", "Stumm"},
    {"solo", "Solo"},
    {"arm", "Aufnahmebereit"},
}};

// Builds the list in two parts: editor commands first, with names taken from their shortcut
// titles, then the assistant's own commands written out by hand. The result follows this order and
// not that of the ids, which is why buildIndex exists.
std::vector<AssistantCommandSpec> buildCommands() {
    std::vector<AssistantCommandSpec> out;
    out.reserve(assistantCommandCount);
    for (ShortcutCommand command : AssistantRegistry::editorCommands()) {
        // The raw string is the only link between the two enums. An editor command therefore has
        // to be spelled in rawValues exactly as its shortcut's rawValue returns it.
        auto id = assistantCommandIDFromRawValue(rawValue(command));
        if (!id)
            std::abort(); // an editor command the registry does not know: a fault of these tables
        std::string name(title(command));
        // Starting values for commands that need no special treatment: a view effect, default
        // needs, the title as its own example and no slots set. The switch overrides only what
        // differs.
        E effect = E::view;
        N needs;
        // A separate copy, because name and example are both moved into the spec below.
        std::string example = name;
        AssistantSlots accepts;
        switch (*id) {
        case ID::split:
        case ID::trimStart:
        case ID::trimEnd:
            effect = E::edit, needs = N::target, accepts = atPoint;
            break;
        // Works on the existing range alone, so unlike the neighbouring trims it takes no point.
        case ID::trimSelection:
            effect = E::edit, needs = N::range;
            break;
        case ID::deleteSelection:
            effect = E::edit, needs = N::selection, example = "Lösche die Auswahl", accepts = onRange;
            break;
        case ID::cut:
            effect = E::edit, needs = N::selection, accepts = onRange;
            break;
        case ID::duplicate:
            effect = E::edit, needs = N::selection, example = "Dupliziere die Auswahl", accepts = onRange;
            break;
        // Keeps the view effect, since copying leaves the project as it is. A plan that only
        // copies therefore does not count as changing the project.
        case ID::copy:
            needs = N::selection, accepts = onRange;
            break;
        case ID::selectAll:
            accepts = onRange;
            break;
        case ID::paste:
            effect = E::edit, needs = N::clipboard, accepts = atPoint;
            break;
        // Undo and redo carry the history effect instead of edit, so changesProject and
        // previewIndex pass over them.
        case ID::undo:
            effect = E::history, needs = N::undoHistory;
            break;
        case ID::redo:
            effect = E::history, needs = N::redoHistory;
            break;
        case ID::record:
            effect = E::handoff, example = "Starte die Aufnahme", accepts = onTracks;
            break;
        // Zooming, the tools, the slip and shuffle modes, returnToStart and endSession end up here
        // and keep the starting values.
        default:
            break;
        }
        out.emplace_back(*id, std::move(name), effect, needs, std::vector<P>{}, std::move(example), accepts);
    }

    // These small factories give each spec a parameter of its own while keeping label, kind and
    // limits the same wherever the parameter appears.
    const auto fade = [] { return P("Länge", PK::milliseconds, true, AssistantLimits::fadeMilliseconds); };
    const auto toggle = [] { return P("Ein oder aus", PK::toggle, true); };
    const auto tracks = [] { return P("Spuren", PK::tracks, false); };
    out.emplace_back(ID::fades, "Fade-in und Fade-out", E::edit, N::selection, std::vector{fade()},
                     "Fade 500 ms", onRange);
    out.emplace_back(ID::crossfades, "Crossfades an Schnittstellen", E::edit, N::selection,
                     std::vector{fade()}, "Crossfade 20 ms",
                     onRange);
    // The range 1 to 8 belongs to the count parameter. The example names two groups of tracks, one
    // of 3 mono and one of 1 stereo.
    out.emplace_back(ID::addTracks, "Audiospuren anlegen", E::edit, N{},
                     std::vector{P("Anzahl", PK::count, true, ClosedRange{1, 8}),
                                 P("Mono oder Stereo", PK::channels, true)},
                     "3 Monospuren und 1 Stereospur anlegen");
    out.emplace_back(ID::renameTrack, "Spur umbenennen", E::edit, N{},
                     std::vector{P("Spur", PK::track, true), P("Name", PK::text, true, ClosedRange{1, 64})},
                     "Spur 1 in Moderator umbenennen");
    // Mute, solo and arm are three commands with the same parameters and slots, but they share a
    // single step type. AssistantStep::id picks among them by the flag.
    out.emplace_back(ID::trackMute, "Stummschaltung", E::edit, N{}, std::vector{tracks(), toggle()},
                     "Spur Gast stumm", onTracks);
    out.emplace_back(ID::trackSolo, "Solo", E::edit, N{}, std::vector{tracks(), toggle()}, "Spur 2 solo",
                     onTracks);
    out.emplace_back(ID::trackArm, "Aufnahmebereitschaft", E::edit, N{}, std::vector{tracks(), toggle()},
                     "Spur 1 aufnahmebereit", onTracks);
    out.emplace_back(ID::trackVolume, "Spurpegel", E::edit, N{},
                     std::vector{tracks(), P("Pegel", PK::decibels, true, AssistantLimits::trackDecibels)},
                     "Spur 2 auf −3 dB", onTracks);
    out.emplace_back(ID::seek, "Cursor setzen", E::view, N{}, std::vector{P("Zeit", PK::seconds, true)},
                     "Gehe zu 12:30", atPoint);
    // The only entry with Time::range. It sets its slots in place because it also accepts tracks
    // and exceptions, which onRange does not set.
    out.emplace_back(ID::selectRange, "Bereich auswählen", E::view, N{},
                     std::vector{P("Von", PK::seconds, true), P("Bis", PK::seconds, true), tracks()},
                     "Wähle 1:00 bis 2:00 auf Spur 1",
                     AssistantSlots{.time = Time::range, .tracks = true, .except = true, .rangeTracks = true});
    out.emplace_back(ID::setTitle, "Sessiontitel", E::edit, N{},
                     std::vector{P("Titel", PK::text, true, ClosedRange{1, 200})}, "Titel auf Folge 12");
    out.emplace_back(ID::addChapter, "Kapitel am Cursor", E::edit, N{},
                     std::vector{P("Name", PK::text, false, ClosedRange{1, 200})}, "Kapitel Intro am Cursor",
                     atPoint);
    out.emplace_back(ID::saveProject, "Projekt sichern", E::file, N{}, std::vector<P>{}, "Projekt sichern");
    out.emplace_back(ID::normalize, "Clips normalisieren", E::edit, N::clips,
                     std::vector{P("Peak-Ziel", PK::decibels, false, AssistantLimits::normalizeDBFS)},
                     "Auswahl auf −1 dB normalisieren", onRange);
    // Has the same needs as normalize, but takes no parameters and sets no slots.
    out.emplace_back(ID::invertPhase, "Phase invertieren", E::edit, N::clips, std::vector<P>{},
                     "Phase invertieren");
    // Listed as an edit, so a plan that only exports makes changesProject return true, and
    // previewIndex stops at this step without offering a preview.
    out.emplace_back(ID::exportAudio, "Audio exportieren", E::edit, N::audio,
                     std::vector{P("Format", PK::format, false), P("Abtastrate", PK::sampleRate, false),
                                 P("Bittiefe", PK::bits, false), P("Bitrate", PK::bitrate, false)},
                     "Export WAV 48 kHz / 24 Bit");
    // Accepts a time scope but no tracks, unlike the two cleanup commands that follow it.
    out.emplace_back(ID::shortenPauses, "Pausen kürzen", E::edit, N::audio,
                     std::vector{P("Ab Länge", PK::seconds, true, AssistantLimits::pauseMinimumSeconds),
                                 P("Zielpause", PK::seconds, true, AssistantLimits::pauseTargetSeconds),
                                 P("Schwelle", PK::decibels, false, AssistantLimits::pauseThresholdDB)},
                     "Kürze Pausen über 1,5 s auf 0,5 s", AssistantSlots{.time = Time::scope});
    // All parameters are passed with false here, while shortenPauses passes true for its length
    // and target pause. The literal ranges are in milliseconds, such as 20 to 500 for the smallest
    // utterance.
    out.emplace_back(ID::stripSilence, "Stille entfernen", E::edit, N::audio,
                     std::vector{P("Schwelle", PK::decibels, false, AssistantLimits::silenceThresholdDB),
                                 P("Stille ab", PK::seconds, false, AssistantLimits::silenceMinimumSeconds),
                                 P("Kleinste Äußerung", PK::milliseconds, false, ClosedRange{20, 500}),
                                 P("Vorlauf", PK::milliseconds, false, ClosedRange{0, 1000}),
                                 P("Nachlauf", PK::milliseconds, false, ClosedRange{0, 2000}),
                                 P("Fades", PK::milliseconds, false, AssistantLimits::fillerFadeMilliseconds),
                                 tracks()},
                     "Entferne Stille unter −45 dB", cleanup);
    out.emplace_back(
        ID::removeFillers, "Füllwörter entfernen", E::edit, N::audio,
        std::vector{tracks(), P("Empfindlichkeit", PK::text, false), P("Zusammenrücken", PK::toggle, false),
                    P("Crossfade", PK::milliseconds, false, AssistantLimits::fillerCrossfadeMilliseconds),
                    P("Fades", PK::milliseconds, false, AssistantLimits::fillerFadeMilliseconds)},
        "Füllwörter entfernen", cleanup);
    out.emplace_back(
        ID::speakerFollow, "Video folgt Audio", E::edit, N::video,
        std::vector{P("Spur auf Kamera", PK::tracks, false),
                    P("Hold", PK::seconds, false, AssistantLimits::speakerHoldSeconds),
                    P("Schwelle", PK::decibels, false, AssistantLimits::speakerThresholdDB),
                    P("Pegelabstand", PK::decibels, false, AssistantLimits::speakerDominanceDB),
                    P("Attack", PK::seconds, false, AssistantLimits::speakerAttackSeconds),
                    P("Totale bei Stille über", PK::seconds, false, AssistantLimits::silenceWideSeconds),
                    P("Zwischenrufe unter", PK::seconds, false, AssistantLimits::interjectionSeconds),
                    P("Totale bei Doppelsprechen", PK::toggle, false)},
        "Video folgt Audio mit Hold 2 s");
    out.emplace_back(ID::syncAudio, "Audio synchronisieren", E::edit, N::syncSources, std::vector<P>{},
                     "Ton synchronisieren");
    // The two open commands use the handoff effect, so a plan holding only them changes nothing in
    // the project by itself. Their needs equal those of the commands that do the work directly.
    out.emplace_back(ID::openAudioSync, "Audio Sync öffnen", E::handoff, N::syncSources, std::vector<P>{},
                     "Audio Sync öffnen");
    out.emplace_back(ID::openSpeakerFollow, "„Video folgt Audio“ öffnen", E::handoff, N::video,
                     std::vector<P>{}, "Video folgt Audio öffnen");
    // Uses the same slots as the cleanup commands, so a time scope, tracks, exceptions and clips
    // only can be given here too.
    out.emplace_back(ID::transcribe, "Transkription starten", E::edit, N{}, std::vector{tracks()},
                     "Transkribiere Spur 1",
                     cleanup);
    out.emplace_back(ID::importAudio, "Audio importieren", E::edit, N{}, std::vector<P>{},
                     "Audio importieren");
    return out;
}

// Position of each id in commands(); every id has exactly one entry.
std::array<std::size_t, assistantCommandCount> buildIndex(const std::vector<AssistantCommandSpec>& commands) {
    // The array starts without defined values. Filling it with assistantCommandCount, one past the
    // last valid position, marks every id as not yet seen.
    std::array<std::size_t, assistantCommandCount> index;
    index.fill(assistantCommandCount);
    // Positions and ids can differ: record is at 16 in rawValues but comes last among the 24
    // editor commands, so index[16] becomes 23.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto& slot = index[static_cast<std::size_t>(commands[i].id)];
        if (slot != assistantCommandCount)
            std::abort(); // a duplicate id: a fault of these tables
        slot = i;
    }
    // An id still holding the marker has no spec. Stopping here lets spec() use the index without
    // a check of its own.
    for (std::size_t slot : index)
        if (slot == assistantCommandCount)
            std::abort();
    return index;
}

// Mixes the number of the variant case into the hash of its content, so equal payloads from
// different cases give different inputs. With payload 0 both shifts vanish and the result is the
// constant plus caseNumber. Unsigned overflow wraps and is harmless here.
std::size_t combined(std::size_t caseNumber, std::size_t payload) {
    return payload ^ (caseNumber + 0x9e3779b97f4a7c15ULL + (payload << 6) + (payload >> 2));
}

} // namespace

// ---- Registry ----

const std::array<AssistantCommandID, assistantCommandCount>& allAssistantCommandIDs() {
    // Filled once on the first call and shared afterwards. The cast relies on the enumerators
    // running without gaps from 0 to assistantCommandCount - 1.
    static const auto all = [] {
        std::array<AssistantCommandID, assistantCommandCount> ids;
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = static_cast<AssistantCommandID>(i);
        return ids;
    }();
    return all;
}

// Indexes without a bounds check, so id has to be one of the enumerators.
std::string_view rawValue(AssistantCommandID id) {
    return rawValues[static_cast<std::size_t>(id)];
}

// Compares the whole string and respects case: "selectAll" is found, "selectall" gives nullopt, as
// does an empty string.
std::optional<AssistantCommandID> assistantCommandIDFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == raw)
            return static_cast<AssistantCommandID>(i);
    return std::nullopt;
}

std::optional<ShortcutCommand> shortcut(AssistantCommandID id) {
    std::string_view raw = rawValue(id);
    // The prefix separates the assistant's own commands from the editor's. "assistant.seek" ends
    // here with nullopt, while "split" goes on to the shortcut lookup.
    if (raw.starts_with("assistant."))
        return std::nullopt;
    return shortcutCommandFromRawValue(raw);
}

std::string_view wireName(AssistantEffect effect) {
    return effectNames[static_cast<std::size_t>(effect)];
}

std::optional<AssistantEffect> assistantEffectFromWireName(std::string_view name) {
    for (std::size_t i = 0; i < effectNames.size(); ++i)
        if (effectNames[i] == name)
            return static_cast<AssistantEffect>(i);
    return std::nullopt;
}

std::string_view wireName(AssistantParameter::Kind kind) {
    return parameterKindNames[static_cast<std::size_t>(kind)];
}

// An id not listed here counts as quick, so a new long-running command has to be added by hand.
// AssistantPlan::takesTime builds on this answer.
bool AssistantCommandSpec::takesTime() const {
    switch (id) {
    case ID::syncAudio:
    case ID::shortenPauses:
    case ID::stripSilence:
    case ID::removeFillers:
    case ID::speakerFollow:
    case ID::transcribe:
    case ID::importAudio:
    case ID::exportAudio:
    case ID::normalize:
        return true;
    default:
        return false;
    }
}

// Each id listed here also appears in takesTime. previewIndex uses the answer to choose the step
// to preview.
bool AssistantCommandSpec::hasPreview() const {
    switch (id) {
    case ID::shortenPauses:
    case ID::stripSilence:
    case ID::removeFillers:
    case ID::speakerFollow:
        return true;
    default:
        return false;
    }
}

namespace AssistantRegistry {

// The order here becomes the order of the first part of commands(). An entry without a match in
// rawValues aborts in buildCommands, and removing one aborts in buildIndex because its id then has
// no spec.
const std::vector<ShortcutCommand>& editorCommands() {
    using S = ShortcutCommand;
    static const std::vector<ShortcutCommand> commands{
        S::split,        S::deleteSelection, S::cut,           S::copy,       S::paste,       S::duplicate,
        S::selectAll,    S::trimSelection,   S::trimStart,     S::trimEnd,    S::undo,        S::redo,
        S::zoomIn,       S::zoomOut,         S::returnToStart, S::endSession, S::zoomTool,    S::trimTool,
        S::selectorTool, S::grabberTool,     S::smartTool,     S::slipMode,   S::shuffleMode, S::record,
    };
    return commands;
}

// Built on the first call and never altered later, so references to its elements, such as those
// from spec(), stay valid while the program runs.
const std::vector<AssistantCommandSpec>& commands() {
    static const std::vector<AssistantCommandSpec> all = buildCommands();
    return all;
}

// The first call builds the index and with it checks the tables. Later calls are two array
// accesses: for record, index[16] gives 23 and commands()[23] is its spec.
const AssistantCommandSpec& spec(AssistantCommandID id) {
    static const auto index = buildIndex(commands());
    return commands()[index[static_cast<std::size_t>(id)]];
}

} // namespace AssistantRegistry

// ---- References ----

std::string_view rawValue(AssistantTrackFlag flag) {
    return flagNames[static_cast<std::size_t>(flag)].first;
}

std::optional<AssistantTrackFlag> assistantTrackFlagFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < flagNames.size(); ++i)
        if (flagNames[i].first == raw)
            return static_cast<AssistantTrackFlag>(i);
    return std::nullopt;
}

std::string_view title(AssistantTrackFlag flag) {
    return flagNames[static_cast<std::size_t>(flag)].second;
}

// Tags a number with 0 and a name with 1 before mixing, so the two kinds of reference are kept
// apart even when their own hashes agree.
std::size_t AssistantCameraRef::hash() const {
    if (auto* number = std::get_if<Number>(&value))
        return combined(0, std::hash<std::int64_t>{}(number->value));
    return combined(1, std::hash<std::string>{}(std::get<Name>(value).value));
}

AssistantSpeakerFollowRequest
AssistantSpeakerFollowRequest::merging(const AssistantSpeakerFollowRequest& other) const {
    // Working on a copy leaves this request untouched and also allows merging a request with
    // itself, since the lists read are never the ones that grow.
    AssistantSpeakerFollowRequest out = *this;
    const auto append = [](auto& into, const auto& from) {
        into.insert(into.end(), from.begin(), from.end());
    };
    // The lists are joined with this request's entries first. Duplicates are kept.
    append(out.links, other.links);
    append(out.openCameras, other.openCameras);
    append(out.openTracks, other.openTracks);
    append(out.skipped, other.skipped);
    // A value from other wins only if it is set. With a hold of 2 here and none in other the
    // result stays 2, with 3 in other it becomes 3.
    const auto later = [](auto& into, const auto& from) {
        if (from)
            into = from;
    };
    later(out.wide, other.wide);
    later(out.thresholdDB, other.thresholdDB);
    later(out.dominanceDB, other.dominanceDB);
    later(out.holdSeconds, other.holdSeconds);
    later(out.attackSeconds, other.attackSeconds);
    later(out.overlap, other.overlap);
    later(out.silenceWide, other.silenceWide);
    later(out.interjections, other.interjections);
    // Once either side is guided, the merged request stays guided.
    out.guided = guided || other.guided;
    // Each method here that derives a changed request clears resolved, so that a value belonging
    // to the earlier contents is not carried along.
    out.resolved.reset();
    return out;
}

bool AssistantSpeakerFollowRequest::isEmpty() const {
    return *this == AssistantSpeakerFollowRequest{};
}

AssistantSpeakerFollowRequest AssistantSpeakerFollowRequest::answered(const AssistantTrackRef& track) const {
    AssistantSpeakerFollowRequest out = *this;
    // Removes every equal entry, and does nothing if the track is not open. Because the copy is
    // edited, track may refer to an element of this request's own list.
    std::erase(out.openTracks, track);
    out.resolved.reset();
    return out;
}

AssistantSpeakerFollowRequest
AssistantSpeakerFollowRequest::answered(const AssistantCameraRef& camera) const {
    AssistantSpeakerFollowRequest out = *this;
    std::erase(out.openCameras, camera);
    out.resolved.reset();
    return out;
}

AssistantSpeakerFollowRequest
AssistantSpeakerFollowRequest::replacingCamera(const AssistantCameraRef& old,
                                               const AssistantCameraRef& replacement) const {
    AssistantSpeakerFollowRequest out = *this;
    // The camera can appear in the links, as the wide shot and among the open cameras, so all
    // three are searched. The skipped entries stay as they are.
    for (auto& link : out.links)
        if (link.camera == old)
            link.camera = replacement;
    // An unset wide shot does not equal a camera and therefore stays unset.
    if (out.wide == old)
        out.wide = replacement;
    for (auto& c : out.openCameras)
        if (c == old)
            c = replacement;
    out.resolved.reset();
    return out;
}

// ---- Steps ----

AssistantCommandID AssistantStep::id() const {
    // There is one overload for each kind of step and no catch-all, so a new kind in the variant
    // does not compile until it is given an id here.
    struct Visitor {
        ID operator()(const Editor& s) const {
            auto id = assistantCommandIDFromRawValue(rawValue(s.command));
            // An editor step holds one of the editor commands; any other shortcut would be a caller's fault.
            return id ? *id : ID::split;
        }
        ID operator()(const Fades&) const { return ID::fades; }
        ID operator()(const Crossfades&) const { return ID::crossfades; }
        ID operator()(const AddTracks&) const { return ID::addTracks; }
        ID operator()(const RenameTrack&) const { return ID::renameTrack; }
        ID operator()(const SetFlag& s) const {
            // The arm case leaves the switch and reaches the return below it, which gives the
            // function a result on every path.
            switch (s.flag) {
            case AssistantTrackFlag::mute:
                return ID::trackMute;
            case AssistantTrackFlag::solo:
                return ID::trackSolo;
            case AssistantTrackFlag::arm:
                break;
            }
            return ID::trackArm;
        }
        ID operator()(const TrackVolume&) const { return ID::trackVolume; }
        ID operator()(const Seek&) const { return ID::seek; }
        ID operator()(const SelectRange&) const { return ID::selectRange; }
        ID operator()(const SetTitle&) const { return ID::setTitle; }
        ID operator()(const AddChapter&) const { return ID::addChapter; }
        ID operator()(const Normalize&) const { return ID::normalize; }
        ID operator()(const ExportAudio&) const { return ID::exportAudio; }
        ID operator()(const ShortenPauses&) const { return ID::shortenPauses; }
        ID operator()(const StripSilence&) const { return ID::stripSilence; }
        ID operator()(const RemoveFillers&) const { return ID::removeFillers; }
        ID operator()(const SpeakerFollow&) const { return ID::speakerFollow; }
        ID operator()(const Transcribe&) const { return ID::transcribe; }
        ID operator()(const SaveProject&) const { return ID::saveProject; }
        ID operator()(const InvertPhase&) const { return ID::invertPhase; }
        ID operator()(const SyncAudio&) const { return ID::syncAudio; }
        ID operator()(const OpenAudioSync&) const { return ID::openAudioSync; }
        ID operator()(const OpenSpeakerFollow&) const { return ID::openSpeakerFollow; }
        ID operator()(const ImportAudio&) const { return ID::importAudio; }
    };
    return std::visit(Visitor{}, value);
}

const AssistantCommandSpec& AssistantStep::spec() const {
    return AssistantRegistry::spec(id());
}

// ---- Proposals ----

std::string AssistantProposal::title() const {
    // Align and Sync are tested by name and the last return serves Multicam. A further kind of
    // proposal would need its own test before that return, here and in steps().
    if (std::holds_alternative<Align>(value))
        return "Manuell ausrichten";
    if (std::holds_alternative<Sync>(value))
        return "Synchronisieren";
    return "Multicam-Schnitt";
}

std::vector<AssistantStep> AssistantProposal::steps() const {
    if (std::holds_alternative<Align>(value))
        return {AssistantStep::openAudioSync()};
    if (std::holds_alternative<Sync>(value))
        return {AssistantStep::syncAudio()};
    // Proposes the follow command with a default request, for which isEmpty returns true.
    return {AssistantStep::speakerFollow(AssistantSpeakerFollowRequest{})};
}

// One matching step is enough, and an empty list covers nothing. Sync counts as covered by running
// the sync or by opening Audio Sync, but Align only by opening it: a plan with just syncAudio
// covers Sync and not Align.
bool AssistantProposal::isCovered(const std::vector<AssistantStep>& steps) const {
    for (const auto& step : steps) {
        ID id = step.id();
        if (std::holds_alternative<Align>(value) && id == ID::openAudioSync)
            return true;
        if (std::holds_alternative<Sync>(value) && (id == ID::syncAudio || id == ID::openAudioSync))
            return true;
        if (std::holds_alternative<Multicam>(value) &&
            (id == ID::speakerFollow || id == ID::openSpeakerFollow))
            return true;
    }
    return false;
}

// ---- Questions and plans ----

bool AssistantQuestion::isYesNo() const {
    // A proposal can be accepted or declined, so it is a yes or no question, as is confirming a
    // name. Other slots expect a different kind of answer.
    if (std::holds_alternative<Slot::Proposal>(slot.value))
        return true;
    auto* plain = std::get_if<Slot::Plain>(&slot.value);
    // The pointer is null when the slot holds something other than a plain value, so it is tested
    // before it is read.
    return plain && *plain == Slot::Plain::confirmName;
}

std::optional<AssistantProposal> AssistantQuestion::proposal() const {
    if (auto* p = std::get_if<Slot::Proposal>(&slot.value))
        return p->proposal;
    return std::nullopt;
}

// Only the edit effect counts. Undo, saving, view changes and handoffs leave the result false, as
// does an empty plan.
bool AssistantPlan::changesProject() const {
    for (const auto& step : steps)
        if (step.spec().effect == AssistantEffect::edit)
            return true;
    return false;
}

bool AssistantPlan::takesTime() const {
    for (const auto& step : steps)
        if (step.spec().takesTime())
            return true;
    return false;
}

// The first edit step alone decides. Seek followed by stripSilence gives 1, while fades followed
// by stripSilence gives nullopt, because the first edit has no preview.
std::optional<std::size_t> AssistantPlan::previewIndex() const {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& spec = steps[i].spec();
        if (spec.effect != AssistantEffect::edit)
            continue;
        if (spec.hasPreview())
            return i;
        // Later steps are not searched, even if one of them has a preview, since this edit would
        // come before it.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace PodcastCore
