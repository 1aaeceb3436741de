#pragma once

// The store's view of the devices and of the recording journals' issues. The bridge objects themselves
// (Engine/NativeAudio, NativeRecorder, PluginBank, InputMonitoring) are the store's, reached through its
// accessors; their headers are included where they are used. Main thread only.

#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

// The system's audio devices. This base lists none (the null device's machine); the app's is
// PortAudioDeviceList.
class AudioDeviceList {
  public:
    virtual ~AudioDeviceList() = default;
    virtual std::vector<AudioDevice> all() const { return {}; }
    virtual std::uint32_t defaultInput() const { return 0; }
    virtual std::uint32_t defaultOutput() const { return 0; }
    // The device's stable identifier; empty when it cannot be read.
    virtual std::string uid(std::uint32_t /*device*/) const { return {}; }
    virtual std::vector<std::string> outputChannelNames(std::uint32_t /*device*/) const { return {}; }
};

// PortAudio's devices sorted by name, ids as PortAudio index + 1; the defaults 0 when there is none. A
// device's identifier is its host API and name, which survive index changes between runs.
class PortAudioDeviceList final : public AudioDeviceList {
  public:
    std::vector<AudioDevice> all() const override;
    std::uint32_t defaultInput() const override;
    std::uint32_t defaultOutput() const override;
    std::string uid(std::uint32_t device) const override;
    std::vector<std::string> outputChannelNames(std::uint32_t device) const override;
};

// A problem of an adoption or a journal scan, as the recording journals report it.
using RecordingIssue = PodcastCore::RecordingIssue;

} // namespace KorvelPodcast
