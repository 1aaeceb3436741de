#pragma once

// The state of the audio export sheet: the export settings, loaded once from the stored JSON under
// "audioExportSettings" (missing or unreadable data gives the defaults). Opening or creating a session
// makes them follow the session's recording format. Main thread only.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "KorvelPodcast/Displays/StoredSettingsDisplay.hpp"
#include "KorvelPodcast/Widgets/DisplayObservers.hpp"
#include "PodcastCore/Session/SessionConfiguration.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace AutopilotCore {
class PipelineCancellation;
}

namespace KorvelPodcast {

class AudioExportDisplay : public StoredSettingsDisplay, public DisplayObservers {
  public:
    AudioExportDisplay() = default;
    AudioExportDisplay(const Platform::SettingsStore& settings, const char* key);

    AudioFileSupport::AudioExportSettings settings;

    // The sheet's state; whoever changes it calls notify().
    bool isPresented = false;
    bool isRunning = false;
    double fraction = 0;
    std::string message;
    std::optional<std::string> error;
    // The last export's missed loudness target and its reason, German; empty when reached.
    std::string loudnessNote;
    bool verifyExport = true;
    bool showReportAfterDismiss = false;
    // The running export's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    // Rate, depth and the format of the same name as the recording file type, then reconciled.
    void follow(const PodcastCore::SessionAudioConfiguration& recording);
};

} // namespace KorvelPodcast
