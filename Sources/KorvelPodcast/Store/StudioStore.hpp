#pragma once

// The app's one observable state object: the open session with whole-value undo, the flags,
// the companions of the selection and the devices, the attachments (the displays) and the
// bridge objects of the engine. Views read it and repaint on its signals; every command of the app is an
// operation on it.
//
// Thread rule: the store and everything it owns live on the GUI thread. Other threads reach it only by
// posting work to that thread (QMetaObject::invokeMethod with a queued connection); a reply that belongs
// to a session no longer open is dropped by comparing `workRoot`.
//
// Announcements: every write of a published property emits `aboutToChange()` first, then assigns, runs
// the property's handler and emits its own signal, also when the value is unchanged; the record request,
// which no view follows, has no signal of its own. Plain state changes silently. The companions
// (`StudioSelection`, `StudioDevices`, `TimelineState`, `StudioStatus`, `UndoCounts`) announce their writes
// through the store the same way.
//
// Every edit goes through one doorway, `commit()`: validate, hand over to a running playback, checkpoint,
// publish, then `changed()` (unsaved mark, input monitoring, deferred recovery copy).
//
// Undo and redo are one step(direction) (only undo says "Rückgängig."), refused in an open undo group. The
// recovery writer's errors hop to the GUI thread as a queued call on the app object, dropped once the store
// is gone or workRoot moved.
//
// Layout: this header forward-declares the companions and engine bridges and holds each in a unique_ptr,
// created in the state table's order in StudioStore.cpp with the accessors out of line there, so a file
// includes each used object's header. The displays are attachments made in that order too, each read through
// the free accessor beside it (`audioExport(store)`); none is a member. The moc output
// is included at the end of StudioStore.cpp, outside the app's one file of all moc outputs; the includers
// are batched apart in the unity build, and a feature's verbs sit in their own header, so touching one
// rebuilds only its readers.
//
// The store never calls up: its destructor, the editor reset and play/record run the attachments' closing,
// editorReset and auditionsStop hooks (the assistant's reset: storeHooks.sessionOpens). Everything canEdit()
// reads announces its change (busy, recording, the start-up and the hold; the assistant run's undo group
// re-announces the hold on opening and closing), so views following canEdit() listen to isBusyChanged,
// isRecordingChanged, heldByAssistantChanged and the start-up's changed (Store/FollowEditable.hpp).

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "KorvelPodcast/Store/EditClipboard.hpp"
#include "KorvelPodcast/Store/StoreJob.hpp"
#include "KorvelPodcast/Store/WorkFolderLock.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/GroupClipboardContent.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QThreadPool;
class QTimer;

namespace PodcastCore {
struct AssistantContext;
class AudioHardwareBackend;
class DeferredRecovery;
struct RecordedTakeSource;
struct RecordingIssue;
struct Session;
struct SessionMediaReference;
struct UserShortcuts;
struct VideoClip;
struct WorkflowPreferences;
} // namespace PodcastCore

namespace AudioFileSupport {
struct AudioExportSettings;
}

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

// What the store is built with (Store/StoreEnvironment.hpp); the shell's composition root fills it.
struct StoreEnvironment;

// The devices and the journals' issues (Store/EngineBridge.hpp).
class AudioDeviceList;
using RecordingIssue = PodcastCore::RecordingIssue;

// The companions, engine bridges and the one member display the store owns: each in its own header below
// the store (Displays/, Engine/), created in the state table's order in StudioStore.cpp.
class CommandAPIHost;
class EditingDialogs;
class ExternalAccessService;
class IdleInputMonitoring;
class InAppAIService;
class NativeAudio;
class NativeRecorder;
class PluginBank;
class Prompts;
class RecentSessions;
class RecordingPreview;
class SelectionRangeState;
class StudioDevices;
class StudioSelection;
class StoreAttachments;
class StartupWindows;
class StudioSettingsWindow;
class TimelineInteraction;
class TimelineMovePreview;
class TransportState;
class UndoHistory;
class VideoPreviewWindow;
struct PluginDescriptor;
struct ShortcutHints;

struct MainTask;

using EditGroupClipboard = PodcastCore::EditGroupClipboard;

class StudioStore final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* workFolderFailure = "Arbeitsordner konnte nicht erstellt werden: ";
    static constexpr const char* sessionType = "com.korvelbrenhal.brisolette.session";
    static constexpr const char* projectType = "com.korvelbrenhal.podcast-project";
    static constexpr const char* recentSessionsKey = "recentSessions.v1";
    static constexpr const char* workflowKey = "workflowPreferences.v1";
    static constexpr const char* shortcutsKey = "keyboardShortcuts.v1";
    // Stored shortcut data of this size or more is not read.
    static constexpr std::size_t shortcutsByteLimit = 65536;

    // Stops the process with workFolderFailure when the work folder cannot be made.
    StudioStore();
    explicit StudioStore(StoreEnvironment environment);
    ~StudioStore() override;
    StudioStore(const StudioStore&) = delete;
    StudioStore& operator=(const StudioStore&) = delete;

    // ---- owned objects (defined out of line, so that this header needs none of their headers) ----
    // What the features attach (their displays, read through the accessor in each feature's header).
    StoreAttachments& attachments();
    const StoreAttachments& attachments() const;
    // What the store was built with, its own defaults filled in (the playback engines, the devices): the
    // features' attach functions take their services from here.
    const StoreEnvironment& environment() const;
    TransportState& transport();
    // What is selected and focused: the selection's properties and their signals.
    StudioSelection& selection();
    const StudioSelection& selection() const;
    // The listed audio devices, the chosen input and output, the defaults and the output's channel names.
    StudioDevices& audioDevices();
    const StudioDevices& audioDevices() const;
    SelectionRangeState& selectionRange();
    TimelineMovePreview& timelineMove();
    TimelineInteraction& timelineInteraction();
    IdleInputMonitoring& inputMonitor();
    NativeAudio& player();
    NativeRecorder& recorder();
    PluginBank& pluginBank();
    RecentSessions& recentSessions();
    const std::shared_ptr<PodcastCore::DeferredRecovery>& recoveryWriter() const { return recoveryWriter_; }
    Platform::SettingsStore& settingsStore();
    Prompts& prompts();
    RecordingPreview& recordingPreview();

    // Created on first use, then kept.
    CommandAPIHost& commandAPI();
    ExternalAccessService& externalAccess();
    InAppAIService& inAppAI();
    StartupWindows& startupWindows();
    VideoPreviewWindow& videoPreviewWindow();
    StudioSettingsWindow& settingsWindow();

    // ---- published state ----
    const PodcastCore::Session& session() const { return *session_; }
    void setSession(PodcastCore::Session session);
    const PodcastCore::WorkflowPreferences& workflow() const { return *workflow_; }
    // Stored at once; a new scroll mode resumes following the playhead.
    void setWorkflow(PodcastCore::WorkflowPreferences value);
    const PodcastCore::UserShortcuts& shortcuts() const { return *shortcuts_; }
    // Rebuilds the hints and stores the set at once (not validated).
    void setShortcuts(PodcastCore::UserShortcuts value);
    const ShortcutHints& shortcutHints() const { return *shortcutHints_; }
    const std::vector<PluginDescriptor>& pluginCatalog() const { return pluginCatalog_; }
    void setPluginCatalog(std::vector<PluginDescriptor> value);
    bool isScanningPlugins() const { return isScanningPlugins_; }
    void setIsScanningPlugins(bool value);
    const std::optional<std::string>& pluginScanStatus() const { return pluginScanStatus_; }
    void setPluginScanStatus(std::optional<std::string> value);
    bool commandFocus() const { return commandFocus_; }
    void setCommandFocus(bool value);
    double nudgeMilliseconds() const { return nudgeMilliseconds_; }
    void setNudgeMilliseconds(double value);
    bool isPlaying() const { return isPlaying_; }
    void setIsPlaying(bool value);
    bool isRecording() const { return isRecording_; }
    void setIsRecording(bool value);
    bool recordRequested() const { return recordRequested_; }
    void setRecordRequested(bool value);
    bool isBusy() const { return isBusy_; }
    void setIsBusy(bool value);
    bool heldByAssistant() const { return heldByAssistant_; }
    void setHeldByAssistant(bool value);
    bool dirty() const { return dirty_; }
    void setDirty(bool value);
    const std::optional<std::string>& projectURL() const { return projectURL_; }
    void setProjectURL(std::optional<std::string> value);
    const std::optional<std::string>& recoveryURL() const { return recoveryURL_; }
    void setRecoveryURL(std::optional<std::string> value);
    // Every earlier unsaved work found at start, newest first (recoveryURL was its first).
    const std::vector<std::string>& earlierWork() const { return earlierWork_; }
    std::int64_t pendingRecordingCount() const { return pendingRecordingCount_; }
    void setPendingRecordingCount(std::int64_t value);
    const std::vector<RecordingIssue>& recordingIssues() const { return recordingIssues_; }

    // ---- plain state (changes silently) ----
    std::int64_t sessionRevision() const { return sessionRevision_; }
    const Base::UUID& documentID() const { return documentID_; }
    void renewDocumentID() { documentID_ = Base::UUID::random(); }
    const std::string& workRoot() const { return workRoot_; }
    // Opening, saving to a new place, relocation and closing move the session's folder.
    void setWorkRoot(std::string folder) { workRoot_ = std::move(folder); }
    bool isSaving = false;
    std::optional<EditGroupClipboard> groupClipboard;
    bool pendingPluginSnapshot = false;
    double pluginSnapshotTime = 0;
    std::vector<PodcastCore::VideoClip> videoClipboard;
    std::optional<EditClipboard> clipboard;
    bool rulerResumePlayback = false;
    std::int64_t recordPosition = 0;
    std::int64_t playbackEnd = 0;
    std::int64_t playbackStart = 0;
    const UndoHistory& history() const { return *history_; }

    // ---- computed ----
    struct Selected {
        std::size_t trackIndex = 0;
        std::size_t clipIndex = 0;
        PodcastCore::Clip clip;
    };
    // The edit range of the selectionRange companion. Writing announces a store change only when it
    // moves between none, empty and non-empty, and writes nothing for an equal value.
    std::optional<PodcastCore::EditRange> editRange() const;
    void setEditRange(std::optional<PodcastCore::EditRange> range);
    // The playhead of the transport companion; writing moves the video picture, never announces.
    std::int64_t cursor() const;
    void setCursor(std::int64_t frame);
    std::optional<Selected> selected() const;
    bool hasAudio() const;
    bool hasVideo() const;
    bool canEdit() const;
    // The selected tracks that exist; else the focused track when it exists; else none.
    std::set<Base::UUID> editTrackIDs() const;

    // ---- selection and view ----
    void selectTimelineClip(const Base::UUID& id, bool extend);
    void focusTimeline(std::int64_t frame);

    // ---- devices and monitoring ----
    void refreshDevices();
    void refreshInputMonitoring();
    void refreshOutputChannelNames();
    void restoreAudioDevicePreferences();
    void persistAudioDevicePreferences();

    // ---- resets ----
    void refreshVideo();
    void resetPlugins();
    void resetEditor();

    // ---- transport and display tick ----
    // (Re)starts the repeating display timer at the workflow's display rate.
    void restartDisplayTimer();
    // The display timer's body; tests and benchmarks call it directly as their tick hook.
    void tick();
    // The engine's live playhead: the sample heard now.
    std::int64_t playhead() const;
    // The timeline's length and the upper bound of every seek.
    std::int64_t displayDuration() const;
    void playPause();
    // Stops playback and captures the plug-in states; false when the capture failed.
    bool pause();
    void stopPlayback(std::optional<std::int64_t> frame);
    void seek(std::int64_t frame, bool clearSelection);
    bool beginTimelineScrub();
    void scrubTimeline(std::int64_t frame);
    void endTimelineScrub();
    void updatePlaybackLimitForVideo();
    void suspendTimelineFollowing();
    void clearMeterOverloads();
    // At most once a second of uptime.
    void sampleDiagnostics();
    // Ends a running recording and adopts its takes (Store/StoreRecording.cpp).
    void stopRecording();

    // ---- undo, redo and the change commit ----
    enum class EditOutcome { applied, unchanged, refused };
    struct CommitOptions {
        std::optional<std::string> key;
        bool affectsAudio = true;
        // Session.validate() before anything else.
        bool validate = true;
        // Hand the new session to a running playback (edit-group rules when respectGroups).
        bool prepare = false;
        bool grouped = false;
        bool respectGroups = false;
        // Push the new mix to a running renderer.
        bool updateMix = false;
        // Refused unless canEdit(); jobs that end while the store is busy and callers that checked
        // already pass false.
        bool whenEditable = true;
        // An equal session is `unchanged` and publishes nothing.
        bool skipEqual = false;
        // A validation or hand-over error is thrown to the caller instead of going to `status`.
        bool throws = false;
        // The status text once published.
        std::optional<std::string> message;
        // Runs after publishing, before `changed()`: the selection that goes with the edit.
        std::function<void()> published;

        // The editing commands' commit: equality, validation, the edit-group check and the hand-over to a
        // running playback, one keyless undo step, publishing, the changed mark and the message.
        static CommitOptions edit(std::string message, bool grouped = false);
    };
    struct CommitResult {
        EditOutcome outcome = EditOutcome::refused;
        // Whether the session was published.
        explicit operator bool() const { return outcome == EditOutcome::applied; }
        bool operator==(EditOutcome other) const { return outcome == other; }
    };
    // The one doorway of every edit. A validation or hand-over error goes to `status` (or is thrown, see
    // `throws`) and changes nothing.
    CommitResult commit(PodcastCore::Session next, const CommitOptions& options);

    void checkpoint(const std::optional<std::string>& key);
    void beginUndoGroup();
    bool endUndoGroup();
    void cancelUndoGroup();
    void revertInsideUndoGroup(const PodcastCore::Session& target);
    // Undo and redo are one step through the history, back or forward; only undo says "Rückgängig.".
    enum class StepDirection { undo, redo };
    void step(StepDirection direction);
    void undo();
    void redo();
    void changed(bool affectsAudio);
    // Throws PodcastError. `validated`: the caller validated `next` just now, so the renderer does not again.
    bool preparePlaybackEdit(const PodcastCore::Session& next, bool grouped, bool respectGroups,
                             bool validated = false);
    bool capturePluginState();

    // ---- plug-in catalog and scan ----
    using ScanProgress = std::function<void(double fraction, const std::string& text)>;
    // Audio Units, then every bundle through the scanner, one at a time on a worker. finished(true) when
    // the scan ran to its end, finished(false) when it refused to start (a scan running, no scanner).
    // Progress and finished are called on the GUI thread; finished(false) before this returns.
    void scanAllPlugins(ScanProgress progress = {}, std::function<void(bool)> finished = {});
    // Starts a scan without progress unless one runs.
    void scanPlugins();
    // The catalog with these entries merged in: one entry per identity (the later wins), sorted by name.
    void mergePluginCatalog(const std::vector<PluginDescriptor>& entries);

    // ---- sessions: opening, saving, closing, creation, relocation ----
    // The environment's hardware settings backend, made on first use when it gave none.
    PodcastCore::AudioHardwareBackend& hardware();
    // The environment's workers, else the application's global pool.
    QThreadPool& workerPool() const;
    const std::shared_ptr<AudioDeviceList>& deviceList() const;
    // The open panel; the chosen document, folder or package is opened.
    void openDialog();
    // Opens a session document, session folder or legacy package as a job; a recovery is installed as
    // an unsaved work state.
    void openProject(const std::string& url, bool isRecovery);
    // Saves in place, or to a place the save panel asks for. None when nothing was started.
    JobHandle saveProject(bool saveAs);
    void closeProject();
    // The close checks of the window and the application.
    bool shouldClose();
    void installNewSession(PodcastCore::Session session, const std::string& root, const std::string& url);
    // Copies the session with its media to a chosen place and works there from then on.
    void relocateSession();
    // The opened session's I/O preset and recording format reach the devices and the export settings.
    void configureOpenedSession();
    // Brings the input device to the session's recording rate; the job fails with the error's text.
    JobHandle prepareSessionRecordingRate();
    // Rescans the work folder's unfinished journals: the pending take count and the scan's issues.
    void refreshPendingRecordings();

    // ---- app shell: start-up (Shell/ApplicationStartup.cpp) ----
    // The replace question of the menus' "Neues Podcastprojekt".
    bool mayReplaceSession() { return mayReplace(); }

    // ---- recording: start and stop, adopting and recovering takes (Store/StoreRecording.cpp) ----
    // Starts a recording on the armed tracks, or stops the running one; the start goes on as a job.
    void toggleRecording();
    // Adopts closed takes as clips in one undo step, writes the working copy before, completes the
    // journal after; what fails stays pending. Ends in the closing steps (busy cleared, lanes gone).
    void finishRecordedTakes(std::vector<PodcastCore::RecordedTakeSource> sources,
                             std::optional<std::string> message, std::vector<RecordingIssue> issues);
    // Adopts every pending take of unfinished journals.
    void recoverRecordings();
    // The issues in one alert; nothing when there are none.
    void showRecordingIssues();

    // ---- audio export (the commands: Export/StudioAudioExport.hpp) ----
    // Opens the export sheet (menu "Audio exportieren …" and the header's export button) when editing is
    // allowed, the session has audio and playback could be paused.
    void showAudioExport();
    // ---- editing commands (Editing/EditCommands.hpp) ----
    // The small modal dialogs of the commands: the environment's (window-modal widgets from the shell's
    // composition root, or a test's own).
    EditingDialogs& editingDialogs() const;
    // ---- input monitoring and the playback device's channels (Store/StoreMonitoring.cpp; the commands:
    // Store/InputMonitoringCommands.hpp) ----
    // outputDevice, else the system's default output.
    std::uint32_t playbackOutputDevice() const;
    // The playback device's output channels; 2 when the device is not listed.
    std::int64_t playbackOutputChannels() const;
    // The chosen (else the default) input device's inputs, at least 1; 1 when the device is not listed.
    std::int64_t inputDeviceChannels() const;

  private:
    // A pause inside the playback hand-over publishes the live plug-in states; `next`, computed before,
    // takes them for every insert the edit itself left alone.
    static void carryCapturedInserts(const PodcastCore::Session& before, const PodcastCore::Session& captured,
                                     PodcastCore::Session& next);

  private:
    MainTask runRecordingStart(std::vector<PodcastCore::Track> armed);
    MainTask runAdoption(std::vector<PodcastCore::RecordedTakeSource> sources);
    MainTask runRecovery();
    void closeAdoption();
    std::uint64_t recordingStop_ = 0;

  private:
    bool mayReplace();
    void adoptQuietSave(const PodcastCore::Session& saved, const PodcastCore::Session& snapshot);
    // The relocated copy becomes the open session, saved, in its new folder.
    void adoptRelocation(PodcastCore::Session relocated, const std::string& root, const std::string& url);
    void noteProjectURL(const std::optional<std::string>& previous);
    void openFailed(const std::string& description);
    void clearHistory();
    MainTask runOpen(std::string url, bool isRecovery);
    MainTask runSave(JobHandle job, bool quiet, PodcastCore::Session snapshot, std::string source,
                     std::string target);
    MainTask runRelocation(PodcastCore::Session snapshot, std::string source, std::string target);
    MainTask runRecordingRate(JobHandle job, std::uint32_t device, double targetRate);

  signals:
    // Before any published property changes.
    void aboutToChange();

    void sessionChanged();
    void transcriptRevisionChanged();
    void workflowChanged();
    void shortcutsChanged();
    void recordingTimelineEndChanged();
    void pluginCatalogChanged();
    void isScanningPluginsChanged();
    void pluginScanStatusChanged();
    void commandFocusChanged();
    void nudgeMillisecondsChanged();
    void isPlayingChanged();
    void isRecordingChanged();
    void isBusyChanged();
    void heldByAssistantChanged();
    void dirtyChanged();
    void projectURLChanged();
    void recoveryURLChanged();
    void pendingRecordingCountChanged();
    void recordingIssuesChanged();

  private:
    // Published properties that only the store's own members write (the tick, recording, focus, devices).
    void setTranscriptRevision(std::int64_t value);
    void setRecordingTimelineEnd(std::int64_t value);
    void setRecordingIssues(std::vector<RecordingIssue> value);

  private:
    template <class T> void publish(T& field, T value, void (StudioStore::*signal)());
    // A published property no view follows: announced, without a signal of its own.
    template <class T> void announce(T& field, T value);
    void publishCounts();
    void noteEarlierWork();
    void loadPreferences();
    void createWorkFolder();
    void restoreAfterGroup(const PodcastCore::Session& target);
    // Transport and display tick.

    void play(bool mayPreload);
    // Play and record both end the delivery and Word-cut auditions first.
    void stopAuditions();
    double uptimeNow() const;
    std::int64_t clampedFrame(std::int64_t frame) const;
    void playbackDisplayStep();
    void recordingDisplayStep();

    // First, so that every attachment outlives the rest of the store: the store's own displays, attached in
    // the state table's order, and the features' after them, which go first.
    std::unique_ptr<StoreAttachments> attachments_;
    std::unique_ptr<RecordingPreview> recordingPreview_;

    std::unique_ptr<StoreEnvironment> env_;

    std::shared_ptr<StartupWindows> startupWindows_;
    // Behind pointers (also the workflow and the shortcuts): this header needs none of their headers.
    std::unique_ptr<PodcastCore::Session> session_;
    std::int64_t sessionRevision_ = 0;
    Base::UUID documentID_;
    std::shared_ptr<CommandAPIHost> commandAPI_;
    std::shared_ptr<ExternalAccessService> externalAccess_;
    std::shared_ptr<InAppAIService> inAppAI_;
    std::int64_t transcriptRevision_ = 0;
    std::unique_ptr<PodcastCore::WorkflowPreferences> workflow_;
    std::unique_ptr<PodcastCore::UserShortcuts> shortcuts_;
    std::unique_ptr<ShortcutHints> shortcutHints_;
    std::shared_ptr<PodcastCore::DeferredRecovery> recoveryWriter_;
    std::shared_ptr<VideoPreviewWindow> videoPreviewWindow_;
    std::shared_ptr<StudioSettingsWindow> settingsWindow_;
    std::unique_ptr<TransportState> transport_;
    std::unique_ptr<IdleInputMonitoring> inputMonitor_;
    std::int64_t recordingTimelineEnd_ = 0;
    std::unique_ptr<RecentSessions> recentSessions_;
    std::unique_ptr<PluginBank> pluginBank_;
    std::vector<PluginDescriptor> pluginCatalog_;
    bool isScanningPlugins_ = false;
    std::optional<std::string> pluginScanStatus_;
    std::unique_ptr<TimelineMovePreview> timelineMove_;
    std::unique_ptr<TimelineInteraction> timelineInteraction_;
    std::unique_ptr<StudioSelection> selection_;
    std::unique_ptr<StudioDevices> audioDevices_;
    std::unique_ptr<SelectionRangeState> selectionRange_;
    bool commandFocus_ = true;
    double nudgeMilliseconds_ = 10.0;
    bool isPlaying_ = false;
    bool isRecording_ = false;
    bool recordRequested_ = false;
    bool isBusy_ = false;
    bool heldByAssistant_ = false;
    bool dirty_ = false;
    std::optional<std::string> projectURL_;
    std::optional<std::string> recoveryURL_;
    std::vector<std::string> earlierWork_;
    std::int64_t pendingRecordingCount_ = 0;
    std::vector<RecordingIssue> recordingIssues_;
    std::string workRoot_;
    std::optional<WorkFolderLock> workFolderLock_;
    std::unique_ptr<UndoHistory> history_;
    std::unique_ptr<NativeAudio> player_;
    std::unique_ptr<NativeRecorder> recorder_;
    QTimer* timer_ = nullptr;
};

} // namespace KorvelPodcast
