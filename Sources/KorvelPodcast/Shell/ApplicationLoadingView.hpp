#pragma once

// What the loading window shows while start-up runs: the artwork on black (faded out between 75 % and
// 80 % of its height), the step text (two lines at most), the progress bar and, after a failed scan, the
// reason with "Erneut prüfen" and "Ohne Plug-in-Scan starten"; the version at the bottom. 800 × 600.
// Main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace KorvelPodcast {

class StudioStore;

class ApplicationLoadingView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int panelWidth = 800;
    static constexpr int panelHeight = 600;

    explicit ApplicationLoadingView(StudioStore& store, QWidget* parent = nullptr);

    // The loading image, read once per process; none when missing or unreadable.
    static const std::optional<QImage>& artwork();

    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<StudioStore> store_;
    QLabel* message_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* buttons_ = nullptr;
};

} // namespace KorvelPodcast
