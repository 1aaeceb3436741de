#pragma once

// The WAV goes through the engine's exclusive writer, and the TXT, SRT, report and chapters files as a temporary
// beside the target renamed with RENAME_NOREPLACE, so no export ever replaces an existing file; TranscriptExport
// builds both transcripts from TranscriptEdits::tokens.

#include "AutopilotCore/Pipeline/Pipeline.hpp"

#include <string>
#include <string_view>

namespace AutopilotCore {

// Mixes the finished session, checks it once more and only then writes the 24-bit WAV, the transcripts,
// the production report and the chapters into the export folder. A mix that misses the gate is held
// back with a marker instead; that is no failure.
class ExportStage final : public PipelineStage {
  public:
    PodcastCore::AutopilotStageKind kind() const override { return PodcastCore::AutopilotStageKind::export_; }
    StageResult run(const PodcastCore::Session& project, PipelineContext& context) const override;

    // The title made safe for a file name (anything but letters, digits, space, "_" and "-" becomes
    // "_"), at most 100 characters and 200 bytes, then "-" and 8 characters of a fresh id.
    static std::string baseName(std::string_view title);
};

} // namespace AutopilotCore
