#pragma once

// The command assistant's fixed vocabulary and the values an order becomes: the 49 commands with their
// titles, effects, needs and limits; the steps and the references inside them; the workflow proposals;
// the studio snapshot orders are read against; and the three results of a reading (plan, question,
// failure). Plain values; the registry is a constant table built once on first use.
//
// The registry is AssistantRegistry::commands(); editor entries are titled from ShortcutCommand. An entry's accepts
// (AssistantSlots) says what an order may name besides parameter values: a time as point, own range, selection or
// scope; tracks; an exception among them; clip tracks only. AssistantSlotsTests adds every slot accepts declares to
// every command's example and judges the plans' JSON.

#include "PodcastCore/Assistant/AssistantTracks.hpp"
#include "PodcastCore/Assistant/AssistantTypes.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace PodcastCore {

// ---- Registry ----

// The 24 editor commands (raw values of the shortcut commands of the same name), then the 25 commands
// of the assistant alone ("assistant." raw values).
enum class AssistantCommandID {
    split,
    deleteSelection, // raw value "delete"
    cut,
    copy,
    paste,
    duplicate,
    selectAll,
    trimSelection,
    trimStart,
    trimEnd,
    undo,
    redo,
    zoomIn,
    zoomOut,
    returnToStart,
    endSession,
    record,
    zoomTool,
    trimTool,
    selectorTool,
    grabberTool,
    smartTool,
    slipMode,
    shuffleMode,
    fades,
    crossfades,
    addTracks,
    renameTrack,
    trackMute,
    trackSolo,
    trackArm,
    trackVolume,
    seek,
    selectRange,
    setTitle,
    addChapter,
    saveProject,
    normalize,
    invertPhase,
    exportAudio,
    shortenPauses,
    stripSilence,
    removeFillers,
    speakerFollow,
    syncAudio,
    openAudioSync,
    openSpeakerFollow,
    transcribe,
    importAudio,
};

inline constexpr std::size_t assistantCommandCount = 49;

// The 49 ids in declaration order.
const std::array<AssistantCommandID, assistantCommandCount>& allAssistantCommandIDs();
std::string_view rawValue(AssistantCommandID id); // also its id
std::optional<AssistantCommandID> assistantCommandIDFromRawValue(std::string_view raw);
// The shortcut command of the same raw value; none for the "assistant." ids.
std::optional<ShortcutCommand> shortcut(AssistantCommandID id);

// What a command does to the studio.
enum class AssistantEffect { edit, view, history, file, handoff };
std::string_view wireName(AssistantEffect effect);
std::optional<AssistantEffect> assistantEffectFromWireName(std::string_view name);

// What the studio must offer before a command makes sense, checked in bit order.
struct AssistantNeeds {
    std::int64_t rawValue = 0;

    static const AssistantNeeds selection;
    static const AssistantNeeds range;
    static const AssistantNeeds target;
    static const AssistantNeeds clipboard;
    static const AssistantNeeds clips;
    static const AssistantNeeds audio;
    static const AssistantNeeds video;
    static const AssistantNeeds syncSources;
    static const AssistantNeeds undoHistory;
    static const AssistantNeeds redoHistory;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(AssistantNeeds n) const { return (rawValue & n.rawValue) == n.rawValue; }
    constexpr AssistantNeeds operator|(AssistantNeeds n) const { return {rawValue | n.rawValue}; }
    constexpr AssistantNeeds operator&(AssistantNeeds n) const { return {rawValue & n.rawValue}; }
    constexpr AssistantNeeds operator-(AssistantNeeds n) const { return {rawValue & ~n.rawValue}; }
    constexpr bool operator==(const AssistantNeeds&) const = default;
};

inline constexpr AssistantNeeds AssistantNeeds::selection{1};
inline constexpr AssistantNeeds AssistantNeeds::range{2};
inline constexpr AssistantNeeds AssistantNeeds::target{4};
inline constexpr AssistantNeeds AssistantNeeds::clipboard{8};
inline constexpr AssistantNeeds AssistantNeeds::clips{16};
inline constexpr AssistantNeeds AssistantNeeds::audio{32};
inline constexpr AssistantNeeds AssistantNeeds::video{64};
inline constexpr AssistantNeeds AssistantNeeds::syncSources{128};
inline constexpr AssistantNeeds AssistantNeeds::undoHistory{256};
inline constexpr AssistantNeeds AssistantNeeds::redoHistory{512};

// One value a command takes, for help texts and model prompts.
struct AssistantParameter {
    enum class Kind {
        milliseconds,
        decibels,
        count,
        seconds,
        track,
        tracks,
        text,
        channels,
        format,
        sampleRate,
        bits,
        bitrate,
        toggle
    };

    std::string name; // the German label
    Kind kind = Kind::text;
    bool required = false;
    // Numbers: the allowed values in the parameter's unit; text: the allowed length in characters.
    std::optional<ClosedRange> range;

    AssistantParameter(std::string name, Kind kind, bool required, std::optional<ClosedRange> range = {})
        : name(std::move(name)), kind(kind), required(required), range(range) {}
    bool operator==(const AssistantParameter& o) const {
        const auto sameRange = [](const std::optional<ClosedRange>& a, const std::optional<ClosedRange>& b) {
            return a.has_value() == b.has_value() && (!a || (a->lower == b->lower && a->upper == b->upper));
        };
        return name == o.name && kind == o.kind && required == o.required && sameRange(range, o.range);
    }
};
std::string_view wireName(AssistantParameter::Kind kind);

// What an order may name for a command besides its verb and its parameter values: the tracks it acts on,
// an exception among them and the time it takes. The reader binds a said slot as the command declares
// it; a slot the command does not take makes the order a failure that quotes its words.
struct AssistantSlots {
    enum class Time {
        none,
        point,     // "bei 0:45": the cursor goes there first, or the command's own time
        range,     // "von 1:00 bis 2:00": the command's own range
        selection, // "von 1:00 bis 2:00": selected first, then the command acts on the selection
        scope,     // "von 1:00 bis 2:00", "ab 5:00": the step's own scope
    };
    Time time = Time::none;
    bool tracks = false;      // "auf Spur 2", "Spur 1 und 3"
    bool except = false;      // "außer Spur 2": the complement within the tracks it can act on
    bool clipsOnly = false;   // acts on the tracks that hold clips only, so an exception leaves just those
    bool rangeTracks = false; // "von 1:00 bis 2:00 auf Spur 2": the tracks the range is selected on

    bool takesRange() const { return time == Time::range || time == Time::selection || time == Time::scope; }
    bool operator==(const AssistantSlots&) const = default;
};

struct AssistantCommandSpec {
    AssistantCommandID id;
    std::string title;
    AssistantEffect effect;
    AssistantNeeds needs;
    std::vector<AssistantParameter> parameters;
    std::string example;
    AssistantSlots accepts; // the slots an order may fill; read by the reader only, not by the prompt or the wire

    AssistantCommandSpec(AssistantCommandID id, std::string title, AssistantEffect effect,
                         AssistantNeeds needs, std::vector<AssistantParameter> parameters,
                         std::string example, AssistantSlots accepts = {})
        : id(id), title(std::move(title)), effect(effect), needs(needs), parameters(std::move(parameters)),
          example(std::move(example)), accepts(accepts) {}
    bool operator==(const AssistantCommandSpec&) const = default;

    bool mustBeLast() const { return effect == AssistantEffect::handoff; }
    bool standsAlone() const { return effect == AssistantEffect::history; }
    // The long runs: synchronising, the cleanup analyses, speaker following, transcription, import,
    // export, normalising.
    bool takesTime() const;
    // Can be shown as a preview of proposed cuts first.
    bool hasPreview() const;
};

namespace AssistantLimits {
inline constexpr ClosedRange fadeMilliseconds{1, 10000};
inline constexpr ClosedRange trackDecibels{-60, 6};
inline constexpr ClosedRange normalizeDBFS{-24, 0};
inline constexpr std::int64_t monoTracks = 8;
inline constexpr std::int64_t stereoTracks = 4;
inline constexpr std::int64_t totalTracks = 28;
inline constexpr std::int64_t trackNameLength = 64;
inline constexpr std::int64_t titleLength = 200;
inline constexpr std::int64_t chapterNameLength = 200;
inline constexpr std::int64_t steps = 12;
inline constexpr std::int64_t history = 20;
inline constexpr double defaultNormalizeDBFS = -1;
inline constexpr ClosedRange pauseMinimumSeconds{0.5, 30};
inline constexpr ClosedRange pauseTargetSeconds{0.2, 5};
inline constexpr ClosedRange pauseThresholdDB{-70, -20};
inline constexpr ClosedRange silenceThresholdDB{-70, -20};
inline constexpr ClosedRange silenceMinimumSeconds{0.1, 10};
inline constexpr ClosedRange fillerCrossfadeMilliseconds{0, 50};
inline constexpr ClosedRange fillerFadeMilliseconds{1, 50};
inline constexpr ClosedRange speakerThresholdDB{-72, -12};
inline constexpr ClosedRange speakerDominanceDB{0, 18};
inline constexpr ClosedRange speakerHoldSeconds{0.5, 10};
inline constexpr ClosedRange speakerAttackSeconds{0.1, 2};
inline constexpr ClosedRange silenceWideSeconds{1, 30};
inline constexpr ClosedRange interjectionSeconds{0.3, 5};
} // namespace AssistantLimits

namespace AssistantRegistry {
// The 24 shortcut commands the assistant may carry out, in registry order.
const std::vector<ShortcutCommand>& editorCommands();
// The 49 entries: the editor commands (record last of them), then the assistant's own.
const std::vector<AssistantCommandSpec>& commands();
const AssistantCommandSpec& spec(AssistantCommandID id);
} // namespace AssistantRegistry

// ---- References inside steps ----

enum class AssistantTrackFlag { mute, solo, arm };
std::string_view rawValue(AssistantTrackFlag flag);
std::optional<AssistantTrackFlag> assistantTrackFlagFromRawValue(std::string_view raw);
std::string_view title(AssistantTrackFlag flag); // "Stumm", "Solo", "Aufnahmebereit"

// A camera (a video track of the session) by its number as said or by name.
struct AssistantCameraRef {
    struct Number {
        std::int64_t value = 1;
        bool operator==(const Number&) const = default;
    };
    struct Name {
        std::string value;
        bool operator==(const Name&) const = default;
    };
    std::variant<Number, Name> value;

    static AssistantCameraRef number(std::int64_t n) { return {Number{n}}; }
    static AssistantCameraRef name(std::string text) { return {Name{std::move(text)}}; }

    bool operator==(const AssistantCameraRef&) const = default;
    std::size_t hash() const;
};

// A switch with an optional length: on (with seconds when the order gave some) or off.
struct AssistantOption {
    struct On {
        std::optional<double> value;
        bool operator==(const On&) const = default;
    };
    struct Off {
        bool operator==(const Off&) const = default;
    };
    std::variant<On, Off> value = Off{};

    static AssistantOption on(std::optional<double> length = std::nullopt) { return {On{length}}; }
    static AssistantOption off() { return {Off{}}; }
    bool isOn() const { return std::holds_alternative<On>(value); }

    bool operator==(const AssistantOption&) const = default;
};

// What an order said about "Video folgt Audio"; an absent field keeps the studio's setting.
struct AssistantSpeakerFollowRequest {
    struct Link {
        AssistantTrackRef track;
        AssistantCameraRef camera;
        bool operator==(const Link&) const = default;
    };

    std::vector<Link> links;
    std::optional<AssistantCameraRef> wide;
    std::optional<double> thresholdDB;
    std::optional<double> dominanceDB;
    std::optional<double> holdSeconds;
    std::optional<double> attackSeconds;
    std::optional<bool> overlap;
    std::optional<AssistantOption> silenceWide;
    std::optional<AssistantOption> interjections;
    std::vector<AssistantCameraRef> openCameras;
    std::vector<AssistantTrackRef> openTracks;
    std::vector<AssistantTrackRef> skipped;
    bool guided = false;
    std::optional<SpeakerFollowSettings> resolved;

    bool operator==(const AssistantSpeakerFollowRequest&) const = default;

    // `other` is the later part of the conversation: lists are appended, its set values win, and the
    // result must be resolved again.
    AssistantSpeakerFollowRequest merging(const AssistantSpeakerFollowRequest& other) const;
    bool isEmpty() const;
    // The request once an answer settled that track or camera: no longer open, to be resolved again.
    AssistantSpeakerFollowRequest answered(const AssistantTrackRef& track) const;
    AssistantSpeakerFollowRequest answered(const AssistantCameraRef& camera) const;
    // Every mention of old (links, wide, open cameras) as replacement, to be resolved again.
    AssistantSpeakerFollowRequest replacingCamera(const AssistantCameraRef& old,
                                                  const AssistantCameraRef& replacement) const;
};

// ---- Steps ----

// One of the case types of a variant, taken as it is (no conversion picks a case).
template <class T, class V> struct IsAssistantCase : std::false_type {};
template <class T, class... Cases>
struct IsAssistantCase<T, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {};

// The clip edges a fade step shapes: both, or only the start ("nur am Anfang") or only the end.
enum class AssistantFadeSide { both, in, out };

// One command of the registry with the values the order gave for it.
struct AssistantStep {
    struct Editor {
        ShortcutCommand command = ShortcutCommand::split; // one of AssistantRegistry::editorCommands()
        bool operator==(const Editor&) const = default;
    };
    struct Fades {
        double milliseconds = 0;
        AssistantFadeSide side = AssistantFadeSide::both;
        bool operator==(const Fades&) const = default;
    };
    struct Crossfades {
        double milliseconds = 0;
        bool operator==(const Crossfades&) const = default;
    };
    struct AddTracks {
        std::int64_t channels = 1; // 1 mono, 2 stereo
        std::int64_t count = 1;
        bool operator==(const AddTracks&) const = default;
    };
    struct RenameTrack {
        AssistantTrackRef track;
        std::string name;
        bool operator==(const RenameTrack&) const = default;
    };
    struct SetFlag {
        AssistantTrackFlag flag = AssistantTrackFlag::mute;
        bool on = true;
        AssistantTracks tracks;
        bool operator==(const SetFlag&) const = default;
    };
    struct TrackVolume {
        double decibels = 0;
        AssistantTracks tracks;
        bool operator==(const TrackVolume&) const = default;
    };
    struct Seek {
        double seconds = 0;
        bool operator==(const Seek&) const = default;
    };
    struct SelectRange {
        double from = 0;
        double to = 0;
        AssistantTracks tracks;
        bool operator==(const SelectRange&) const = default;
    };
    struct SetTitle {
        std::string title;
        bool operator==(const SetTitle&) const = default;
    };
    struct AddChapter {
        std::optional<std::string> name;
        bool operator==(const AddChapter&) const = default;
    };
    struct Normalize {
        double peakDB = AssistantLimits::defaultNormalizeDBFS;
        bool operator==(const Normalize&) const = default;
    };
    struct ExportAudio {
        AssistantExportRequest request;
        bool operator==(const ExportAudio&) const = default;
    };
    struct ShortenPauses {
        PauseSettings settings;
        bool operator==(const ShortenPauses&) const = default;
    };
    struct StripSilence {
        SilenceSettings settings;
        bool operator==(const StripSilence&) const = default;
    };
    struct RemoveFillers {
        FillerSettings settings;
        bool operator==(const RemoveFillers&) const = default;
    };
    struct SpeakerFollow {
        AssistantSpeakerFollowRequest request;
        bool operator==(const SpeakerFollow&) const = default;
    };
    struct Transcribe {
        AssistantTracks tracks;
        std::optional<EditRange> range; // session frames; absent: the whole tracks
        bool operator==(const Transcribe&) const = default;
    };
    struct SaveProject {
        bool operator==(const SaveProject&) const = default;
    };
    struct InvertPhase {
        bool operator==(const InvertPhase&) const = default;
    };
    struct SyncAudio {
        bool operator==(const SyncAudio&) const = default;
    };
    struct OpenAudioSync {
        bool operator==(const OpenAudioSync&) const = default;
    };
    struct OpenSpeakerFollow {
        bool operator==(const OpenSpeakerFollow&) const = default;
    };
    struct ImportAudio {
        bool operator==(const ImportAudio&) const = default;
    };

    // The cases in their specified order.
    using Value = std::variant<Editor, Fades, Crossfades, AddTracks, RenameTrack, SetFlag, TrackVolume, Seek,
                               SelectRange, SetTitle, AddChapter, Normalize, ExportAudio, ShortenPauses,
                               StripSilence, RemoveFillers, SpeakerFollow, Transcribe, SaveProject,
                               InvertPhase, SyncAudio, OpenAudioSync, OpenSpeakerFollow, ImportAudio>;
    Value value = SaveProject{};

    AssistantStep() = default;
    template <class Case>
    requires std::is_constructible_v<Value, Case> AssistantStep(Case c) : value(std::move(c)) {}

    static AssistantStep editor(ShortcutCommand command) { return Editor{command}; }
    static AssistantStep fades(double milliseconds, AssistantFadeSide side = AssistantFadeSide::both) {
        return Fades{milliseconds, side};
    }
    static AssistantStep crossfades(double milliseconds) { return Crossfades{milliseconds}; }
    static AssistantStep addTracks(std::int64_t channels, std::int64_t count) {
        return AddTracks{channels, count};
    }
    static AssistantStep renameTrack(AssistantTrackRef track, std::string name) {
        return RenameTrack{std::move(track), std::move(name)};
    }
    static AssistantStep setFlag(AssistantTrackFlag flag, bool on, AssistantTracks tracks) {
        return SetFlag{flag, on, std::move(tracks)};
    }
    static AssistantStep trackVolume(double decibels, AssistantTracks tracks) {
        return TrackVolume{decibels, std::move(tracks)};
    }
    static AssistantStep seek(double seconds) { return Seek{seconds}; }
    static AssistantStep selectRange(double from, double to, AssistantTracks tracks) {
        return SelectRange{from, to, std::move(tracks)};
    }
    static AssistantStep setTitle(std::string title) { return SetTitle{std::move(title)}; }
    static AssistantStep addChapter(std::optional<std::string> name) { return AddChapter{std::move(name)}; }
    static AssistantStep normalize(double peakDB) { return Normalize{peakDB}; }
    static AssistantStep exportAudio(AssistantExportRequest request) { return ExportAudio{request}; }
    static AssistantStep shortenPauses(PauseSettings settings) { return ShortenPauses{std::move(settings)}; }
    static AssistantStep stripSilence(SilenceSettings settings) { return StripSilence{std::move(settings)}; }
    static AssistantStep removeFillers(FillerSettings settings) { return RemoveFillers{std::move(settings)}; }
    static AssistantStep speakerFollow(AssistantSpeakerFollowRequest request) {
        return SpeakerFollow{std::move(request)};
    }
    static AssistantStep transcribe(AssistantTracks tracks, std::optional<EditRange> range = std::nullopt) {
        return Transcribe{std::move(tracks), range};
    }
    static AssistantStep saveProject() { return SaveProject{}; }
    static AssistantStep invertPhase() { return InvertPhase{}; }
    static AssistantStep syncAudio() { return SyncAudio{}; }
    static AssistantStep openAudioSync() { return OpenAudioSync{}; }
    static AssistantStep openSpeakerFollow() { return OpenSpeakerFollow{}; }
    static AssistantStep importAudio() { return ImportAudio{}; }

    bool operator==(const AssistantStep&) const = default;

    AssistantCommandID id() const;
    const AssistantCommandSpec& spec() const;
};

// ---- Workflow proposals ----

// One offer of the multi-camera workflow.
struct AssistantProposal {
    struct Align {
        std::vector<std::string> names; // recordings that could not be synchronised reliably
        bool operator==(const Align&) const = default;
    };
    struct Sync {
        bool operator==(const Sync&) const = default;
    };
    struct Multicam {
        bool operator==(const Multicam&) const = default;
    };
    std::variant<Align, Sync, Multicam> value = Sync{};

    static AssistantProposal align(std::vector<std::string> names) { return {Align{std::move(names)}}; }
    static AssistantProposal sync() { return {Sync{}}; }
    static AssistantProposal multicam() { return {Multicam{}}; }

    bool operator==(const AssistantProposal&) const = default;

    std::string title() const; // "Manuell ausrichten", "Synchronisieren", "Multicam-Schnitt"
    std::vector<AssistantStep> steps() const;
    // The steps already do the proposal's work.
    bool isCovered(const std::vector<AssistantStep>& steps) const;
};

// ---- Context, questions, plans and outcomes ----

// The studio as the interpreter reads an order against it. Frames count at 48,000 per second.
struct AssistantContext {
    struct TrackInfo {
        Base::UUID id;
        std::string name;
        std::int64_t channels = 1; // 1 mono, 2 stereo
        bool hasClips = false;
        bool armed = false;
        // Why cleanup does not hear the track although it holds clips ("stumm", "eine andere Spur ist
        // solo"); empty when it is heard.
        std::string skipped;
        // The locked edit group that keeps silence and filler removal off the track; empty when none.
        std::string lockedGroup;
        bool operator==(const TrackInfo&) const = default;
    };
    struct CameraInfo {
        std::int64_t id = 0; // the camera's video track
        std::string name;
        bool usable = false; // visible, with at least one clip of moving picture
        bool operator==(const CameraInfo&) const = default;
    };

    std::vector<TrackInfo> tracks; // the visible audio tracks in timeline order; "Spur 2" counts here
    std::vector<Base::UUID> selectedTracks;
    std::optional<EditRange> range;
    bool clipSelected = false;
    bool hasSelection = false;
    std::int64_t processingClips = 0;
    std::int64_t cursor = 0;
    std::int64_t duration = 0;
    std::int64_t monoCount = 0;
    std::int64_t stereoCount = 0;
    std::int64_t trackCount = 0;
    bool hasAudio = false;
    bool hasVideo = false;
    bool canSynchronize = false;
    bool hasClipboard = false;
    bool canUndo = false;
    bool canRedo = false;
    bool canEdit = true;
    bool isRecording = false;
    bool transcriptionRunning = false;
    std::int64_t chapterCount = 0;
    std::vector<CameraInfo> cameras; // the session's video tracks in track order
    std::optional<SpeakerFollowSettings> speakerFollow;

    bool operator==(const AssistantContext&) const = default;

    // The studio as the step will leave it, as far as later checks and lines of one order read it. Added
    // tracks get identifiers from newID (random ones without it); they are not the studio's later ones.
    AssistantContext applying(const AssistantStep& step, const std::function<Base::UUID()>& newID = {}) const;
};

struct AssistantQuestion {
    struct Option {
        std::string title;
        std::vector<AssistantStep> steps;
        Option(std::string title, std::vector<AssistantStep> steps)
            : title(std::move(title)), steps(std::move(steps)) {}
        bool operator==(const Option&) const = default;
    };

    // What the question asks for.
    struct Slot {
        struct FadeLength {
            bool crossfade = false;
            AssistantFadeSide side = AssistantFadeSide::both; // carried into the answered step
            bool operator==(const FadeLength&) const = default;
        };
        struct TrackName {
            AssistantTrackRef track;
            bool operator==(const TrackName&) const = default;
        };
        struct Channels {
            std::int64_t count = 1;
            bool operator==(const Channels&) const = default;
        };
        struct PauseLengths {
            PauseSettings settings;
            bool operator==(const PauseLengths&) const = default;
        };
        struct Level {
            AssistantTracks tracks;
            bool operator==(const Level&) const = default;
        };
        struct RenameTarget {
            std::optional<std::string> name;
            bool operator==(const RenameTarget&) const = default;
        };
        struct SpeakerCamera {
            AssistantTrackRef track;
            bool operator==(const SpeakerCamera&) const = default;
        };
        struct SpeakerTrack {
            AssistantCameraRef camera;
            bool operator==(const SpeakerTrack&) const = default;
        };
        struct Proposal {
            AssistantProposal proposal;
            std::vector<AssistantProposal> next;
            bool operator==(const Proposal&) const = default;
        };
        // The cases without payload.
        enum class Plain { title, choice, tracks, time, wideCamera, confirmName, scope, fillerMode };

        using Value = std::variant<FadeLength, TrackName, Channels, PauseLengths, Level, RenameTarget,
                                   SpeakerCamera, SpeakerTrack, Proposal, Plain>;
        Value value = Plain::choice;

        Slot() = default;
        template <class Case>
        requires std::is_constructible_v<Value, Case> Slot(Case c) : value(std::move(c)) {}

        static Slot fadeLength(bool crossfade, AssistantFadeSide side = AssistantFadeSide::both) {
            return FadeLength{crossfade, side};
        }
        static Slot trackName(AssistantTrackRef track) { return TrackName{std::move(track)}; }
        static Slot channels(std::int64_t count) { return Channels{count}; }
        static Slot pauseLengths(PauseSettings settings) { return PauseLengths{std::move(settings)}; }
        static Slot level(AssistantTracks tracks) { return Level{std::move(tracks)}; }
        static Slot renameTarget(std::optional<std::string> name) { return RenameTarget{std::move(name)}; }
        static Slot speakerCamera(AssistantTrackRef track) { return SpeakerCamera{std::move(track)}; }
        static Slot speakerTrack(AssistantCameraRef camera) { return SpeakerTrack{std::move(camera)}; }
        static Slot proposal(AssistantProposal proposal, std::vector<AssistantProposal> next) {
            return Proposal{std::move(proposal), std::move(next)};
        }
        static Slot title() { return Plain::title; }
        static Slot choice() { return Plain::choice; }
        static Slot tracks() { return Plain::tracks; }
        static Slot time() { return Plain::time; }
        static Slot wideCamera() { return Plain::wideCamera; }
        static Slot confirmName() { return Plain::confirmName; }
        static Slot scope() { return Plain::scope; }
        static Slot fillerMode() { return Plain::fillerMode; }

        bool operator==(const Slot&) const = default;
    };

    std::string text;   // the order as understood so far; a chosen answer follows after " → "
    std::string prompt; // the question put to the user
    std::vector<Option> options;
    Slot slot;
    std::vector<AssistantStep> before; // settled steps ahead of the open point
    std::string remainder;             // the part of the order not read yet
    std::string said; // the order as said up to the question, which the answered plan must hold as well
    std::optional<AssistantStep> open; // the step that waits for the answer
    std::vector<AssistantStep> after;  // settled steps after the open point

    bool operator==(const AssistantQuestion&) const = default;

    bool isYesNo() const;
    std::optional<AssistantProposal> proposal() const;
};

struct AssistantPlan {
    std::string text;
    std::vector<AssistantStep> steps; // in the order they run
    std::vector<std::string> lines;   // one German line per step
    std::string context;              // the studio state the plan was made for

    bool operator==(const AssistantPlan&) const = default;

    // At least one step edits the project.
    bool changesProject() const;
    // At least one step is a long run.
    bool takesTime() const;
    // The first editing step, when it can be previewed; none when an earlier step edits otherwise.
    std::optional<std::size_t> previewIndex() const;
};

struct AssistantOutcome {
    std::variant<AssistantPlan, AssistantQuestion, AssistantError> value;

    static AssistantOutcome plan(AssistantPlan p) { return {std::move(p)}; }
    static AssistantOutcome question(AssistantQuestion q) { return {std::move(q)}; }
    static AssistantOutcome failure(AssistantError e) { return {std::move(e)}; }

    bool operator==(const AssistantOutcome&) const = default;
};

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::AssistantCameraRef> {
    std::size_t operator()(const PodcastCore::AssistantCameraRef& ref) const noexcept { return ref.hash(); }
};
