#pragma once

// The settings window's pages and its audio state. Main thread only.

#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Displays/StudioSettingsTab.hpp"
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace KorvelPodcast {

class StudioStore;

// The settings window's audio state, one per store for its life (it outlives the window): the chosen
// devices and requests (0 = system default or no change), the driver values last read, the busy flags and
// the texts. Every setter emits changed() when the value differs. A readout's result is taken over only while
// `generation` still has its start value.
class StudioSettingsDisplay final : public PublishedDisplay {
  public:
    StudioSettingsTab tab() const { return tab_; }
    std::uint32_t inputDevice() const { return inputDevice_; }
    std::uint32_t outputDevice() const { return outputDevice_; }
    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }
    std::int64_t inputBuffer() const { return inputBuffer_; }
    std::int64_t outputBuffer() const { return outputBuffer_; }
    const std::optional<PodcastCore::AudioHardwareSnapshot>& input() const { return input_; }
    const std::optional<PodcastCore::AudioHardwareSnapshot>& output() const { return output_; }
    bool loading() const { return loading_; }
    bool applying() const { return applying_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& message() const { return message_; }
    const std::optional<Base::Date>& readAt() const { return readAt_; }

    void setTab(StudioSettingsTab value) { publish(tab_, value); }
    void setInputDevice(std::uint32_t value) { publish(inputDevice_, value); }
    void setOutputDevice(std::uint32_t value) { publish(outputDevice_, value); }
    void setInputRate(double value) { publish(inputRate_, value); }
    void setOutputRate(double value) { publish(outputRate_, value); }
    void setInputBuffer(std::int64_t value) { publish(inputBuffer_, value); }
    void setOutputBuffer(std::int64_t value) { publish(outputBuffer_, value); }
    void setInput(std::optional<PodcastCore::AudioHardwareSnapshot> value) {
        publish(input_, std::move(value));
    }
    void setOutput(std::optional<PodcastCore::AudioHardwareSnapshot> value) {
        publish(output_, std::move(value));
    }
    void setLoading(bool value) { publish(loading_, value); }
    void setApplying(bool value) { publish(applying_, value); }
    void setError(std::optional<std::string> value) { publish(error_, std::move(value)); }
    void setMessage(std::string value) { publish(message_, std::move(value)); }
    void setReadAt(std::optional<Base::Date> value) { publish(readAt_, std::move(value)); }

    // Not published.
    Base::UUID generation = Base::UUID::random();

  private:
    StudioSettingsTab tab_ = StudioSettingsTab::audio;
    std::uint32_t inputDevice_ = 0;
    std::uint32_t outputDevice_ = 0;
    double inputRate_ = 0;
    double outputRate_ = 0;
    std::int64_t inputBuffer_ = 0;
    std::int64_t outputBuffer_ = 0;
    std::optional<PodcastCore::AudioHardwareSnapshot> input_;
    std::optional<PodcastCore::AudioHardwareSnapshot> output_;
    bool loading_ = false;
    bool applying_ = false;
    std::optional<std::string> error_;
    std::string message_;
    std::optional<Base::Date> readAt_;
};

// The store's one, attached by the store itself.
StudioSettingsDisplay& studioSettings(StudioStore& store);

} // namespace KorvelPodcast
