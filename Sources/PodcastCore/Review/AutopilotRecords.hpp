#pragma once

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"
#include "PodcastCore/Review/GainPoint.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

// The result of one loudness measurement of a mix or an exported file. Levels the analysis cannot
// compute are -200 rather than an infinity.
struct LoudnessMeasurement {
    double integratedLUFS = 0;
    double truePeakDBTP = 0;
    double samplePeakDBFS = 0;
    double noiseFloorDBFS = 0;
    bool valid = false;
    std::uint64_t invalidSamples = 0;

    bool operator==(const LoudnessMeasurement&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static LoudnessMeasurement fromJSON(const Base::JSON::Value& in);
};

// The summary of one autopilot run.
struct ProductionReport {
    std::optional<LoudnessMeasurement> before;
    std::optional<LoudnessMeasurement> after;
    double targetLUFS = 0;
    double ceilingDBTP = 0;
    std::int64_t wordCount = 0;
    std::int64_t removedFillers = 0;
    std::int64_t savedFrames = 0;
    double peakReductionDB = 0;
    bool verified = false;
    // The session's audio changed since the report was made; out of date whatever `verified` says.
    bool stale = false;
    std::optional<std::string> exportFile;

    // A new report: the two targets, everything else empty or zero.
    static ProductionReport make(double targetLUFS, double ceilingDBTP);

    bool operator==(const ProductionReport&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static ProductionReport fromJSON(const Base::JSON::Value& in);
};

// A track's clips and gain automation before an autopilot run changed them.
struct TrackBaseline {
    Base::UUID trackID;
    std::vector<Clip> clips;
    std::vector<GainPoint> automation;

    bool operator==(const TrackBaseline&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static TrackBaseline fromJSON(const Base::JSON::Value& in);
};

// The alignment of one track proposed by the synchronisation stage. A position p before alignment is
// (p - offsetSamples) / rateRatio after it.
struct SyncEdit {
    Base::UUID trackID;
    std::vector<Clip> alignedClips;
    double offsetSamples = 0;
    double rateRatio = 1.0;
    double confidence = 0;
    bool accepted = false;
    bool enabled = false;

    const Base::UUID& id() const { return trackID; }

    bool operator==(const SyncEdit&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static SyncEdit fromJSON(const Base::JSON::Value& in);
};

// The voice levelling of one track: gain points on the track as it was before alignment.
struct VoiceGainEdit {
    Base::UUID trackID;
    std::vector<GainPoint> points;

    bool operator==(const VoiceGainEdit&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static VoiceGainEdit fromJSON(const Base::JSON::Value& in);
};

// The record of one autopilot run, from which the session's affected tracks are rebuilt.
struct AutopilotRun {
    Base::UUID id;
    Base::Date created;
    ShowPreset preset;
    std::set<AutopilotStageKind> enabled;
    std::set<AutopilotStageKind> completed;
    std::vector<TrackBaseline> baseline;
    std::vector<GainPoint> masterBefore;
    std::vector<SyncEdit> syncEdits;
    std::vector<VoiceGainEdit> voiceEdits;
    std::vector<GainPoint> masterResult;
    ProductionReport report;

    // A new run: new id, created now, the preset's stages enabled, no edits, a new report with the
    // preset's targets. Checks nothing.
    static AutopilotRun make(const ShowPreset& preset, std::vector<TrackBaseline> baseline,
                             std::vector<GainPoint> masterBefore);

    bool operator==(const AutopilotRun&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static AutopilotRun fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
