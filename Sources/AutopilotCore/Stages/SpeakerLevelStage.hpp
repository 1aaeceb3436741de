#pragma once

// Analyses its tracks side by side as the sync stage does (edits, progress, first failure in track order; a track's
// bleed in runs on all cores); FloatAudio::waveform measures runs of its buckets side by side.

#include "AutopilotCore/Pipeline/Pipeline.hpp"

namespace AutopilotCore {

// Levels every voice towards the preset's voice loudness after its own fader, as gain automation that
// the run record keeps and the rebuild writes onto the track.
class SpeakerLevelStage final : public PipelineStage {
  public:
    PodcastCore::AutopilotStageKind kind() const override {
        return PodcastCore::AutopilotStageKind::leveling;
    }
    StageResult run(const PodcastCore::Session& project, PipelineContext& context) const override;
};

} // namespace AutopilotCore
