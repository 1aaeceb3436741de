/*
 * Brings the whole mix to the preset's loudness without passing its true peak ceiling. It renders
 * the session once without master gain, then derives a gain curve from that mix, renders with it,
 * measures, and corrects the gain by the remaining error, for at most eight passes. The last curve
 * stays in the session even when the target is missed; markers then tell of the miss.
 */
#include "AutopilotCore/Stages/LoudnessStage.hpp"

#include <cmath>
#include <cstdio>
#include <system_error>

namespace AutopilotCore {

using namespace PodcastCore;

namespace {

// A format with one placeholder ignores b. Text beyond 159 characters is cut off.
std::string formatted(const char* format, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

ReviewMarker mixMarker(ReviewReason reason, std::string message) {
    return ReviewMarker::make(AutopilotStageKind::normalization, std::nullopt, 0, 0, reason,
                              std::move(message));
}

} // namespace

StageResult LoudnessStage::run(const Session& project, PipelineContext& context) const {
    Session session = project;
    // Emptied before the first mix, so that a curve from an earlier run is neither measured nor
    // stacked under the new one.
    session.masterAutomation = std::vector<GainPoint>{};
    const double target = context.preset.targetLUFS;
    const double ceiling = context.preset.ceilingDBTP;
    // Every pass computes its curve from this one file, so gains do not pile up. It must not be
    // the kept mix, which measuredMix deletes when the next one comes.
    const auto [source, before] = context.mixWithLoudness(session, "pre-normalization");
    const int channels = static_cast<int>(context.preset.outputChannels);
    if (session.autopilot)
        session.autopilot->report.before = before;
    if (!before.valid) {
        if (session.autopilot) {
            session.autopilot->masterResult.clear();
            session.autopilot->report.after = before;
        }
        return StageResult{
            session,
            {mixMarker(ReviewReason::analysis, "Keine belastbare Lautheit: Stille, zu kurze Aufnahme oder "
                                               "ungültige Samples. Keine Normalisierung.")},
            {}};
    }
    // Written out so that a NaN gives the lower bound.
    double gain = target - before.integratedLUFS;
    gain = gain >= -48 ? (gain <= 24 ? gain : 24) : -48;
    int pass = 0;
    context.cancel->check();
    context.update(AutopilotStageKind::normalization, 0, "Lautheit und True Peak prüfen · Pass 1");
    LoudnessMeasurement after;
    double g = gain;
    for (;;) {
        // Read a stretch at a time: the mix is never mapped beside the media the mixer keeps for the next.
        std::vector<GainPoint> points =
            FloatAudio::peakGain(source, channels, gain, ceiling, *context.cancel);
        session.masterAutomation = points;
        if (session.autopilot)
            session.autopilot->masterResult = points;
        // The context keeps only the last normalised mix, which the export then takes as it is.
        after = context.measuredMix(session, "normalized").loudness;
        // Tighter than the 0.3 checked after the loop: a last pass that ends 0.28 off still gets
        // no marker.
        if (after.valid && std::fabs(after.integratedLUFS - target) <= 0.25 &&
            after.truePeakDBTP <= ceiling) {
            g = gain;
            break;
        }
        // Peak control can take loudness away, so the shortfall is added on top: target -16, gain
        // 7.5 and a result of -16.6 give 8.1 next. The bounds are wider than for the first gain to
        // leave room for this.
        double next = gain + target - after.integratedLUFS;
        next = next >= -60 ? (next <= 30 ? next : 30) : -60;
        ++pass;
        if (pass == 8) {
            g = next;
            break;
        }
        gain = next;
        context.cancel->check();
        context.update(AutopilotStageKind::normalization, std::min(pass * 0.125, 1.0),
                       "Lautheit und True Peak prüfen · Pass " + std::to_string(pass + 1));
    }
    std::vector<ReviewMarker> markers;
    if (!after.valid || std::fabs(after.integratedLUFS - target) > 0.3)
        markers.push_back(mixMarker(ReviewReason::loudnessTarget,
                                    formatted("Lautheitsziel nicht erreicht: %.2f statt %.2f LUFS. "
                                              "Dynamik prüfen.",
                                              after.integratedLUFS, target)));
    if (after.truePeakDBTP > ceiling)
        markers.push_back(
            mixMarker(ReviewReason::truePeak,
                      formatted("True Peak %.2f dBTP liegt über dem Ziel.", after.truePeakDBTP)));
    if (session.autopilot) {
        auto& report = session.autopilot->report;
        report.after = after;
        // What the plain gain would have made of the peak, less what was measured: gain 7.5 on a
        // peak of -2 gives 5.5, and a result of -1 means 6.5 dB of reduction. A NaN yields 0.
        report.peakReductionDB = std::max(0.0, g + before.truePeakDBTP - after.truePeakDBTP);
        report.verified = markers.empty();
        report.stale = false;
        // Marked completed even with markers, as a missed target does not fail the run.
        session.autopilot->completed.insert(AutopilotStageKind::normalization);
    }
    context.update(AutopilotStageKind::normalization, 1,
                   "Lautheit gemessen und Master-Automation gespeichert.");
    return StageResult{session, markers, {}};
}

} // namespace AutopilotCore
