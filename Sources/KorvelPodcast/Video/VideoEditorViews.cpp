/*
 * Paints a player's current frame into a widget and keeps the player informed of the size to
 * render. Resize and show events lead to updateOutputSize(), and paintEvent() then fetches
 * whatever frame the player holds at that moment. The preview widget ties its surface to the
 * display for exactly its own lifetime.
 */
#include "KorvelPodcast/Video/VideoEditorViews.hpp"

#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "Platform/Media/MoviePlayer.hpp"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
    // rectangle itself, even without a player or frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VideoSurface::setPlayer(Platform::Media::MoviePlayer* player) {
    if (player_ == player)
        return;
    player_ = player;
    updateOutputSize();
    update();
}

void VideoSurface::updateOutputSize() {
    if (!player_)
        return;
    const bool shown = isVisible() && !window()->isMinimized();
    const qreal ratio = devicePixelRatioF();
    // Widget sizes are logical, the player's are device pixels: a width of 640 at a ratio of 1.5
    // is reported as 960.
    const int w = shown ? static_cast<int>(std::lround(width() * ratio)) : 0;
    const int h = shown ? static_cast<int>(std::lround(height() * ratio)) : 0;
    player_->setOutputSize(w, h);
}

// The smaller scale wins so that both sides fit: 1920×1080 in 400×400 gives 400×225 at (0, 87). An
// empty size on either side gives an empty rectangle, which also avoids dividing by zero.
QRect VideoSurface::fittedRect(QSize bounds, QSize picture) {
    if (bounds.isEmpty() || picture.isEmpty())
        return {};
    const double s =
        std::min(double(bounds.width()) / picture.width(), double(bounds.height()) / picture.height());
    const int w = static_cast<int>(std::lround(picture.width() * s));
    const int h = static_cast<int>(std::lround(picture.height() * s));
    return {(bounds.width() - w) / 2, (bounds.height() - h) / 2, w, h};
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!player_)
        return;
    const Platform::Media::VideoFrame frame = player_->currentFrame();
    if (frame.empty())
        return;
    // The image borrows the frame's pixels, so the local frame has to live until drawImage is
    // done.
    const QImage image(frame.pixels.get(), frame.width, frame.height, static_cast<qsizetype>(frame.stride),
                       QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = devicePixelRatioF();
    const QRect target = fittedRect(size(), QSize(static_cast<int>(std::lround(frame.width / ratio)),
                                                  static_cast<int>(std::lround(frame.height / ratio))));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateOutputSize();
}

void VideoSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateOutputSize();
}

void VideoSurface::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (player_)
        player_->setOutputSize(0, 0);
}

VideoPreview::VideoPreview(NativeVideoDisplay& display, bool detached, QWidget* parent)
    : QWidget(parent), display_(&display), detached_(detached), surface_(new VideoSurface(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface_);
    setFocusPolicy(Qt::NoFocus);
    display.bindPreview(surface_, detached_);
}

VideoPreview::~VideoPreview() {
    // The display may already be gone, in which case the QPointer is null. The surface is still
    // alive here, as Qt deletes child widgets only after this body has run.
    if (display_)
        display_->unbindPreview(surface_);
    surface_->setPlayer(nullptr);
}

} // namespace KorvelPodcast
