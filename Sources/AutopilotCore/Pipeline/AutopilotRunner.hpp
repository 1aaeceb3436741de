#pragma once

// The autopilot's run: it checks the selection, renders each selected track alone into the run's work folder
// (AutopilotWork/.zb-autopilot-<UUID> in the session folder, held and removed however the run ends; side by side,
// progress and the first failure in track order), runs the enabled stages in fixed order on a copy of the caller's
// session and calls discardMedia() on any failure or a late cancellation. It syncs each stage's new files on a
// thread of its own. When the export stage starts, a thread of its own removes the voices and the mixes no longer
// read; after the last stage it releases the context and removes the rest of the work folder side by side with the
// last syncs, and returns once both are done. The wall and process CPU time of the voice preparation and of each
// stage go to the system log ("Autopilot: …", ident com.korvelbrenhal.brisolette), since the run's report has no
// place for them.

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
