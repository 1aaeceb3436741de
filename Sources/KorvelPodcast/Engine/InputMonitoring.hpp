#pragma once

// Idle input monitoring: while no recording runs, an input engine of its own taps the input device and
// feeds the engine's input monitor, whose output engine plays the routed mix. The devices come through
// the recorder's device interface (PortAudio in the app, null devices in tests and headless runs).
// Main thread only, except the tap block.
//
// Its Configuration (one Route per visible audio track and the requested device ids) keeps both engines when
// unchanged and the input engine runs, so a fader move only pushes gains; anything else rebuilds an input engine
// with the liveMonitorTap feeding ZBInputMonitorPush and a NativeInputMonitor with its output engine. Devices come
// through RecorderDevices (sharing PortAudioEngines; nullMonitorDevices() under BRISOLETTE_AUDIO=null); opens()
// counts input engines. stop() (also the destructor) stops the input stream and removes the tap before the monitor's
// handle is freed, on the failed start too. A lost or reconfigured input (inputChanged) stops and refreshes the
// monitor, so it opens again or says why not.

#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/MicrophonePermission.hpp"
#include "KorvelPodcast/Engine/NativeInputMonitor.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace KorvelPodcast {

// Input devices as PortAudio sees them, with the texts of a missing default input or device.
std::shared_ptr<RecorderDevices> portAudioMonitorDevices();
// Null devices running on their own threads: a silent input of 2 channels, a stereo output.
std::shared_ptr<RecorderDevices> nullMonitorDevices();

// The tap block: pushes buffers of exactly `channels` channels into the monitor, drops any other.
Platform::Audio::TapBlock liveMonitorTap(ZBInputMonitor* handle, std::uint32_t channels);

class IdleInputMonitoring final {
  public:
    struct Route {
        Base::UUID id;
        std::int64_t input = 0;
        std::int64_t channels = 1;
        bool operator==(const Route&) const = default;
    };
    struct Configuration {
        std::vector<Route> routes;
        std::uint32_t input = 0;  // requested device, 0 = the system's default
        std::uint32_t output = 0; // requested device, 0 = the system's default
        bool operator==(const Configuration&) const = default;
    };

    // PortAudio's when empty.
    std::shared_ptr<RecorderDevices> devices;

    std::optional<Configuration> configuration;
    std::unique_ptr<Platform::Audio::AudioEngine> engine;
    // On the main thread when the running input engine reports a lost device or a new format.
    std::function<void(Platform::Audio::AudioEngine*)> inputChanged;
    std::unique_ptr<NativeInputMonitor> monitor;

    IdleInputMonitoring() = default;
    // Stops the input stream before the monitor whose handle its tap holds is freed.
    ~IdleInputMonitoring();
    IdleInputMonitoring(const IdleInputMonitoring&) = delete;
    IdleInputMonitoring& operator=(const IdleInputMonitoring&) = delete;

    // Keeps running engines for an equal configuration, else rebuilds both; throws PodcastError or the
    // engine's error (then idle, except for an unknown monitored track with the engines kept).
    void refresh(const PodcastCore::Session& session, std::uint32_t input, std::uint32_t output);
    // Harmless while idle.
    void stop();
    bool running() const { return engine != nullptr; }

    // Input engines made since creation (each one opens an input stream).
    std::uint64_t opens() const { return opens_; }

  private:
    RecorderDevices& deviceSource();
    std::uint64_t opens_ = 0;
};

} // namespace KorvelPodcast
