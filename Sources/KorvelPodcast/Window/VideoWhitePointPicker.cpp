/*
 * Lets the user sample a white point from the current camera frame. Showing the sheet starts a
 * load, which fetches the image on a worker and hands it to a callback together with the
 * appearance number it was started under; hiding the sheet raises that number, so a late image no
 * longer matches. Painting and hit test share frameRect, which ties a click to the pixel seen
 * under it. A click runs through pickAt and pick, and a sampled white is stored as the track's
 * white balance before the sheet closes.
 */
#include "KorvelPodcast/Window/VideoWhitePointPicker.hpp"

#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace KorvelPodcast {

using PodcastCore::VideoWhiteBalance;
using PodcastCore::VideoWhitePoint;

// The smaller ratio wins, so the frame fills one direction and leaves bars in the other. A 1280 ×
// 720 frame in an area of 680 × 310 gets s ≈ 0.4306, hence about 551 × 310 at x ≈ 64, y = 0. An
// empty frame or area gives an empty rectangle, which pick treats as a miss.
QRectF WhitePointPick::frameRect(QSizeF area, QSize frame) {
    if (frame.isEmpty() || area.isEmpty())
        return {};
    const double s = std::min(area.width() / frame.width(), area.height() / frame.height());
    const double w = frame.width() * s, h = frame.height() * s;
    return {(area.width() - w) / 2, (area.height() - h) / 2, w, h};
}

// Beside the frame, inside stays false; a usable patch fills white; a patch that cannot be used
// leaves inside true, white empty and the reason in message. pickAt tests inside first, then
// white.
WhitePointPick::Result WhitePointPick::pick(const QImage& frame, QSizeF area, QPointF at) {
    Result out;
    const QRectF r = frameRect(area, frame.size());
    // Half-open: the left and top edges are inside, the right and bottom ones outside.
    if (r.isEmpty() || at.x() < r.left() || at.y() < r.top() || at.x() >= r.right() || at.y() >= r.bottom())
        return out;
    out.inside = true;
    // Fractions of the fitted frame, so the display scale drops out: x = 340 in an area 680 wide
    // gives u = 0.5 and column 640 of 1280.
    const double u = (at.x() - r.left()) / r.width(), v = (at.y() - r.top()) / r.height();
    // Truncated, then kept inside: u × w may round up to w.
    const int px = std::clamp(int(u * frame.width()), 0, frame.width() - 1);
    const int py = std::clamp(int(v * frame.height()), 0, frame.height() - 1);
    double sum[3] = {0, 0, 0};
    int count = 0;
    // The bounds cut the patch off at the frame's borders: around pixel (0, 0) it has 3 × 3 = 9
    // pixels, around an inner one 25.
    for (int y = std::max(py - 2, 0); y <= std::min(py + 2, frame.height() - 1); ++y)
        for (int x = std::max(px - 2, 0); x <= std::min(px + 2, frame.width() - 1); ++x) {
            const QColor c = frame.pixelColor(x, y);
            // Skipped pixels are missing from count too, so they do not darken the average.
            if (!c.isValid() || c.alpha() == 0)
                continue;
            sum[0] += c.redF();
            sum[1] += c.greenF();
            sum[2] += c.blueF();
            ++count;
        }
    // Without this return the averages below would be 0 / 0.
    if (count == 0) {
        out.message = "Bildpunkt konnte nicht gelesen werden.";
        return out;
    }
    // An exception from fromSample becomes the message and leaves white empty, so it does not
    // escape into the mouse event that led here.
    try {
        out.white = VideoWhitePoint::fromSample(sum[0] / count, sum[1] / count, sum[2] / count);
    } catch (const std::exception& error) {
        out.message = error.what();
    }
    return out;
}

namespace {

// The frame area: black, the frame fitted on it, a crosshair over it.
class FrameArea final : public QWidget {
  public:
    FrameArea(VideoWhitePointPicker& picker, QWidget* parent) : QWidget(parent), picker_(picker) {
        setObjectName(QStringLiteral("whitePointFrame"));
        setMinimumHeight(310);
        setCursor(Qt::CrossCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        const QImage& frame = picker_.frame();
        // Null until a load has succeeded; the area is then plain black.
        if (!frame.isNull())
            painter.drawImage(WhitePointPick::frameRect(QSizeF(size()), frame.size()), frame);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            picker_.pickAt(event->position());
    }

  private:
    VideoWhitePointPicker& picker_;
};

// The parameters are taken by value because the coroutine keeps its own copies across the
// suspension; references could outlive what they refer to.
MainTask loadTask(QPointer<VideoWhitePointPicker> picker, std::uint64_t appearance,
                  Editing::CameraFrame frame, std::string root,
                  std::function<void(QImage, std::string, std::uint64_t)> done) {
    auto work = [frame, root] { return Editing::cameraImage(frame, root, 1280, 720); };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<QImage> ended = co_await awaiter;
    // The dialog may have been deleted while the worker ran.
    if (!picker)
        co_return;
    // A failed load is passed on as a null image with its failure text; the callback in load tells
    // the two cases apart by isNull.
    done(ended.value ? *ended.value : QImage(), ended.value ? std::string() : ended.failure, appearance);
}

} // namespace

VideoWhitePointPicker::VideoWhitePointPicker(StudioStore& store, std::int64_t track, QWidget* parent)
    : QDialog(parent), store_(&store), track_(track) {
    setObjectName(QStringLiteral("videoWhitePointPicker"));
    setWindowTitle(QStringLiteral("Weißpunkt wählen"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 470);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Weißpunkt wählen"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    column->addWidget(title);
    auto* hint = new QLabel(QStringLiteral("Im Kamerabild eine weiße oder neutralgraue Fläche anklicken. Die "
                                           "Korrektur gilt für diese Videospur, Vorschau und Export."),
                            this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    area_ = new FrameArea(*this, this);
    column->addWidget(area_, 1);
    auto* row = new QHBoxLayout;
    message_ = new QLabel(QStringLiteral("Aktuelles Kamerabild wird geladen …"), this);
    message_->setObjectName(QStringLiteral("whitePointMessage"));
    message_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(message_, 1);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    column->addLayout(row);
}

QString VideoWhitePointPicker::message() const {
    return message_->text();
}

void VideoWhitePointPicker::setMessage(const QString& text) {
    message_->setText(text);
}

void VideoWhitePointPicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    load();
}

void VideoWhitePointPicker::hideEvent(QHideEvent* event) {
    // Makes running loads stale: one started under 0 finds 1 here when it ends and is dropped,
    // even if the sheet is shown again by then.
    ++appearance_;
    QDialog::hideEvent(event);
}

void VideoWhitePointPicker::load() {
    // Clearing the old frame first makes pickAt ignore clicks until the new image has arrived.
    frame_ = QImage();
    area_->update();
    if (!store_)
        return;
    const auto frame = Editing::currentCameraFrame(*store_, track_);
    if (!frame) {
        setMessage(QStringLiteral("Kein Kamerabild verfügbar."));
        return;
    }
    setMessage(QStringLiteral("Aktuelles Kamerabild wird geladen …"));
    QPointer<VideoWhitePointPicker> self(this);
    loadTask(self, appearance_, *frame, store_->workRoot(),
             [self](QImage image, std::string failure, std::uint64_t appearance) {
                 // self must be tested first, since the second test reads a member through it.
                 if (!self || appearance != self->appearance_)
                     return;
                 if (image.isNull()) {
                     self->setMessage(QString::fromStdString(failure));
                     return;
                 }
                 self->frame_ = std::move(image);
                 self->area_->update();
                 self->setMessage(QStringLiteral("Weiße oder graue Fläche im Bild anklicken."));
             });
}

void VideoWhitePointPicker::pickAt(QPointF at) {
    if (frame_.isNull() || !store_)
        return;
    const WhitePointPick::Result result = WhitePointPick::pick(frame_, QSizeF(area_->size()), at);
    if (!result.inside)
        return;
    if (!result.white) {
        setMessage(QString::fromStdString(result.message));
        return;
    }
    // A blocked store would store nothing: the sheet stays open and says so.
    if (!store_->canEdit()) {
        setMessage(QStringLiteral("Bearbeiten ist gerade nicht möglich · später erneut wählen."));
        return;
    }
    // Starts from a default record, so a temperature or tint stored earlier is not carried over
    // into the sampled balance.
    VideoWhiteBalance balance;
    balance.enabled = true;
    balance.sampledWhite = result.white;
    // The sheet closes only if the command returns true; otherwise it stays open for another
    // click.
    if (Editing::setWhiteBalance(*store_, track_, balance))
        accept();
}

VideoWhitePointPicker* showWhitePointPicker(StudioStore& store, std::int64_t track, QWidget* parent) {
    auto* picker = new VideoWhitePointPicker(store, track, parent);
    // Closing deletes the sheet, and open() returns without waiting for that, so a caller that
    // keeps the returned pointer should hold it in a QPointer.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->open();
    return picker;
}

} // namespace KorvelPodcast
