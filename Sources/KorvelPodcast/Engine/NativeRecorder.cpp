/*
 * Runs one recording at a time over an audio engine, a capture writer and an optional input
 * monitor. The start validates tracks and device first, then wires the tap to the writer's ring
 * and the monitor, starts the writer before the engine, and stores the writer as a member only
 * once the engine runs. From then on a set writer means "recording", and the finishing flag covers
 * the time until the files are closed; both block a new start. The tap holds raw handles, so
 * teardown removes it before the monitor or writer behind it goes away. Callbacks that may arrive
 * late reach the recorder through a weak pointer.
 */
#include "KorvelPodcast/Engine/NativeRecorder.hpp"

#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <syslog.h>

namespace KorvelPodcast {

using Platform::Audio::AudioEngine;
using PodcastCore::PodcastError;
using PodcastCore::Track;

std::unique_ptr<AudioEngine> PortAudioEngines::makeInputEngine(std::uint32_t device) {
    auto engine = std::make_unique<Platform::Audio::PortAudioEngine>();
    engine->selectInputDevice(device);
    return engine;
}

std::unique_ptr<AudioEngine> PortAudioEngines::makeOutputEngine(std::uint32_t device) {
    auto engine = std::make_unique<Platform::Audio::PortAudioEngine>();
    engine->selectOutputDevice(device);
    return engine;
}

std::optional<std::uint32_t> PortAudioEngines::bufferFrameSize(std::uint32_t device) {
    return Platform::Audio::AudioDevices::preferences(device).bufferFrames;
}

namespace {

// Adds the choice of input to the shared PortAudio engines. A device counts as usable only if it
// can be selected and has at least one input channel.
class PortAudioRecorderDevices final : public PortAudioEngines {
  public:
    std::uint32_t resolveInput(std::uint32_t device) override {
        Platform::Audio::AudioDevices::initialise();
        const int index = Platform::Audio::AudioDevices::select(device, Platform::Audio::Scope::input);
        if (index < 0 ||
            Platform::Audio::AudioDevices::channelCount(device, Platform::Audio::Scope::input) == 0)
            throw PodcastError("Kein Audioeingang verfügbar.");
        // Device ids are the index plus one, which keeps 0 free for the default choice: index 0
        // becomes id 1, index 3 becomes id 4.
        return static_cast<std::uint32_t>(index) + 1;
    }
};

// The call is queued even when made from the main thread, so the work runs after the current call
// has returned to the event loop. Without an application object the work is dropped.
void postToApplication(std::function<void()> work) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void logInfo(const std::string& message) {
    // openlog may keep the pointer to its name instead of copying it, so the name has to be a
    // literal that lives as long as the process; call_once makes the set-up happen a single time
    // even with several threads logging.
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("com.korvelbrenhal.brisolette", LOG_PID, LOG_USER); });
    ::syslog(LOG_INFO, "Recording: %s", message.c_str());
}

} // namespace

Platform::Audio::TapBlock makeCaptureTap(ZBCaptureQueue* handle, std::uint32_t channels,
                                         ZBInputMonitor* monitor) {
    // Both handles are captured as plain pointers without ownership. The tap must therefore be
    // removed from the engine before the writer or the monitor is destroyed.
    return [handle, channels, monitor](const float* const* data, std::uint32_t count, std::uint32_t frames,
                                       const Platform::Audio::RenderTime&) {
        // The ring was laid out for a fixed channel count, so a buffer of another shape ends the
        // capture before anything is pushed, to the ring or to the monitor.
        if (count != channels || data == nullptr) {
            ZBCaptureAbort(handle, ZBCaptureChannelLayout);
            return;
        }
        (void)ZBCapturePush(handle, data, count, frames);
        if (monitor != nullptr)
            ZBInputMonitorPush(monitor, data, count, frames);
    };
}

NativeRecorder::NativeRecorder() : NativeRecorder(RecorderEnvironment{}) {}

// self_ holds a pointer to this object, which stays valid because the recorder can be neither
// copied nor moved. Empty members of the environment are filled in below, so the other methods use
// them without checking.
NativeRecorder::NativeRecorder(RecorderEnvironment environment)
    : environment_(std::move(environment)), self_(std::make_shared<NativeRecorder*>(this)) {
    if (!environment_.devices)
        environment_.devices = std::make_shared<PortAudioRecorderDevices>();
    if (!environment_.main)
        environment_.main = postToApplication;
    if (!environment_.uptime)
        environment_.uptime = systemUptime;
}

NativeRecorder::~NativeRecorder() {
    // Goes first, so that a handler or completion arriving during or after the teardown finds its
    // weak pointer expired.
    self_.reset();
    removeObserver();
    // The engine stops and loses its tap before the monitor and the writer are released, because
    // the tap still points into both.
    if (engine_) {
        engine_->stop();
        engine_->removeTap();
    }
    if (inputMonitor_)
        inputMonitor_->engine().stop();
    inputMonitor_.reset();
    // A recording still running is closed properly: its takes stay for the next session opening.
    if (writer_)
        writer_->finishAndWait();
    writer_.reset();
}

// The observer is removed while the engine still exists. The device id is cleared along with the
// engine, so the next start cannot match it and opens a new one.
void NativeRecorder::dropEngine() {
    removeObserver();
    if (engine_)
        engine_->stop();
    engine_.reset();
    engineDevice_.reset();
}

void NativeRecorder::removeObserver() {
    if (engine_)
        engine_->setConfigurationChangeHandler(nullptr, nullptr);
}

void NativeRecorder::start(const std::vector<Track>& tracks, const std::string& root, std::uint32_t device,
                           std::int64_t position, std::weak_ptr<RecordingPreviewSink> preview,
                           const PodcastCore::Session* project, std::uint32_t outputDevice,
                           std::function<std::int64_t()> playbackClock, std::uint32_t tapBufferFrames) {
    // finishing_ is checked too because stop() empties writer_ at once while the old files are
    // still being closed.
    if (writer_ || finishing_)
        throw PodcastError("Vorherige Aufnahme zuerst abschließen.");
    if (tracks.empty() || tracks.size() > 12 || std::any_of(tracks.begin(), tracks.end(), [](const Track& t) {
            return t.channels != 1 && t.channels != 2;
        }))
        throw PodcastError("Mono- oder Stereospuren für die Aufnahme scharf schalten.");
    const std::uint32_t resolved = environment_.devices->resolveInput(device);
    // The comparison uses the resolved id, so a changed default input also leads to a new engine.
    // The same device reuses the paused one.
    if (!engine_ || engineDevice_ != resolved) {
        dropEngine();
        engine_ = environment_.devices->makeInputEngine(resolved);
        engineDevice_ = resolved;
    }
    const Platform::Audio::StreamFormat format = engine_->inputFormat();
    // Written as a negated range so that a NaN sample rate, which fails both comparisons, is
    // rejected as well.
    if (!(format.sampleRate > 0 && format.sampleRate <= 384000) || format.channels < 1) {
        dropEngine();
        throw PodcastError("Audioeingang bietet kein unterstütztes Float32-Format.");
    }
    const std::int64_t inputs = format.channels;
    {
        std::string list;
        for (const Track& t : tracks)
            list += (list.empty() ? "" : ", ") + t.name + " " + std::to_string(t.inputChannel + 1) + "/" +
                    std::to_string(t.channels);
        logInfo("start device " + std::to_string(resolved) + " inputs " + std::to_string(inputs) +
                " tracks " + list);
    }
    // A negative input would become a huge ring channel and fail only after the start.
    for (const Track& t : tracks)
        if (t.inputChannel < 0 || t.inputChannel + t.channels > inputs)
            throw PodcastError(
                "Ein gewählter Eingang existiert auf diesem Interface nicht. Eingänge an den Spuren prüfen.");

    std::unique_ptr<NativeInputMonitor> monitor;
    if (project != nullptr) {
        std::vector<Track> monitored;
        // A visible track whose input does not fit this device is left out of monitoring and does
        // not fail the start, unlike an armed track above.
        for (const Track& t : project->visibleAudioTracks())
            if (t.inputChannel >= 0 && t.inputChannel + t.channels <= inputs)
                monitored.push_back(t);
        if (!monitored.empty())
            monitor = std::make_unique<NativeInputMonitor>(
                monitored, project, format.channels, format.sampleRate, outputDevice, true,
                environment_.devices->makeOutputEngine(outputDevice));
    }
    const Base::UUID previewID = Base::UUID::random();
    MainExecutor main = environment_.main;
    // The preview is held weakly, so a closed view just stops receiving updates. The id ties each
    // update to the run announced by begin() further down.
    auto writer = CaptureWriter::create(
        tracks, format.sampleRate, root, position,
        [preview, previewID](std::vector<PodcastCore::RecordingWaveformUpdate> updates) {
            if (auto sink = preview.lock())
                sink->apply(updates, previewID);
        },
        CaptureEnvironment{main, environment_.uptime});
    inputMonitor_ = std::move(monitor);

    // The requested size is limited to 32 ... 65536 frames and serves as a fallback; a size read
    // from the device replaces it.
    std::uint32_t tapFrames = std::clamp<std::uint32_t>(tapBufferFrames, 32, 65536);
    if (auto known = environment_.devices->bufferFrameSize(resolved))
        tapFrames = *known;
    engine_->installTap(tapFrames, makeCaptureTap(writer->storage().handle(), format.channels,
                                                  inputMonitor_ ? inputMonitor_->handle() : nullptr));
    // The writer runs before the engine delivers its first buffer. If the engine then fails, the
    // catch block takes the tap off before it releases the monitor and waits for the writer.
    writer->start();
    try {
        engine_->prepare();
        engine_->start();
    } catch (...) {
        engine_->removeTap();
        engine_->stop();
        if (inputMonitor_)
            inputMonitor_->engine().stop();
        inputMonitor_.reset();
        dropEngine();
        // Set while the writer closes, so that a start or a graph reset in between is refused.
        finishing_ = true;
        writer->finishAndWait();
        finishing_ = false;
        throw;
    }
    if (!playbackClock) {
        timelineStart_ = position;
    } else {
        // Frames captured before the clock is read are subtracted from the playback position after
        // conversion to 48 kHz. With 4410 frames at 44100 Hz the offset is 4800, so a clock at
        // 100000 gives a start of 95200. Near the beginning the result is held at 0.
        const double written = static_cast<double>(ZBCaptureWrittenFrames(writer->storage().handle()));
        const auto offset = static_cast<std::int64_t>(std::llround(written / format.sampleRate * 48000.0));
        timelineStart_ = std::max<std::int64_t>(0, playbackClock() - offset);
        if (timelineStart_ != position)
            writer->alignStart(timelineStart_);
    }
    const Base::UUID token = runGate_.begin(format.sampleRate, format.channels);
    runToken_ = token;
    writer_ = writer;
    sampleRate_ = format.sampleRate;
    started_ = std::chrono::system_clock::now();
    if (auto sink = preview.lock())
        sink->begin(previewID, tracks, timelineStart_, format.sampleRate);
    // Counting from zero frames and the present time gives the input the full waiting time of
    // failed() to deliver its first frames.
    lastFrameCount_ = 0;
    lastInputTime_ = environment_.uptime();
    // The handler is delivered through the main executor and may arrive after its run has ended.
    // The weak pointer covers a destroyed recorder, the null checks an idle one, and the token
    // lets the gate tell this run from a later one.
    engine_->setConfigurationChangeHandler(main, [weak = std::weak_ptr<NativeRecorder*>(self_), token] {
        auto self = weak.lock();
        if (!self)
            return;
        NativeRecorder& r = **self;
        if (!r.writer_ || !r.engine_)
            return;
        const auto now = r.engine_->inputFormat();
        if (r.runGate_.shouldAbort(token, now.sampleRate, now.channels, r.engine_->isRunning()))
            ZBCaptureAbort(r.writer_->storage().handle(), ZBCaptureEngineStopped);
    });
}

void NativeRecorder::stop(Completion completion) {
    // The gate closes and the observer goes before the engine is paused, so that the pause is not
    // taken for a failure of the running recording.
    runGate_.end();
    runToken_.reset();
    removeObserver();
    if (engine_) {
        // Paused and not stopped, because the engine is kept for the next start on the same
        // device.
        engine_->pause();
        engine_->removeTap();
    }
    if (inputMonitor_)
        inputMonitor_->engine().stop();
    inputMonitor_.reset();
    started_.reset();
    if (!writer_) {
        if (completion)
            completion({}, std::nullopt);
        return;
    }
    // After a failed capture the engine is not reused; the next start opens the device anew.
    if (ZBCaptureFailed(writer_->storage().handle()) != 0)
        dropEngine();
    // Moving the writer out makes the recorder count as not recording at once; finishing_ takes
    // over the blocking until the files are closed.
    std::shared_ptr<CaptureWriter> writer = std::move(writer_);
    finishing_ = true;
    writer->finish([weak = std::weak_ptr<NativeRecorder*>(self_),
                    completion = std::move(completion)](std::vector<PodcastCore::RecordedTakeSource> takes,
                                                        std::optional<std::string> failure) {
        // The flag is cleared before the caller's completion runs, so the completion itself may
        // start the next recording. The completion is called even if the recorder no longer
        // exists.
        if (auto self = weak.lock())
            (*self)->finishing_ = false;
        if (completion)
            completion(std::move(takes), std::move(failure));
    });
}

bool NativeRecorder::failed() {
    if (!writer_)
        return false;
    ZBCaptureQueue* ring = writer_->storage().handle();
    if (!engine_ || !engine_->isRunning())
        ZBCaptureAbort(ring, ZBCaptureEngineStopped);
    const std::uint64_t n = ZBCaptureWrittenFrames(ring);
    const double now = environment_.uptime();
    // Any change of the frame count renews the time stamp. If the last change was seen at 10.0, a
    // poll at 13.0 still passes and one at 13.1 aborts.
    if (n != lastFrameCount_) {
        lastFrameCount_ = n;
        lastInputTime_ = now;
    } else if (now - lastInputTime_ > 3.0) {
        ZBCaptureAbort(ring, ZBCaptureNoInput);
    }
    return ZBCaptureFailed(ring) != 0;
}

void NativeRecorder::setMonitoring(const std::vector<Track>& tracks) {
    const bool wanted =
        std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.inputMonitoring; });
    // Only a request to hear an input needs a monitor. Switching monitoring off without one does
    // nothing.
    if (wanted && (!inputMonitor_ || !inputMonitor_->canMonitor(tracks)))
        throw PodcastError("Mithör-Eingang auf diesem Interface nicht verfügbar.");
    if (inputMonitor_)
        inputMonitor_->update(tracks, nullptr);
}

void NativeRecorder::resetIdleGraph() {
    if (writer_ || finishing_)
        throw PodcastError("Aufnahme zuerst vollständig abschließen.");
    runGate_.end();
    runToken_.reset();
    if (inputMonitor_)
        inputMonitor_->engine().stop();
    inputMonitor_.reset();
    dropEngine();
}

} // namespace KorvelPodcast
