/*
 * Turns PortAudio's device table into value copies and resolves device ids back to PortAudio
 * indexes. The queries reach PortAudio through initialise(), directly or by way of all() and
 * select(), so a failed start shows up as an empty list, nullopt, -1 or 0 and not as an exception.
 * The preference table stands apart from this: it has its own mutex, does not touch PortAudio and
 * takes ids that match no device.
 */
#include "Platform/Audio/AudioDevices.hpp"

#include <portaudio.h>

#include <map>
#include <mutex>

namespace Platform::Audio::AudioDevices {

namespace {

std::mutex preferencesMutex;
std::map<std::uint32_t, StreamPreferences> preferenceTable;

AudioDeviceInfo describe(int index, const PaDeviceInfo& device) {
    AudioDeviceInfo result;
    // The shift keeps 0 free for the default: index 0 becomes id 1, and select() subtracts the 1
    // again.
    result.id = static_cast<std::uint32_t>(index) + 1;
    result.name = device.name != nullptr ? device.name : "";
    if (const PaHostApiInfo* api = Pa_GetHostApiInfo(device.hostApi); api != nullptr && api->name != nullptr)
        result.hostAPI = api->name;
    // PortAudio's counts are signed; clamping before the cast keeps a negative one from becoming a
    // huge unsigned number.
    result.inputChannels = static_cast<std::uint32_t>(std::max(0, device.maxInputChannels));
    result.outputChannels = static_cast<std::uint32_t>(std::max(0, device.maxOutputChannels));
    result.defaultSampleRate = device.defaultSampleRate;
    result.lowInputLatency = device.defaultLowInputLatency;
    result.lowOutputLatency = device.defaultLowOutputLatency;
    return result;
}

} // namespace

bool initialise() {
    return initialisationError() == paNoError;
}

// The function-local static runs Pa_Initialize on the first call, and concurrent first callers
// wait for it. A failure is kept as well, so later calls do not try again.
int initialisationError() {
    // Kept initialised for the process: terminating would invalidate the ids handed out. PortAudioShim
    // silences the sound layers when it opens PortAudio.
    static const PaError error = Pa_Initialize();
    return error;
}

std::vector<AudioDeviceInfo> all() {
    std::vector<AudioDeviceInfo> result;
    if (!initialise())
        return result;
    // A negative count is a PortAudio error; the loop then runs zero times and the list stays
    // empty.
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i)
        if (const PaDeviceInfo* device = Pa_GetDeviceInfo(i); device != nullptr)
            result.push_back(describe(i, *device));
    return result;
}

// Id 0 means the default output here, since there is no scope to choose by. The result carries the
// resolved id, not 0.
std::optional<AudioDeviceInfo> info(std::uint32_t device) {
    if (!initialise())
        return std::nullopt;
    int index = device == 0 ? Pa_GetDefaultOutputDevice() : static_cast<int>(device - 1);
    if (device > static_cast<std::uint32_t>(Pa_GetDeviceCount()) || index < 0)
        return std::nullopt;
    const PaDeviceInfo* found = Pa_GetDeviceInfo(index);
    if (found == nullptr)
        return std::nullopt;
    return describe(index, *found);
}

int select(std::uint32_t device, Scope scope) {
    if (!initialise())
        return -1;
    if (device == 0) {
        const PaDeviceIndex index =
            scope == Scope::input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        return index == paNoDevice ? -1 : index;
    }
    // Ids run from 1 to the count: with 3 devices, id 3 gives index 2 and id 4 is refused.
    if (device > static_cast<std::uint32_t>(Pa_GetDeviceCount()))
        return -1;
    return static_cast<int>(device - 1);
}

std::uint32_t channelCount(std::uint32_t device, Scope scope) {
    const int index = select(device, scope);
    if (index < 0)
        return 0;
    const PaDeviceInfo* found = Pa_GetDeviceInfo(index);
    if (found == nullptr)
        return 0;
    return static_cast<std::uint32_t>(
        std::max(0, scope == Scope::input ? found->maxInputChannels : found->maxOutputChannels));
}

// Both strings must match exactly. If two devices share host API and name, the one with the lower
// index wins.
std::uint32_t find(const std::string& hostAPI, const std::string& name) {
    for (const AudioDeviceInfo& device : all())
        if (device.hostAPI == hostAPI && device.name == name)
            return device.id;
    return 0;
}

// Looks up without inserting, so an id never set yields two empty optionals. The key is the id as
// passed: 0 has its own entry, apart from that of the device it resolves to.
StreamPreferences preferences(std::uint32_t device) {
    std::lock_guard lock(preferencesMutex);
    const auto found = preferenceTable.find(device);
    return found == preferenceTable.end() ? StreamPreferences{} : found->second;
}

void setPreferredRate(std::uint32_t device, double rate) {
    std::lock_guard lock(preferencesMutex);
    // operator[] creates the entry on first use; an earlier buffer choice for the device stays as
    // it was.
    preferenceTable[device].sampleRate = rate;
}

void setPreferredBuffer(std::uint32_t device, std::uint32_t frames) {
    std::lock_guard lock(preferencesMutex);
    preferenceTable[device].bufferFrames = frames;
}

} // namespace Platform::Audio::AudioDevices
