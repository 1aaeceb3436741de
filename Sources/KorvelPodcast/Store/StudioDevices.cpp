/*
 * Stores the device lists and choices and signals each write. Plain values go through one shared
 * helper, while the two chosen devices spell out the same sequence because a hook has to run
 * between the assignment and the signal.
 */
#include "KorvelPodcast/Store/StudioDevices.hpp"

#include <utility>

namespace KorvelPodcast {

StudioDevices::StudioDevices(Hooks hooks) : hooks_(std::move(hooks)) {}

template <class T> void StudioDevices::publish(T& field, T value, void (StudioDevices::*signal)()) {
    hooks_.announce();
    field = std::move(value);
    (this->*signal)();
}

void StudioDevices::setDevices(std::vector<AudioDevice> value) {
    publish(devices_, std::move(value), &StudioDevices::devicesChanged);
}
void StudioDevices::setInputDevice(std::uint32_t value) {
    hooks_.announce();
    inputDevice_ = value;
    // Called after the assignment so that the hook can already read the new device, and before the
    // signal so that directly connected slots run once the hook has returned.
    hooks_.inputChosen();
    emit inputDeviceChanged();
}
void StudioDevices::setOutputDevice(std::uint32_t value) {
    hooks_.announce();
    outputDevice_ = value;
    hooks_.outputChosen();
    emit outputDeviceChanged();
}
void StudioDevices::setDefaultInputDevice(std::uint32_t value) {
    publish(defaultInputDevice_, value, &StudioDevices::defaultInputDeviceChanged);
}
void StudioDevices::setDefaultOutputDevice(std::uint32_t value) {
    publish(defaultOutputDevice_, value, &StudioDevices::defaultOutputDeviceChanged);
}
void StudioDevices::setOutputChannelNames(std::vector<std::string> value) {
    publish(outputChannelNames_, std::move(value), &StudioDevices::outputChannelNamesChanged);
}

} // namespace KorvelPodcast
