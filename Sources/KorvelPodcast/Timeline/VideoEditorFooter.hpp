#pragma once

// The video editor's strip under the timeline, 164 points high while the session's video is on: the
// programme preview on the left (a double click opens the preview window; an overlay while the picture is
// in that window or a composition loads) and three rows of tools on the right (multicam, cut list, tracks,
// Audio Sync, import; preview window, frame rate, canvas, output size; frame steps, cut, duplicate,
// delete, the magnetic camera sound, export) above a status line (the running export with "Abbrechen",
// the preview's error in orange, else a usage hint). It keeps no state: it reads the store and its
// displays and calls store commands. Main thread only.

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMenu;
class QComboBox;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;
class VideoPreview;

class VideoEditorFooter final : public QWidget {
  public:
    static constexpr int footerHeight = 164;

    explicit VideoEditorFooter(StudioStore& store, QWidget* parent = nullptr);

    void refresh();
    VideoPreview* preview() const { return preview_; }
    QMenu* importMenu() const { return importMenu_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The sections, left to right and top to bottom.
    QWidget* buildPreview(StudioStore& store);
    QHBoxLayout* buildTrackRow();
    QWidget* buildFormatRow(StudioStore& store);
    QWidget* buildClipRow();
    void buildStatus(QVBoxLayout* column);
    void presentWindow();
    void step(std::int64_t by);

    QPointer<StudioStore> store_;
    VideoPreview* preview_ = nullptr;
    QWidget* detachedOverlay_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* multicam_ = nullptr;
    QPushButton* cutList_ = nullptr;
    QPushButton* addTrack_ = nullptr;
    QPushButton* sync_ = nullptr;
    QToolButton* import_ = nullptr;
    QMenu* importMenu_ = nullptr;
    QAction* missingSound_ = nullptr;
    QWidget* row2_ = nullptr;
    QWidget* row3_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QPushButton* split_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    QPushButton* delete_ = nullptr;
    QToolButton* magnet_ = nullptr;
    QPushButton* export_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace KorvelPodcast
