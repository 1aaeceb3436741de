/*
 * Converts the autopilot's records to and from JSON and creates fresh reports and runs. Each
 * toJSON has a fromJSON that reads the same keys, so a key or field has to be changed in both
 * places, or stored data no longer comes back complete. An AutopilotRun nests the other records,
 * and its conversion therefore passes through theirs.
 */
#include "PodcastCore/Review/AutopilotRecords.hpp"

namespace PodcastCore {

using namespace Base::JSON;

// ---- LoudnessMeasurement ----

void LoudnessMeasurement::toJSON(Value& out) const {
    setObject(out);
    put(out, "integratedLUFS", integratedLUFS);
    put(out, "truePeakDBTP", truePeakDBTP);
    put(out, "samplePeakDBFS", samplePeakDBFS);
    put(out, "noiseFloorDBFS", noiseFloorDBFS);
    put(out, "valid", valid);
    put(out, "invalidSamples", invalidSamples);
}

// The fields are filled one by one from a default object, and levels are taken as stored, without
// a range check. A measurement marked invalid is read like any other; judging valid is left to the
// user of the record.
LoudnessMeasurement LoudnessMeasurement::fromJSON(const Value& in) {
    requireObject(in);
    LoudnessMeasurement m;
    m.integratedLUFS = required<double>(in, "integratedLUFS");
    m.truePeakDBTP = required<double>(in, "truePeakDBTP");
    m.samplePeakDBFS = required<double>(in, "samplePeakDBFS");
    m.noiseFloorDBFS = required<double>(in, "noiseFloorDBFS");
    m.valid = required<bool>(in, "valid");
    m.invalidSamples = required<std::uint64_t>(in, "invalidSamples");
    return m;
}

// ---- ProductionReport ----

ProductionReport ProductionReport::make(double targetLUFS, double ceilingDBTP) {
    // Both measurements and the export file start out absent, and verified and stale start as
    // false, so a new report counts as neither checked nor outdated.
    ProductionReport report;
    report.targetLUFS = targetLUFS;
    report.ceilingDBTP = ceilingDBTP;
    return report;
}

void ProductionReport::toJSON(Value& out) const {
    setObject(out);
    put(out, "before", before);
    put(out, "after", after);
    put(out, "targetLUFS", targetLUFS);
    put(out, "ceilingDBTP", ceilingDBTP);
    put(out, "wordCount", wordCount);
    put(out, "removedFillers", removedFillers);
    put(out, "savedFrames", savedFrames);
    put(out, "peakReductionDB", peakReductionDB);
    put(out, "verified", verified);
    put(out, "stale", stale);
    put(out, "exportFile", exportFile);
}

ProductionReport ProductionReport::fromJSON(const Value& in) {
    requireObject(in);
    ProductionReport r;
    // Only before, after and exportFile are read as optional, because a report can exist before
    // anything has been measured or exported. The counts and flags have no such empty state and
    // are required.
    r.before = optional<LoudnessMeasurement>(in, "before");
    r.after = optional<LoudnessMeasurement>(in, "after");
    r.targetLUFS = required<double>(in, "targetLUFS");
    r.ceilingDBTP = required<double>(in, "ceilingDBTP");
    r.wordCount = required<std::int64_t>(in, "wordCount");
    r.removedFillers = required<std::int64_t>(in, "removedFillers");
    r.savedFrames = required<std::int64_t>(in, "savedFrames");
    r.peakReductionDB = required<double>(in, "peakReductionDB");
    r.verified = required<bool>(in, "verified");
    r.stale = required<bool>(in, "stale");
    r.exportFile = optional<std::string>(in, "exportFile");
    return r;
}

// ---- TrackBaseline ----

void TrackBaseline::toJSON(Value& out) const {
    setObject(out);
    put(out, "trackID", trackID);
    put(out, "clips", clips);
    put(out, "automation", automation);
}

// Clips and automation are both needed, since a rebuild writes the two back to the track before
// applying any edit.
TrackBaseline TrackBaseline::fromJSON(const Value& in) {
    requireObject(in);
    TrackBaseline b;
    b.trackID = required<Base::UUID>(in, "trackID");
    b.clips = required<std::vector<Clip>>(in, "clips");
    b.automation = required<std::vector<GainPoint>>(in, "automation");
    return b;
}

// ---- SyncEdit ----

void SyncEdit::toJSON(Value& out) const {
    setObject(out);
    put(out, "trackID", trackID);
    put(out, "alignedClips", alignedClips);
    put(out, "offsetSamples", offsetSamples);
    put(out, "rateRatio", rateRatio);
    put(out, "confidence", confidence);
    put(out, "accepted", accepted);
    put(out, "enabled", enabled);
}

// accepted and enabled are stored separately, and a rebuild uses the alignment only when both are
// true. Offset and ratio must come back together with alignedClips: the clips are already aligned,
// while gain points are still converted with these two numbers.
SyncEdit SyncEdit::fromJSON(const Value& in) {
    requireObject(in);
    SyncEdit e;
    e.trackID = required<Base::UUID>(in, "trackID");
    e.alignedClips = required<std::vector<Clip>>(in, "alignedClips");
    e.offsetSamples = required<double>(in, "offsetSamples");
    e.rateRatio = required<double>(in, "rateRatio");
    e.confidence = required<double>(in, "confidence");
    e.accepted = required<bool>(in, "accepted");
    e.enabled = required<bool>(in, "enabled");
    return e;
}

// ---- VoiceGainEdit ----

void VoiceGainEdit::toJSON(Value& out) const {
    setObject(out);
    put(out, "trackID", trackID);
    put(out, "points", points);
}

// Points are read in stored order and not sorted here. A rebuild drops a point that lies before
// its predecessor, so the order matters.
VoiceGainEdit VoiceGainEdit::fromJSON(const Value& in) {
    requireObject(in);
    VoiceGainEdit e;
    e.trackID = required<Base::UUID>(in, "trackID");
    e.points = required<std::vector<GainPoint>>(in, "points");
    return e;
}

// ---- AutopilotRun ----

AutopilotRun AutopilotRun::make(const ShowPreset& preset, std::vector<TrackBaseline> baseline,
                                std::vector<GainPoint> masterBefore) {
    AutopilotRun run;
    run.id = Base::UUID::random();
    run.created = Base::Date::now();
    run.preset = preset;
    // A copy of the preset's stages: switching a stage later changes this set, while run.preset
    // still shows what the run began with.
    run.enabled = preset.stages;
    // Taken over by move, as is masterBefore, so large clip lists are not copied a second time.
    // These two are what a rebuild falls back on when stages are off.
    run.baseline = std::move(baseline);
    run.masterBefore = std::move(masterBefore);
    // masterResult is still empty at this point. A rebuild with normalization enabled would copy
    // that empty list into the master automation, so the result has to be filled in first.
    run.report = ProductionReport::make(preset.targetLUFS, preset.ceilingDBTP);
    return run;
}

void AutopilotRun::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "created", created);
    put(out, "preset", preset);
    put(out, "enabled", enabled);
    put(out, "completed", completed);
    put(out, "baseline", baseline);
    put(out, "masterBefore", masterBefore);
    put(out, "syncEdits", syncEdits);
    put(out, "voiceEdits", voiceEdits);
    put(out, "masterResult", masterResult);
    put(out, "report", report);
}

// Every part of the run is required, including lists that may be empty. Nothing is rebuilt while
// reading, and the track ids in baseline and edits are not compared with each other; a rebuild
// later matches them by id and skips a baseline whose track is gone.
AutopilotRun AutopilotRun::fromJSON(const Value& in) {
    requireObject(in);
    AutopilotRun run;
    run.id = required<Base::UUID>(in, "id");
    run.created = required<Base::Date>(in, "created");
    run.preset = required<ShowPreset>(in, "preset");
    run.enabled = required<std::set<AutopilotStageKind>>(in, "enabled");
    run.completed = required<std::set<AutopilotStageKind>>(in, "completed");
    run.baseline = required<std::vector<TrackBaseline>>(in, "baseline");
    run.masterBefore = required<std::vector<GainPoint>>(in, "masterBefore");
    run.syncEdits = required<std::vector<SyncEdit>>(in, "syncEdits");
    run.voiceEdits = required<std::vector<VoiceGainEdit>>(in, "voiceEdits");
    run.masterResult = required<std::vector<GainPoint>>(in, "masterResult");
    run.report = required<ProductionReport>(in, "report");
    return run;
}

} // namespace PodcastCore
