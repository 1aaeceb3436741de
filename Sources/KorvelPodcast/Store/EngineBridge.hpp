#pragma once

// The store's bridge objects to the audio engine and the devices, idle as created. Playback, recording,
// live plug-ins and device listing arrive with the transport; until then the player never runs, the
// bank holds no instance and the device list is empty. Main thread only.

#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <map>
#include <memory>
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

// The system's audio devices. The app's list is empty until the device engine is wired in.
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

struct RecordingIssue {
    std::optional<Base::UUID> takeID;
    std::string message;

    bool operator==(const RecordingIssue&) const = default;
};

// The renderer of a running playback.
class RenderState {
  public:
    virtual ~RenderState() = default;
    virtual const PodcastCore::Session& renderedSession() const = 0;
    // Pushes gains, pans, routes and bypass states to the running renderer, without a rebuild.
    virtual void updateMix(const PodcastCore::Session& session) = 0;
};

class NativeAudio {
  public:
    RenderState* state() const { return state_.get(); }
    std::int64_t playbackLimit() const { return playbackLimit_; }
    std::optional<std::int64_t> rangeEnd() const { return rangeEnd_; }
    // Hands an edited session to the running renderer. Throws PodcastError.
    void replaceArrangement(const PodcastCore::Session& session, const std::string& root);
    void stop();

  private:
    std::unique_ptr<RenderState> state_;
    std::int64_t playbackLimit_ = 0;
    std::optional<std::int64_t> rangeEnd_;
};

class NativeRecorder {
  public:
    bool started() const { return false; }
};

class PluginBank {
  public:
    std::map<Base::UUID, std::shared_ptr<NativePlugin>> instances;
    std::map<Base::UUID, std::uint32_t> versions;

    // The session with the live plug-in states written into its inserts, validated. Throws PodcastError.
    PodcastCore::Session capture(const PodcastCore::Session& session) const;
    // Drops every live instance.
    void reset();
};

struct IdleMonitorConfiguration {
    std::uint32_t device = 0;
    std::vector<Base::UUID> tracks;

    bool operator==(const IdleMonitorConfiguration&) const = default;
};

// Input monitoring while not recording.
class IdleInputMonitoring {
  public:
    std::optional<IdleMonitorConfiguration> configuration;
    bool engine = false;
    bool monitor = false;

    // Safe when nothing runs.
    void stop() {
        engine = false;
        monitor = false;
        configuration.reset();
    }
};

} // namespace KorvelPodcast
