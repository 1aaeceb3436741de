#pragma once

// The audio engine on PortAudio: a float32 non-interleaved output stream per engine for the source, and an
// input stream whose callback is the tap. A stream that ends without stop() (device lost, server gone) is
// reported as a configuration change. Streams are aborted and closed on a worker that the caller waits for
// at most half a second: a stream of a dead server or device may never close, and the main thread must not
// wait for it.
//
// Callbacks reach the engine through a shared link, cleared when a close outlives the bound, so late callbacks of an
// abandoned stream find no engine. AudioDevices silences ALSA/JACK stderr before Pa_Initialize. Tests/JackLossTests
// (a process of its own, as the dead server takes PortAudio's JACK client with it) kills a private jackd -d dummy
// while it plays.

#include "Platform/Audio/AudioEngine.hpp"

#include <memory>

struct PaStreamCallbackTimeInfo;

namespace Platform::Audio {

class PortAudioEngine final : public AudioEngine {
  public:
    PortAudioEngine();
    ~PortAudioEngine() override;

    StreamFormat inputFormat() const override;
    StreamFormat outputFormat() const override;
    double outputPresentationLatency() const override;

  protected:
    void startDevice() override;
    void stopDevice() override;

  private:
    static int outputCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*,
                              unsigned long, void*);
    static int inputCallback(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*,
                             unsigned long, void*);
    static void finishedCallback(void*);
    void closeStreams();

    // What the callbacks reach the engine through. A stream left to its worker keeps its link, whose
    // engine is cleared, so late callbacks find none.
    struct Link {
        std::atomic<PortAudioEngine*> engine{nullptr};
    };
    std::shared_ptr<Link> link_;

    void* output_ = nullptr; // PaStream
    void* input_ = nullptr;
    double outputLatency_ = 0;
    std::atomic<bool> stopping_{false};
    // Each touched only by its own stream's callback thread while running.
    std::int64_t renderedFrames_ = 0;
    std::int64_t capturedFrames_ = 0;
    std::uint32_t inputChannels_ = 0;
};

} // namespace Platform::Audio
