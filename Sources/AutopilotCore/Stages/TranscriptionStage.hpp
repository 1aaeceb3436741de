#pragma once

// Transcribes its tracks side by side when the engine allows (TranscriptionEngine::parallelCalls(locale), 1 by
// default, so stand-ins and engines with state get one thread at a time): up to one call per usable core, each with
// its share of the cores less one for the window (TranscriptionRequest::threads, 0 when alone: the engine's choice).
// Progress, the sum of the tracks' fractions, never falls; the job's stop request, seen on the stage's thread only,
// becomes the token's flag every call watches, and no track starts after it. Results are applied afterwards in track
// order exactly as one after the other (transcripts, markers, first failure, cancellation). The fresh words are also
// placed as the tracks' own source transcripts (TranscriptEdits::anchoringTrackTranscripts), so that they carry clip
// and asset and the text cuts take them; the per-track transcripts stay for the later stages.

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
