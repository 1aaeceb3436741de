#pragma once

// Sync aligns its tracks against the reference and resamples them side by side (a thread per track, up to one per
// core), lists each file once it exists, and adds assets and edits and rethrows the first failure in track order. A
// track whose ratio is within the in-place bound of 1 moves by a plain shift at ratio 1: that close, the ratio is
// the measurement's noise (ImportSyncStage.TrackWithoutDriftIsMovedByAPlainShift).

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
