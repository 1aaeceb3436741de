#pragma once

#include "AutopilotCore/Pipeline/Pipeline.hpp"

namespace AutopilotCore {

// Transcribes every voice input with the run's engine and stores one transcript per track; uncertain
// passages, doubtful words, shared timestamps and failed tracks become markers. A failed track keeps its
// earlier transcript and does not stop the run. The tracks run side by side as far as the engine and the cores
// allow; the results are applied in track order, the same as one after the other.
class TranscriptionStage final : public PipelineStage {
  public:
    PodcastCore::AutopilotStageKind kind() const override {
        return PodcastCore::AutopilotStageKind::transcription;
    }
    StageResult run(const PodcastCore::Session& project, PipelineContext& context) const override;
};

} // namespace AutopilotCore
