#pragma once

// The app's owner of a software input monitor: routes built from the session's tracks, the monitor ring,
// and an output engine whose source reads the ring. The recorder's or the idle monitor's input tap pushes.
// Main thread only.
//
// It reads the session on an injected output engine.

#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/InputMonitor.h"
#include "PodcastCore/Session/Session.hpp"

#include <map>
#include <memory>
#include <vector>

namespace KorvelPodcast {

class NativeInputMonitor final {
  public:
    // Throws PodcastError "Mithörpuffer konnte nicht angelegt werden." when the routes do not fit the
    // device, "Mithörformat nicht verfügbar." for an unusable rate, or the engine's error when it cannot
    // start. The engine is the output engine (PortAudio in the app, the null device in tests).
    NativeInputMonitor(const std::vector<PodcastCore::Track>& tracks, const PodcastCore::Session* project,
                       std::uint32_t inputs, double rate, std::uint32_t device, bool enabled,
                       std::unique_ptr<Platform::Audio::AudioEngine> engine);
    ~NativeInputMonitor();

    NativeInputMonitor(const NativeInputMonitor&) = delete;
    NativeInputMonitor& operator=(const NativeInputMonitor&) = delete;

    ZBInputMonitor* handle() const { return handle_; }
    Platform::Audio::AudioEngine& engine() { return *engine_; }

    bool canMonitor(const std::vector<PodcastCore::Track>& tracks) const;
    void update(const std::vector<PodcastCore::Track>& tracks, const PodcastCore::Session* project);

  private:
    ZBInputMonitor* handle_ = nullptr;
    std::unique_ptr<Platform::Audio::AudioEngine> engine_;
    bool ownsHandle_ = false;
    std::map<Base::UUID, std::uint32_t> trackIndices_;
};

// The route level of a track: the master, track and subgroup levels when it is heard, else 0.
float monitorGain(const PodcastCore::Track& track, const PodcastCore::Session* project);

} // namespace KorvelPodcast
