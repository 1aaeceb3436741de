/*
 * Restores the export settings from stored JSON at construction and later adapts them to a
 * session's recording; both routes reconcile the settings before others see them.
 */
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"

#include "Base/JSONCoding.hpp"

#include <exception>

namespace KorvelPodcast {

AudioExportDisplay::AudioExportDisplay(const Platform::SettingsStore& store, const char* key)
    : StoredSettingsDisplay(store, key) {
    if (const auto& text = storedSettings()) {
        try {
            settings_ = Base::JSON::decodeText<AudioFileSupport::AudioExportSettings>(*text);
        } catch (const std::exception&) {
            settings_ = {};
        }
    }
    settings_.reconcile();
}

void AudioExportDisplay::follow(const PodcastCore::SessionAudioConfiguration& recording) {
    // Working on a copy keeps the fields the recording doesn't determine and publishes once, with
    // the reconciled result.
    AudioFileSupport::AudioExportSettings next = settings_;
    next.sampleRate = static_cast<int>(recording.sampleRate);
    next.bits = static_cast<int>(recording.bitDepth);
    next.format = AudioFileSupport::audioExportFormatFromWireName(Base::JSON::wireName(recording.fileType))
                      .value_or(AudioFileSupport::AudioExportFormat::bwf);
    next.reconcile();
    setSettings(std::move(next));
}

} // namespace KorvelPodcast
