#pragma once

// Drives a recording from the main thread: opens the input device in an audio engine, checks the armed
// tracks against it, creates the capture writer, optionally monitors the inputs in software, installs the
// input tap that pushes every buffer into the capture ring (and the monitor), and aligns the recording with
// the playback position. While it runs it watches for a stopped engine, a changed input format and a
// silent input. Between recordings the paused engine stays as the idle graph for the same device.
//
// It runs on RecorderDevices and an injected uptime clock, main-thread hops through an injected executor;
// finishAndWait closes a recording without the hop (a failed start, the destruction).

#include "KorvelPodcast/Engine/CaptureWriter.hpp"
#include "KorvelPodcast/Engine/NativeInputMonitor.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Mixer/CaptureRunGate.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

// The live lanes of a recording run (the store's recording preview implements it).
class RecordingPreviewSink {
  public:
    virtual ~RecordingPreviewSink() = default;
    virtual void begin(const Base::UUID& id, const std::vector<PodcastCore::Track>& tracks,
                       std::int64_t start, double sampleRate) = 0;
    // Updates of another run than the current one are ignored.
    virtual void apply(const std::vector<PodcastCore::RecordingWaveformUpdate>& updates,
                       const Base::UUID& id) = 0;
};

// The devices a recorder opens. The app's are PortAudio's; tests give null devices.
class RecorderDevices {
  public:
    virtual ~RecorderDevices() = default;
    // The device id for a choice (0 = the system's default input); throws PodcastError when there is none.
    virtual std::uint32_t resolveInput(std::uint32_t device) = 0;
    // A new engine whose input is bound to the device; throws.
    virtual std::unique_ptr<Platform::Audio::AudioEngine> makeInputEngine(std::uint32_t device) = 0;
    // The output engine of a software monitor.
    virtual std::unique_ptr<Platform::Audio::AudioEngine> makeOutputEngine(std::uint32_t device) = 0;
    // The device's buffer size when it can be read.
    virtual std::optional<std::uint32_t> bufferFrameSize(std::uint32_t device) = 0;
};

// PortAudio's engines and buffer sizes; the recorder and the input monitor resolve the input each their way.
class PortAudioEngines : public RecorderDevices {
  public:
    std::unique_ptr<Platform::Audio::AudioEngine> makeInputEngine(std::uint32_t device) override;
    std::unique_ptr<Platform::Audio::AudioEngine> makeOutputEngine(std::uint32_t device) override;
    std::optional<std::uint32_t> bufferFrameSize(std::uint32_t device) override;
};

struct RecorderEnvironment {
    std::shared_ptr<RecorderDevices> devices; // PortAudio's when empty
    MainExecutor main;                        // a queued call on the Qt application when empty
    UptimeClock uptime;                       // systemUptime when empty
};

// The input-tap block for a ring: a buffer list of another channel count aborts the ring with code 2.
Platform::Audio::TapBlock makeCaptureTap(ZBCaptureQueue* handle, std::uint32_t channels,
                                         ZBInputMonitor* monitor);

class NativeRecorder final {
  public:
    using Completion = CaptureWriter::Completion;

    NativeRecorder();
    explicit NativeRecorder(RecorderEnvironment environment);
    ~NativeRecorder();
    NativeRecorder(const NativeRecorder&) = delete;
    NativeRecorder& operator=(const NativeRecorder&) = delete;

    // Throws PodcastError with the recorder's texts, or the device's, monitor's, writer's or engine's error;
    // then the recorder is idle. A playback clock gives the current playback position in 48 kHz frames.
    void start(const std::vector<PodcastCore::Track>& tracks, const std::string& root, std::uint32_t device,
               std::int64_t position, std::weak_ptr<RecordingPreviewSink> preview,
               const PodcastCore::Session* project, std::uint32_t outputDevice,
               std::function<std::int64_t()> playbackClock, std::uint32_t tapBufferFrames);
    // The completion runs on the main executor (at once, without takes, when nothing records).
    void stop(Completion completion);
    // Polled on every display tick: aborts a stopped engine (code 3) or a silent input (code 5).
    bool failed();
    void setMonitoring(const std::vector<PodcastCore::Track>& tracks);
    void resetIdleGraph();

    std::int64_t timelineStart() const { return timelineStart_; }
    double sampleRate() const { return sampleRate_; }
    const std::optional<std::chrono::system_clock::time_point>& started() const { return started_; }
    // The running recording's writer (meters, ring); null when idle.
    CaptureWriter* writer() const { return writer_.get(); }
    bool finishing() const { return finishing_; }
    Platform::Audio::AudioEngine* engine() const { return engine_.get(); }

  private:
    void dropEngine();
    void removeObserver();

    RecorderEnvironment environment_;
    std::unique_ptr<Platform::Audio::AudioEngine> engine_;
    std::shared_ptr<CaptureWriter> writer_;
    std::unique_ptr<NativeInputMonitor> inputMonitor_;
    std::optional<std::uint32_t> engineDevice_;
    PodcastCore::CaptureRunGate runGate_;
    std::optional<Base::UUID> runToken_;
    bool finishing_ = false;
    std::uint64_t lastFrameCount_ = 0;
    double lastInputTime_ = 0;
    std::int64_t timelineStart_ = 0;
    double sampleRate_ = 0;
    std::optional<std::chrono::system_clock::time_point> started_;
    // Callbacks hold this weakly: the recorder lives inside the store, not behind a shared pointer.
    std::shared_ptr<NativeRecorder*> self_;
};

} // namespace KorvelPodcast
