#pragma once

// The audio devices as the studio shows them: the listed devices, the chosen input and output (0: the
// system's default), the defaults found and the playback device's channel names. A companion the store owns
// and fills (refreshDevices); views that list or choose devices read and connect to it. Every write announces
// through the store first (its `aboutToChange()`), assigns, runs the store's handler of a chosen device
// (input monitoring, the output's channel names) and emits its own signal, also when the value is unchanged.
// Main thread only.

#include "KorvelPodcast/Engine/AudioDevices.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioDevices final : public QObject {
    Q_OBJECT

  public:
    struct Hooks {
        std::function<void()> announce;     // before every write
        std::function<void()> inputChosen;  // after a new input is assigned
        std::function<void()> outputChosen; // after a new output is assigned
    };
    explicit StudioDevices(Hooks hooks);
    StudioDevices(const StudioDevices&) = delete;
    StudioDevices& operator=(const StudioDevices&) = delete;

    const std::vector<AudioDevice>& devices() const { return devices_; }
    void setDevices(std::vector<AudioDevice> value);
    std::uint32_t inputDevice() const { return inputDevice_; }
    void setInputDevice(std::uint32_t value);
    std::uint32_t outputDevice() const { return outputDevice_; }
    void setOutputDevice(std::uint32_t value);
    std::uint32_t defaultInputDevice() const { return defaultInputDevice_; }
    void setDefaultInputDevice(std::uint32_t value);
    std::uint32_t defaultOutputDevice() const { return defaultOutputDevice_; }
    void setDefaultOutputDevice(std::uint32_t value);
    const std::vector<std::string>& outputChannelNames() const { return outputChannelNames_; }
    void setOutputChannelNames(std::vector<std::string> value);

  signals:
    void devicesChanged();
    void inputDeviceChanged();
    void outputDeviceChanged();
    void defaultInputDeviceChanged();
    void defaultOutputDeviceChanged();
    void outputChannelNamesChanged();

  private:
    template <class T> void publish(T& field, T value, void (StudioDevices::*signal)());

    Hooks hooks_;
    std::vector<AudioDevice> devices_;
    std::uint32_t inputDevice_ = 0;
    std::uint32_t outputDevice_ = 0;
    std::uint32_t defaultInputDevice_ = 0;
    std::uint32_t defaultOutputDevice_ = 0;
    std::vector<std::string> outputChannelNames_;
};

} // namespace KorvelPodcast
