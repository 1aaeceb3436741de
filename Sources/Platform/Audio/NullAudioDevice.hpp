#pragma once

// A deterministic audio device without hardware. It drives the engine's render and tap blocks either from
// its own thread paced by steady_clock, or only when a test calls pump(frames). Input is scripted, every
// output buffer can be recorded, and faults of real devices can be injected. Like a PortAudio stream, the
// source gets one buffer per channel of its own format (the device's first channels); the device's other
// channels play silence.
//
// Recorded output goes into reserved memory; buffers are filled with NaN before each block, so a block that does not
// write shows up; the faults are unplug, format change, wrong buffer counts and stalls. convertsRate stands for a
// device behind the system mixer that takes a 48 kHz source at any device rate. BRISOLETTE_AUDIO=null selects it in
// the app (the end-to-end checks, the start benchmark).

#include "Platform/Audio/AudioEngine.hpp"

#include <condition_variable>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Audio {

struct NullDeviceSettings {
    double sampleRate = 48'000;
    std::uint32_t outputChannels = 2;
    std::uint32_t inputChannels = 2;
    std::uint32_t bufferFrames = 256;
    bool ownThread = false; // false: only pump() renders
    // Stands for a device behind the system's mixer, which takes a source at any rate (the samples are
    // recorded as the source made them, without conversion).
    bool convertsRate = false;
};

class NullAudioDevice final : public AudioEngine {
  public:
    explicit NullAudioDevice(NullDeviceSettings settings = {});
    ~NullAudioDevice() override;

    StreamFormat inputFormat() const override;
    StreamFormat outputFormat() const override;
    double outputPresentationLatency() const override { return outputLatency_; }
    void setOutputPresentationLatency(double seconds) { outputLatency_ = seconds; }

    // Renders and taps `frames` frames in blocks of at most the buffer size, on the calling thread.
    // Does nothing unless started; with ownThread the device's thread must not run at the same time.
    void pump(std::uint32_t frames);

    // Input: channel-major samples played from the start of the next run, then silence.
    void setScriptedInput(std::vector<std::vector<float>> channels);
    // The input plays a sound file (any rate libsndfile reads, taken as this device's rate; a mono file on
    // every input channel). False when it cannot be read.
    bool playInputFile(const std::string& path);
    // BRISOLETTE_NULL_INPUT: the file the null device's input plays; none when unset.
    static std::optional<std::string> inputFileFromEnvironment();

    // Recorder: keeps up to `frames` frames of each output channel; never allocates while rendering.
    void reserveRecording(std::uint32_t frames);
    const std::vector<std::vector<float>>& recordedOutput() const { return recorded_; }
    std::uint64_t renderedBlocks() const { return blocks_.load(); }
    std::int64_t renderedFrames() const { return sampleTime_.load(); }

    // Faults. Unplug and format change stop the engine, as a real device's would; the buffer count
    // override is sized at start (a larger count set while running is clipped to it).
    void unplug(); // stops rendering, posts a configuration change
    void changeFormat(double rate, std::uint32_t outputChannels); // new format, posts a configuration change
    void setBufferCountOverride(std::uint32_t count); // offer the render block this many buffers (0 = normal)
    void setInputBufferCountOverride(std::uint32_t count); // offer the tap this many buffers (0 = normal)
    void setStalled(bool stalled);                         // the paced thread stops calling back
    void setBufferFrames(std::uint32_t frames);

  protected:
    void startDevice() override;
    void stopDevice() override;

  private:
    void renderBlock(std::uint32_t frames);
    void threadMain();

    NullDeviceSettings settings_;
    double outputLatency_ = 0;
    bool unplugged_ = false;
    std::atomic<std::uint32_t> bufferCountOverride_{0};
    std::atomic<std::uint32_t> inputCountOverride_{0};

    std::vector<std::vector<float>> output_; // one buffer per channel, of bufferFrames
    std::vector<float*> outputPointers_;
    std::vector<std::vector<float>> inputBlock_;
    std::vector<const float*> inputPointers_;
    std::vector<std::vector<float>> script_;
    std::size_t scriptPosition_ = 0;

    std::vector<std::vector<float>> recorded_;
    std::size_t recordCapacity_ = 0;

    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::int64_t> sampleTime_{0};
    std::uint64_t startHostTime_ = 0;

    std::thread thread_;
    std::mutex threadMutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> stalled_{false};
};

} // namespace Platform::Audio
