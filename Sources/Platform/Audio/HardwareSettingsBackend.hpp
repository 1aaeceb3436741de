#pragma once

// The audio settings' hardware backend: reads a device's rate, buffer size, ranges and latencies into a
// snapshot and sets rate and buffer size. It speaks to a small device layer of status-returning reads and
// writes; PortAudioHardwareLayer is the machine's, and tests script their own.
//
// It implements the mixer's AudioHardwareBackend (PodcastCore/Mixer) over AudioHardwareLayer; the PortAudio layer
// keeps rate and buffer as the next stream's parameters (AudioDevices::preferences) and offers the standard rates
// Pa_IsFormatSupported accepts.

#include "Platform/Audio/AudioDevices.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Audio {

// Every read returns 0 or a status; the value is only meaningful on 0.
class AudioHardwareLayer {
  public:
    virtual ~AudioHardwareLayer() = default;
    virtual std::int32_t nominalRate(std::uint32_t device, double& rate) = 0;
    virtual std::int32_t bufferFrames(std::uint32_t device, std::uint32_t& frames) = 0;
    virtual std::optional<std::string> uid(std::uint32_t device) = 0;
    virtual std::optional<std::string> name(std::uint32_t device) = 0;
    virtual std::int32_t rateRanges(std::uint32_t device,
                                    std::vector<PodcastCore::HardwareValueRange>& ranges) = 0;
    virtual std::int32_t bufferRanges(std::uint32_t device,
                                      std::vector<PodcastCore::HardwareValueRange>& ranges) = 0;
    virtual bool rateSettable(std::uint32_t device) = 0;
    virtual bool bufferSettable(std::uint32_t device) = 0;
    virtual std::uint32_t channelCount(std::uint32_t device, Scope scope) = 0;
    virtual std::int32_t deviceLatency(std::uint32_t device, Scope scope, std::uint32_t& frames) = 0;
    virtual std::int32_t safetyOffset(std::uint32_t device, Scope scope, std::uint32_t& frames) = 0;
    virtual std::int32_t streams(std::uint32_t device, Scope scope, std::vector<std::uint32_t>& streams) = 0;
    virtual std::int32_t streamLatency(std::uint32_t stream, std::uint32_t& frames) = 0;
    virtual std::int32_t setNominalRate(std::uint32_t device, double rate) = 0;
    virtual std::int32_t setBufferFrames(std::uint32_t device, std::uint32_t frames) = 0;
};

class HardwareSettingsBackend final : public PodcastCore::AudioHardwareBackend {
  public:
    explicit HardwareSettingsBackend(AudioHardwareLayer& layer) : layer_(layer) {}

    PodcastCore::AudioHardwareSnapshot snapshot(std::uint32_t device) override;
    void setRate(double rate, std::uint32_t device) override;
    void setBuffer(std::int64_t frames, std::uint32_t device) override;

  private:
    std::optional<PodcastCore::HardwareLatency> latency(std::uint32_t device, Scope scope, double rate,
                                                        std::int64_t buffer);
    AudioHardwareLayer& layer_;
};

// PortAudio has no device properties to set: rate and buffer become the next stream's parameters
// (AudioDevices preferences), and the rates are the standard ones the device accepts.
class PortAudioHardwareLayer final : public AudioHardwareLayer {
  public:
    std::int32_t nominalRate(std::uint32_t device, double& rate) override;
    std::int32_t bufferFrames(std::uint32_t device, std::uint32_t& frames) override;
    std::optional<std::string> uid(std::uint32_t device) override;
    std::optional<std::string> name(std::uint32_t device) override;
    std::int32_t rateRanges(std::uint32_t device,
                            std::vector<PodcastCore::HardwareValueRange>& ranges) override;
    std::int32_t bufferRanges(std::uint32_t device,
                              std::vector<PodcastCore::HardwareValueRange>& ranges) override;
    bool rateSettable(std::uint32_t device) override;
    bool bufferSettable(std::uint32_t device) override;
    std::uint32_t channelCount(std::uint32_t device, Scope scope) override;
    std::int32_t deviceLatency(std::uint32_t device, Scope scope, std::uint32_t& frames) override;
    std::int32_t safetyOffset(std::uint32_t device, Scope scope, std::uint32_t& frames) override;
    std::int32_t streams(std::uint32_t device, Scope scope, std::vector<std::uint32_t>& streams) override;
    std::int32_t streamLatency(std::uint32_t stream, std::uint32_t& frames) override;
    std::int32_t setNominalRate(std::uint32_t device, double rate) override;
    std::int32_t setBufferFrames(std::uint32_t device, std::uint32_t frames) override;

    static constexpr std::uint32_t defaultBufferFrames = 512;
};

// The null device's layer (BRISOLETTE_AUDIO=null): device 1, one interface for both directions, 44.1, 48
// and 96 kHz and buffers of 64 … 4,096 frames, set at once and read back as set. Any thread.
class NullHardwareLayer final : public AudioHardwareLayer {
  public:
    static constexpr std::uint32_t device = 1;

    std::int32_t nominalRate(std::uint32_t device, double& rate) override;
    std::int32_t bufferFrames(std::uint32_t device, std::uint32_t& frames) override;
    std::optional<std::string> uid(std::uint32_t device) override;
    std::optional<std::string> name(std::uint32_t device) override;
    std::int32_t rateRanges(std::uint32_t device,
                            std::vector<PodcastCore::HardwareValueRange>& ranges) override;
    std::int32_t bufferRanges(std::uint32_t device,
                              std::vector<PodcastCore::HardwareValueRange>& ranges) override;
    bool rateSettable(std::uint32_t device) override { return device == NullHardwareLayer::device; }
    bool bufferSettable(std::uint32_t device) override { return device == NullHardwareLayer::device; }
    std::uint32_t channelCount(std::uint32_t device, Scope scope) override;
    std::int32_t deviceLatency(std::uint32_t device, Scope scope, std::uint32_t& frames) override;
    std::int32_t safetyOffset(std::uint32_t device, Scope scope, std::uint32_t& frames) override;
    std::int32_t streams(std::uint32_t device, Scope scope, std::vector<std::uint32_t>& streams) override;
    std::int32_t streamLatency(std::uint32_t stream, std::uint32_t& frames) override;
    std::int32_t setNominalRate(std::uint32_t device, double rate) override;
    std::int32_t setBufferFrames(std::uint32_t device, std::uint32_t frames) override;

  private:
    std::mutex mutex_;
    double rate_ = 48'000;
    std::uint32_t buffer_ = 256;
};

// A settings backend that owns its layer.
class LayeredHardwareBackend final : public PodcastCore::AudioHardwareBackend {
  public:
    explicit LayeredHardwareBackend(std::unique_ptr<AudioHardwareLayer> layer)
        : layer_(std::move(layer)), backend_(*layer_) {}
    PodcastCore::AudioHardwareSnapshot snapshot(std::uint32_t device) override {
        return backend_.snapshot(device);
    }
    void setRate(double rate, std::uint32_t device) override { backend_.setRate(rate, device); }
    void setBuffer(std::int64_t frames, std::uint32_t device) override { backend_.setBuffer(frames, device); }

  private:
    std::unique_ptr<AudioHardwareLayer> layer_;
    HardwareSettingsBackend backend_;
};

} // namespace Platform::Audio
