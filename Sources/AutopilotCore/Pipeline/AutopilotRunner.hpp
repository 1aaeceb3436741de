#pragma once

#include "AutopilotCore/Pipeline/Pipeline.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace AutopilotCore {

// One autopilot run on a copy of the caller's session: checks the selection, renders a voice file per
// selected track into a work folder, runs the preset's stages in their fixed order and returns the
// finished session. On failure or cancellation the files the stages made are deleted; the work folder
// goes in every case.
class AutopilotRunner final {
  public:
    static PodcastCore::Session
    run(const PodcastCore::Session& project, const std::vector<Base::UUID>& trackIDs,
        const std::filesystem::path& root, const std::filesystem::path& exportDirectory,
        const PodcastCore::ShowPreset& preset, std::shared_ptr<TranscriptionEngine> speech,
        std::shared_ptr<OfflineMixer> mixer, std::shared_ptr<const PipelineCancellation> cancel,
        bool allowCloud, ProgressCallback progress);
};

} // namespace AutopilotCore
