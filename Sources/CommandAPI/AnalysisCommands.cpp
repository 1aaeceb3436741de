/*
 * Implements the JSON side of the analysis commands: each report and input record gets a writer, a
 * reader and, where it is published on its own, a schema, and each command gets a descriptor that
 * carries its input schema. A key therefore appears in up to three places, toJSON, fromJSON and
 * the schema, and a rename has to reach all of them. Schemas and descriptors are function-local
 * statics, built on first use and then shared by reference. The one calculation is
 * LoudnessReport::make, which turns raw levels into rounded ones and derives the gain from those.
 */
#include "CommandAPI/AnalysisCommands.hpp"

#include "CommandAPI/PlanCommands.hpp"

#include <algorithm>
#include <cmath>

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using JSONFields::required;
using P = JSONSchema::Property;

namespace {

// Takes both bounds from one CommandLimits range, so a changed limit reaches the published schema
// without an edit here. The loudness target and the true-peak ceiling of audio.analyze_loudness
// use it.
JSONSchema within(CommandLimits::Range range, std::string description) {
    return JSONSchema::number(
        {.minimum = range.lower, .maximum = range.upper, .description = std::move(description)});
}

// Decides whether a raw level is reported at all. An empty result means there was nothing usable
// to measure, and make builds both valid and the gain on that.
std::optional<double> level(double raw) {
    // Must come before the rounding: infinity and NaN pass through std::round unchanged, NaN would
    // also fail the floor comparison below, and JSON has no number for either of them.
    if (!std::isfinite(raw))
        return std::nullopt;
    // Rounding precedes the floor test, so the decision is made on the value a client would see. A
    // raw -199.996 rounds to -200.0 and is dropped, while -199.99 stays.
    double rounded = roundHundredths(raw);
    if (rounded <= -200.0)
        return std::nullopt;
    return rounded;
}

} // namespace

// Works by scaling to whole hundredths and back: 0.125 becomes 12.5, then 13, then 0.13, and
// -0.125 gives -0.13. The result is the double nearest to the decimal value, so differences of two
// results can still carry a tiny binary error. NaN and infinity come back unchanged.
double roundHundredths(double value) {
    return std::round(value * 100.0) / 100.0; // std::round takes halves away from zero
}

// ---- loudness report ----

LoudnessReport LoudnessReport::make(const Measurement& measured, std::int64_t startFrames,
                                    std::int64_t endFrames, double targetLUFS, double ceilingDBTP) {
    // Starts from the member defaults, so gainToTargetDB stays absent and limitedByCeiling stays
    // false unless the block below runs.
    LoudnessReport r;
    r.integratedLUFS = level(measured.integratedLUFS);
    r.truePeakDBTP = level(measured.truePeakDBTP);
    r.samplePeakDBFS = level(measured.samplePeakDBFS);
    r.noiseFloorDBFS = level(measured.noiseFloorDBFS);
    // Validity hangs on the integrated value alone. A report can be valid and still lack a peak or
    // the noise floor; without a true peak it then has no gain either.
    r.valid = r.integratedLUFS.has_value();
    r.startFrames = startFrames;
    r.endFrames = endFrames;
    // The subtraction is done in whole frames and only then converted, which keeps the difference
    // exact and the division fractional. endFrames is exclusive, so equal bounds give 0 seconds.
    // Callers must not pass an end below the start, since the schema gives analysedSeconds a
    // minimum of 0.
    r.analysedSeconds = static_cast<double>(endFrames - startFrames) / static_cast<double>(timebase);
    // Target and ceiling are stored as passed in, not rounded; only the levels and the differences
    // taken from them are.
    r.targetLUFS = targetLUFS;
    r.ceilingDBTP = ceilingDBTP;
    // Both levels are needed: the integrated value gives the distance to the target, the true peak
    // gives the headroom below the ceiling. With either one missing no gain can be stated.
    if (r.integratedLUFS && r.truePeakDBTP) {
        // Compared at the reported precision, so that a tie the client can see never sets the flag.
        double toTarget = roundHundredths(targetLUFS - *r.integratedLUFS);
        // The differences need rounding again. Target -23 with -23.1 measured and ceiling -1 with
        // a peak of -1.1 are both 0.1 apart, yet plain subtraction leaves the second a trace
        // smaller and would set limitedByCeiling. After rounding both are 0.1 and the flag stays
        // false.
        double toCeiling = roundHundredths(ceilingDBTP - *r.truePeakDBTP);
        // The smaller step wins. With target -14, level -20, ceiling -1 and peak -3.5 the
        // distances are 6 and 2.5, so the gain is 2.5 and the ceiling limits it. Audio that is too
        // loud gives a negative value: level -10 against target -14 yields at most -4.
        r.gainToTargetDB = std::min(toTarget, toCeiling);
        r.limitedByCeiling = toCeiling < toTarget;
    }
    return r;
}

// The required list names the seven fields that make fills every time. The four levels and
// gainToTargetDB are left out of it because make may leave them empty; a field that becomes
// optional in the struct has to leave this list as well.
const JSONSchema& LoudnessReport::schema() {
    static const JSONSchema s = JSONSchema::object(
        {P{"integratedLUFS",
           JSONSchema::number({.description = "Integrierte Lautheit; fehlt bei zu wenig gültigem Audio."})},
         P{"truePeakDBTP", JSONSchema::number()}, P{"samplePeakDBFS", JSONSchema::number()},
         P{"noiseFloorDBFS", JSONSchema::number({.description = "Ruhepegel der leisesten Stellen."})},
         P{"valid", JSONSchema::boolean("Genug gültiges Audio für einen integrierten Wert.")},
         P{"startFrames", JSONSchema::integer({.minimum = 0})},
         P{"endFrames", JSONSchema::integer({.minimum = 0})},
         P{"analysedSeconds", JSONSchema::number({.minimum = 0})},
         P{"targetLUFS",
           JSONSchema::number({.description = "Ziel: aus der Eingabe oder wie im Exportdialog."})},
         P{"ceilingDBTP",
           JSONSchema::number(
               {.description = "True-Peak-Obergrenze: aus der Eingabe oder wie im Exportdialog."})},
         P{"gainToTargetDB",
           JSONSchema::number({.description =
                                   "Pegel, den der Audioexport mit „EBU R128 / LUFS“ anwenden würde: bis "
                                   "zum Ziel, begrenzt durch die True-Peak-Obergrenze."})},
         P{"limitedByCeiling",
           JSONSchema::boolean("Die True-Peak-Obergrenze stoppt den Pegel vor dem Ziel.")}},
        {"valid", "startFrames", "endFrames", "analysedSeconds", "targetLUFS", "ceilingDBTP",
         "limitedByCeiling"});
    // The static is initialised once, even when several threads call at the same time, and the
    // reference stays usable until the program ends.
    return s;
}

JSONValue LoudnessReport::toJSON() const {
    JSONObject out;
    put(out, "integratedLUFS", integratedLUFS);
    put(out, "truePeakDBTP", truePeakDBTP);
    put(out, "samplePeakDBFS", samplePeakDBFS);
    put(out, "noiseFloorDBFS", noiseFloorDBFS);
    put(out, "valid", valid);
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    put(out, "analysedSeconds", analysedSeconds);
    put(out, "targetLUFS", targetLUFS);
    put(out, "ceilingDBTP", ceilingDBTP);
    put(out, "gainToTargetDB", gainToTargetDB);
    put(out, "limitedByCeiling", limitedByCeiling);
    return out;
}

// Fills the aggregate by position, so the order here must match the member order in the struct.
// Neighbours of the same type, such as the four levels or targetLUFS and ceilingDBTP, would swap
// silently if either side were reordered, because the compiler sees only matching types. Values
// are taken as read: neither valid nor the gain is worked out again.
LoudnessReport LoudnessReport::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<double>(in, "integratedLUFS"),
            optional<double>(in, "truePeakDBTP"),
            optional<double>(in, "samplePeakDBFS"),
            optional<double>(in, "noiseFloorDBFS"),
            required<bool>(in, "valid"),
            required<std::int64_t>(in, "startFrames"),
            required<std::int64_t>(in, "endFrames"),
            required<double>(in, "analysedSeconds"),
            required<double>(in, "targetLUFS"),
            required<double>(in, "ceilingDBTP"),
            optional<double>(in, "gainToTargetDB"),
            required<bool>(in, "limitedByCeiling")};
}

// ---- audio.analyze_loudness ----

JSONValue AudioAnalyzeLoudness::Input::toJSON() const {
    JSONObject out;
    put(out, "targetLUFS", targetLUFS);
    put(out, "ceilingDBTP", ceilingDBTP);
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    return out;
}

// Each field is read independently, so a startFrames without an endFrames still produces an Input.
// That the two belong together is expressed in the schema descriptions, not by this reader.
AudioAnalyzeLoudness::Input AudioAnalyzeLoudness::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<double>(in, "targetLUFS"), optional<double>(in, "ceilingDBTP"),
            optional<std::int64_t>(in, "startFrames"), optional<std::int64_t>(in, "endFrames")};
}

// The empty list after the properties means no input is required, so an empty object matches the
// schema. endFrames starts at 1 while startFrames starts at 0, because the end is exclusive and an
// end of 0 could never enclose any audio.
const CommandDescriptor& AudioAnalyzeLoudness::descriptor() {
    static const CommandDescriptor d{
        "audio.analyze_loudness",
        1,
        "Lautheit messen",
        "Mischt die Session offline wie der Audioexport (Inserts, Automation, Routing, Master, Stereo) und "
        "misst nach "
        "EBU R128 integrierte Lautheit, True Peak, Sample-Peak und Ruhepegel. Nennt den Pegel, den der "
        "Audioexport "
        "mit Normalisierung „EBU R128 / LUFS“ bis zum Ziel anwenden würde. Läuft lokal als Job "
        "(jobs_status); ändert "
        "nichts und hat keinen Plan: Angeglichen wird beim Export (export_start mit audio.normalization "
        "loudness).",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"targetLUFS",
               within(CommandLimits::exportLoudnessLUFS, "Lautheitsziel; Standard wie im Exportdialog.")},
             P{"ceilingDBTP", within(CommandLimits::exportTruePeakDBTP,
                                     "True-Peak-Obergrenze; Standard wie im Exportdialog.")},
             P{"startFrames",
               JSONSchema::integer({.minimum = 0, .description = "Nur ab hier; zusammen mit endFrames."})},
             P{"endFrames", JSONSchema::integer(
                                {.minimum = 1, .description = "Nur bis hier; zusammen mit startFrames."})}},
            {}),
        job()};
    return d;
}

} // namespace CommandAPI::Commands

namespace CommandAPI::Commands {

namespace {

using IDs = std::vector<Base::UUID>;

JSONSchema count() {
    return JSONSchema::integer({.minimum = 0});
}

JSONSchema seconds() {
    return JSONSchema::number({.minimum = 0});
}

// Restricts a string to a fixed set of values. The restriction lives in the schema; the fromJSON
// readers of the same fields accept whatever string they find.
JSONSchema allowed(std::vector<std::string> values, std::optional<std::string> description = std::nullopt) {
    return JSONSchema::string({.allowed = std::move(values), .description = std::move(description)});
}

// Counterpart of within for bounds written at the place of use. The description may be omitted, as
// for attackSeconds and share.
JSONSchema between(double lower, double upper, std::optional<std::string> description = std::nullopt) {
    return JSONSchema::number({.minimum = lower, .maximum = upper, .description = std::move(description)});
}

// Camera numbers count from 1, and 16 is the highest an input may name. The speaker activity
// schema does not use this helper; its camera fields have the lower bound but no upper one.
JSONSchema camera(std::optional<std::string> description = std::nullopt) {
    return JSONSchema::integer({.minimum = 1, .maximum = 16, .description = std::move(description)});
}

} // namespace

// ---- synchronisation report ----

JSONValue SyncReport::Clip::toJSON() const {
    JSONObject out;
    put(out, "clipID", clipID);
    put(out, "kind", kind);
    put(out, "name", name);
    put(out, "trackID", trackID);
    put(out, "videoTrackID", videoTrackID);
    put(out, "reference", reference);
    put(out, "currentStartFrames", currentStartFrames);
    put(out, "proposedStartFrames", proposedStartFrames);
    put(out, "offsetSeconds", offsetSeconds);
    put(out, "confidence", confidence);
    put(out, "driftPPM", driftPPM);
    put(out, "safe", safe);
    put(out, "requiresReview", requiresReview);
    put(out, "note", note);
    return out;
}

// Positional again, with several pairs the compiler cannot tell apart: kind and name, confidence
// and driftPPM, safe and requiresReview. proposedStartFrames and offsetSeconds are read
// separately, so whoever fills the record has to keep them present or absent together.
SyncReport::Clip SyncReport::Clip::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "clipID"),
            required<std::string>(in, "kind"),
            required<std::string>(in, "name"),
            optional<Base::UUID>(in, "trackID"),
            optional<std::int64_t>(in, "videoTrackID"),
            required<bool>(in, "reference"),
            required<std::int64_t>(in, "currentStartFrames"),
            optional<std::int64_t>(in, "proposedStartFrames"),
            optional<double>(in, "offsetSeconds"),
            required<double>(in, "confidence"),
            required<double>(in, "driftPPM"),
            required<bool>(in, "safe"),
            required<bool>(in, "requiresReview"),
            optional<std::string>(in, "note")};
}

JSONValue SyncReport::toJSON() const {
    JSONObject out;
    put(out, "method", method);
    put(out, "clips", clips);
    put(out, "safeMatches", safeMatches);
    put(out, "reviewPoints", reviewPoints);
    put(out, "alreadyInSync", alreadyInSync);
    return out;
}

// safeMatches, reviewPoints and alreadyInSync are taken from the JSON as they stand and are not
// recounted from the clips, so the producer must keep them consistent with the list.
SyncReport SyncReport::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "method"), required<std::vector<Clip>>(in, "clips"),
            required<std::int64_t>(in, "safeMatches"), required<std::int64_t>(in, "reviewPoints"),
            required<bool>(in, "alreadyInSync")};
}

const JSONSchema& SyncReport::schema() {
    // The lambda lets the nested clip schema be built as a local and moved into the array, while
    // the whole still counts as one initialisation that runs once.
    static const JSONSchema s = [] {
        JSONSchema clip = JSONSchema::object(
            {P{"clipID", JSONSchema::uuid()}, P{"kind", allowed({"audio", "video"})},
             P{"name", JSONSchema::string()}, P{"trackID", JSONSchema::uuid()},
             P{"videoTrackID", JSONSchema::integer({.minimum = 1})},
             P{"reference", JSONSchema::boolean("Referenz; bleibt, wo sie ist.")},
             P{"currentStartFrames", count()}, P{"proposedStartFrames", count()},
             P{"offsetSeconds", JSONSchema::number()},
             P{"confidence", JSONSchema::number({.minimum = 0, .maximum = 1})},
             P{"driftPPM", JSONSchema::number()},
             P{"safe", JSONSchema::boolean("Sicherer Treffer: Der Plan verschiebt den Clip.")},
             P{"requiresReview",
               JSONSchema::boolean(
                   "Treffer zum Anhören: Der Plan lässt den Clip stehen und setzt eine Prüfmarke.")},
             P{"note", JSONSchema::string()}},
            {"clipID", "kind", "name", "reference", "currentStartFrames", "confidence", "driftPPM", "safe",
             "requiresReview"});
        // The clip list has the same cap as the clipIDs input of audio.synchronize, so a report
        // can hold an entry for each clip a request may name. Raising CommandLimits::syncClips
        // moves both.
        return JSONSchema::object({P{"method", allowed({"clap", "sound"})},
                                   P{"clips", JSONSchema::array(std::move(clip), CommandLimits::syncClips)},
                                   P{"safeMatches", count()}, P{"reviewPoints", count()},
                                   P{"alreadyInSync", JSONSchema::boolean()}},
                                  {"method", "clips", "safeMatches", "reviewPoints", "alreadyInSync"});
    }();
    return s;
}

// ---- audio.synchronize ----

JSONValue AudioSynchronize::Input::toJSON() const {
    JSONObject out;
    put(out, "method", method);
    put(out, "clapSeconds", clapSeconds);
    put(out, "clipIDs", clipIDs);
    put(out, "referenceClipID", referenceClipID);
    return out;
}

AudioSynchronize::Input AudioSynchronize::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<std::string>(in, "method"), optional<double>(in, "clapSeconds"),
            optional<IDs>(in, "clipIDs"), optional<Base::UUID>(in, "referenceClipID")};
}

// Builds the description from the number so that the text and the real array cap cannot drift
// apart. The descriptor passes the same constant to both; a limit of 24 would end the sentence
// with "höchstens 24."
std::string AudioSynchronize::clipIDsText(std::int64_t limit) {
    return "Nur diese Clips (aus clips_list); Standard: alle, höchstens " + std::to_string(limit) + ".";
}

const CommandDescriptor& AudioSynchronize::descriptor() {
    static const CommandDescriptor d{
        "audio.synchronize",
        1,
        "Synchronisation analysieren",
        "Vergleicht Audio- und Kameraclips wie Audio Sync und meldet je Clip Versatz, Sicherheit und Drift. "
        "Dazu ein Plan, der nur sichere Treffer verschiebt; unsichere bekommen eine Prüfmarke. Läuft als Job "
        "(jobs_status); ändert nichts, bis der Plan mit edit_commit bestätigt ist.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"method",
               allowed({"clap", "sound"}, "clap: Clap am Anfang; sound: gemeinsamen Ton vergleichen. "
                                          "Standard: wie zuletzt im Fenster Audio Sync.")},
             P{"clapSeconds", between(2, 600, "Nur clap: so viele Sekunden am Anfang durchsuchen.")},
             P{"clipIDs", JSONSchema::array(JSONSchema::uuid(), CommandLimits::syncClips,
                                            clipIDsText(CommandLimits::syncClips))},
             P{"referenceClipID",
               JSONSchema::uuid("Ton-Referenz; Standard wie im Fenster: ausgewählter Clip, "
                                "Host-Mikrofon, erste Monospur.")}},
            {}),
        job()};
    return d;
}

// ---- speaker input and activity ----

JSONValue SpeakerInput::Link::toJSON() const {
    JSONObject out;
    put(out, "trackID", trackID);
    put(out, "camera", camera);
    return out;
}

SpeakerInput::Link SpeakerInput::Link::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "trackID"), required<std::int64_t>(in, "camera")};
}

JSONValue SpeakerInput::toJSON() const {
    JSONObject out;
    put(out, "links", links);
    put(out, "wideCamera", wideCamera);
    put(out, "wideOnOverlap", wideOnOverlap);
    put(out, "wideOnSilenceSeconds", wideOnSilenceSeconds);
    put(out, "holdSeconds", holdSeconds);
    put(out, "thresholdDB", thresholdDB);
    put(out, "dominanceDB", dominanceDB);
    put(out, "attackSeconds", attackSeconds);
    return out;
}

// All eight settings are optional, and an omitted one stays empty instead of being replaced by a
// default here. That lets later code tell "not given" from a value that happens to equal a
// default.
SpeakerInput SpeakerInput::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<std::vector<Link>>(in, "links"), optional<std::int64_t>(in, "wideCamera"),
            optional<bool>(in, "wideOnOverlap"),      optional<double>(in, "wideOnSilenceSeconds"),
            optional<double>(in, "holdSeconds"),      optional<double>(in, "thresholdDB"),
            optional<double>(in, "dominanceDB"),      optional<double>(in, "attackSeconds")};
}

// Serves both speaker commands, so a changed bound here alters both contracts at once. The need
// for wideCamera when wideOnOverlap or wideOnSilenceSeconds is given appears only in the
// descriptions; the structure itself accepts them without it.
const JSONSchema& SpeakerInput::schema() {
    static const JSONSchema s = [] {
        JSONSchema link = JSONSchema::object({P{"trackID", JSONSchema::uuid("Mikrofonspur aus tracks_list.")},
                                              P{"camera", camera("Videospur aus video_list_sources.")}},
                                             {"trackID", "camera"});
        return JSONSchema::object(
            {P{"links", JSONSchema::array(std::move(link), 3,
                                          "Welche Kamera zeigt welche Sprecherspur; Standard: gespeicherte "
                                          "Zuordnung.")},
             P{"wideCamera", camera("Kamera für die Totale.")},
             P{"wideOnOverlap",
               JSONSchema::boolean("Totale, wenn zwei gleichzeitig sprechen (braucht wideCamera).")},
             P{"wideOnSilenceSeconds",
               between(1, 30, "Totale bei Stille ab so vielen Sekunden (braucht wideCamera).")},
             P{"holdSeconds", between(0.5, 10, "Mindestbilddauer.")},
             P{"thresholdDB", between(-72, -12, "Sprachschwelle in dBFS.")},
             P{"dominanceDB", between(0, 18, "Pegelabstand zum nächsten Sprecher.")},
             P{"attackSeconds", between(0.1, 2)}},
            {});
    }();
    return s;
}

JSONValue SpeakerActivity::Speaker::toJSON() const {
    JSONObject out;
    put(out, "trackID", trackID);
    put(out, "trackName", trackName);
    put(out, "camera", camera);
    put(out, "activeSeconds", activeSeconds);
    put(out, "leadingSeconds", leadingSeconds);
    put(out, "share", share);
    return out;
}

SpeakerActivity::Speaker SpeakerActivity::Speaker::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "trackID"),    required<std::string>(in, "trackName"),
            required<std::int64_t>(in, "camera"),   required<double>(in, "activeSeconds"),
            required<double>(in, "leadingSeconds"), required<double>(in, "share")};
}

JSONValue SpeakerActivity::toJSON() const {
    JSONObject out;
    put(out, "analysedSeconds", analysedSeconds);
    put(out, "speakers", speakers);
    put(out, "overlapSeconds", overlapSeconds);
    put(out, "silenceSeconds", silenceSeconds);
    put(out, "wideCamera", wideCamera);
    put(out, "thresholdDB", thresholdDB);
    put(out, "dominanceDB", dominanceDB);
    return out;
}

// Unlike in SpeakerInput, thresholdDB and dominanceDB are required: the report has to state the
// values even when the request left them out. wideCamera is the only field that may be missing.
SpeakerActivity SpeakerActivity::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<double>(in, "analysedSeconds"),  required<std::vector<Speaker>>(in, "speakers"),
            required<double>(in, "overlapSeconds"),   required<double>(in, "silenceSeconds"),
            optional<std::int64_t>(in, "wideCamera"), required<double>(in, "thresholdDB"),
            required<double>(in, "dominanceDB")};
}

// Allows at most 3 speakers, matching the 3 links the input accepts; the two numbers are written
// separately and have to be changed together. share is a fraction from 0 to 1, not a percentage,
// so a quarter is 0.25.
const JSONSchema& SpeakerActivity::schema() {
    static const JSONSchema s = [] {
        JSONSchema speaker = JSONSchema::object(
            {P{"trackID", JSONSchema::uuid()}, P{"trackName", JSONSchema::string()},
             P{"camera", JSONSchema::integer({.minimum = 1})}, P{"activeSeconds", seconds()},
             P{"leadingSeconds", seconds()}, P{"share", between(0, 1)}},
            {"trackID", "trackName", "camera", "activeSeconds", "leadingSeconds", "share"});
        return JSONSchema::object(
            {P{"analysedSeconds", seconds()}, P{"speakers", JSONSchema::array(std::move(speaker), 3)},
             P{"overlapSeconds", seconds()}, P{"silenceSeconds", seconds()},
             P{"wideCamera", JSONSchema::integer({.minimum = 1})}, P{"thresholdDB", JSONSchema::number()},
             P{"dominanceDB", JSONSchema::number()}},
            {"analysedSeconds", "speakers", "overlapSeconds", "silenceSeconds", "thresholdDB",
             "dominanceDB"});
    }();
    return s;
}

// Calling SpeakerInput::schema() during this initialisation works whichever command is asked for
// first, because that schema is itself a local static and is built on demand.
const CommandDescriptor& VideoAnalyzeSpeakerActivity::descriptor() {
    static const CommandDescriptor d{
        "video.analyze_speaker_activity",
        1,
        "Sprecheraktivität analysieren",
        "Misst auf den zugeordneten Mikrofonspuren, wer wie lange spricht, wie oft zwei gleichzeitig "
        "sprechen und "
        "wie viel Stille es gibt, wie „Video folgt Audio“. Läuft als Job (jobs_status); ändert nichts.",
        CommandPermission::analyze,
        true,
        true,
        SpeakerInput::schema(),
        job()};
    return d;
}

// Takes the same Input type and schema as the activity analysis, so settings tried out there can
// be sent here unchanged.
const CommandDescriptor& VideoGenerateMulticamEdit::descriptor() {
    static const CommandDescriptor d{"video.generate_multicam_edit",
                                     1,
                                     "Multicam-Schnitt vorbereiten",
                                     "Erstellt aus der Sprecheraktivität einen Multicam-Schnitt wie „Video "
                                     "folgt Audio“: Kameraschnitte je "
                                     "Sprecher, Totalen nach Einstellung, manuelle Totalen bleiben. Läuft "
                                     "als Job (jobs_status) und endet in "
                                     "einem Plan; ändert nichts, bis er mit edit_commit bestätigt ist.",
                                     CommandPermission::analyze,
                                     true,
                                     true,
                                     SpeakerInput::schema(),
                                     job()};
    return d;
}

// ---- transcript report and transcript.generate ----

JSONValue TranscriptReport::Track::toJSON() const {
    JSONObject out;
    put(out, "trackID", trackID);
    put(out, "trackName", trackName);
    put(out, "segments", segments);
    put(out, "reviewMarkers", reviewMarkers);
    put(out, "issues", issues);
    return out;
}

TranscriptReport::Track TranscriptReport::Track::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "trackID"), required<std::string>(in, "trackName"),
            required<std::int64_t>(in, "segments"), required<std::int64_t>(in, "reviewMarkers"),
            required<std::int64_t>(in, "issues")};
}

JSONValue TranscriptReport::toJSON() const {
    JSONObject out;
    put(out, "engine", engine);
    put(out, "locale", locale);
    put(out, "tracks", tracks);
    put(out, "segments", segments);
    return out;
}

// The total in segments is read, not summed from the tracks. With tracks of 3 and 4 segments the
// producer has to write 7 itself.
TranscriptReport TranscriptReport::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "engine"), required<std::string>(in, "locale"),
            required<std::vector<Track>>(in, "tracks"), required<std::int64_t>(in, "segments")};
}

// Holds names, counts, engine and locale, but no field for recognised words. The
// transcript.generate description promises that the text stays in the app, so a text field added
// here would break that promise.
const JSONSchema& TranscriptReport::schema() {
    static const JSONSchema s = [] {
        JSONSchema track = JSONSchema::object(
            {P{"trackID", JSONSchema::uuid()}, P{"trackName", JSONSchema::string()},
             P{"segments",
               JSONSchema::integer({.minimum = 0, .description = "Erkannte Wörter und Wortgruppen."})},
             P{"reviewMarkers",
               JSONSchema::integer({.minimum = 0, .description = "Prüfmarken für unsichere Wörter."})},
             P{"issues", count()}},
            {"trackID", "trackName", "segments", "reviewMarkers", "issues"});
        return JSONSchema::object(
            {P{"engine", JSONSchema::string({.description = "Spracherkennung auf diesem Computer."})},
             P{"locale", JSONSchema::string()},
             P{"tracks", JSONSchema::array(std::move(track), CommandLimits::transcriptTracks)},
             P{"segments", count()}},
            {"engine", "locale", "tracks", "segments"});
    }();
    return s;
}

JSONValue TranscriptGenerate::Input::toJSON() const {
    JSONObject out;
    put(out, "trackIDs", trackIDs);
    return out;
}

TranscriptGenerate::Input TranscriptGenerate::Input::fromJSON(const JSONValue& value) {
    return {optional<IDs>(JSONCoding::requireObject(value), "trackIDs")};
}

// trackIDs is capped by the same constant as the tracks array in TranscriptReport, which leaves
// room for one report entry per requested track. The list may be left out, and the schema text
// then names the default.
const CommandDescriptor& TranscriptGenerate::descriptor() {
    static const CommandDescriptor d{
        "transcript.generate",
        1,
        "Transkript erstellen",
        "Transkribiert die vollständigen Quelldateien der Audiospuren lokal mit der Spracherkennung dieses "
        "Computers, wie „Transkription starten“, und macht daraus einen Plan, der das Transkript mit seinen "
        "Prüfmarken übernimmt. Läuft als Job (jobs_status, jobs_cancel); ändert nichts, bis der Plan mit "
        "edit_commit bestätigt ist. Der Text verlässt die App nie: Antworten nennen nur Spuren, Zahlen und "
        "Status.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"trackIDs", JSONSchema::array(JSONSchema::uuid(), CommandLimits::transcriptTracks,
                                             "Nur diese Audiospuren (aus tracks_list); Standard: "
                                             "alle Audiospuren mit Clips.")}},
            {}),
        job()};
    return d;
}

} // namespace CommandAPI::Commands
