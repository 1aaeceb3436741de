/*
 * Runs the detached preview window: a controller that decides when and where the window opens, and
 * a widget that shows the picture, the spinner, the error and the camera buttons. present finds a
 * place, builds the widget if there is none, marks the display as detached and then shows the
 * window. Closing runs the other way, from the widget's closeEvent into windowWillClose, which
 * gives the picture back and drops the widget. Both sides reach the store through the host's
 * functions, and detach cuts the widget's link to the controller before the widget is deleted.
 */
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"

#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoEditorViews.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <sstream>

namespace KorvelPodcast {

namespace {

constexpr int defaultWidth = 960, defaultHeight = 580;
constexpr int leastWidth = 360, leastHeight = 240;

// Centres within the available area of the primary screen: 960 by 580 in an area of 1920 by 1080
// at the origin lands at 480, 250. Without a screen the area is the size itself, so the result
// sits at 0, 0.
QRect centred(QSize size) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, size.width(), size.height());
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

// Where a window of `size` can stand beside `sheet` on its screen without covering it: the side with the
// most room, shrunk (keeping its shape, not below the least size) to fit there; none where no side has room.
std::optional<QRect> besideSheet(const QRect& sheet, QSize size, const QRect& area) {
    constexpr int gap = 12;
    // The order is right, left, below, above, and the side index in the loop relies on it. Where
    // the sheet reaches past the area, the rectangle comes out too small or negative and the size
    // test skips it.
    const QRect sides[] = {
        QRect(QPoint(sheet.right() + gap, area.top()), area.bottomRight()),
        QRect(area.topLeft(), QPoint(sheet.left() - gap, area.bottom())),
        QRect(QPoint(area.left(), sheet.bottom() + gap), area.bottomRight()),
        QRect(area.topLeft(), QPoint(area.right(), sheet.top() - gap)),
    };
    std::optional<QRect> best;
    for (int side = 0; side < 4; ++side) {
        const QRect room = sides[side];
        if (room.width() < leastWidth || room.height() < leastHeight)
            continue;
        // A 960 by 580 window in a room 480 wide and 900 high becomes 480 by 290. In a room only
        // 360 wide the shape would give a height of 217, so the least height of 240 wins over the
        // shape.
        const QSize fitted = size.scaled(size.boundedTo(room.size()), Qt::KeepAspectRatio)
                                 .expandedTo(QSize(leastWidth, leastHeight))
                                 .boundedTo(room.size());
        QRect placed(QPoint(0, 0), fitted);
        if (side == 0)
            placed.moveTopLeft(room.topLeft());
        else if (side == 1)
            placed.moveTopRight(room.topRight());
        else if (side == 2)
            placed.moveTopLeft(room.topLeft());
        else
            placed.moveBottomLeft(room.bottomLeft());
        // Level with the sheet where the room allows.
        if (side < 2)
            placed.moveTop(std::clamp(sheet.top(), room.top(), room.bottom() - fitted.height() + 1));
        else
            placed.moveLeft(std::clamp(sheet.left(), room.left(), room.right() - fitted.width() + 1));
        // Strictly greater, so on equal areas the earlier side stays: right before left, left
        // before below.
        if (!best || placed.width() * placed.height() > best->width() * best->height())
            best = placed;
    }
    return best;
}

// One shared pixel is enough, so a window that hangs partly off a screen keeps its place.
bool onSomeScreen(const QRect& frame) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            return true;
    return false;
}

// The error text on one line, cut with an ellipsis where the bar is too narrow.
class OneLineLabel final : public QLabel {
  public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        elide();
    }
    // A least width of 0 keeps a long error from forcing the window wider; the text is cut
    // instead.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

  private:
    // Cuts from the full text each time, because the label's own text may already be shortened and
    // could not grow back when the window widens.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
    QString full_;
};

} // namespace

class VideoPreviewWindowWidget final : public QWidget {
  public:
    VideoPreviewWindowWidget(VideoPreviewWindow& owner, NativeVideoDisplay& display)
        : owner_(&owner), display_(&display) {
        // windowWillClose schedules the deletion itself, so Qt must not delete the widget on close
        // as well.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QString::fromUtf8(VideoPreviewWindow::title));
        setMinimumSize(leastWidth, leastHeight);
        setObjectName(QStringLiteral("videoPreviewWindow"));
        QPalette dark = palette();
        dark.setColor(QPalette::Window, Qt::black);
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Button, QColor(40, 40, 40));
        setPalette(dark);
        setAutoFillBackground(true);

        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        // The camera angle strip, made on first showing.
        angles_ = new QWidget(this);
        angles_->setObjectName(QStringLiteral("cameraAngles"));
        angles_->setMaximumHeight(220);
        angles_->hide();
        stack->addWidget(angles_);

        preview_ = new VideoPreview(display, true, this);
        preview_->setObjectName(QStringLiteral("detachedPreview"));
        stack->addWidget(preview_, 1);
        // The spinner is a child of the preview but in no layout, so placeSpinner has to centre it
        // again after each resize and refresh. The range 0 to 0 makes it a busy bar without a
        // value.
        spinner_ = new QProgressBar(preview_);
        spinner_->setRange(0, 0);
        spinner_->setTextVisible(false);
        spinner_->setFixedSize(80, 6);
        spinner_->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                               "QProgressBar::chunk { background: white; }"));
        spinner_->hide();

        bar_ = new QWidget(this);
        bar_->setObjectName(QStringLiteral("previewBar"));
        bar_->setAutoFillBackground(true);
        QPalette barPalette = dark;
        barPalette.setColor(QPalette::Window, QColor::fromRgbF(0.065f, 0.065f, 0.065f));
        bar_->setPalette(barPalette);
        auto* row = new QHBoxLayout(bar_);
        row->setContentsMargins(10, 10, 10, 10);
        auto* heading = new QLabel(QStringLiteral("VIDEOVORSCHAU"), bar_);
        QFont small = heading->font();
        small.setPixelSize(10);
        small.setWeight(QFont::Medium);
        heading->setFont(small);
        heading->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 140);"));
        row->addWidget(heading);
        error_ = new OneLineLabel(bar_);
        error_->setObjectName(QStringLiteral("previewError"));
        QFont caption = error_->font();
        caption.setPixelSize(11);
        error_->setFont(caption);
        error_->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
        error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        error_->hide();
        row->addWidget(error_, 1);
        row->addStretch(0);
        cameras_ = new QWidget(bar_);
        camerasRow_ = new QHBoxLayout(cameras_);
        camerasRow_->setContentsMargins(0, 0, 0, 0);
        row->addWidget(cameras_);
        dock_ = new QPushButton(QStringLiteral("Zurück in den Editor"), bar_);
        dock_->setObjectName(QStringLiteral("dockButton"));
        dock_->setFocusPolicy(Qt::NoFocus);
        row->addWidget(dock_);
        stack->addWidget(bar_);
        // The button only closes the window; closeEvent then does the handing back, so it takes
        // the same path as the window's own close button.
        QObject::connect(dock_, &QPushButton::clicked, this, [this] { close(); });
        QObject::connect(&display, &NativeVideoDisplay::changed, this, [this] { refresh(); });
        refresh();
    }

    // After this the widget no longer reaches the controller: saving the frame, choosing a camera
    // and reporting the close each test owner_ first.
    void detach() { owner_ = nullptr; }

    // Rebuilds the bar from the display and the session.
    void refresh() {
        if (!display_)
            return;
        spinner_->setVisible(display_->loading());
        placeSpinner();
        const auto& error = display_->error();
        error_->setVisible(error.has_value());
        error_->setFullText(error ? QString::fromStdString(*error) : QString());
        PodcastCore::MulticamProgram program;
        if (owner_ && owner_->host_.multicam)
            program = owner_->host_.multicam();
        const bool multicam = program.enabled;
        const bool strip = multicam && display_->showCameraAngles() && owner_ && owner_->host_.angles;
        // The strip is made once, when it is first wanted and the slot still has no layout. Later
        // refreshes only show or hide it.
        if (strip && !angles_->layout()) {
            auto* holder = new QVBoxLayout(angles_);
            holder->setContentsMargins(0, 0, 0, 0);
            holder->addWidget(owner_->host_.angles(angles_));
        }
        angles_->setVisible(strip);
        const auto count = static_cast<int>(program.cameraTracks.size());
        // The buttons are rebuilt only when multicam goes on or off or the number of cameras
        // changes, so other refreshes leave them in place. shownCameras_ starts at -1, which no
        // count equals, so the first refresh always comes through here.
        if (multicam != shownMulticam_ || count != shownCameras_) {
            shownMulticam_ = multicam;
            shownCameras_ = count;
            // takeAt hands over only the layout item; the widget stays a child of cameras_ until
            // it is deleted too.
            while (QLayoutItem* item = camerasRow_->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            if (multicam) {
                auto* toggle = new QPushButton(QStringLiteral("Quellkameras"), cameras_);
                toggle->setObjectName(QStringLiteral("sourceCameras"));
                toggle->setCheckable(true);
                toggle->setFocusPolicy(Qt::NoFocus);
                toggle->setChecked(display_->showCameraAngles());
                QObject::connect(toggle, &QPushButton::toggled, this, [this](bool on) {
                    if (display_)
                        display_->setShowCameraAngles(on);
                });
                camerasRow_->addWidget(toggle);
                // Camera numbers start at 1, in the label, in the object name and in what
                // chooseCamera receives.
                for (int k = 1; k <= count; ++k) {
                    auto* button = new QPushButton(QStringLiteral("K%1").arg(k), cameras_);
                    button->setObjectName(QStringLiteral("camera%1").arg(k));
                    button->setFocusPolicy(Qt::NoFocus);
                    QObject::connect(button, &QPushButton::clicked, this, [this, k] {
                        if (owner_ && owner_->host_.chooseCamera)
                            owner_->host_.chooseCamera(k);
                    });
                    camerasRow_->addWidget(button);
                }
            }
        }
        cameras_->setVisible(multicam);
    }

    VideoPreview* preview() const { return preview_; }

  protected:
    // windowWillClose detaches this widget and schedules its deletion, so nothing here may use
    // owner_ after that call.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (owner_)
            owner_->windowWillClose(this);
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        saveFrame();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeSpinner();
        saveFrame();
    }
    // Maximising, minimising or restoring can change the picture's area, so the surface is told to
    // measure itself again.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            preview_->surface()->updateOutputSize();
    }

  private:
    void placeSpinner() {
        spinner_->move((preview_->width() - spinner_->width()) / 2,
                       (preview_->height() - spinner_->height()) / 2);
    }
    // Placing a hidden window, as build does before the first show, writes nothing, and neither
    // does a minimised one, so the stored frame stays one the window really had on screen.
    void saveFrame() {
        // From the first showing on, every change of the frame is kept.
        if (!owner_ || !isVisible() || isMinimized() || !owner_->host_.store || !owner_->host_.settings)
            return;
        owner_->host_.settings().setText(VideoPreviewWindow::frameKey,
                                         VideoPreviewWindow::frameText(geometry()));
    }

    VideoPreviewWindow* owner_;
    // Guarded because the display can go away before the window; refresh and the camera toggle
    // test it before use.
    QPointer<NativeVideoDisplay> display_;
    QWidget* angles_ = nullptr;
    VideoPreview* preview_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QWidget* bar_ = nullptr;
    OneLineLabel* error_ = nullptr;
    QWidget* cameras_ = nullptr;
    QHBoxLayout* camerasRow_ = nullptr;
    QPushButton* dock_ = nullptr;
    bool shownMulticam_ = false;
    int shownCameras_ = -1;
};

VideoPreviewWindow::VideoPreviewWindow(Host host) : host_(std::move(host)) {}

VideoPreviewWindow::~VideoPreviewWindow() {
    delete waiting_.data(); // its call back names this controller
    // Detached first, so that move, resize or close events during the deletion cannot call back
    // into a controller that is being destroyed.
    if (window_) {
        auto* widget = static_cast<VideoPreviewWindowWidget*>(window_.data());
        widget->detach();
        delete widget;
    }
}

// Reads what frameText writes. "10 20 960 580" gives a frame at 10, 20; "10 20 300 580" gives
// nothing because 300 is under the least width, and so does text left over after the fourth
// number.
std::optional<QRect> VideoPreviewWindow::readFrame(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    int values[4];
    const char* at = text->data();
    const char* end = at + text->size();
    for (int i = 0; i < 4; ++i) {
        while (at < end && *at == ' ')
            ++at;
        // from_chars skips no blanks itself, hence the loop before it, and it reports a number too
        // large for int as a fault, so such text is refused rather than wrapped.
        auto [next, fault] = std::from_chars(at, end, values[i]);
        if (fault != std::errc() || next == at)
            return std::nullopt;
        at = next;
    }
    while (at < end && *at == ' ')
        ++at;
    // The limits keep a damaged setting from producing an unusable window. A position may be
    // negative, since a screen can lie left of or above the primary one.
    if (at != end || values[2] < leastWidth || values[3] < leastHeight || values[2] > 16384 ||
        values[3] > 16384 || values[0] < -100000 || values[0] > 100000 || values[1] < -100000 ||
        values[1] > 100000)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

std::string VideoPreviewWindow::frameText(const QRect& frame) {
    return std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " + std::to_string(frame.width()) +
           " " + std::to_string(frame.height());
}

// Makes the window hidden and places it; present shows it. The caller must have checked that the
// store is still there, because display and settings are called without a test.
void VideoPreviewWindow::build() {
    auto* window = new VideoPreviewWindowWidget(*this, host_.display());
    window_ = window;
    std::optional<QRect> frame = readFrame(host_.settings().text(frameKey));
    QRect placed = frame.value_or(centred(QSize(defaultWidth, defaultHeight)));
    // A frame kept on a screen that is gone opens centred.
    if (!onSomeScreen(placed))
        placed = centred(placed.size());
    window->setGeometry(placed);
    if (host_.keyboard)
        host_.keyboard(window);
    // The callback holds the window as a plain pointer, so whoever watches must drop it once the
    // receiver is gone.
    if (host_.watchSession)
        host_.watchSession(window, [window] { window->refresh(); });
}

// Works for a window already open as well: it is then moved if a sheet is in the way, raised and
// activated, not built again.
void VideoPreviewWindow::present() {
    if (!host_.store)
        return;
    // A sheet up in front: the window stands beside it, or opens once it has gone.
    QWidget* sheet = QApplication::activeModalWidget();
    std::optional<QRect> beside;
    if (sheet != nullptr && sheet != window_) {
        // The size and place wanted are those of the open window, else the stored frame, else the
        // centred default.
        const QRect frame = window_ ? window_->geometry()
                                    : readFrame(host_.settings().text(frameKey))
                                          .value_or(centred(QSize(defaultWidth, defaultHeight)));
        const QRect area = sheet->screen()->availableGeometry();
        // A frame that lies wholly on the sheet's screen and clear of the sheet is kept as it is;
        // otherwise besideSheet looks for another place.
        if (!frame.intersects(sheet->frameGeometry()) && area.contains(frame))
            beside = frame;
        else
            beside = besideSheet(sheet->frameGeometry(), frame.size(), area);
        if (!beside) {
            // Repeated calls while waiting share one timer. It belongs to the store and goes with
            // it, and the controller's destructor deletes it because the callback uses this.
            if (!waiting_) {
                waiting_ = new QTimer(host_.store);
                QObject::connect(waiting_, &QTimer::timeout, waiting_, [this] {
                    if (QApplication::activeModalWidget() != nullptr)
                        return;
                    // The timer is inside its own timeout, so it is deleted later rather than at
                    // once. waiting_ is cleared before present runs, so that a new sheet without
                    // room beside it can start a fresh wait.
                    waiting_->deleteLater();
                    waiting_ = nullptr;
                    present();
                });
                waiting_->start(200);
            }
            return;
        }
    }
    if (!window_)
        build();
    if (beside)
        window_->setGeometry(*beside);
    NativeVideoDisplay& display = host_.display();
    // The detached flag is set before the surfaces are updated, and both happen before the window
    // is shown.
    if (!display.previewDetached())
        display.setPreviewDetached(true);
    display.updatePreviewSurfaces();
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The surface learns its size once the window is on screen.
    static_cast<VideoPreviewWindowWidget*>(window_.data())->preview()->surface()->updateOutputSize();
}

// Also ends a pending wait, so a window asked for behind a sheet does not open after it was
// closed. A window that exists goes through closeEvent and windowWillClose.
void VideoPreviewWindow::close() {
    delete waiting_.data();
    if (window_)
        window_->close();
}

void VideoPreviewWindow::windowWillClose(QWidget* window) {
    if (window != window_)
        return;
    // Once the store is gone there is no display to hand the picture back to, but the widget still
    // has to be released.
    if (host_.store) {
        NativeVideoDisplay& display = host_.display();
        if (display.previewDetached())
            display.setPreviewDetached(false);
        display.updatePreviewSurfaces();
    }
    auto* widget = static_cast<VideoPreviewWindowWidget*>(window);
    widget->detach();
    // Cleared at once, so isOpen is false straight away and the next present builds a new window.
    // The widget is still inside its closeEvent, so its deletion waits for the event loop.
    window_ = nullptr;
    widget->deleteLater();
}

} // namespace KorvelPodcast
