// The store's input monitoring and hardware output commands: which mechanism serves the tracks'
// monitoring flags, the "I" toggle with its microphone gate, the playback device's channels and names,
// and the tracks' extra output pairs.
//
// refreshInputMonitoring() picks the recorder's monitor while recording, else IdleInputMonitoring.
// StoreEnvironment::microphone is the one microphone gate (monitoring, recording, command microphone), always
// authorized on Linux; the assistant's hold refuses the toggle outside its own steps. PortAudio names no channels,
// so outputChannelNames are empty. setTrackHardwareOutput is one undo step; updateTrack is the one track update of
// faders, inspector and monitoring outputs.

#include "Base/Unicode.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Store/AssistantAccess.hpp"
#include "KorvelPodcast/Store/InputMonitoringCommands.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <exception>

namespace KorvelPodcast {

using PodcastCore::Session;
using PodcastCore::Track;

namespace {

constexpr const char* monitorPrefix = "Eingangsmonitor: ";

const AudioDevice* listed(const std::vector<AudioDevice>& devices, std::uint32_t id) {
    for (const auto& device : devices)
        if (device.id == id)
            return &device;
    return nullptr;
}

// A lost or reconfigured input stops its stream: the monitor is built again (or says why not) instead of
// staying silent with its switch on.
void watchInput(StudioStore& store) {
    IdleInputMonitoring& monitor = store.inputMonitor();
    if (monitor.inputChanged)
        return;
    monitor.inputChanged = [self = QPointer<StudioStore>(&store)](Platform::Audio::AudioEngine* engine) {
        if (self.isNull() || self->inputMonitor().engine.get() != engine)
            return;
        self->inputMonitor().stop();
        self->refreshInputMonitoring();
    };
}

void applyToggle(StudioStore& store, const Base::UUID& trackID) {
    watchInput(store);
    const Session& session = store.session();
    auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                              [&](const Track& t) { return t.id == trackID; });
    if (found == session.tracks.end())
        return;
    Session candidate = session;
    Track& track = candidate.tracks[static_cast<std::size_t>(found - session.tracks.begin())];
    track.inputMonitoring = !track.inputMonitoring;
    const bool on = track.inputMonitoring;
    const std::string name = track.name;
    try {
        if (store.isRecording())
            store.recorder().setMonitoring(candidate.visibleAudioTracks());
        else
            store.inputMonitor().refresh(candidate, store.audioDevices().inputDevice(),
                                         store.audioDevices().outputDevice());
    } catch (const std::exception& error) {
        store.refreshInputMonitoring();
        studioStatus(store).setStatus(monitorPrefix + std::string(error.what()));
        return;
    }
    store.commit(std::move(candidate),
                 {.key = "input-monitor-" + trackID.text(),
                  .affectsAudio = false,
                  .validate = false,
                  .whenEditable = false,
                  .message = name + (on ? " · Eingang mithören" : " · Eingangsmonitor aus")});
}

} // namespace

void StudioStore::refreshInputMonitoring() {
    if (isBusy_)
        return;
    watchInput(*this);
    if (isRecording_) {
        try {
            recorder_->setMonitoring(session_->visibleAudioTracks());
        } catch (const std::exception& error) {
            studioStatus(*this).setStatus(error.what());
        }
        return;
    }
    if (env_->microphone->state() != MicrophonePermission::State::authorized) {
        inputMonitor_->stop();
        return;
    }
    try {
        inputMonitor_->refresh(*session_, audioDevices_->inputDevice(), audioDevices_->outputDevice());
    } catch (const std::exception& error) {
        inputMonitor_->stop();
        studioStatus(*this).setStatus(monitorPrefix + std::string(error.what()));
    }
}

void toggleInputMonitoring(StudioStore& store, const Base::UUID& trackID) {
    if (store.isBusy())
        return;
    // The assistant's plan is one undo step; the user's toggle must not land inside it.
    if (store.heldByAssistant() && !AssistantAccess::granted())
        return;
    auto found = std::find_if(store.session().tracks.begin(), store.session().tracks.end(),
                              [&](const Track& t) { return t.id == trackID && !t.videoTrackID; });
    if (found == store.session().tracks.end())
        return;
    if (found->inputMonitoring ||
        store.environment().microphone->state() == MicrophonePermission::State::authorized) {
        applyToggle(store, trackID);
        return;
    }
    const std::string root = store.workRoot();
    store.setIsBusy(true);
    QPointer<StudioStore> self(&store);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    store.environment().microphone->request([self, root, trackID, answered](bool granted) {
        if (answered->exchange(true))
            return;
        // The answer may come on any thread; the rest runs on the main thread.
        QObject* context = QCoreApplication::instance();
        if (context == nullptr)
            return;
        QMetaObject::invokeMethod(
            context,
            [self, root, trackID, granted] {
                if (self.isNull())
                    return;
                self->setIsBusy(false);
                if (self->workRoot() != root)
                    return; // another session was opened meanwhile
                if (!granted) {
                    studioStatus(*self).setStatus(
                        "Mikrofonzugriff zum Mithören in den Systemeinstellungen freigeben.");
                    return;
                }
                // The assistant may have taken the store while the question was open.
                if (!self->heldByAssistant() || AssistantAccess::granted())
                    applyToggle(*self, trackID);
            },
            Qt::QueuedConnection);
    });
}

std::uint32_t StudioStore::playbackOutputDevice() const {
    const std::uint32_t chosen = audioDevices_->outputDevice();
    return chosen != 0 ? chosen : audioDevices_->defaultOutputDevice();
}

std::int64_t StudioStore::playbackOutputChannels() const {
    const AudioDevice* device = listed(audioDevices_->devices(), playbackOutputDevice());
    return device != nullptr ? device->outputs : 2;
}

std::int64_t StudioStore::inputDeviceChannels() const {
    const std::uint32_t chosen = audioDevices_->inputDevice();
    const AudioDevice* device =
        listed(audioDevices_->devices(), chosen != 0 ? chosen : audioDevices_->defaultInputDevice());
    return device != nullptr ? std::max<std::int64_t>(device->inputs, 1) : 1;
}

void StudioStore::refreshOutputChannelNames() {
    const std::uint32_t device = playbackOutputDevice();
    const std::int64_t channels = playbackOutputChannels();
    std::vector<std::string> names;
    if (device != 0 && channels >= 3) {
        const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(channels, 1, 64));
        const std::vector<std::string> read = env_->devices->outputChannelNames(device);
        names.resize(count);
        for (std::size_t i = 0; i < count && i < read.size(); ++i)
            names[i] = std::string(Base::Unicode::trimWhitespace(read[i]));
    }
    if (names != audioDevices_->outputChannelNames())
        audioDevices_->setOutputChannelNames(std::move(names));
}

void setTrackHardwareOutput(StudioStore& store, const Base::UUID& trackID, std::optional<std::int64_t> pair) {
    auto find = [&]() -> const Track* {
        for (const auto& track : store.session().tracks)
            if (track.id == trackID)
                return &track;
        return nullptr;
    };
    const Track* track = find();
    if (track == nullptr || track->hardwareOutput == pair)
        return;
    if (pair && !(*pair >= 2 && *pair % 2 == 0 && *pair <= PodcastCore::TrackOutputs::maximumChannels - 2))
        return;
    updateTrack(store, trackID, "hardwareOutput", [&](Track& t) { t.hardwareOutput = pair; });
    track = find();
    if (track == nullptr)
        return;
    if (pair && track->hardwareOutput == pair) {
        const bool later = store.isPlaying() && !store.player().playsHardwareOutputs();
        studioStatus(store).setStatus(
            "„" + track->name + "“ zusätzlich auf Ausgang " +
            PodcastCore::TrackOutputs::title(*pair, store.audioDevices().outputChannelNames()) +
            (later ? " · gilt ab dem nächsten Start der Wiedergabe." : "."));
    } else if (!pair && !track->hardwareOutput) {
        studioStatus(store).setStatus("„" + track->name + "“ ohne Hardware-Ausgang.");
    }
}

} // namespace KorvelPodcast
