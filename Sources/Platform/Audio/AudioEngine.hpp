#pragma once

// The audio engine the playback, recording and monitoring code runs on: one output stream fed by a source
// render block and one input stream whose callback is the tap. Two devices implement it: PortAudio for real
// sound cards and audio servers, and a deterministic null device for tests and machines without sound.
// Everything except the two blocks is called on the main thread; the render block runs on the device's I/O
// thread and the tap block on its input thread, and neither may allocate or lock.
//
// A device loss or format change reaches the owner once per run through an injected executor. A block that returns
// non-zero or sets the silence flag has every buffer zeroed by the engine, so nothing stale is played.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Platform::Audio {

// The engine's error; the message is German and shown unchanged.
struct AudioEngineError : std::runtime_error {
    explicit AudioEngineError(const std::string& message) : std::runtime_error(message) {}
};

// 32-bit float, one buffer per channel (non-interleaved).
struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;

    bool valid() const;
    bool operator==(const StreamFormat&) const = default;
};

// The standard format; for a direct-out device the channels are discrete and in order.
StreamFormat standardFormat(double rate, std::uint32_t channels);

// Host clock: CLOCK_MONOTONIC in nanoseconds.
std::uint64_t hostTime();

struct RenderTime {
    std::uint64_t hostTime = 0;  // when the first frame of the block reaches the output
    std::int64_t sampleTime = 0; // frames the device has rendered before this block
};

// Returns 0 or a status; on any non-zero status, or with silence set, the engine zeroes every buffer so a
// refused block never plays stale memory.
using RenderBlock = std::function<std::int32_t(bool& silence, const RenderTime& time, std::uint32_t frames,
                                               float* const* buffers, std::uint32_t bufferCount)>;
using TapBlock = std::function<void(const float* const* channels, std::uint32_t channelCount,
                                    std::uint32_t frames, const RenderTime& time)>;
// Runs work on the main thread (the app passes a queued Qt invocation, tests run it in place).
using Executor = std::function<void(std::function<void()>)>;

class AudioEngine {
  public:
    virtual ~AudioEngine();

    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Device ids of AudioDevices; 0 keeps the system's default. Takes effect at the next start.
    virtual void selectOutputDevice(std::uint32_t device);
    virtual void selectInputDevice(std::uint32_t device);

    // The devices' own formats; channels 0 when there is no such device.
    virtual StreamFormat inputFormat() const = 0;
    virtual StreamFormat outputFormat() const = 0;

    // The source node; one per engine. Throws for an invalid format.
    void attachSource(const StreamFormat& format, RenderBlock block);
    void detachSource();

    // The tap on the input; the block is called with the device's buffers.
    void installTap(std::uint32_t bufferFrames, TapBlock block);
    void removeTap();

    void prepare();
    // Opens and starts the streams; throws AudioEngineError with the device's message.
    void start();
    void pause();
    void stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Called on the executor's thread when the device is lost or changes its format while running.
    void setConfigurationChangeHandler(Executor executor, std::function<void()> handler);

    // Seconds from a block's render to the listener, and the source's own share.
    virtual double outputPresentationLatency() const { return 0; }
    virtual double sourcePresentationLatency() const { return 0; }

  protected:
    AudioEngine() = default;

    virtual void startDevice() = 0; // throws AudioEngineError
    virtual void stopDevice() = 0;

    // For the subclasses' I/O threads.
    void renderOutput(float* const* buffers, std::uint32_t bufferCount, std::uint32_t frames,
                      const RenderTime& time);
    void deliverInput(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                      const RenderTime& time);
    // From any thread: stops nothing itself, tells the owner on its executor.
    void postConfigurationChange();
    // For a device that stopped on its own (lost or reconfigured): the engine no longer runs.
    void markStopped() { running_.store(false, std::memory_order_release); }

    const StreamFormat& sourceFormat() const { return sourceFormat_; }
    bool hasSource() const { return static_cast<bool>(source_); }
    bool hasTap() const { return static_cast<bool>(tap_); }
    std::uint32_t tapBufferFrames() const { return tapFrames_; }

    std::uint32_t outputDevice_ = 0;
    std::uint32_t inputDevice_ = 0;

  private:
    StreamFormat sourceFormat_;
    RenderBlock source_;
    TapBlock tap_;
    std::uint32_t tapFrames_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> configurationPosted_{false};

    std::mutex handlerMutex_;
    Executor executor_;
    std::function<void()> handler_;
    // Lets a posted change outlive the engine safely.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace Platform::Audio
