#pragma once

// The machine's audio interfaces as the whole app sees them: listed, the system defaults resolved, channel
// counts read. PortAudio only learns of devices when it is initialised again, which would close every open
// stream (a recording would break), so the list is read once per process: a device plugged in later shows
// after a restart. Callable from any thread.
//
// Over Platform::Audio::AudioDevices: sorted by name in German collation, defaults resolved ("Kein
// Standard-Audioausgang verfügbar."), the "host API/name" uid. PortAudioDeviceList and the input monitor's
// resolveInput use it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct AudioDevice {
    std::uint32_t id = 0;
    std::string name;
    std::int64_t inputs = 0;
    std::int64_t outputs = 0;

    bool operator==(const AudioDevice&) const = default;
};

namespace AudioDevices {

enum class Scope { input, output };

// Every device, sorted by name in the German collation with numbers compared as numbers (stable).
std::vector<AudioDevice> all();
// An id unchanged when it is listed, the system default for 0; throws PodcastError with a German message.
std::uint32_t resolveInput(std::uint32_t id);
std::uint32_t resolveOutput(std::uint32_t id);
// 0 for an unknown device.
std::int64_t channelCount(std::uint32_t id, Scope scope);
// The identifier that finds a device again after a restart ("host API/name"); empty when unknown.
std::string uid(std::uint32_t id);
// The buffer size the next stream on the device opens with; none when unset or outside 1…65536.
std::optional<std::uint32_t> bufferFrameSize(std::uint32_t id);
// The message of a failed device choice with the sound layer's status.
std::string selectionFailure(std::int64_t status);

} // namespace AudioDevices

} // namespace KorvelPodcast
