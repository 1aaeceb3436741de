#pragma once

// The state of the audio export sheet: the export settings, loaded once from the stored JSON under
// "audioExportSettings" (missing or unreadable data gives the defaults). Opening or creating a session
// makes them follow the session's recording format. Every setter emits changed() when the value differs. Main
// thread only.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "KorvelPodcast/Displays/StoredSettingsDisplay.hpp"
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "PodcastCore/Session/SessionConfiguration.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace AutopilotCore {
class PipelineCancellation;
}

namespace KorvelPodcast {

class StudioStore;

class AudioExportDisplay final : public PublishedDisplay, public StoredSettingsDisplay {
  public:
    AudioExportDisplay() = default;
    AudioExportDisplay(const Platform::SettingsStore& settings, const char* key);

    const AudioFileSupport::AudioExportSettings& settings() const { return settings_; }
    bool isPresented() const { return isPresented_; }
    bool isRunning() const { return isRunning_; }
    double fraction() const { return fraction_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }
    // The last export's missed loudness target and its reason, German; empty when reached.
    const std::string& loudnessNote() const { return loudnessNote_; }
    bool verifyExport() const { return verifyExport_; }
    bool showReportAfterDismiss() const { return showReportAfterDismiss_; }

    void setSettings(AudioFileSupport::AudioExportSettings value) { publish(settings_, std::move(value)); }
    void setIsPresented(bool value) { publish(isPresented_, value); }
    void setIsRunning(bool value) { publish(isRunning_, value); }
    void setFraction(double value) { publish(fraction_, value); }
    void setMessage(std::string value) { publish(message_, std::move(value)); }
    void setError(std::optional<std::string> value) { publish(error_, std::move(value)); }
    void setLoudnessNote(std::string value) { publish(loudnessNote_, std::move(value)); }
    void setVerifyExport(bool value) { publish(verifyExport_, value); }
    void setShowReportAfterDismiss(bool value) { publish(showReportAfterDismiss_, value); }

    // Not published: the running export's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    // Rate, depth and the format of the same name as the recording file type, then reconciled.
    void follow(const PodcastCore::SessionAudioConfiguration& recording);

  private:
    AudioFileSupport::AudioExportSettings settings_;
    bool isPresented_ = false;
    bool isRunning_ = false;
    double fraction_ = 0;
    std::string message_;
    std::optional<std::string> error_;
    std::string loudnessNote_;
    bool verifyExport_ = true;
    bool showReportAfterDismiss_ = false;
};

// The store's one, attached by the store itself.
AudioExportDisplay& audioExport(StudioStore& store);
const AudioExportDisplay& audioExport(const StudioStore& store);

} // namespace KorvelPodcast
