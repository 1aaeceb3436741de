/*
 * Recomputes clips and gain automation from the stored autopilot run, so stages can be switched on
 * and off without undoing anything step by step. Each rebuild starts from the baseline and lays
 * the enabled edits over it, which makes repeated rebuilds give the same result. Switching a stage
 * changes the enabled set first, marks the report outdated and then rebuilds.
 */
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PodcastCore {

namespace {

// Halves away from zero, raised to 0; a frame that is not finite or too large for 64 bits is clamped
// rather than left undefined.
std::int64_t mappedFrame(std::int64_t frame, const SyncEdit& edit) {
    // Frame 48000 with offset 480 and ratio 1.001 gives 47472.53, rounded to 47473.
    const double mapped = std::round((static_cast<double>(frame) - edit.offsetSamples) / edit.rateRatio);
    // Negated so that NaN, which fails every comparison, also ends up as 0.
    if (!(mapped > 0))
        return 0;
    if (mapped >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(mapped);
}

} // namespace

void Session::rebuildAutopilot() {
    if (!autopilot)
        return;
    const AutopilotRun& run = *autopilot;
    const bool syncOn = run.enabled.count(AutopilotStageKind::sync) != 0;
    const bool levelingOn = run.enabled.count(AutopilotStageKind::leveling) != 0;
    for (const auto& baseline : run.baseline) {
        auto track = std::find_if(tracks.begin(), tracks.end(),
                                  [&](const Track& t) { return t.id == baseline.trackID; });
        if (track == tracks.end())
            continue;
        // Clips and automation set on this track since the run are overwritten here.
        track->clips = baseline.clips;
        track->gainAutomation = baseline.automation;
        const SyncEdit* sync = nullptr;
        if (syncOn)
            for (const auto& edit : run.syncEdits)
                if (edit.trackID == baseline.trackID && edit.accepted && edit.enabled) {
                    sync = &edit;
                    break;
                }
        if (sync)
            track->clips = sync->alignedClips;
        const VoiceGainEdit* voice = nullptr;
        if (levelingOn)
            for (const auto& edit : run.voiceEdits)
                if (edit.trackID == baseline.trackID) {
                    voice = &edit;
                    break;
                }
        if (!sync && !voice)
            continue;
        std::vector<GainPoint> points;
        // Voice points replace the baseline automation rather than adding to it.
        for (GainPoint point : voice ? voice->points : baseline.automation) {
            if (sync)
                point.frame = mappedFrame(point.frame, *sync);
            // Keeps frames strictly ascending. With offset 1000 and ratio 1, points at 200, 600
            // and 1500 map to 0, 0 and 500: the second replaces the first. A point that would go
            // backwards is dropped.
            if (!points.empty() && points.back().frame == point.frame)
                points.back() = point;
            else if (points.empty() || points.back().frame < point.frame)
                points.push_back(point);
        }
        track->gainAutomation = std::move(points);
    }
    masterAutomation =
        run.enabled.count(AutopilotStageKind::normalization) != 0 ? run.masterResult : run.masterBefore;
}

void Session::setAutopilotStage(AutopilotStageKind stage, bool enabled) {
    if (!autopilot)
        return;
    if (enabled)
        autopilot->enabled.insert(stage);
    else
        autopilot->enabled.erase(stage);
    // Either direction of the switch also turns normalization off, so the rebuild below returns
    // the master automation to masterBefore.
    if (stage == AutopilotStageKind::sync || stage == AutopilotStageKind::leveling)
        autopilot->enabled.erase(AutopilotStageKind::normalization);
    autopilot->report.verified = false;
    autopilot->report.stale = true;
    rebuildAutopilot();
}

} // namespace PodcastCore
