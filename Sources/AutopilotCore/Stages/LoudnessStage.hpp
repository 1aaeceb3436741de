#pragma once

// Its peak plan (FloatAudio::peakGain) reads the mix a stretch at a time, as the export's WAV (::writeWAV) and the
// sync stage's waveforms (::waveform) do.

#include "AutopilotCore/Pipeline/Pipeline.hpp"

namespace AutopilotCore {

// Normalises the whole mix to the preset's loudness under its true-peak ceiling with master automation,
// re-measuring up to eight times; a missed target or peak becomes a marker.
class LoudnessStage final : public PipelineStage {
  public:
    PodcastCore::AutopilotStageKind kind() const override {
        return PodcastCore::AutopilotStageKind::normalization;
    }
    StageResult run(const PodcastCore::Session& project, PipelineContext& context) const override;
};

} // namespace AutopilotCore
