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

int AudioExportDisplay::observe(std::function<void()> observer) {
    const int id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void AudioExportDisplay::unobserve(int id) {
    observers_.erase(id);
}

void AudioExportDisplay::notify() {
    // An observer may unregister itself or others while being told.
    const auto current = observers_;
    for (const auto& [id, observer] : current)
        if (observers_.count(id))
            observer();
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
