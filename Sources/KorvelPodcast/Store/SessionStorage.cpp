// Where a session lives and how the audio hardware is set up for it: relocating the session with its
// media, the opened session's I/O preset and export format, and the recording rate of the input device.
//
// prepareSessionRecordingRate hands back a JobHandle. The recording rate goes through AudioHardwareTransaction on
// the environment's hardware (else the platform's HardwareSettingsBackend; PortAudio keeps it as the next stream
// rate).

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/SessionAudioSetup.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include "AudioFileSupport/FolderSessionMedia.hpp"
#include "Base/FileIO.hpp"
#include "Platform/Audio/HardwareSettingsBackend.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QPointer>

#include <cmath>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;
namespace Paths = PodcastCore::SessionPaths;

namespace {

constexpr const char* relocationFailure = "Sessionordner nicht geändert: ";

// The platform's device layer with the settings backend over it.
class PlatformHardware final : public PodcastCore::AudioHardwareBackend {
  public:
    PodcastCore::AudioHardwareSnapshot snapshot(std::uint32_t device) override {
        return backend_.snapshot(device);
    }
    void setRate(double rate, std::uint32_t device) override { backend_.setRate(rate, device); }
    void setBuffer(std::int64_t frames, std::uint32_t device) override { backend_.setBuffer(frames, device); }

  private:
    // Must stay declared before the backend, which is built from it: members are constructed in
    // declaration order and destroyed in reverse.
    Platform::Audio::PortAudioHardwareLayer layer_;
    Platform::Audio::HardwareSettingsBackend backend_{layer_};
};

} // namespace

// Creates the platform backend on first use and stores it in the environment, so later calls share
// it. A backend already placed there is used instead.
PodcastCore::AudioHardwareBackend& StudioStore::hardware() {
    if (!env_->hardware)
        env_->hardware = std::make_shared<PlatformHardware>();
    return *env_->hardware;
}

// ---- relocation ----

void StudioStore::relocateSession() {
    // pause() stands last so that playback is touched only when relocation is otherwise allowed;
    // if it reports false, the command ends here.
    if (!canEdit() || isSaving || !pause())
        return;
    SavePanel panel;
    panel.suffixes = {std::string(Paths::documentExtension)};
    panel.proposedName = session_->title + "." + std::string(Paths::documentExtension);
    panel.startFolder = Base::FileIO::parentFolder(workRoot_);
    panel.message = "Session samt Medien auf diesem Laufwerk ablegen und künftig direkt dort bearbeiten. Die "
                    "bisherige Kopie bleibt erhalten.";
    auto target = prompts().save(panel);
    if (!target)
        return;
    // The panel ran a nested event loop.
    if (!canEdit() || isSaving)
        return;
    // Set before the copy starts. runRelocation clears it itself when the copy fails; on success
    // it hands over to adoptRelocation with the flag still set.
    setIsBusy(true);
    studioStatus(*this).setStatus("Session auf das gewählte Laufwerk kopieren …");
    runRelocation(*session_, workRoot_, *target);
}

// The arguments are taken by value because the coroutine outlives the call that started it. The
// copy therefore works on the session as it was when the command was given.
MainTask StudioStore::runRelocation(Session snapshot, std::string source, std::string target) {
    QPointer<StudioStore> alive(this);
    // The order matters: pending recovery writes are flushed first, then this snapshot is written
    // to the source folder, and only then is the folder saved to the target. An older pending
    // write thus cannot land after the snapshot. The lambda captures the writer and not the store,
    // so it can finish even if the store is gone.
    auto work = [writer = recoveryWriter_, snapshot, source, target] {
        writer->flush();
        writer->writeImmediately(snapshot, source);
        return AudioFileSupport::FolderSessionMedia::save(snapshot, source, target);
    };
    auto awaiter = settledOnWorker(workerPool(), work);
    WorkerOutcome<std::pair<std::string, Session>> copied = co_await awaiter;
    std::optional<std::pair<std::string, Session>>& saved = copied.value;
    std::string& failure = copied.failure;
    // Checked before any member is touched, since the store may have been destroyed during the
    // copy.
    if (!alive)
        co_return;
    std::string newRoot;
    if (saved) {
        // Deriving the root from the saved path can throw as well. Resetting the result sends that
        // case down the same failure path as a failed copy, so the session is not switched to a
        // folder without a valid root.
        try {
            newRoot = Paths::root(saved->first);
        } catch (const std::exception& error) {
            failure = Base::FileIO::failureText(error);
            saved.reset();
        }
    }
    if (!saved) {
        studioStatus(*this).setStatus(relocationFailure + failure);
        setIsBusy(false);
        co_return;
    }
    adoptRelocation(std::move(saved->second), newRoot, saved->first);
}

// ---- the opened session's audio set-up ----

void StudioStore::configureOpenedSession() {
    // A session without an audio configuration leaves the current devices and the export settings
    // as they are.
    if (!session_->audioConfiguration)
        return;
    PodcastCore::SessionAudioConfiguration recording = session_->recordingConfiguration();
    bool available = true;
    // The check reports a missing device by throwing. Here only the outcome counts, and the text
    // is replaced by the shorter note below.
    try {
        validateSessionIO(*this, recording);
    } catch (const std::exception&) {
        available = false;
    }
    if (available) {
        applySessionIO(*this, recording);
    } else {
        // Both directions go back to the system default (0) even if just one device is missing, so
        // the preset is applied whole or not at all.
        audioDevices_->setInputDevice(0);
        audioDevices_->setOutputDevice(0);
        // Appended to the present status so that the message already shown stays readable.
        studioStatus(*this).setStatus(studioStatus(*this).status() +
                                      " · I/O-Preset nicht verfügbar; Systemstandard aktiv.");
    }
    // The export follows the session's format in either case, as it does not depend on the
    // connected devices.
    audioExport(*this).follow(recording);
}

// ---- the recording rate ----

JobHandle StudioStore::prepareSessionRecordingRate() {
    // Every path returns a job. Those that need no hardware access finish it before returning, so
    // a caller can receive a handle that is already done.
    auto job = std::make_shared<StoreJob>();
    if (!session_->audioConfiguration) {
        job->finish(true);
        return job;
    }
    double targetRate = static_cast<double>(session_->recordingConfiguration().sampleRate);
    const std::uint32_t chosen = audioDevices_->inputDevice();
    // 0 stands for the system default and is resolved to a real device here, because the backend
    // is asked about one specific id. If it is still 0 afterwards, there is no input to set up.
    std::uint32_t device = chosen != 0 ? chosen : env_->devices->defaultInput();
    if (device == 0) {
        job->finish(false, "Kein Standard-Audioeingang verfügbar.");
        return job;
    }
    runRecordingRate(job, device, targetRate);
    return job;
}

// Reads the device's rate on a worker, stops here if it already fits, releases the audio input and
// then changes the rate on a worker. Every path finishes the job, so whoever waits for it gets an
// answer.
MainTask StudioStore::runRecordingRate(JobHandle job, std::uint32_t device, double targetRate) {
    QPointer<StudioStore> alive(this);
    // Must come before the next statement: hardware() fills the environment's pointer if it is
    // empty, and that pointer is then copied to keep the backend alive.
    PodcastCore::AudioHardwareBackend* backend = &hardware();
    // The job keeps the backend for as long as its work runs.
    std::shared_ptr<PodcastCore::AudioHardwareBackend> held = env_->hardware;
    auto read = [backend, device] { return backend->snapshot(device).sampleRate; };
    auto readAwaiter = settledOnWorker(workerPool(), read);
    WorkerOutcome<double> current = co_await readAwaiter;
    // This and the rate comparison use just the job and the local values, so they may run before
    // the test whether the store still exists.
    if (!current) {
        job->finish(false, current.failure);
        co_return;
    }
    // Rates are compared with a tolerance because a device may report a value slightly off:
    // 47999.95 against 48000 counts as equal, while 44100 goes on to the change. Returning here
    // also spares input monitoring an interruption.
    if (std::abs(*current.value - targetRate) <= 0.1) {
        job->finish(true);
        co_return;
    }
    // From here on members are used, so the store must still exist.
    if (!alive) {
        job->finish(false, "Die Session ist nicht mehr geöffnet.");
        co_return;
    }
    // Monitoring and the recorder's idle graph are shut down before the rate changes. If either
    // throws, the job fails and the device keeps its rate.
    try {
        inputMonitor_->stop();
        recorder_->resetIdleGraph();
    } catch (const std::exception& error) {
        job->finish(false, Base::FileIO::failureText(error));
        co_return;
    }
    auto change = [backend, device, targetRate] {
        PodcastCore::AudioHardwareTransaction::apply(
            {PodcastCore::AudioHardwareChange{device, targetRate, {}}}, *backend);
    };
    auto changeAwaiter = settledOnWorker(workerPool(), change);
    WorkerOutcome<void> applied = co_await changeAwaiter;
    // Touches only the job and the local outcome, so the store need not be checked again after the
    // second wait.
    job->finish(applied.done, applied.done ? std::string() : applied.failure);
}

// Only the custom mode names particular devices, so the other modes pass unchecked. Within it, a
// missing or empty UID also passes, because it stands for the system default.
void validateSessionIO(const StudioStore& store,
                       const PodcastCore::SessionAudioConfiguration& configuration) {
    if (configuration.ioMode != PodcastCore::SessionIOMode::custom)
        return;
    // The UID alone is not enough; the device must also have enough channels. An input needs at
    // least one and an output at least two, so a connected device with a single output is still
    // rejected as the output.
    auto connected = [&](const std::string& uid, auto fits) {
        for (const auto& device : store.audioDevices().devices())
            if (store.deviceList()->uid(device.id) == uid && fits(device))
                return true;
        return false;
    };
    if (configuration.inputUID && !configuration.inputUID->empty() &&
        !connected(*configuration.inputUID, [](const AudioDevice& d) { return d.inputs >= 1; }))
        throw PodcastCore::PodcastError("Der gewählte Audioeingang ist nicht angeschlossen.");
    if (configuration.outputUID && !configuration.outputUID->empty() &&
        !connected(*configuration.outputUID, [](const AudioDevice& d) { return d.outputs >= 2; }))
        throw PodcastCore::PodcastError("Der gewählte Audioausgang ist nicht angeschlossen.");
}

void applySessionIO(StudioStore& store, const PodcastCore::SessionAudioConfiguration& configuration) {
    // Uses the same match as validateSessionIO, so the two must be changed together. A UID without
    // a match gives 0, the system default. The return type is spelled out because the lambda
    // returns both a literal 0 and a device id.
    auto find = [&](const std::optional<std::string>& uid, auto fits) -> std::uint32_t {
        // The empty text is the choice of the system default, never a device whose UID cannot be read.
        if (!uid || uid->empty())
            return 0;
        for (const auto& device : store.audioDevices().devices())
            if (store.deviceList()->uid(device.id) == *uid && fits(device))
                return device.id;
        return 0;
    };
    switch (configuration.ioMode) {
    // Keeps the devices the store already has selected.
    case PodcastCore::SessionIOMode::lastUsed:
        break;
    case PodcastCore::SessionIOMode::systemDefault:
        store.audioDevices().setInputDevice(0);
        store.audioDevices().setOutputDevice(0);
        break;
    case PodcastCore::SessionIOMode::custom:
        store.audioDevices().setInputDevice(
            find(configuration.inputUID, [](const AudioDevice& d) { return d.inputs >= 1; }));
        store.audioDevices().setOutputDevice(
            find(configuration.outputUID, [](const AudioDevice& d) { return d.outputs >= 2; }));
        break;
    }
    // Runs for every mode, so the resulting selection is stored even when lastUsed changed
    // nothing.
    store.persistAudioDevicePreferences();
}

} // namespace KorvelPodcast
