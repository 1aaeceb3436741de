#pragma once

// The header band (brand, release text, open, save, production and the two exports) and the status band
// (the store's status line, the external access indicator's place and the plug-in scan text). Each is
// rebuilt from its small snapshot only when that changes. Main thread only.
//
// Every bar of the window keeps a …Display value built from the store on the signals it reads
// (WindowParts::observe) and redraws only when that value changes; applyCount() counts the redraws for tests
// and benchmarks. Only the clock, the zoom slider and the peak readings follow their own sources
// (TransportState::displayChanged, zoomChanged) and the status line (studioStatus(store)). What no other
// companion holds (scan, recovery, takes left to adopt, open, save, play, record) they read from
// the store itself.
//
// The status bar holds the external access indicator's place (StudioMainWindow::setExternalAccessIndicator,
// kept until the view exists). Commands not built yet leave their buttons disabled; the header's export and
// production buttons take their sheet through setAudioExportAction/setAutopilotAction.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace KorvelPodcast {

class StudioStore;

struct StudioHeaderDisplay {
    bool canEdit = false;
    bool hasAudio = false;
    bool hasVideo = false;
    static StudioHeaderDisplay of(const StudioStore& store);
    bool operator==(const StudioHeaderDisplay&) const = default;
};

// The release text: the display version in capitals with a stage, else the version as it is.
QString releaseText(std::string_view version, std::string_view stage, std::string_view displayVersion);

class StudioHeaderBar final : public QWidget {
    Q_OBJECT

  public:
    explicit StudioHeaderBar(StudioStore& store, QWidget* parent = nullptr);

    // The sheets the production and audio export buttons open; unset, the buttons stay disabled.
    void setAutopilotAction(std::function<void()> open);
    void setAudioExportAction(std::function<void()> open);
    // "Video exportieren": the shell gives the video export's opening (it lies above this folder).
    void setVideoExportAction(std::function<void()> open);

    const StudioHeaderDisplay& display() const { return display_; }
    int applyCount() const { return applies_; }

  private:
    void refresh();
    void apply();

    QPointer<StudioStore> store_;
    StudioHeaderDisplay display_;
    int applies_ = 0;
    std::function<void()> autopilot_;
    std::function<void()> audioExport_;
    std::function<void()> videoExport_;
    QPushButton* open_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* production_ = nullptr;
    QPushButton* exportAudio_ = nullptr;
    QPushButton* exportVideo_ = nullptr;
};

struct StudioStatusDisplay {
    std::string status;
    std::optional<std::string> pluginScanStatus;
    static StudioStatusDisplay of(const StudioStore& store);
    bool operator==(const StudioStatusDisplay&) const = default;
};

class StudioStatusBar final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int scanTextWidth = 360;

    explicit StudioStatusBar(StudioStore& store, QWidget* parent = nullptr);

    // The external access indicator's place; the bar takes ownership of what is put there.
    QWidget* indicatorPlace() const { return indicator_; }
    const StudioStatusDisplay& display() const { return display_; }
    int applyCount() const { return applies_; }

  private:
    void refresh();
    void apply();

    QPointer<StudioStore> store_;
    StudioStatusDisplay display_;
    int applies_ = 0;
    QLabel* status_ = nullptr;
    QWidget* indicator_ = nullptr;
    QLabel* scan_ = nullptr;
};

} // namespace KorvelPodcast
