#pragma once

// The video export's display and sheet. The display holds the sheet's settings (loaded once from
// "videoExportSettings.v1"; missing or unreadable data gives the defaults, reconciled either way), the
// running export's token, its progress and its texts. The sheet edits the display's settings in place and
// hands "Exportieren …" to the store, which it knows only through its actions. Main thread only.
//
// apply takes a report only from the running export's token, never backwards. The sheet is window-modal and open
// while running, through VideoExportActions; its data rate is read by Widgets/NumberText. The commands are
// Export/StudioVideoExport.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "PodcastCore/Video/VideoExportSettings.hpp"

#include <QDialog>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class StudioStore;

class VideoExportDisplay final : public QObject {
    Q_OBJECT

  public:
    VideoExportDisplay(const Platform::SettingsStore& settings, const char* key);

    const std::string& key() const { return key_; }

    // Whoever changes these calls notify().
    bool isPresented = false;
    bool isRunning = false;
    double fraction = 0;
    std::string message;
    std::optional<std::string> error;
    // After an export whose sound missed its loudness target: why, shown in the sheet until the next one.
    std::string loudnessNote;
    PodcastCore::VideoExportSettings settings;
    // The running export's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    // A progress report of the export whose token is `token`: applied only while that very export runs
    // and only when it does not move the bar back (NaN never applies). True when applied.
    bool apply(const AutopilotCore::PipelineCancellation* token, double newFraction, const std::string& text);

    void notify() { emit changed(); }

  signals:
    void changed();

  private:
    std::string key_;
};

// The store's one, attached by the store itself.
VideoExportDisplay& videoExport(StudioStore& store);
const VideoExportDisplay& videoExport(const StudioStore& store);

// What the sheet needs of the store.
struct VideoExportActions {
    std::function<void()> run;          // "Exportieren …"
    std::function<bool()> hasSelection; // a time range is selected
    std::function<PodcastCore::VideoFrameRate()> sessionFrameRate;
};

class VideoExportSheet final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 590;

    VideoExportSheet(VideoExportDisplay& display, VideoExportActions actions, QWidget* parent);

    // Pulls every control from the display (signals blocked).
    void refresh();
    // Escape and closing: the sheet goes only while no export runs.
    void reject() override;

  private:
    void edited();
    void applyTemplate(bool reel);

    VideoExportDisplay& display_;
    VideoExportActions actions_;
    bool refreshing_ = false;
    QWidget* formBox_ = nullptr;
    QFormLayout* form_ = nullptr;
    QComboBox* canvas_ = nullptr;
    QComboBox* container_ = nullptr;
    QComboBox* codec_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QLineEdit* bitrate_ = nullptr;
    QWidget* bitrateRow_ = nullptr;
    QCheckBox* includeAudio_ = nullptr;
    QComboBox* audioBitrate_ = nullptr;
    QLabel* pcmLine_ = nullptr;
    QComboBox* normalization_ = nullptr;
    QCheckBox* selectionOnly_ = nullptr;
    QCheckBox* network_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* loudnessNote_ = nullptr;
    QString bitrateRefusal_; // the data rate's text read as no rate; empty when it reads
    QPushButton* close_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Shows the sheet over its window while the display is presented; a zero-size child of the main window.
SheetPresenter<VideoExportSheet>* presentVideoExport(VideoExportDisplay& display, VideoExportActions actions,
                                                     QWidget* parent);

} // namespace KorvelPodcast
