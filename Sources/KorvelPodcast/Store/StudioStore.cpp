/*
 * Builds the podcast studio's central store and carries the state the window works on: the
 * session, preferences, selection, devices, playback and recording flags. The constructor fills
 * gaps in its StoreEnvironment, attaches display objects, then loads preferences, makes the work
 * folder and looks for earlier work. Setters emit aboutToChange() before they assign, and most
 * emit their own signal afterwards, so observers can compare before and after. Services such as
 * the settings window are created on first request from the environment's factories. The rest
 * resolves timeline clicks into a consistent selection, gates editing, restores audio devices and
 * resets the editor between sessions.
 */
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include "WaveformSupport/DetailedWaveformCache.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "KorvelPodcast/Store/AssistantAccess.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StoreServices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Store/WorkFileSweep.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/QueuedWorkFolder.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

namespace {

std::shared_ptr<Platform::SettingsStore> appSettings() {
    return std::make_shared<Platform::IniSettingsStore>(Platform::IniSettingsStore::defaultPath());
}

// The constructor writes the result back into the environment, so the player built further down
// gets a callable factory whether or not one was given.
NativeAudio::EngineFactory playbackEngines(NativeAudio::EngineFactory given) {
    if (given)
        return given;
    return [] { return std::make_unique<Platform::Audio::PortAudioEngine>(); };
}

// A service the composition root did not provide: a wiring fault of the program, not a user's error.
template <class T>
T& created(std::shared_ptr<T>& slot, const StoreEnvironment::Factory<T>& factory, StudioStore& store,
           const char* name) {
    // The slot is filled after the factory returns, so a factory must not ask the store for the
    // service it is building, and it must return a non-null pointer because the result is
    // dereferenced. If the factory throws, the slot stays empty and the next request tries again.
    if (!slot) {
        if (!factory)
            throw std::logic_error(std::string("StoreEnvironment has no factory for ") + name);
        slot = factory(store);
    }
    return *slot;
}

} // namespace

// The downcast is unchecked, so store_ may hold nothing but a StudioStore.
StudioStore* WeakStoreController::store() const {
    return static_cast<StudioStore*>(store_.data());
}

// An empty environment is enough to construct: the constructor supplies settings, devices, the
// recovery queue and the engine. Prompts, editing dialogs and most services get no default, so
// asking for one of those throws std::logic_error.
StudioStore::StudioStore() : StudioStore(StoreEnvironment{}) {}

// Construction follows the order of the stored state; the display objects load their own settings.
StudioStore::StudioStore(StoreEnvironment environment)
    : attachments_(std::make_unique<StoreAttachments>()),
      env_(std::make_unique<StoreEnvironment>(std::move(environment))),
      session_(std::make_unique<Session>()), workflow_(std::make_unique<PodcastCore::WorkflowPreferences>()),
      shortcuts_(std::make_unique<PodcastCore::UserShortcuts>()),
      shortcutHints_(std::make_unique<ShortcutHints>()),
      history_(std::make_unique<UndoHistory>()) {
    // Before every other object, so that each of the store's own writes finds it.
    attachments_->attach(std::make_unique<TimelineState>([this] { emit aboutToChange(); }));
    attachments_->attach(std::make_unique<StudioStatus>([this] { emit aboutToChange(); }));
    attachments_->attach(std::make_unique<UndoCounts>([this] { emit aboutToChange(); }));
    attachments_->attach(std::make_unique<MulticamDisplay>());
    attachments_->attach(std::make_unique<StudioSettingsDisplay>());
    attachments_->attach(std::make_unique<SessionXMLDisplay>());
    attachments_->attach(std::make_unique<SilenceMarkerDisplay>());
    attachments_->attach(std::make_unique<FillerMarkerDisplay>());
    env_->playbackEngines = playbackEngines(std::move(env_->playbackEngines));
    recordingPreview_ = std::make_unique<RecordingPreview>();
    if (!env_->microphone)
        env_->microphone = std::make_shared<MicrophonePermission>();
    attachments_->attach(std::make_unique<PauseMarkerDisplay>());
    attachments_->attach(std::make_unique<CameraCutMarkerDisplay>());
    if (!env_->settings)
        env_->settings = appSettings();
    // This one queue serves both the recovery writer and the folder sync in createWorkFolder(), so
    // it has to exist before either.
    if (!env_->recoveryQueue)
        env_->recoveryQueue =
            std::make_shared<PodcastCore::SerialRecoveryQueue>(PodcastCore::DeferredRecovery::queueLabel);
    if (!env_->steadyNow)
        env_->steadyNow = [] { return UndoHistory::Clock::now(); };
    if (!env_->devices)
        env_->devices = std::make_shared<PortAudioDeviceList>();
    if (env_->pluginScanner.empty())
        env_->pluginScanner = PluginLoadValidation::defaultScanner();
    if (!env_->pluginRoots)
        env_->pluginRoots = PluginCatalog::defaultRoots();
    // Bound after the default above is in place; taken earlier, it could dereference an empty
    // pointer.
    const Platform::SettingsStore& settings = *env_->settings;

    // Prompts are handed over as a lookup, not a reference, so an environment without prompts
    // fails when the lookup is called rather than here.
    attachments_->attach(std::make_unique<SessionCreationDisplay>(
        *env_->settings, [this]() -> Prompts& { return prompts(); }));
    attachments_->attach(std::make_unique<ApplicationStartupDisplay>());
    *session_ = Session::podcast();
    documentID_ = Base::UUID::random();
    recoveryWriter_ = PodcastCore::DeferredRecovery::make(0.2, 1.0, 300, env_->recoveryQueue);
    attachments_->attach(std::make_unique<ProductionDisplay>());
    attachments_->attach(std::make_unique<NativeVideoDisplay>());
    attachments_->attach(std::make_unique<MediaImportDisplay>());
    transport_ = std::make_unique<TransportState>(env_->uptime);
    attachments_->attach(std::make_unique<MasterMeterDisplay>(*env_->settings));
    attachments_->attach(std::make_unique<SpectrumDisplay>(*env_->settings, "spectrumSettings.v1",
                                                           [this] { return uptimeNow(); }));
    inputMonitor_ = std::make_unique<IdleInputMonitoring>();
    attachments_->attach(std::make_unique<AudioExportDisplay>(settings, "audioExportSettings"));
    attachments_->attach(std::make_unique<VideoExportDisplay>(settings, "videoExportSettings.v1"));
    recentSessions_ = std::make_unique<RecentSessions>(*env_->settings, recentSessionsKey, true);
    // Takes env_->microphone, which by now is either the given permission object or the default
    // one made above.
    attachments_->attach(std::make_unique<AssistantDisplay>(*env_->settings, env_->speechEngines, env_->microphone));
    // The markers are attached before the assistant, so they outlive it.
    assistant(*this).fillers.markers = &fillerMarkers(*this);
    assistant(*this).pauses.markers = &pauseMarkers(*this);
    assistant(*this).silence.markers = &silenceMarkers(*this);
    assistant(*this).speakerFollow.markers = &cameraCutMarkers(*this);
    // Speech chooses among the store's own device list (the null device's in a headless run).
    assistant(*this).speech.listOutputs = [devices = env_->devices](bool names) {
        // The lambda captures the shared pointer to the device list, not the store, so the list
        // stays alive as long as the lambda does.
        std::vector<AssistantSpeechDevice> outputs;
        for (const AudioDevice& device : devices->all())
            if (device.outputs >= 1) {
                std::vector<std::string> channelNames;
                // Names are fetched when the caller asks for them; otherwise the entry carries an
                // empty list. The resize makes the list match the channel count, up to 64: a
                // device with 2 outputs that reports one name gets a second, blank one, and a
                // device with 128 outputs gets 64 names while its outputs field still says 128.
                if (names) {
                    channelNames = devices->outputChannelNames(device.id);
                    channelNames.resize(
                        static_cast<std::size_t>(std::clamp<std::int64_t>(device.outputs, 1, 64)));
                }
                outputs.push_back(
                    {devices->uid(device.id), device.id, device.name, device.outputs, channelNames});
            }
        return outputs;
    };
    // The command microphone hears on the store's clock and chooses among its device list.
    assistant(*this).voice.now = [this] { return uptimeNow(); };
    assistant(*this).voice.listInputs = [devices = env_->devices] {
        std::vector<AssistantInputDevice> inputs;
        for (const AudioDevice& device : devices->all())
            if (device.inputs >= 1)
                inputs.push_back({devices->uid(device.id), device.id, device.name});
        return inputs;
    };
    pluginBank_ = std::make_unique<PluginBank>();
    timelineMove_ = std::make_unique<TimelineMovePreview>();
    timelineInteraction_ = std::make_unique<TimelineInteraction>();
    selection_ = std::make_unique<StudioSelection>([this] { emit aboutToChange(); });
    // The first hook announces a write, the second refreshes input monitoring, and the third does
    // that and also rereads the output channel names.
    audioDevices_ = std::make_unique<StudioDevices>(StudioDevices::Hooks{
        [this] { emit aboutToChange(); }, [this] { refreshInputMonitoring(); },
        [this] {
            refreshInputMonitoring();
            refreshOutputChannelNames();
        }});
    selectionRange_ = std::make_unique<SelectionRangeState>();
    player_ = std::make_unique<NativeAudio>(env_->playbackEngines);
    recorder_ = std::make_unique<NativeRecorder>(env_->recorder);

    // The order matters from here on. noteEarlierWork() needs the work folder's path to tell its
    // own folder from older ones, and restoring the preferred devices searches the list held by
    // audioDevices_, so the refresh comes first. The environment's attach hook runs last and
    // therefore sees a finished store.
    loadPreferences();
    createWorkFolder();
    noteEarlierWork();
    refreshDevices();
    restoreAudioDevicePreferences();
    restartDisplayTimer();
    if (env_->attach)
        env_->attach(*this);
}

StudioStore::~StudioStore() {
    // All of this runs in the destructor's body, while every member still exists. The timer stops
    // first so that no tick arrives during the closing steps, and the closing callbacks and
    // abandonRun can still use the store.
    if (timer_ != nullptr)
        timer_->stop();
    // The features' work that would post back (Audio Sync's analysis) ends before anything of the store
    // goes.
    for (const auto& close : attachments_->closing)
        close();
    // A run still suspended closes its undo group and lets the store go now, not after it.
    if (assistant(*this).abandonRun)
        assistant(*this).abandonRun();
}

// ---- owned objects ----

StoreAttachments& StudioStore::attachments() {
    return *attachments_;
}
const StoreAttachments& StudioStore::attachments() const {
    return *attachments_;
}
const StoreEnvironment& StudioStore::environment() const {
    return *env_;
}
EditingDialogs& StudioStore::editingDialogs() const {
    // Dialogs are a required part of the environment for whoever calls this; there is no fallback.
    if (!env_->editingDialogs)
        throw std::logic_error("the store was built without editing dialogs");
    return *env_->editingDialogs;
}

// Like the plain accessors below, this dereferences a pointer set in the constructor, so
// constructor steps and attachments that run before that assignment must not call it. The
// reference is valid for the store's lifetime.
TransportState& StudioStore::transport() {
    return *transport_;
}
StudioSelection& StudioStore::selection() {
    return *selection_;
}
const StudioSelection& StudioStore::selection() const {
    return *selection_;
}
StudioDevices& StudioStore::audioDevices() {
    return *audioDevices_;
}
const StudioDevices& StudioStore::audioDevices() const {
    return *audioDevices_;
}
SelectionRangeState& StudioStore::selectionRange() {
    return *selectionRange_;
}
TimelineMovePreview& StudioStore::timelineMove() {
    return *timelineMove_;
}
TimelineInteraction& StudioStore::timelineInteraction() {
    return *timelineInteraction_;
}
IdleInputMonitoring& StudioStore::inputMonitor() {
    return *inputMonitor_;
}
NativeAudio& StudioStore::player() {
    return *player_;
}
NativeRecorder& StudioStore::recorder() {
    return *recorder_;
}
PluginBank& StudioStore::pluginBank() {
    return *pluginBank_;
}
RecentSessions& StudioStore::recentSessions() {
    return *recentSessions_;
}
Platform::SettingsStore& StudioStore::settingsStore() {
    return *env_->settings;
}
RecordingPreview& StudioStore::recordingPreview() {
    return *recordingPreview_;
}

// Empty means no range at all, which differs from a range of zero length; setEditRange() keeps the
// two apart.
std::optional<PodcastCore::EditRange> StudioStore::editRange() const {
    return selectionRange_->range();
}

// This is the position last put into the transport's display. refreshVideo() asks playhead()
// instead while playback runs.
std::int64_t StudioStore::cursor() const {
    return transport_->display().position;
}

void StudioStore::createWorkFolder() {
    try {
        // The folder's entry is synced on the recovery queue, before its first write, not before the window.
        workRoot_ = PodcastCore::ProjectFiles::createWorkDirectory(*env_->recoveryQueue);
    } catch (const std::exception& error) {
        // No store exists without a work folder.
        std::fprintf(stderr, "%s%s\n", workFolderFailure, error.what());
        // std::abort() does not have to flush open streams, so the reason is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
    // Held so that another running instance, asking WorkFolderLock::isHeldElsewhere() in its own
    // noteEarlierWork(), treats this folder as live rather than as work to recover.
    workFolderLock_ = WorkFolderLock::acquire(workRoot_);
}

// Bad or missing stored data gives the defaults without a message and stays stored until the next change.
// Nothing is written back and no handler runs.
void StudioStore::loadPreferences() {
    if (auto text = env_->settings->text(workflowKey)) {
        try {
            *workflow_ = PodcastCore::WorkflowPreferences::decodeText(*text);
        } catch (const std::exception&) {
            *workflow_ = {};
        }
    }
    // Applies to decoded values and to defaults alike, so the rest of the store sees normalized
    // preferences after loading.
    workflow_->normalize();

    auto text = env_->settings->text(shortcutsKey);
    // The limit is exclusive: text of exactly shortcutsByteLimit bytes is skipped like missing
    // text.
    if (text && text->size() < shortcutsByteLimit) {
        try {
            // Decoded and validated in a local first, so a failure in either step leaves the
            // default shortcuts untouched. The hints are derived from the shortcuts and are
            // rebuilt together with them.
            auto stored = PodcastCore::UserShortcuts::decodeText(*text);
            stored.validate();
            *shortcuts_ = std::move(stored);
            *shortcutHints_ = ShortcutHints(*shortcuts_);
        } catch (const std::exception&) {
        }
    }
}

void StudioStore::noteEarlierWork() {
    // Work folders and the sessions the app worked in, wherever they live; a folder another instance works
    // in is live, not earlier work.
    std::vector<std::string> documents;
    for (const auto& entry : recentSessions_->entries())
        documents.push_back(entry.path);
    earlierWork_ = PodcastCore::ProjectFiles::unsavedWork(workRoot_, documents, [](const std::string& folder) {
        return WorkFolderLock::isHeldElsewhere(folder);
    });
    // Written directly rather than through setRecoveryURL(), so no signal goes out during
    // construction. The first folder found is the one offered; with none, the value is empty.
    recoveryURL_ = earlierWork_.empty() ? std::nullopt : std::optional(earlierWork_.front());
    // What killed jobs left in those sessions and in the folders exports and saves wrote into last.
    std::vector<std::string> roots = earlierWork_;
    // Each session is tried on its own, so one that cannot be resolved does not keep the others
    // from the sweep.
    for (const auto& document : documents) {
        try {
            roots.push_back(PodcastCore::SessionPaths::root(document));
        } catch (const std::exception&) {
            // A session that is gone leaves nothing to sweep.
        }
    }
    // The sweep covers the unsaved work folders, the roots of recent sessions and the folders
    // remembered in the settings. Folders held by another instance were left out of earlierWork_
    // above.
    WorkFileSweep::sweepAtStart(std::move(roots), WorkFileSweep::rememberedFolders(*env_->settings));
}

Prompts& StudioStore::prompts() {
    if (!env_->prompts)
        throw std::logic_error("StoreEnvironment has no prompts");
    return *env_->prompts;
}

// ---- services on first use ----

CommandAPIHost& StudioStore::commandAPI() {
    return created(commandAPI_, env_->commandAPI, *this, "commandAPI");
}

ExternalAccessService& StudioStore::externalAccess() {
    return created(externalAccess_, env_->externalAccess, *this, "externalAccess");
}

InAppAIService& StudioStore::inAppAI() {
    return created(inAppAI_, env_->inAppAI, *this, "inAppAI");
}

StartupWindows& StudioStore::startupWindows() {
    return created(startupWindows_, env_->startupWindows, *this, "startupWindows");
}

VideoPreviewWindow& StudioStore::videoPreviewWindow() {
    // This service has a built-in fallback. Filling the slot here lets created() return at once
    // instead of throwing over the absent factory; a given factory still takes precedence.
    if (!videoPreviewWindow_ && !env_->videoPreviewWindow)
        videoPreviewWindow_ = std::make_shared<VideoPreviewWindow>();
    return created(videoPreviewWindow_, env_->videoPreviewWindow, *this, "videoPreviewWindow");
}

const std::shared_ptr<AudioDeviceList>& StudioStore::deviceList() const {
    return env_->devices;
}

StudioSettingsWindow& StudioStore::settingsWindow() {
    return created(settingsWindow_, env_->settingsWindow, *this, "settingsWindow");
}

// ---- published writes ----

template <class T> void StudioStore::publish(T& field, T value, void (StudioStore::*signal)()) {
    // The announcement comes while the field still holds the old value, and the signal after it
    // holds the new one. There is no comparison, so writing an equal value notifies too.
    emit aboutToChange();
    field = std::move(value);
    (this->*signal)();
}

template <class T> void StudioStore::announce(T& field, T value) {
    // For fields without a signal of their own: observers hear aboutToChange() before the write
    // and nothing after it.
    emit aboutToChange();
    field = std::move(value);
}

void StudioStore::setSession(Session next) {
    emit aboutToChange();
    // The old session is kept for the comparisons below, which decide what else has to be
    // refreshed.
    Session previous = std::exchange(*session_, std::move(next));
    // Counts every call, even with an equal session. Replacing a session whose transcript and
    // video are unchanged takes this from, say, 7 to 8 and leaves transcriptRevision_ alone.
    ++sessionRevision_;
    const Session& current = *session_;
    // Dependent state is brought up to date before sessionChanged(), so its handlers find the new
    // transcript revision and refreshed video. The nested setter emits aboutToChange() a second
    // time, and by then session_ already holds the new session.
    if (PodcastCore::TranscriptEdits::documentChanged(std::as_const(previous), current))
        setTranscriptRevision(transcriptRevision_ + 1);
    if (!(previous.video == current.video))
        refreshVideo();
    emit sessionChanged();
}

void StudioStore::setTranscriptRevision(std::int64_t value) {
    publish(transcriptRevision_, value, &StudioStore::transcriptRevisionChanged);
}
void StudioStore::setWorkflow(PodcastCore::WorkflowPreferences value) {
    emit aboutToChange();
    PodcastCore::WorkflowPreferences previous = std::exchange(*workflow_, std::move(value));
    // A new scroll mode should take effect at once, so a suspension of timeline following left
    // from the old mode is lifted. Other workflow changes leave it alone.
    if (workflow_->scrollMode != previous.scrollMode)
        timelineState(*this).setTimelineFollowSuspended(false);
    try {
        env_->settings->setText(workflowKey, workflow_->encodeText());
    } catch (const std::exception&) {
        // The stored value stays as it was.
    }
    emit workflowChanged();
}
void StudioStore::setShortcuts(PodcastCore::UserShortcuts value) {
    // None
    emit aboutToChange();
    *shortcuts_ = std::move(value);
    *shortcutHints_ = ShortcutHints(*shortcuts_);
    // A failed save does not undo the change: the new shortcuts stay in effect for this run and
    // the signal is still emitted.
    try {
        env_->settings->setText(shortcutsKey, shortcuts_->encodeText());
    } catch (const std::exception&) {
        // The stored value stays as it was.
    }
    emit shortcutsChanged();
}
void StudioStore::setRecordingTimelineEnd(std::int64_t value) {
    publish(recordingTimelineEnd_, value, &StudioStore::recordingTimelineEndChanged);
}
void StudioStore::setPluginCatalog(std::vector<PluginDescriptor> value) {
    publish(pluginCatalog_, std::move(value), &StudioStore::pluginCatalogChanged);
}
void StudioStore::setIsScanningPlugins(bool value) {
    publish(isScanningPlugins_, value, &StudioStore::isScanningPluginsChanged);
}
void StudioStore::setPluginScanStatus(std::optional<std::string> value) {
    publish(pluginScanStatus_, std::move(value), &StudioStore::pluginScanStatusChanged);
}
void StudioStore::setCommandFocus(bool value) {
    publish(commandFocus_, value, &StudioStore::commandFocusChanged);
}
void StudioStore::setNudgeMilliseconds(double value) {
    // A nudge becomes whole frames: the step stays finite and small enough to count them.
    if (std::isnan(value))
        value = nudgeMilliseconds_;
    // NaN is replaced by the current step beforehand because it compares false with both bounds
    // and would pass through the clamp. So -5 becomes 0, infinity becomes 10000 and NaN leaves the
    // step as it was.
    value = std::clamp(value, 0.0, 10'000.0);
    publish(nudgeMilliseconds_, value, &StudioStore::nudgeMillisecondsChanged);
}
void StudioStore::setIsPlaying(bool value) {
    publish(isPlaying_, value, &StudioStore::isPlayingChanged);
}
void StudioStore::setIsRecording(bool value) {
    publish(isRecording_, value, &StudioStore::isRecordingChanged);
}
void StudioStore::setRecordRequested(bool value) {
    announce(recordRequested_, value);
}
void StudioStore::setIsBusy(bool value) {
    emit aboutToChange();
    isBusy_ = value;
    // Runs after the flag is cleared and before the signal, so the refresh already sees an idle
    // store and handlers see its outcome. Becoming busy triggers no refresh.
    if (!value)
        refreshInputMonitoring();
    emit isBusyChanged();
}
void StudioStore::setHeldByAssistant(bool value) {
    emit aboutToChange();
    heldByAssistant_ = value;
    // Same order as in setIsBusy(): the hold is released first, then monitoring is refreshed, then
    // observers are told.
    if (!value)
        refreshInputMonitoring();
    emit heldByAssistantChanged();
}
void StudioStore::setDirty(bool value) {
    publish(dirty_, value, &StudioStore::dirtyChanged);
}
void StudioStore::setProjectURL(std::optional<std::string> value) {
    // Copied before publish() overwrites the field. noteProjectURL() gets the old path and runs
    // after the handlers of projectURLChanged().
    std::optional<std::string> previous = projectURL_;
    publish(projectURL_, std::move(value), &StudioStore::projectURLChanged);
    noteProjectURL(previous);
}
void StudioStore::setRecoveryURL(std::optional<std::string> value) {
    publish(recoveryURL_, std::move(value), &StudioStore::recoveryURLChanged);
}
void StudioStore::setPendingRecordingCount(std::int64_t value) {
    publish(pendingRecordingCount_, value, &StudioStore::pendingRecordingCountChanged);
}
void StudioStore::setRecordingIssues(std::vector<RecordingIssue> value) {
    publish(recordingIssues_, std::move(value), &StudioStore::recordingIssuesChanged);
}

void StudioStore::publishCounts() {
    // Copies the history's sizes at the moment of the call, so it belongs after a change to the
    // history, not before.
    attachments_->get<UndoCounts>().publish(static_cast<std::int64_t>(history_->undoCount()),
                                            static_cast<std::int64_t>(history_->redoCount()));
}

// ---- computed ----

namespace {

// Sorts ranges by what matters to the announcement in setEditRange(): no range, a range of zero
// length, or one that covers something.
enum class RangeKind { none, empty, nonEmpty };

RangeKind kindOf(const std::optional<PodcastCore::EditRange>& range) {
    if (!range)
        return RangeKind::none;
    return range->isEmpty() ? RangeKind::empty : RangeKind::nonEmpty;
}

} // namespace

void StudioStore::setEditRange(std::optional<PodcastCore::EditRange> range) {
    const auto& current = selectionRange_->range();
    // Dragging a range edge would otherwise announce on every step. Going from 100–200 to 100–250
    // stays nonEmpty and writes without aboutToChange(), while going from no range to 100–200
    // announces. Equal ranges have equal kinds, so the early return below never follows an
    // announcement.
    if (kindOf(range) != kindOf(current))
        emit aboutToChange();
    if (range == current)
        return;
    selectionRange_->setRange(range);
}

void StudioStore::setCursor(std::int64_t frame) {
    transport_->setPosition(frame);
    // The video follows each cursor move; the flag tells it whether the transport is running, and
    // recording counts as running.
    video(*this).sync(frame, isPlaying_ || isRecording_);
}

std::optional<StudioStore::Selected> StudioStore::selected() const {
    // The selection holds an id, not a position, so the clip is searched anew on each call. An id
    // that is no longer in the session gives an empty result. The returned indices hold until the
    // session's tracks or clips change.
    if (!selection_->selectedClip())
        return std::nullopt;
    const auto& tracks = session_->tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const auto& clips = tracks[t].clips;
        for (std::size_t c = 0; c < clips.size(); ++c)
            if (clips[c].id == *selection_->selectedClip())
                return Selected{t, c, clips[c]};
    }
    return std::nullopt;
}

bool StudioStore::hasAudio() const {
    const auto& tracks = session_->tracks;
    // One clip on one track is enough. Tracks tied to a video track count here too, although
    // selectTimelineClip() leaves them out.
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t.clips.empty(); });
}

bool StudioStore::hasVideo() const {
    return session_->video.enabled && !session_->video.clips.empty();
}

bool StudioStore::canEdit() const {
    // These three states refuse everyone, an assistant run included, because they are tested
    // before its access is considered.
    if (isBusy_ || isRecording_ || startup(*this).isRunning())
        return false;
    // An open run group takes only the run's own edits, held store or not.
    if (!heldByAssistant_ && !assistant(*this).groupOpen)
        return true;
    // Reached while the assistant holds the store or has an undo group open. A user's edit is then
    // refused, and the run's own edits pass when AssistantAccess::granted() says so.
    return AssistantAccess::granted();
}

std::set<Base::UUID> StudioStore::editTrackIDs() const {
    // Selected ids can outlive their tracks, so they are checked against the session before use.
    std::set<Base::UUID> existing;
    for (const auto& track : std::as_const(*session_).tracks)
        existing.insert(track.id);
    std::set<Base::UUID> result;
    for (const auto& id : selection_->selectedTracks())
        if (existing.count(id))
            result.insert(id);
    // The single selected track is a fallback for when no multi-selected track survives. With
    // tracks A and B, a selection of A and a removed track gives A; a selection of just the
    // removed track gives the selected track B; if that is gone too, the set is empty.
    if (result.empty() && selection_->selectedTrack() && existing.count(*selection_->selectedTrack()))
        result.insert(*selection_->selectedTrack());
    return result;
}

// ---- selection and view ----

void StudioStore::selectTimelineClip(const Base::UUID& id, bool extend) {
    // A click first yields one set of chosen clips, audio and video together, and every other
    // selection field is then derived from that set so that they agree. While recording, the
    // selection stays as it is.
    if (isRecording_)
        return;
    const Session& s = *session_;
    // Tracks tied to a video track are left out, so their clips can be neither clicked nor counted
    // as chosen below. The pointers refer into session_, which this method does not replace.
    std::vector<const PodcastCore::Track*> visible;
    for (const auto& track : s.tracks)
        if (!track.videoTrackID)
            visible.push_back(&track);
    bool selectable =
        std::any_of(s.video.clips.begin(), s.video.clips.end(), [&](const auto& c) { return c.id == id; });
    for (const auto* track : visible)
        selectable = selectable || std::any_of(track->clips.begin(), track->clips.end(),
                                               [&](const auto& c) { return c.id == id; });
    if (!selectable)
        return;

    // The group set holds two or more clips or nothing, as written further down. When it is empty,
    // a single selection has to be gathered from the audio and video fields, otherwise extending
    // from one clip would lose it.
    std::set<Base::UUID> base = selection_->selectedTimelineClips();
    if (base.empty()) {
        if (selection_->selectedClip())
            base.insert(*selection_->selectedClip());
        base.insert(selection_->selectedVideoClips().begin(), selection_->selectedVideoClips().end());
    }
    std::set<Base::UUID> chosen;
    if (extend) {
        // Extending toggles the clicked clip. With A and B chosen, clicking B leaves A, and
        // clicking C gives A, B and C. Toggling off the last clip leaves nothing chosen.
        chosen = base;
        if (!chosen.erase(id))
            chosen.insert(id);
    } else {
        // A plain click on a clip that is already chosen keeps the whole group, so a group can be
        // grabbed by any of its members; a click elsewhere reduces the choice to that clip.
        chosen = base.count(id) ? base : std::set<Base::UUID>{id};
    }
    selection_->setSelectedTimelineClips(chosen.size() >= 2 ? chosen : std::set<Base::UUID>{});

    std::vector<const PodcastCore::Track*> tracks;
    for (const auto* track : visible)
        if (std::any_of(track->clips.begin(), track->clips.end(),
                        [&](const auto& c) { return chosen.count(c.id); }))
            tracks.push_back(track);
    std::vector<const PodcastCore::VideoClip*> videoClips;
    for (const auto& clip : s.video.clips)
        if (chosen.count(clip.id))
            videoClips.push_back(&clip);

    std::set<Base::UUID> trackIDs;
    for (const auto* track : tracks)
        trackIDs.insert(track->id);
    selection_->setSelectedTracks(trackIDs);
    std::set<std::int64_t> videoTracks;
    for (const auto* clip : videoClips)
        videoTracks.insert(clip->trackID);
    selection_->setSelectedVideoTracks(videoTracks);

    // The holder is the track of the clicked clip, searched among tracks with a chosen clip. It
    // can also be found after the clip was toggled off, if another clip on that track is still
    // chosen.
    const PodcastCore::Track* holder = nullptr;
    for (const auto* track : tracks)
        if (std::any_of(track->clips.begin(), track->clips.end(), [&](const auto& c) { return c.id == id; }))
            holder = track;
    selection_->setSelectedTrack(holder ? std::optional(holder->id)
                            : (tracks.empty() ? std::nullopt : std::optional(tracks.front()->id)));

    std::optional<Base::UUID> focused;
    // The clicked clip takes the focus if it is an audio clip and still chosen. Otherwise the
    // first chosen audio clip in track order does, and with video clips alone the focus is empty.
    if (holder != nullptr && chosen.count(id)) {
        focused = id;
    } else {
        for (const auto* track : tracks) {
            for (const auto& clip : track->clips)
                if (chosen.count(clip.id)) {
                    focused = clip.id;
                    break;
                }
            if (focused)
                break;
        }
    }
    selection_->setSelectedClip(focused);

    std::set<Base::UUID> videoIDs;
    // Stays null when an audio clip was clicked or the video clip was just toggled off. The first
    // chosen video clip then stands in, and selectedVideoTrack keeps its earlier value.
    const PodcastCore::VideoClip* clicked = nullptr;
    for (const auto* clip : videoClips) {
        videoIDs.insert(clip->id);
        if (clip->id == id)
            clicked = clip;
    }
    selection_->setSelectedVideoClips(videoIDs);
    selection_->setSelectedVideoClip(clicked
                             ? std::optional(clicked->id)
                             : (videoClips.empty() ? std::nullopt : std::optional(videoClips.front()->id)));
    if (clicked != nullptr)
        selection_->setSelectedVideoTrack(clicked->trackID);
    // Video editing has the focus when the choice consists of video clips alone; a mixed or empty
    // choice turns it off.
    selection_->setVideoEditingFocused(!videoClips.empty() && tracks.empty());
    setEditRange(std::nullopt);
}

void StudioStore::focusTimeline(std::int64_t frame) {
    timelineState(*this).setTimelineFollowSuspended(false);
    selection_->setTimelineFocus(frame);
    // The revision rises with every call, so a request to focus the frame that is already focused
    // can still be noticed.
    selection_->setFocusRevision(selection_->focusRevision() + 1);
}

// ---- devices and monitoring ----

void StudioStore::restoreAudioDevicePreferences() {
    // Gives three outcomes: empty when nothing is stored, which leaves the current device alone;
    // the id of the fitting device with the stored uid; or 0 when a uid is stored but no fitting
    // device has it.
    auto pick = [&](const char* key, auto fits) -> std::optional<std::uint32_t> {
        auto uid = env_->settings->text(key);
        if (!uid || uid->empty())
            return std::nullopt;
        for (const auto& device : audioDevices_->devices())
            if (fits(device) && env_->devices->uid(device.id) == *uid)
                return device.id;
        return 0u;
    };
    if (auto input = pick("inputDeviceUID", [](const AudioDevice& d) { return d.inputs >= 1; }))
        audioDevices_->setInputDevice(*input);
    // Playback asks for at least two outputs, so a stored mono device is treated as not found and
    // 0 is set.
    if (auto output = pick("outputDeviceUID", [](const AudioDevice& d) { return d.outputs >= 2; }))
        audioDevices_->setOutputDevice(*output);
}

void StudioStore::persistAudioDevicePreferences() {
    // Devices are remembered by uid and looked up again at the next start. Device 0 has no uid to
    // store and is saved as an empty text, which restoring reads as no preference.
    auto uid = [&](std::uint32_t device) { return device == 0 ? std::string() : env_->devices->uid(device); };
    env_->settings->setText("inputDeviceUID", uid(audioDevices_->inputDevice()));
    env_->settings->setText("outputDeviceUID", uid(audioDevices_->outputDevice()));
}

// ---- resets ----

void StudioStore::refreshVideo() {
    if (!session_->video.enabled)
        videoPreviewWindow().close();
    multicam(*this).refresh(*session_, workRoot_);
    // The video display keeps the callback, which may be called after the store is gone. QPointer
    // turns null then, and the callback answers frame 0, not running. While only recording, it
    // reports the cursor position as running.
    QPointer<StudioStore> weak(this);
    video(*this).refresh(*session_, workRoot_, [weak]() -> std::pair<std::int64_t, bool> {
        if (!weak)
            return {0, false};
        return {weak->isPlaying_ ? weak->playhead() : weak->cursor(), weak->isPlaying_ || weak->isRecording_};
    });
    updatePlaybackLimitForVideo();
}

void StudioStore::resetPlugins() {
    // Search and editor windows close before the bank is reset, so no editor is open while the
    // plugins behind it are dropped.
    PluginEditors::closeSearch();
    PluginEditors::closeAll();
    pluginBank_->reset();
}

void StudioStore::resetEditor() {
    // Clears what belongs to the open session's view: selection, clipboards, previews, meters and
    // plugins. It leaves session_ and history_ alone. The queued cancel of peak builds carries a
    // copy of workRoot_ as it is during this call, so a caller that changes the work folder must
    // do so first.
    inputMonitor_->stop();
    selection_->clearAuxiliarySelection();
    spectrum(*this).reset();
    // The hook is optional and runs early, before most of the selection and the plugins are
    // cleared.
    if (auto& opens = assistant(*this).storeHooks.sessionOpens)
        opens(*this);
    selection_->setSelectedVideoTracks({});
    // The attached features' sheets close (speaker follow).
    for (const auto& reset : attachments_->editorReset)
        reset();
    selection_->setSelectedTimelineClips({});
    timelineMove_->reset();
    timelineInteraction_->end();
    groupClipboard.reset();
    multicam(*this).clear();
    selection_->setSelectedVideoClip(std::nullopt);
    selection_->setSelectedVideoClips({});
    selection_->setVideoEditingFocused(false);
    videoClipboard.clear();
    selection_->cameraCutAnchor.reset();
    // Peak builds for other folders are no longer wanted; the reset does not wait for them.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [folder = workRoot_] { WaveformSupport::DetailedWaveformCache::shared().cancelBuilds(folder); },
            Qt::QueuedConnection);
    resetPlugins();
    // A default display also resets what cursor() returns; focusTimeline(0) at the end brings the
    // view back to the start.
    transport_->setDisplay(PlaybackDisplay{});
    masterMeter(*this).update(StereoMeterInput{}, "MASTER", std::nullopt, uptimeNow());
    masterMeter(*this).reset();
    selection_->setSelectedClip(std::nullopt);
    selection_->setSelectedTrack(std::nullopt);
    selection_->setSelectedTracks({});
    setEditRange(std::nullopt);
    clipboard.reset();
    focusTimeline(0);
}

// The window's header opens the export sheet from below the export's folder, so the opening stays here.
void StudioStore::showAudioExport() {
    // pause() comes last because it acts: when editing is barred or there is no audio, playback
    // keeps running. If it returns false, the sheet stays closed.
    if (!canEdit() || !hasAudio() || !pause())
        return;
    // Both writes go through one change, with the previous export's error cleared before the sheet
    // is presented.
    audioExport(*this).change([this] {
        audioExport(*this).setError(std::nullopt);
        audioExport(*this).setIsPresented(true);
    });
}

} // namespace KorvelPodcast

// The store's moc output compiles here, not in the target's one file of all moc outputs, so an edit of the
// store's header does not recompile every other class's moc output too.
#include "moc_StudioStore.cpp"
