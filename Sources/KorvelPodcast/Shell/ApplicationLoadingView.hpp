#pragma once

// What the loading window shows while start-up runs: the artwork on black (faded out between 75 % and
// 80 % of its height), the step text (two lines at most), the progress bar and, after a failed scan, the
// reason with "Erneut prüfen" and "Ohne Plug-in-Scan starten"; the version at the bottom. 800 × 600.
// Main thread only.
//
// The picture is read and faded on a task of the global pool started in the constructor (the task then reads the
// header logo, so the JPEG plug-in loads off the main thread); the first paint that finds it made takes it (until
// then the view is black with its texts and looks again a frame later, so no paint waits for the plug-ins), and the
// view does not wait for the task when it goes. The bar's value is set with the bar's updates off:
// QProgressBar::setValue repaints the whole window at once on a large step, and the scan reports its steps on the
// main thread; the bar shows a step on the next paint.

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
