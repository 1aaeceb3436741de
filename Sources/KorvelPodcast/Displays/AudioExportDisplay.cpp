#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"

#include "Base/JSONCoding.hpp"

#include <exception>

namespace KorvelPodcast {

AudioExportDisplay::AudioExportDisplay(const Platform::SettingsStore& store, const char* key)
    : StoredSettingsDisplay(store, key) {
    if (const auto& text = storedSettings()) {
        try {
            settings = Base::JSON::decodeText<AudioFileSupport::AudioExportSettings>(*text);
        } catch (const std::exception&) {
            settings = {};
        }
    }
    settings.reconcile();
}

void AudioExportDisplay::follow(const PodcastCore::SessionAudioConfiguration& recording) {
    settings.sampleRate = static_cast<int>(recording.sampleRate);
    settings.bits = static_cast<int>(recording.bitDepth);
    settings.format =
        AudioFileSupport::audioExportFormatFromWireName(Base::JSON::wireName(recording.fileType))
            .value_or(AudioFileSupport::AudioExportFormat::bwf);
    settings.reconcile();
}

} // namespace KorvelPodcast
