#pragma once

// The one progress overlay of every media job: while the display runs it dims the window it covers and
// shows a card with the title, percentage, bar, file, phase, remaining time and "Abbrechen". Hidden (and
// taking no events) while idle. Follows the parent's size. Main thread only.

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace KorvelPodcast {

class MediaImportDisplay;

class MediaImportOverlay final : public QWidget {
    Q_OBJECT

  public:
    MediaImportOverlay(MediaImportDisplay& display, QWidget* parent);

    // Re-reads the display (also the remaining time, which has no timer of its own).
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<MediaImportDisplay> display_;
    QWidget* card_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* phase_ = nullptr;
    QLabel* remaining_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace KorvelPodcast
