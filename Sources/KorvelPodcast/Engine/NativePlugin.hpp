// One live effect instance of an insert slot: a VST3 plug-in through the ZBVST functions, or an Audio Unit
// through the ZBAU processor. Created from the insert it serves, which it never changes.
#pragma once

// Held as std::shared_ptr<NativePlugin>; the last reference dropped off the GUI thread frees the engine object later
// on the GUI thread. VST3 creation passes the load-test gate (PluginLoadValidation); setLoadValidation lets tests
// use a gate over build/bin/Ferrowick.

#include "AudioCore/AudioCore.h"
#include "KorvelPodcast/Engine/AudioUnitObject.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class PluginLoadValidation;

struct PluginParameter {
    std::uint64_t id = 0;
    std::string name;
    std::string units;
    double value = 0;
    std::int64_t steps = 0;
    bool readOnly = false;
    bool operator==(const PluginParameter&) const = default;
};

class NativePlugin {
  public:
    // The platform's Audio Unit instantiation: a unit, or none when the component is not installed.
    using AudioUnitInstantiator =
        std::function<std::shared_ptr<AudioUnitObject>(const PodcastCore::AudioUnitIdentity&)>;

    // The load-tested creation (VST3) and the only creation of Audio Units. Blocks while the load test
    // runs; call it where that may wait.
    static std::shared_ptr<NativePlugin> create(const PodcastCore::PluginInsert& insert,
                                                std::int64_t channels);
    // Synchronous creation; an Audio Unit insert needs its instantiated unit.
    NativePlugin(const PodcastCore::PluginInsert& insert, std::int64_t channels,
                 std::shared_ptr<AudioUnitObject> audioUnit = {});
    ~NativePlugin();
    NativePlugin(const NativePlugin&) = delete;
    NativePlugin& operator=(const NativePlugin&) = delete;

    void* handle() const { return handle_; }
    const PodcastCore::PluginInsert& descriptor() const { return descriptor_; }
    std::int64_t channels() const { return channels_; }
    bool isAudioUnit() const { return audioUnit_ != nullptr; }

    std::optional<std::string> editorProblem() const;
    std::vector<PluginParameter> parameters() const;
    void setParameter(std::uint64_t id, double value);
    void poll();
    PodcastCore::PluginInsert snapshot(const PodcastCore::PluginInsert& from) const;

    // The engine values the bank reads, by kind.
    ZBInsertProcess process() const;
    bool reset();
    std::uint32_t latency() const;
    std::uint32_t tail() const;
    std::int32_t failure() const;
    std::uint32_t dirtyVersion() const;

    // The shared load-test gate; tests put one with their own scanner in its place.
    static PluginLoadValidation& loadValidation();
    static void setLoadValidation(PluginLoadValidation* validation);
    static void setAudioUnitInstantiator(AudioUnitInstantiator instantiator);

  private:
    using ValueMap = std::map<std::uint64_t, float>;
    ValueMap audioUnitValues() const;

    void* handle_ = nullptr;
    PodcastCore::PluginInsert descriptor_;
    std::int64_t channels_ = 0;
    std::shared_ptr<AudioUnitObject> audioUnit_;
    ValueMap auParameterValues;
    std::chrono::steady_clock::time_point auPollTime{};
};

} // namespace KorvelPodcast
