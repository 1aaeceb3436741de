#pragma once

// The studio window's bars and inspectors as they read the store: the plug-in catalog and scan, the
// recovery and recording readings and the window-level actions (open, save, play, record …), with a signal
// for each reading they follow, and the companions they pass on to their parts; for the settings
// window also its display, the player, the settings and every announcement (`aboutToChange`). A companion
// the store owns in its attachments (`windowView(store)`); the views take this instead of the whole store and
// hand `store()` on to the features' commands only. The store's own readings and `studioStatus(store)`
// are read there. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "KorvelPodcast/Store/StoreJob.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {
struct RecordingIssue;
struct WorkflowPreferences;
} // namespace PodcastCore

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class AssistantDisplay;
class MasterMeterDisplay;
class NativeAudio;
struct PluginDescriptor;
class Prompts;
class SelectionRangeState;
class ShortcutHints;
class SpectrumDisplay;
class StudioSelection;
class StudioStore;
class StudioSettingsDisplay;
class TransportState;

class StudioWindowView final : public QObject {
    Q_OBJECT

  public:
    // Follows `store`, which owns it.
    explicit StudioWindowView(StudioStore& store);
    StudioWindowView(const StudioWindowView&) = delete;
    StudioWindowView& operator=(const StudioWindowView&) = delete;

    // ---- the companions the bars pass on ----
    StudioSelection& selection() const;
    SelectionRangeState& selectionRange() const;
    TransportState& transport() const;
    MasterMeterDisplay& masterMeter() const;
    SpectrumDisplay& spectrum() const;
    AssistantDisplay& assistant() const;
    // The store's panels and alerts.
    Prompts& prompts() const;
    StudioSettingsDisplay& settings() const;
    NativeAudio& player() const;
    Platform::SettingsStore& settingsStore() const;

    // ---- the store's state, read ----
    struct Selected {
        std::size_t trackIndex = 0;
        std::size_t clipIndex = 0;
        PodcastCore::Clip clip;
    };
    // The selected clip that exists, with its place in the session.
    std::optional<Selected> selected() const;
    bool hasAudio() const;
    bool isScanningPlugins() const;
    const std::optional<std::string>& pluginScanStatus() const;
    const std::optional<std::string>& recoveryURL() const;
    std::int64_t pendingRecordingCount() const;
    const std::vector<PodcastCore::RecordingIssue>& recordingIssues() const;
    const ShortcutHints& shortcutHints() const;
    double nudgeMilliseconds() const;
    bool commandFocus() const;
    const std::vector<PluginDescriptor>& pluginCatalog() const;

    // ---- the store's own members, forwarded ----
    void setRulerResumePlayback(bool on);
    void setWorkflow(PodcastCore::WorkflowPreferences value);
    void setNudgeMilliseconds(double value);
    void setCommandFocus(bool value);
    void undo();
    void redo();
    void scanPlugins();
    void refreshDevices();
    void openDialog();
    void openProject(const std::string& url, bool isRecovery);
    JobHandle saveProject(bool saveAs);
    void showAudioExport();
    void recoverRecordings();
    void showRecordingIssues();
    void playPause();
    bool pause();
    void stopPlayback(std::optional<std::int64_t> frame);
    void toggleRecording();
    void stopRecording();

    // The store the features' commands take; a view hands it on and reads nothing through it.
    StudioStore& store() const { return store_; }

  signals:
    // Before any published property of the store or its companions changes.
    void aboutToChange();
    void isScanningPluginsChanged();
    void pluginScanStatusChanged();
    void recoveryURLChanged();
    void pendingRecordingCountChanged();
    void recordingIssuesChanged();
    void shortcutsChanged();
    void nudgeMillisecondsChanged();
    void commandFocusChanged();
    void pluginCatalogChanged();

  private:
    StudioStore& store_;
};

// The store's one, attached by the store itself before the features' own.
StudioWindowView& windowView(StudioStore& store);

} // namespace KorvelPodcast
