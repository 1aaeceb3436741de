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

JSONSchema within(CommandLimits::Range range, std::string description) {
    return JSONSchema::number(
        {.minimum = range.lower, .maximum = range.upper, .description = std::move(description)});
}

std::optional<double> level(double raw) {
    if (!std::isfinite(raw))
        return std::nullopt;
    double rounded = roundHundredths(raw);
    if (rounded <= -200.0)
        return std::nullopt;
    return rounded;
}

} // namespace

double roundHundredths(double value) {
    return std::round(value * 100.0) / 100.0; // std::round takes halves away from zero
}

// ---- loudness report ----

LoudnessReport LoudnessReport::make(const Measurement& measured, std::int64_t startFrames,
                                    std::int64_t endFrames, double targetLUFS, double ceilingDBTP) {
    LoudnessReport r;
    r.integratedLUFS = level(measured.integratedLUFS);
    r.truePeakDBTP = level(measured.truePeakDBTP);
    r.samplePeakDBFS = level(measured.samplePeakDBFS);
    r.noiseFloorDBFS = level(measured.noiseFloorDBFS);
    r.valid = r.integratedLUFS.has_value();
    r.startFrames = startFrames;
    r.endFrames = endFrames;
    r.analysedSeconds = static_cast<double>(endFrames - startFrames) / static_cast<double>(timebase);
    r.targetLUFS = targetLUFS;
    r.ceilingDBTP = ceilingDBTP;
    if (r.integratedLUFS && r.truePeakDBTP) {
        // Compared at the reported precision, so that a tie the client can see never sets the flag.
        double toTarget = roundHundredths(targetLUFS - *r.integratedLUFS);
        double toCeiling = roundHundredths(ceilingDBTP - *r.truePeakDBTP);
        r.gainToTargetDB = std::min(toTarget, toCeiling);
        r.limitedByCeiling = toCeiling < toTarget;
    }
    return r;
}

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

AudioAnalyzeLoudness::Input AudioAnalyzeLoudness::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<double>(in, "targetLUFS"), optional<double>(in, "ceilingDBTP"),
            optional<std::int64_t>(in, "startFrames"), optional<std::int64_t>(in, "endFrames")};
}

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
