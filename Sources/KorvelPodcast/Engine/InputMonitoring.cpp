/*
 * Feeds an input engine's tap into a monitor with its own output engine while at least one visible
 * track wants monitoring. refresh() compares the wanted configuration with the running one and
 * either hands the tracks to the existing monitor or tears everything down and builds it anew. New
 * engines become members only after the input has started, so a failed start leaves the object
 * idle. The tap holds the monitor's raw handle, which fixes the order of every teardown: input
 * first, monitor second.
 */
#include "KorvelPodcast/Engine/InputMonitoring.hpp"

#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>

namespace KorvelPodcast {

using Platform::Audio::AudioEngine;
using PodcastCore::PodcastError;
using PodcastCore::Track;

namespace {

constexpr const char* missingInput =
    "Ein zum Mithören gewählter Eingang existiert auf diesem Interface nicht.";

class PortAudioMonitorDevices final : public PortAudioEngines {
  public:
    // A named device is looked up first so that a missing one gets this message; 0 goes straight
    // on to be resolved as the default.
    std::uint32_t resolveInput(std::uint32_t device) override {
        if (device != 0 && !Platform::Audio::AudioDevices::info(device))
            throw PodcastError("Audiointerface nicht verfügbar.");
        return AudioDevices::resolveInput(device);
    }
};

class NullMonitorDevices final : public RecorderDevices {
  public:
    std::uint32_t resolveInput(std::uint32_t device) override { return device == 0 ? 1 : device; }
    std::unique_ptr<AudioEngine> makeInputEngine(std::uint32_t) override {
        return std::make_unique<Platform::Audio::NullAudioDevice>(
            Platform::Audio::NullDeviceSettings{48'000, 0, 2, 256, true});
    }
    std::unique_ptr<AudioEngine> makeOutputEngine(std::uint32_t) override {
        return std::make_unique<Platform::Audio::NullAudioDevice>(
            Platform::Audio::NullDeviceSettings{48'000, 2, 0, 256, true, true});
    }
    // No known size, so refresh() falls back to a tap of 1,024 frames.
    std::optional<std::uint32_t> bufferFrameSize(std::uint32_t) override { return std::nullopt; }
};

// Whether the track's channels, counted from 0, lie within the device. With 2 channels, input 1
// mono fits (1 <= 2 - 1), while input 1 stereo (2 > 1) and input 2 mono (1 > 0) do not.
bool fits(const Track& track, std::int64_t channels) {
    // No overflow: the sum is formed only for inputs within the device.
    return track.inputChannel >= 0 && track.channels >= 1 && track.inputChannel <= channels &&
           track.channels <= channels - track.inputChannel;
}

} // namespace

std::shared_ptr<RecorderDevices> portAudioMonitorDevices() {
    return std::make_shared<PortAudioMonitorDevices>();
}

std::shared_ptr<RecorderDevices> nullMonitorDevices() {
    return std::make_shared<NullMonitorDevices>();
}

Platform::Audio::TapBlock liveMonitorTap(ZBInputMonitor* handle, std::uint32_t channels) {
    return [handle, channels](const float* const* data, std::uint32_t count, std::uint32_t frames,
                              const Platform::Audio::RenderTime&) {
        if (count != channels || data == nullptr)
            return;
        ZBInputMonitorPush(handle, data, count, frames);
    };
}

IdleInputMonitoring::~IdleInputMonitoring() {
    stop();
}

RecorderDevices& IdleInputMonitoring::deviceSource() {
    // Made on first use, so a source assigned to devices beforehand is kept.
    if (!devices)
        devices = portAudioMonitorDevices();
    return *devices;
}

void IdleInputMonitoring::stop() {
    // The input stream goes first: its callback holds the monitor's raw handle.
    if (engine) {
        engine->stop();
        engine->removeTap();
        engine.reset();
    }
    if (monitor) {
        monitor->engine().stop();
        monitor.reset();
    }
    configuration.reset();
}

void IdleInputMonitoring::refresh(const PodcastCore::Session& session, std::uint32_t input,
                                  std::uint32_t output) {
    const std::vector<Track> visible = session.visibleAudioTracks();
    bool anyMonitored = false;
    for (const auto& track : visible)
        anyMonitored = anyMonitored || track.inputMonitoring;
    // Without a monitored track the input device is released rather than held open.
    if (!anyMonitored) {
        stop();
        return;
    }
    Configuration wanted;
    wanted.routes.reserve(visible.size());
    // Takes every visible track, monitored or not, and leaves the monitoring switch out. Switching
    // one track while another stays monitored therefore keeps the engines, whereas a changed
    // input, channel count or track order rebuilds them.
    for (const auto& track : visible)
        wanted.routes.push_back({track.id, track.inputChannel, track.channels});
    wanted.input = input;
    wanted.output = output;

    if (configuration && *configuration == wanted && engine && engine->isRunning()) {
        if (monitor && monitor->canMonitor(visible)) {
            monitor->update(visible, &session);
            return;
        }
        throw PodcastError(missingInput);
    }

    // The old streams close before the new device is resolved, so every throw from here on leaves
    // monitoring idle.
    stop();
    RecorderDevices& source = deviceSource();
    const std::uint32_t device = source.resolveInput(input);
    std::unique_ptr<AudioEngine> next = source.makeInputEngine(device);
    // Counted before the format check, so an engine refused for its format counts too.
    ++opens_;
    const Platform::Audio::StreamFormat format = next->inputFormat();
    // Written as a negated range so that a NaN rate, which fails every comparison, is refused as
    // well.
    if (!(format.sampleRate > 0 && format.sampleRate <= 384'000) || format.channels < 1)
        throw PodcastError("Audioeingang bietet kein unterstütztes Mithörformat.");
    const auto channels = static_cast<std::int64_t>(format.channels);
    std::vector<Track> usable;
    // Only a monitored track outside the device is an error. An unmonitored one, such as input 4
    // on a 2-channel interface, is left out and does not block the others.
    for (const auto& track : visible) {
        if (track.inputMonitoring && !fits(track, channels))
            throw PodcastError(missingInput);
        if (fits(track, channels))
            usable.push_back(track);
    }
    auto built = std::make_unique<NativeInputMonitor>(usable, &session, format.channels, format.sampleRate,
                                                      output, true, source.makeOutputEngine(output));
    const std::optional<std::uint32_t> known = source.bufferFrameSize(device);
    const std::uint32_t frames = known && *known >= 1 && *known <= 65'536 ? *known : 1'024;
    try {
        // The tap needs the monitor's handle, so the monitor is built first; the tap goes in
        // before the start so that no input arrives without it.
        next->installTap(frames, liveMonitorTap(built->handle(), format.channels));
        next->prepare();
        next->start();
    } catch (...) {
        // The stream is stopped and the tap gone before the monitor is freed.
        next->stop();
        next->removeTap();
        next.reset();
        built->engine().stop();
        built.reset();
        throw;
    }
    engine = std::move(next);
    monitor = std::move(built);
    configuration = std::move(wanted);
    // Read only here, so inputChanged must be set before the refresh that opens the engine; the
    // handler keeps its own copy.
    if (inputChanged) {
        Platform::Audio::AudioEngine* running = engine.get();
        engine->setConfigurationChangeHandler(
            [](std::function<void()> work) {
                // Queued even when reported on the main thread, so the handler can tear the engine
                // down without doing so inside the engine's own call. The engine may be gone by
                // the time the work runs, so the passed pointer must not be dereferenced unless it
                // is known to live. Without an application object the report is dropped.
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
            },
            [changed = inputChanged, running] { changed(running); });
    }
}

} // namespace KorvelPodcast
