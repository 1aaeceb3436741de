#pragma once

// What the loading window shows while start-up runs: the artwork on black (faded out between 75 % and
// 80 % of its height), the step text (two lines at most), the progress bar and, after a failed scan, the
// reason with "Erneut prüfen" and "Ohne Plug-in-Scan starten"; the version at the bottom. 800 × 600.
// Main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <future>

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

    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The artwork fitted to the view and faded, made on a worker from the view's construction on, taken by
    // the first paint that finds it made (until then each paint looks again a frame later) and gone with the
    // view (the app never shows it again); null when the image is missing or unreadable. The worker, on the
    // global pool, only reads files and paints into its own image; it reads the studio header's logo
    // afterwards, and the view does not wait for it when it goes.
    std::future<QImage> fading_;
    QImage faded_;
    QPointer<StudioStore> store_;
    QLabel* message_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* buttons_ = nullptr;
};

} // namespace KorvelPodcast
