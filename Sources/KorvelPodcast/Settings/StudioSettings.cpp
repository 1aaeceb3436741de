/*
 * Carries out the settings window's commands against the store and reports the results through the
 * store's StudioSettingsDisplay. A readout or an apply collects shared pointers and plain numbers
 * first, does the hardware work in a lambda on the worker pool and writes to the display after the
 * co_await, where the store may already be gone. Each readout carries a generation, and one that
 * is no longer current writes nothing. An apply holds the applying flag and the store's busy flag,
 * and clears both before its closing readout, which would otherwise return at once. Throughout,
 * device id 0 means the system default, and a rate or buffer of 0 means no request.
 */
#include "KorvelPodcast/Settings/StudioSettings.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/EngineBridge.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace KorvelPodcast::StudioSettings {

using PodcastCore::AudioHardwareSnapshot;

namespace {

// One side can be empty while the other holds values; `errors` then has a line for the side that
// failed, already prefixed with its direction.
struct HardwareReadout {
    std::optional<AudioHardwareSnapshot> input, output;
    std::vector<std::string> errors;
};

// What the background step of an apply hands back: the confirmed snapshots and the defaults it resolved,
// so that the main thread never asks the hardware itself.
struct AppliedHardware {
    std::vector<AudioHardwareSnapshot> snapshots;
    // The ids after 0 was replaced by the default device. They are what the snapshots are searched
    // by; `input` stays 0 when there is no default input.
    std::uint32_t input = 0, output = 0;
};

std::string fixed(double value, int decimals) {
    return Base::GermanNumber::fixed(value, decimals);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : separator) + part;
    return out;
}

// Hands out shared ownership, so that a job on the worker keeps the backend alive even if the
// store goes away meanwhile.
std::shared_ptr<PodcastCore::AudioHardwareBackend> backendOf(StudioStore& store) {
    store.hardware(); // makes the platform's backend when none is set
    return store.environment().hardware;
}

std::shared_ptr<AudioDeviceList> devicesOf(StudioStore& store) {
    return store.deviceList();
}

void refreshOutput(StudioStore& store) {
    store.refreshInputMonitoring();
    store.refreshOutputChannelNames();
}

MainTask readout(QPointer<StudioStore> store, Base::UUID generation, std::uint32_t inputID,
                 std::uint32_t outputID) {
    auto backend = backendOf(*store);
    auto devices = devicesOf(*store);
    // Captures by value and nothing of the store itself, since the job may outlive it.
    auto read = [backend, devices, inputID, outputID] {
        HardwareReadout r;
        // Catches per side, so a missing microphone does not keep the output's values from being
        // read.
        auto side = [&](std::uint32_t id, bool input) -> std::optional<AudioHardwareSnapshot> {
            try {
                const std::uint32_t device =
                    id != 0 ? id : (input ? devices->defaultInput() : devices->defaultOutput());
                // Thrown only to reach the catch below, which adds the prefix: "Eingang: Kein
                // Standard-Audioeingang verfügbar."
                if (device == 0)
                    throw std::runtime_error(input ? noDefaultInput : noDefaultOutput);
                return backend->snapshot(device);
            } catch (const std::exception& error) {
                r.errors.push_back(std::string(input ? "Eingang: " : "Ausgang: ") + error.what());
                return std::nullopt;
            }
        };
        r.input = side(inputID, true);
        r.output = side(outputID, false);
        return r;
    };
    auto awaiter = settledOnWorker(store->workerPool(), read);
    WorkerOutcome<HardwareReadout> outcome = co_await awaiter;
    if (!store)
        co_return;
    StudioSettingsDisplay& d = studioSettings(*store);
    if (!(d.generation == generation))
        co_return; // a newer readout clears `loading`
    // If the job failed as a whole, both sides become empty and its failure is the single error.
    HardwareReadout r = outcome ? std::move(*outcome.value) : HardwareReadout{{}, {}, {outcome.failure}};
    d.setInput(std::move(r.input));
    d.setOutput(std::move(r.output));
    d.setReadAt(Base::Date::now());
    d.setLoading(false);
    // Appends to an error that is still standing, so the reason of a failed apply stays on its own
    // line above what the readout adds.
    if (!r.errors.empty())
        d.setError((d.error() ? *d.error() + "\n" : std::string()) + joined(r.errors, " · "));
}

// The change list of an apply: one change per resolved device, both directions of one interface merged.
std::vector<PodcastCore::AudioHardwareChange> changeList(std::uint32_t input, std::uint32_t output,
                                                         double inputRate, double outputRate,
                                                         std::int64_t inputBuffer,
                                                         std::int64_t outputBuffer) {
    // Without a request the field is left empty; the device is listed all the same, even when
    // neither value is asked for.
    auto rate = [](double r) { return r != 0 ? std::optional<double>(r) : std::nullopt; };
    auto buffer = [](std::int64_t b) { return b != 0 ? std::optional<std::int64_t>(b) : std::nullopt; };
    std::vector<PodcastCore::AudioHardwareChange> changes;
    // A missing input is tolerated as long as nothing is requested of it, so a computer with only
    // an output can still apply. An output is required in every case.
    if (input != 0)
        changes.push_back({input, rate(inputRate), buffer(inputBuffer)});
    else if (inputRate != 0 || inputBuffer != 0)
        throw std::runtime_error(inputMissing);
    if (output == 0)
        throw std::runtime_error(noDefaultOutput);
    // The list is empty when there is no input, hence the check before the first element is read.
    if (!changes.empty() && changes[0].id == output) {
        auto& shared = changes[0];
        // Only two actual requests can conflict, and a difference of up to 0.1 Hz counts as equal.
        // Input 44100 with output 48000 is refused; input 0 with output 48000 becomes one change
        // to 48000.
        if (shared.rate && outputRate != 0 && std::abs(*shared.rate - outputRate) > 0.1)
            throw std::runtime_error(sharedRate);
        if (outputBuffer != 0 && shared.buffer && *shared.buffer != outputBuffer)
            throw std::runtime_error(sharedBuffer);
        if (outputRate != 0)
            shared.rate = outputRate;
        if (outputBuffer != 0)
            shared.buffer = outputBuffer;
    } else {
        changes.push_back({output, rate(outputRate), buffer(outputBuffer)});
    }
    return changes;
}

MainTask applying(QPointer<StudioStore> store, std::uint32_t inputID, std::uint32_t outputID,
                  double inputRate, double outputRate, std::int64_t inputBuffer, std::int64_t outputBuffer) {
    auto backend = backendOf(*store);
    auto devices = devicesOf(*store);
    // The defaults are looked up and the change list is built on the worker too, so a refusal
    // thrown by changeList takes the same failure path as a failed transaction.
    auto work = [=] {
        AppliedHardware done;
        done.input = inputID != 0 ? inputID : devices->defaultInput();
        done.output = outputID != 0 ? outputID : devices->defaultOutput();
        auto changes = changeList(done.input, done.output, inputRate, outputRate, inputBuffer, outputBuffer);
        done.snapshots = PodcastCore::AudioHardwareTransaction::apply(changes, *backend);
        return done;
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<AppliedHardware> outcome = co_await awaiter;
    if (!store)
        co_return;
    StudioStore& s = *store;
    StudioSettingsDisplay& d = studioSettings(s);
    // The store's devices and the window's requests are left as they were, so the user can adjust
    // and try again. The readout keeps the error text because it is started without clearing it.
    if (!outcome) {
        d.setError(outcome.failure);
        d.setMessage(failed);
        d.setApplying(false);
        s.setIsBusy(false);
        reloadAudioSettings(s, false);
        co_return;
    }
    // The ids as they were picked, not the resolved ones: 0 is stored as 0 and goes on meaning the
    // system default.
    s.audioDevices().setInputDevice(inputID);
    s.refreshInputMonitoring();
    s.audioDevices().setOutputDevice(outputID);
    refreshOutput(s);
    s.persistAudioDevicePreferences();
    auto find = [&](std::uint32_t id) -> std::optional<AudioHardwareSnapshot> {
        for (const auto& snapshot : outcome.value->snapshots)
            if (snapshot.id == id)
                return snapshot;
        return std::nullopt;
    };
    d.setInput(find(outcome.value->input));
    d.setOutput(find(outcome.value->output));
    // The session's recording rate follows the input, as one undo step.
    if (s.session().audioConfiguration && d.input()) {
        // Rounded to whole hertz for the lookup, so 47999.7 counts as 48000. A rate the session
        // format does not list leaves the session as it is.
        const auto rate = static_cast<std::int64_t>(std::llround(d.input()->sampleRate));
        const auto& rates = PodcastCore::SessionAudioConfiguration::sampleRates;
        if (std::find(rates.begin(), rates.end(), rate) != rates.end()) {
            PodcastCore::SessionAudioConfiguration next = s.session().recordingConfiguration();
            next.sampleRate = rate;
            // An unchanged rate makes no commit and so no empty undo step.
            if (!(next == *s.session().audioConfiguration)) {
                PodcastCore::Session session = s.session();
                session.audioConfiguration = next;
                StudioStore::CommitOptions options;
                options.affectsAudio = false;
                options.whenEditable = false;
                s.commit(std::move(session), options);
            }
        }
    }
    d.setMessage(confirmed);
    studioStatus(s).setStatus(appliedStatus);
    // The requests have been met; left standing, they would be sent again with the next apply.
    d.setInputRate(0);
    d.setOutputRate(0);
    d.setInputBuffer(0);
    d.setOutputBuffer(0);
    d.setApplying(false);
    s.setIsBusy(false);
    reloadAudioSettings(s, false);
}

MainTask flushing(QPointer<StudioStore> store) {
    std::shared_ptr<PodcastCore::DeferredRecovery> writer = store->recoveryWriter();
    // The job holds only the writer. The busy flag set by flushRecoveryFromSettings is released
    // below on success and on failure alike.
    auto awaiter = settledOnWorker(store->workerPool(), [writer] { writer->flush(); });
    WorkerOutcome<void> outcome = co_await awaiter;
    if (!store)
        co_return;
    StudioSettingsDisplay& d = studioSettings(*store);
    if (outcome)
        d.setMessage(recoveryWritten);
    else
        d.setError(outcome.failure);
    store->setIsBusy(false);
}

} // namespace

void reloadAudioSettings(StudioStore& store, bool clearError) {
    StudioSettingsDisplay& d = studioSettings(store);
    if (d.applying())
        return;
    // Replacing the generation makes a readout still under way drop its result. Only the readout
    // started here can then clear the loading flag.
    d.generation = Base::UUID::random();
    d.setLoading(true);
    if (clearError)
        d.setError(std::nullopt);
    readout(&store, d.generation, d.inputDevice(), d.outputDevice());
}

void requestHardwareRate(StudioStore& store, double rate, bool input) {
    StudioSettingsDisplay& d = studioSettings(store);
    // The pairing is known only once both sides have been read. Until then a request goes to one
    // side, and changeList compares the two again when they are applied.
    const bool shared = d.input() && d.output() && d.input()->id == d.output()->id;
    if (input || shared)
        d.setInputRate(rate);
    if (!input || shared)
        d.setOutputRate(rate);
}

// Follows the same pairing rule as the rate: both sides take the value when their snapshots show
// the same id.
void requestHardwareBuffer(StudioStore& store, std::int64_t frames, bool input) {
    StudioSettingsDisplay& d = studioSettings(store);
    const bool shared = d.input() && d.output() && d.input()->id == d.output()->id;
    if (input || shared)
        d.setInputBuffer(frames);
    if (!input || shared)
        d.setOutputBuffer(frames);
}

// Dropping the snapshot also ends the pairing with the other side until the new readout arrives;
// the other side keeps its own requests.
void chooseDevice(StudioStore& store, std::uint32_t device, bool input) {
    StudioSettingsDisplay& d = studioSettings(store);
    if (input) {
        d.setInputDevice(device);
        d.setInputRate(0);
        d.setInputBuffer(0);
        d.setInput(std::nullopt);
    } else {
        d.setOutputDevice(device);
        d.setOutputRate(0);
        d.setOutputBuffer(0);
        d.setOutput(std::nullopt);
    }
    reloadAudioSettings(store, true);
}

void applyAudioSettings(StudioStore& store) {
    StudioSettingsDisplay& d = studioSettings(store);
    // A readout under way also blocks, since the values the user would be confirming are about to
    // be replaced.
    if (!store.canEdit() || d.loading() || d.applying())
        return;
    if (!store.pause())
        return;
    store.inputMonitor().stop();
    try {
        store.recorder().resetIdleGraph();
    } catch (const std::exception& error) {
        d.setError(error.what());
        // The monitoring stopped above comes back; nothing else changed.
        store.refreshInputMonitoring();
        return;
    }
    // Both flags are set before the coroutine starts, so a second call is turned away by the check
    // at the top.
    d.setApplying(true);
    d.setError(std::nullopt);
    d.setMessage(configuring);
    store.setIsBusy(true);
    applying(&store, d.inputDevice(), d.outputDevice(), d.inputRate(), d.outputRate(), d.inputBuffer(),
             d.outputBuffer());
}

void setDisplayFPS(StudioStore& store, int fps) {
    PodcastCore::WorkflowPreferences workflow = store.workflow();
    workflow.displayFPS = fps == 30 ? 30 : 60;
    store.setWorkflow(workflow);
    store.restartDisplayTimer();
}

std::vector<std::string>& audioSetupPrograms() {
    static std::vector<std::string> programs{"pavucontrol", "qpwgraph"};
    return programs;
}

void openAudioMIDISetup(StudioStore& store) {
    for (const auto& program : audioSetupPrograms()) {
        // A program that is installed but does not start is passed over like a missing one; the
        // error appears only when none could be started.
        const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return;
    }
    studioSettings(store).setError(noAudioSetup);
}

void flushRecoveryFromSettings(StudioStore& store) {
    if (!store.canEdit())
        return;
    store.setIsBusy(true);
    flushing(&store);
}

StudioSettingsView* showSettings(StudioStore& store, StudioSettingsTab tab) {
    StudioSettingsWindow& window = store.settingsWindow();
    // Has to be read before present(), which makes the window visible. A window already open keeps
    // its pending choices.
    const bool visible = window.isVisible();
    StudioSettingsDisplay& d = studioSettings(store);
    // Set before present(), because a newly built view reads its first page from the display.
    d.setTab(tab);
    if (!visible) {
        d.setInputDevice(store.audioDevices().inputDevice());
        d.setOutputDevice(store.audioDevices().outputDevice());
        d.setInputRate(0);
        d.setOutputRate(0);
        d.setInputBuffer(0);
        d.setOutputBuffer(0);
    }
    window.present();
    reloadAudioSettings(store, true);
    return window.view();
}

std::string readoutLine(const AudioHardwareSnapshot& snapshot) {
    return snapshot.name + " · " + fixed(snapshot.sampleRate, 0) + " Hz · " +
           std::to_string(snapshot.bufferFrames) + " Samples";
}

std::string rateOption(double rate) {
    return fixed(rate / 1000, 1) + " kHz";
}

std::string milliseconds(double value) {
    return fixed(value, 2) + " ms";
}

// Converts at the project's 48 kHz, that is 48 frames per millisecond: 480 frames are 10 ms.
std::string pluginLatency(std::uint32_t frames) {
    return std::to_string(frames) + " Samples · " + milliseconds(frames / 48.0);
}

// The shift divides by 2^30 and drops the remainder, so 16,500,000,000 bytes are shown as 15 GB.
std::string systemLine(long long processors, unsigned long long memoryBytes) {
    return std::to_string(processors) + " aktive logische Prozessoren · " +
           std::to_string(memoryBytes >> 30) + " GB RAM";
}

} // namespace KorvelPodcast::StudioSettings
