#pragma once

// The machine's audio devices through PortAudio. A device id is the PortAudio index + 1; 0 is the system's
// default. A stored choice is found again by host API and name, since indexes move between runs. No device
// at all is a normal state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Audio {

enum class Scope { input, output };

struct AudioDeviceInfo {
    std::uint32_t id = 0;
    std::string name;
    std::string hostAPI;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    double defaultSampleRate = 0;
    double lowInputLatency = 0;  // seconds
    double lowOutputLatency = 0; // seconds

    bool operator==(const AudioDeviceInfo&) const = default;
};

namespace AudioDevices {

// Initialises PortAudio once for the process with the sound layers' stderr chatter silenced.
// False when PortAudio cannot start (then there are no devices).
bool initialise();
// What initialise() got from Pa_Initialize: 0, or the PortAudio error (Pa_GetErrorText names the cause).
int initialisationError();

std::vector<AudioDeviceInfo> all();
std::optional<AudioDeviceInfo> info(std::uint32_t device);
// The PortAudio index for an id, resolving 0 to the default of the scope; -1 when there is none.
int select(std::uint32_t device, Scope scope);
std::uint32_t channelCount(std::uint32_t device, Scope scope);
// 0 when no device of that host API has that name.
std::uint32_t find(const std::string& hostAPI, const std::string& name);

// The rate and buffer size the next stream on a device opens with (the settings backend sets them).
struct StreamPreferences {
    std::optional<double> sampleRate;
    std::optional<std::uint32_t> bufferFrames;
};
StreamPreferences preferences(std::uint32_t device);
void setPreferredRate(std::uint32_t device, double rate);
void setPreferredBuffer(std::uint32_t device, std::uint32_t frames);

} // namespace AudioDevices

} // namespace Platform::Audio
