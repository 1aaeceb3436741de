/*
 * Turns mouse drags on an overlay into new video geometry without storing the result itself. A
 * press picks a handle from the same positions that painting uses; each move goes to the pure drag
 * rule as shares of the layout rectangle, and the outcome goes to the callback. The outline
 * follows only once the owner sends the new value back through setState(), so the owner has to
 * close that loop. Corner indices mean the same in the outline, the drag rule and the hit test, so
 * their order can only change in all of them together.
 */
#include "KorvelPodcast/Window/VideoGeometryHandles.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KorvelPodcast {

using PodcastCore::VideoCorner;
using PodcastCore::VideoTransform;

namespace {

// Room for a handle on the canvas edge: radius 5.5 plus half of the 1-wide pen makes 6, so it is
// not cut off at the widget's border.
constexpr double inset = 6;
// Also the grab radius in handleAt(), so a handle can be caught at up to twice its drawn radius.
constexpr double handleDiameter = 11;
const QColor blue(10, 132, 255);

} // namespace

std::string_view VideoImageModes::rawValue(VideoImageMode mode) {
    switch (mode) {
    case VideoImageMode::crop:
        return "crop";
    case VideoImageMode::distort:
        return "distort";
    case VideoImageMode::color:
        return "color";
    case VideoImageMode::transform:
        break;
    }
    return "transform";
}

// Matches exactly, case included. An unknown name gives nullopt, so the caller picks the fallback.
std::optional<VideoImageMode> VideoImageModes::fromRaw(std::string_view raw) {
    for (VideoImageMode mode : all)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

const char* VideoImageModes::title(VideoImageMode mode) {
    switch (mode) {
    case VideoImageMode::crop:
        return "Zuschneiden";
    case VideoImageMode::distort:
        return "Verzerren";
    case VideoImageMode::color:
        return "Farbe";
    case VideoImageMode::transform:
        break;
    }
    return "Transformieren";
}

VideoCorner VideoGeometry::centrePoint(const VideoTransform& value) {
    return {0.5 + value.positionX, 0.5 + value.positionY};
}

std::array<VideoCorner, 4> VideoGeometry::points(const VideoTransform& value, VideoImageMode mode) {
    switch (mode) {
    case VideoImageMode::crop:
        // The right and bottom crops are measured inwards from their own edges: cropRight 0.1 puts
        // that edge at x = 0.9.
        return {VideoCorner{value.cropLeft, value.cropTop}, VideoCorner{1 - value.cropRight, value.cropTop},
                VideoCorner{1 - value.cropRight, 1 - value.cropBottom},
                VideoCorner{value.cropLeft, 1 - value.cropBottom}};
    case VideoImageMode::distort:
        return {value.topLeft, value.topRight, value.bottomRight, value.bottomLeft};
    case VideoImageMode::transform:
    case VideoImageMode::color:
        break;
    }
    const VideoCorner c = centrePoint(value);
    const double a = value.scaleX / 2, b = value.scaleY / 2;
    const double theta = value.rotation * std::numbers::pi / 180;
    const double cs = std::cos(theta), sn = std::sin(theta);
    std::array<VideoCorner, 4> out;
    // Corner offsets from the centre before rotation. With y down, a positive angle turns
    // clockwise: at scale 1 and 90°, the top left offset (-0.5, -0.5) becomes (0.5, -0.5), so
    // without a shift that corner lands at (1, 0).
    const double u[4] = {-a, a, a, -a}, v[4] = {-b, -b, b, b};
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = {c.x + u[i] * cs - v[i] * sn, c.y + u[i] * sn + v[i] * cs};
    return out;
}

VideoTransform VideoGeometry::dragged(const VideoTransform& initial, VideoImageMode mode, bool uniform,
                                      int handle, double dx, double dy) {
    VideoTransform g = initial;
    if (handle == centre) {
        if (mode == VideoImageMode::transform) {
            g.positionX = std::clamp(initial.positionX + dx, -2.0, 2.0);
            g.positionY = std::clamp(initial.positionY + dy, -2.0, 2.0);
        }
        return g;
    }
    // Also keeps the array access in the distort case within bounds.
    if (handle < 0 || handle > 3)
        return g;
    const bool left = handle == 0 || handle == 3;
    const bool top = handle == 0 || handle == 1;
    switch (mode) {
    case VideoImageMode::crop:
        // Moving the right edge to the left enlarges its crop, hence the minus: cropRight 0.1 and
        // dx -0.2 give 0.3. The limit of 0.49 leaves at least 0.02 of the canvas between opposite
        // edges.
        if (left)
            g.cropLeft = std::clamp(initial.cropLeft + dx, 0.0, 0.49);
        else
            g.cropRight = std::clamp(initial.cropRight - dx, 0.0, 0.49);
        if (top)
            g.cropTop = std::clamp(initial.cropTop + dy, 0.0, 0.49);
        else
            g.cropBottom = std::clamp(initial.cropBottom - dy, 0.0, 0.49);
        break;
    case VideoImageMode::distort: {
        VideoCorner* corners[4] = {&g.topLeft, &g.topRight, &g.bottomRight, &g.bottomLeft};
        const VideoCorner* from[4] = {&initial.topLeft, &initial.topRight, &initial.bottomRight,
                                      &initial.bottomLeft};
        corners[handle]->x = std::clamp(from[handle]->x + dx, -1.0, 2.0);
        corners[handle]->y = std::clamp(from[handle]->y + dy, -1.0, 2.0);
        break;
    }
    case VideoImageMode::transform: {
        // Along the screen axes, whatever the rotation.
        const double sx = left ? -1 : 1, sy = top ? -1 : 1;
        // The frame grows around its fixed centre, so a corner moves by half the change in scale.
        // Coupled scaling averages 2 * dx and 2 * dy: for an unrotated, centred frame at scale 1,
        // dragging the bottom right corner by (0.1, 0.1) gives 1.2, and the corner moves from 1.0
        // to 1.1. It starts from scaleX, so a differing scaleY is overwritten at the first step.
        if (uniform) {
            const double k = std::clamp(initial.scaleX + sx * dx + sy * dy, 0.05, 8.0);
            g.scaleX = g.scaleY = k;
        } else {
            g.scaleX = std::clamp(initial.scaleX + 2 * sx * dx, 0.05, 8.0);
            g.scaleY = std::clamp(initial.scaleY + 2 * sy * dy, 0.05, 8.0);
        }
        break;
    }
    case VideoImageMode::color:
        break;
    }
    return g;
}

// ---- the overlay ----

VideoGeometryHandles::VideoGeometryHandles(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoGeometryHandles"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
}

void VideoGeometryHandles::setState(const VideoTransform& value, VideoImageMode mode, bool uniform) {
    if (value == value_ && mode == mode_ && uniform == uniform_)
        return;
    value_ = value;
    // Handle numbers mean something else in another mode, so a running drag ends. With the mode
    // unchanged initial_ stays, because values sent back during a drag must not move its starting
    // point.
    if (mode != mode_) {
        initial_.reset();
        dragging_ = -1;
    }
    mode_ = mode;
    uniform_ = uniform;
    QWidget::update();
}

void VideoGeometryHandles::setCanvasRect(const QRectF& rect) {
    canvas_ = rect;
    QWidget::update();
}

QRectF VideoGeometryHandles::grips() const {
    const QRectF area = canvas_.isValid() ? canvas_ : QRectF(rect());
    return area.adjusted(inset, inset, -inset, -inset);
}

QPointF VideoGeometryHandles::handlePosition(int handle) const {
    const QRectF r = grips();
    const VideoCorner p = handle == VideoGeometry::centre
                              ? VideoGeometry::centrePoint(value_)
                              : VideoGeometry::points(value_, mode_)[std::size_t(std::clamp(handle, 0, 3))];
    return {r.left() + p.x * r.width(), r.top() + p.y * r.height()};
}

int VideoGeometryHandles::handleAt(const QPointF& point) const {
    // The nearest handle within reach; the corners come first, so a tiny frame still scales.
    int best = -1;
    double reach = handleDiameter;
    for (int i = 0; i <= VideoGeometry::centre; ++i) {
        if (i == VideoGeometry::centre && mode_ != VideoImageMode::transform)
            break;
        const QPointF d = handlePosition(i) - point;
        const double distance = std::hypot(d.x(), d.y());
        // Strictly closer, so on a tie the lower index wins, and a point exactly 11 away catches
        // nothing.
        if (distance < reach) {
            reach = distance;
            best = i;
        }
    }
    return best;
}

void VideoGeometryHandles::paintEvent(QPaintEvent*) {
    if (mode_ == VideoImageMode::color)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.moveTo(handlePosition(0));
    for (int i = 1; i < 4; ++i)
        outline.lineTo(handlePosition(i));
    outline.closeSubpath();
    painter.setPen(QPen(blue, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(blue);
    for (int i = 0; i < 4; ++i)
        painter.drawEllipse(handlePosition(i), handleDiameter / 2, handleDiameter / 2);
    if (mode_ == VideoImageMode::transform) {
        // The centre handle: a plus in a ring.
        const QPointF c = handlePosition(VideoGeometry::centre);
        painter.setPen(QPen(blue, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, 7, 7);
        painter.drawLine(c - QPointF(4, 0), c + QPointF(4, 0));
        painter.drawLine(c - QPointF(0, 4), c + QPointF(0, 4));
    }
}

void VideoGeometryHandles::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || mode_ == VideoImageMode::color) {
        // An ignored press is offered to the parent widget by Qt.
        event->ignore();
        return;
    }
    dragging_ = handleAt(event->position());
    if (dragging_ < 0) {
        event->ignore();
        return;
    }
    pressed_ = event->position();
    // The start geometry is taken at the first usable move, not here.
    initial_.reset();
    event->accept();
}

void VideoGeometryHandles::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ < 0)
        return;
    // The translation is divided by this rectangle's sides, so an empty one has to be turned away
    // first. At a width of 548, 137 pixels to the right give dx 0.25.
    const QRectF r = grips();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    if (!initial_)
        initial_ = value_;
    const QPointF t = event->position() - pressed_;
    const VideoTransform next =
        VideoGeometry::dragged(*initial_, mode_, uniform_, dragging_, t.x() / r.width(), t.y() / r.height());
    if (changed)
        changed(next);
}

void VideoGeometryHandles::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = -1;
    initial_.reset();
}

} // namespace KorvelPodcast
