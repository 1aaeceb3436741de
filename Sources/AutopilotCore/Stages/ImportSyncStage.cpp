#include "AutopilotCore/Stages/ImportSyncStage.hpp"

#include <cmath>
#include <cstdio>
#include <map>

namespace AutopilotCore {

using namespace PodcastCore;

StageResult ImportSyncStage::run(const Session& project, PipelineContext& context) const {
    if (!project.autopilot || context.inputs.empty())
        return StageResult{project, {}, {}};
    Session session = project;
    AutopilotRun run = *project.autopilot;
    const auto& inputs = context.inputs;
    const VoiceInput& reference = inputs.front();

    std::map<Base::UUID, Alignment> table;
    table[reference.track.id] = Alignment{0, 1, 1, 0, true};
    std::vector<ReviewMarker> markers;
    const double n = static_cast<double>(inputs.size());
    for (size_t i = 1; i < inputs.size(); ++i) {
        const VoiceInput& input = inputs[i];
        context.cancel->check();
        context.update(AutopilotStageKind::sync, std::min(static_cast<double>(i) / n, 1.0),
                       "Versatz / Drift · " + input.track.name);
        const Alignment alignment =
            Alignment::estimate(*reference.audio, *input.audio, context.preset, *context.cancel);
        table[input.track.id] = alignment;
        if (!alignment.accepted) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", alignment.confidence);
            markers.push_back(ReviewMarker::make(
                AutopilotStageKind::sync, input.track.id, 0, 0, ReviewReason::uncertainSync,
                "Kein verlässlicher gemeinsamer Sync mit " + input.track.name + " (Konfidenz " + text +
                    "). Spur unverändert."));
        }
    }

    // The reference takes part with 0, so the lead is never negative; a NaN quotient is ignored.
    double lead = 0;
    for (const auto& [id, alignment] : table)
        if (alignment.accepted && alignment.offset / alignment.ratio > lead)
            lead = alignment.offset / alignment.ratio;

    for (const VoiceInput& input : inputs) {
        auto found = table.find(input.track.id);
        if (found == table.end())
            continue;
        const Alignment& alignment = found->second;
        const std::vector<Clip> current = input.track.clips.items();
        if (!alignment.accepted) {
            run.syncEdits.push_back(
                SyncEdit{input.track.id, current, 0, 1, alignment.confidence, false, true});
            continue;
        }
        const double shift = alignment.offset - lead * alignment.ratio;
        if (std::fabs(shift) < 0.5 && std::fabs(alignment.ratio - 1) < 0.00000001) {
            run.syncEdits.push_back(
                SyncEdit{input.track.id, current, 0, 1, alignment.confidence, true, true});
            continue;
        }
        const Base::UUID id = Base::UUID::random();
        const std::string filename = id.text() + ".f32";
        const std::filesystem::path url = context.root / "Media" / filename;
        const double length =
            std::ceil((static_cast<double>(input.audio->frames()) - shift) / alignment.ratio);
        const std::int64_t frames = length < 1 ? 1 : static_cast<std::int64_t>(length);
        // Listed only once the engine has created it, so a name clash never deletes someone else's file.
        input.audio->resample(url, frames, shift, alignment.ratio, *context.cancel);
        context.newMedia.push_back(url);
        const FloatAudio written(url, 1);
        const std::string name = input.track.name + " · Sync";
        session.assets.mutableItems().push_back(
            AudioAsset::make(id, filename, name, frames, 1, written.waveform()));
        const Clip clip = Clip::make(Base::UUID::random(), id, name, 0, 0, frames, 0, 0, 0);
        run.syncEdits.push_back(
            SyncEdit{input.track.id, {clip}, shift, alignment.ratio, alignment.confidence, true, true});
    }

    run.completed.insert(AutopilotStageKind::sync);
    session.autopilot = run;
    session.rebuildAutopilot();
    context.update(AutopilotStageKind::sync, 1, "Sync analysiert · Unsicherheit bleibt zur Prüfung.");
    return StageResult{session, markers, {}};
}

} // namespace AutopilotCore
