#pragma once

// The state of the audio export sheet: the export settings, loaded once from the stored JSON under
// "audioExportSettings" (missing or unreadable data gives the defaults). Opening or creating a session
// makes them follow the session's recording format. Main thread only.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "KorvelPodcast/Store/FeatureDisplays.hpp"
#include "PodcastCore/Session/SessionConfiguration.hpp"

namespace KorvelPodcast {

class AudioExportDisplay : public StoredSettingsDisplay {
  public:
    AudioExportDisplay() = default;
    AudioExportDisplay(const Platform::SettingsStore& settings, const char* key);

    AudioFileSupport::AudioExportSettings settings;

    // Rate, depth and the format of the same name as the recording file type, then reconciled.
    void follow(const PodcastCore::SessionAudioConfiguration& recording);
};

} // namespace KorvelPodcast
