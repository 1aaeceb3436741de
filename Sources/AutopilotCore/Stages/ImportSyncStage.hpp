#pragma once

#include "AutopilotCore/Pipeline/Pipeline.hpp"

namespace AutopilotCore {

// Aligns every voice input to the first one; writes re-timed media for the accepted ones that are not
// already in place and records sync edits in the run; uncertain alignments become markers.
class ImportSyncStage final : public PipelineStage {
  public:
    PodcastCore::AutopilotStageKind kind() const override { return PodcastCore::AutopilotStageKind::sync; }
    StageResult run(const PodcastCore::Session& project, PipelineContext& context) const override;
};

} // namespace AutopilotCore
