/*
 * Converts the inputs of four audio analyses to JSON and back, and describes each command together
 * with its schema. Every key is spelled three times, in toJSON, in fromJSON and in the schema, and
 * the three must agree: a key the schema does not list is reported by JSONSchema::check as an
 * unknown field. The descriptors share small helpers for limits, ID lists and the frame range, so
 * equal parameters keep equal rules. None of the four requires a field, so an empty object passes
 * validation.
 */
#include "CommandAPI/EditingCommands.hpp"

#include "CommandAPI/PlanCommands.hpp"

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using P = JSONSchema::Property;

namespace {

using IDs = std::vector<Base::UUID>;

// Both ends are inclusive, as JSONSchema::check rejects only values below the minimum or above the
// maximum. The node is a number and not an integer, so fractions such as 0.08 s can pass.
JSONSchema within(CommandLimits::Range range, std::string description) {
    return JSONSchema::number(
        {.minimum = range.lower, .maximum = range.upper, .description = std::move(description)});
}

// Limits only the upper count, so an empty list passes the schema and can still be told from an
// absent one. Elements are checked singly; a malformed second entry is reported at a path such as
// clipIDs[1].
JSONSchema ids(std::int64_t maxItems, std::string description) {
    return JSONSchema::array(JSONSchema::uuid(), maxItems, std::move(description));
}

// Inside toJSON the name startFrames means the input's field, while descriptor() belongs to the
// outer struct, which has no such member, and so finds this function. A member of that name added
// to the outer struct would hide it. The same holds for endFrames.
P startFrames() {
    return P{"startFrames",
             JSONSchema::integer({.minimum = 0, .description = "Nur ab hier; zusammen mit endFrames."})};
}

// The minimum is 1 because no start of 0 or more can lie before an end of 0. The schema looks at
// each field alone, so the rule that both come together is carried by the description texts.
P endFrames() {
    return P{"endFrames",
             JSONSchema::integer({.minimum = 1, .description = "Nur bis hier; zusammen mit startFrames."})};
}

// A request with 17 track IDs gets the issue "Höchstens 16 Einträge." at trackIDs. The clip list
// of audio.normalize takes its bound from CommandLimits instead.
constexpr std::int64_t trackIDsPerRequest = 16; // a bound of these schemas alone

} // namespace

// ---- audio.normalize ----

JSONValue AudioNormalize::Input::toJSON() const {
    JSONObject out;
    put(out, "peakDBFS", peakDBFS);
    put(out, "clipIDs", clipIDs);
    put(out, "trackIDs", trackIDs);
    return out;
}

AudioNormalize::Input AudioNormalize::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // optional is the reader from JSONFields here, not std::optional. Its results fill the struct
    // by position, in the order the members are declared: with the two ID lists exchanged the line
    // would still compile, and clip IDs would be taken for track IDs.
    return {optional<double>(in, "peakDBFS"), optional<IDs>(in, "clipIDs"), optional<IDs>(in, "trackIDs")};
}

const CommandDescriptor& AudioNormalize::descriptor() {
    // Built on the first call, exactly once even if several threads arrive together, and later
    // calls return the same object. This also avoids depending on the order in which globals of
    // other source files are initialised. The empty list after the properties is the list of
    // required fields; with neither clipIDs nor trackIDs the description promises the current edit
    // targets.
    static const CommandDescriptor d{
        "audio.normalize",
        1,
        "Normalisieren vorbereiten",
        "Misst den Spitzenpegel der Audioclips wie „Audioclips normalisieren“ und macht einen Plan, der den "
        "Clip-Gain "
        "so setzt, dass jeder Clip das Peak-Ziel erreicht. Stereo bleibt gekoppelt, Originaldateien bleiben "
        "unverändert. Ohne clipIDs und trackIDs: die Clips, die eine Clipbearbeitung jetzt ändern würde "
        "(clips_list "
        "selection.editTargetClipIDs). Läuft als Job (jobs_status); ändert nichts, bis der Plan mit "
        "edit_commit "
        "bestätigt ist.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"peakDBFS", within(CommandLimits::normalizeDBFS, "Peak-Ziel je Clip in dBFS. Standard −1.")},
             P{"clipIDs", ids(CommandLimits::normalizeClips, "Nur diese Audioclips (aus clips_list).")},
             P{"trackIDs", ids(trackIDsPerRequest, "Alle Clips dieser Audiospuren (aus tracks_list).")}},
            {}),
        job()};
    return d;
}

// ---- audio.detect_fillers ----

JSONValue AudioDetectFillers::Input::toJSON() const {
    JSONObject out;
    put(out, "trackIDs", trackIDs);
    put(out, "sensitivity", sensitivity);
    put(out, "closeGaps", closeGaps);
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    return out;
}

AudioDetectFillers::Input AudioDetectFillers::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // sensitivity is read as an ordinary string. The permitted words stand only in the schema, so
    // validation has to run before this conversion for them to hold.
    return {optional<IDs>(in, "trackIDs"), optional<std::string>(in, "sensitivity"),
            optional<bool>(in, "closeGaps"), optional<std::int64_t>(in, "startFrames"),
            optional<std::int64_t>(in, "endFrames")};
}

const CommandDescriptor& AudioDetectFillers::descriptor() {
    // A sensitivity outside the list yields the issue "Erlaubt: strict, normal, loose." The
    // descriptions name the defaults for the caller, but no default is handed to the reads in
    // fromJSON, so these texts have to follow whatever the host applies.
    static const CommandDescriptor d{
        "audio.detect_fillers",
        1,
        "Füllwörter finden",
        "Sucht Füllwörter wie „äh“ und „ähm“ auf den Mikrofonspuren, wie „Füllwörter entfernen“ im "
        "Assistenten, "
        "und macht daraus einen Plan zum Entfernen. Läuft lokal als Job (jobs_status); ändert nichts, bis "
        "der "
        "Plan mit edit_commit bestätigt ist. Liefert Positionen, nie Text.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"trackIDs", ids(trackIDsPerRequest, "Nur diese Audiospuren; Standard: alle Mikrofonspuren.")},
             P{"sensitivity",
               JSONSchema::string({.allowed = std::vector<std::string>{"strict", "normal", "loose"},
                                   .description = "Standard normal."})},
             P{"closeGaps",
               JSONSchema::boolean("Zusammenrücken wie „Pausen kürzen“ (Standard); falsch: an Ort "
                                   "und Stelle mit Fades.")},
             startFrames(), endFrames()},
            {}),
        job()};
    return d;
}

// ---- audio.detect_pauses ----

JSONValue AudioDetectPauses::Input::toJSON() const {
    JSONObject out;
    put(out, "minimumSeconds", minimumSeconds);
    put(out, "targetSeconds", targetSeconds);
    put(out, "thresholdDB", thresholdDB);
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    return out;
}

AudioDetectPauses::Input AudioDetectPauses::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // Three doubles in a row: the compiler cannot notice an exchange of minimumSeconds and
    // targetSeconds, so the order has to follow the struct.
    return {optional<double>(in, "minimumSeconds"), optional<double>(in, "targetSeconds"),
            optional<double>(in, "thresholdDB"), optional<std::int64_t>(in, "startFrames"),
            optional<std::int64_t>(in, "endFrames")};
}

const CommandDescriptor& AudioDetectPauses::descriptor() {
    // Offers no trackIDs, since a pause counts only where all microphone tracks are silent and
    // shortening it moves every audio and video track. With the described defaults a pause of 2 s
    // shrinks to 0.5 s and what follows moves up by 1.5 s, while one of 1.2 s stays. The two
    // lengths have separate ranges; that the target is the shorter one is told only in its
    // description.
    static const CommandDescriptor d{
        "audio.detect_pauses",
        1,
        "Pausen finden",
        "Sucht Pausen, in denen alle Mikrofonspuren still sind, wie „Pausen kürzen“ im Assistenten, und "
        "macht daraus "
        "einen Plan, der sie auf die Zielpause kürzt. Alles danach rückt auf allen Audio- und Videospuren "
        "nach vorn; "
        "transkribierte Wörter werden nie angeschnitten. Läuft lokal als Job (jobs_status); ändert nichts, "
        "bis der "
        "Plan mit edit_commit bestätigt ist.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"minimumSeconds",
               within(CommandLimits::pauseMinimumSeconds, "Pausen ab dieser Länge kürzen. Standard 1,5 s.")},
             P{"targetSeconds",
               within(CommandLimits::pauseTargetSeconds,
                      "So lang bleibt jede gekürzte Pause; kürzer als minimumSeconds. Standard 0,5 s.")},
             P{"thresholdDB", within(CommandLimits::pauseThresholdDB,
                                     "Still heißt unter diesem Pegel in dBFS. Standard −45.")},
             startFrames(), endFrames()},
            {}),
        job()};
    return d;
}

// ---- audio.detect_silence ----

JSONValue AudioDetectSilence::Input::toJSON() const {
    JSONObject out;
    put(out, "thresholdDB", thresholdDB);
    put(out, "minimumSilenceSeconds", minimumSilenceSeconds);
    put(out, "minimumSoundSeconds", minimumSoundSeconds);
    put(out, "preRollSeconds", preRollSeconds);
    put(out, "postRollSeconds", postRollSeconds);
    put(out, "fadeSeconds", fadeSeconds);
    put(out, "trackIDs", trackIDs);
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    return out;
}

AudioDetectSilence::Input AudioDetectSilence::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // Six doubles fill the struct by position. preRollSeconds and postRollSeconds exchanged would
    // compile and silently trade the time kept before a sound for the time kept after it.
    return {optional<double>(in, "thresholdDB"),
            optional<double>(in, "minimumSilenceSeconds"),
            optional<double>(in, "minimumSoundSeconds"),
            optional<double>(in, "preRollSeconds"),
            optional<double>(in, "postRollSeconds"),
            optional<double>(in, "fadeSeconds"),
            optional<IDs>(in, "trackIDs"),
            optional<std::int64_t>(in, "startFrames"),
            optional<std::int64_t>(in, "endFrames")};
}

const CommandDescriptor& AudioDetectSilence::descriptor() {
    // Unlike the pause search, this one is described as working per track and moving nothing,
    // which is why it takes trackIDs and a fade length for the new clip edges.
    static const CommandDescriptor d{
        "audio.detect_silence",
        1,
        "Stille finden",
        "Misst die Mikrofonspuren wie „Stille entfernen“ im Assistenten und macht einen Plan, der Stille je "
        "Spur an "
        "Ort und Stelle entfernt, mit kurzen Fades; nichts rückt zusammen, leise transkribierte Wörter "
        "bleiben. "
        "Läuft lokal als Job (jobs_status); ändert nichts, bis der Plan mit edit_commit bestätigt ist.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"thresholdDB", within(CommandLimits::silenceThresholdDB,
                                     "Stille heißt unter diesem Pegel in dBFS. Standard −45.")},
             P{"minimumSilenceSeconds", within(CommandLimits::silenceMinimumSeconds,
                                               "Stille ab dieser Länge entfernen. Standard 0,5 s.")},
             P{"minimumSoundSeconds", within(CommandLimits::silenceMinimumSoundSeconds,
                                             "Kürzere Geräusche gelten als Stille. Standard 0,08 s.")},
             P{"preRollSeconds", within(CommandLimits::silencePreRollSeconds,
                                        "Bleibt vor jedem Einsatz stehen. Standard 0,1 s.")},
             P{"postRollSeconds", within(CommandLimits::silencePostRollSeconds,
                                         "Bleibt nach jedem Einsatz stehen. Standard 0,2 s.")},
             P{"fadeSeconds",
               within(CommandLimits::silenceFadeSeconds, "Fade an jeder neuen Clipkante. Standard 0,01 s.")},
             P{"trackIDs", ids(trackIDsPerRequest,
                               "Nur diese Audiospuren (aus tracks_list); Standard: alle Mikrofonspuren.")},
             startFrames(), endFrames()},
            {}),
        job()};
    return d;
}

} // namespace CommandAPI::Commands
