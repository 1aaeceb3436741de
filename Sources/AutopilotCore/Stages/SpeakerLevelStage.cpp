#include "AutopilotCore/Stages/SpeakerLevelStage.hpp"

#include <algorithm>

namespace AutopilotCore {

using namespace PodcastCore;

StageResult SpeakerLevelStage::run(const Session& project, PipelineContext& context) const {
    Session session = project;
    const auto& inputs = context.inputs;
    const double n = static_cast<double>(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const VoiceInput& input = inputs[i];
        context.cancel->check();
        context.update(AutopilotStageKind::leveling, std::min(static_cast<double>(i) / n, 1.0),
                       "Gain-Automation · " + input.track.name);
        // The target before the fader, so that the voice reaches it after.
        ShowPreset preset = context.preset;
        preset.voiceLUFS -= input.track.volumeDB;
        std::vector<GainPoint> points = input.audio->voiceGain(preset, *context.cancel);
        if (session.autopilot)
            session.autopilot->voiceEdits.push_back(VoiceGainEdit{input.track.id, std::move(points)});
    }
    if (session.autopilot)
        session.autopilot->completed.insert(AutopilotStageKind::leveling);
    session.rebuildAutopilot();
    context.update(AutopilotStageKind::leveling, 1, "Sprecherpegel angeglichen.");
    return StageResult{session, {}, {}};
}

} // namespace AutopilotCore
