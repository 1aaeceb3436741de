/*
 * Cuts a clip card's trim handle down to its grabbable edge zones and turns a left press there
 * into a begin call, drag calls and an end call. configure() fixes the tool and geometry that both
 * the mask and the hit test read. A press stores the pointer and scroll offset from which the
 * travel of that gesture is measured.
 */
#include "KorvelPodcast/Timeline/VideoTrimHandle.hpp"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

using PodcastCore::ClipGestureAction;
using PodcastCore::EditTool;

VideoTrimHandle::VideoTrimHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoTrimHandle"));
    setCursor(Qt::SizeHorCursor);
    setMouseTracking(false);
}

void VideoTrimHandle::configure(EditTool tool, double fullWidth, double localOrigin) {
    tool_ = tool;
    fullWidth_ = std::isfinite(fullWidth) ? fullWidth : 0;
    localOrigin_ = std::isfinite(localOrigin) ? localOrigin : 0;
    // The mask follows the size at this call, so the widget needs its geometry beforehand.
    const QRegion zones = edges();
    // An empty mask would be no mask at all: without edges the handle goes.
    if (zones.isEmpty()) {
        hide();
        return;
    }
    setMask(zones);
    show();
}

std::optional<bool> VideoTrimHandle::edge(QPointF at) const {
    if (tool_ != EditTool::trim && tool_ != EditTool::smart)
        return std::nullopt;
    const ClipGestureAction a =
        PodcastCore::ToolHitTest::videoAction(tool_, at.x() + localOrigin_, at.y(), fullWidth_, height());
    if (a == ClipGestureAction::trimStart)
        return true;
    if (a == ClipGestureAction::trimEnd)
        return false;
    return std::nullopt;
}

QRegion VideoTrimHandle::edges() const {
    const QRect bounds = rect();
    if (bounds.isEmpty() || (tool_ != EditTool::trim && tool_ != EditTool::smart))
        return {};
    if (tool_ == EditTool::trim)
        return QRegion(bounds);
    // The zones of the hit test, in the whole card's coordinates, moved into this widget.
    const double q = fullWidth_ * 0.25;
    // A quarter of the card caps each zone, so a narrow clip keeps its middle half free: at width
    // 40 the zones are 10 wide in the upper 14 rows and 8 below.
    const double top = std::min(q, 14.0);
    const double below = std::min(q, 8.0);
    const int h = height();
    QRegion out;
    const auto add = [&](double from, double to, int y, int rows) {
        // Shifts to widget x and cuts to the visible slice: with the card starting 6 to the left,
        // zone 0 to 14 becomes 0 to 8.
        const double left = std::max(from - localOrigin_, 0.0);
        const double right = std::min(to - localOrigin_, static_cast<double>(width()));
        if (right > left && rows > 0)
            out += QRect(static_cast<int>(std::floor(left)), y,
                         static_cast<int>(std::ceil(right)) - static_cast<int>(std::floor(left)), rows);
    };
    const int upper = std::min(h, 14);
    add(0, top, 0, upper);
    add(0, below, upper, h - upper);
    add(fullWidth_ - top, fullWidth_, 0, upper);
    add(fullWidth_ - below, fullWidth_, upper, h - upper);
    return out & bounds;
}

double VideoTrimHandle::travel(const QMouseEvent* event) const {
    // Scene x ignores what scrolls beneath, so a still pointer over a timeline scrolled by 20 has
    // travelled 20.
    return (event->scenePosition().x() - startX_) + (scroll() - startScroll_);
}

void VideoTrimHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return event->ignore();
    const std::optional<bool> start = edge(event->position());
    if (!start)
        return event->ignore();
    active_ = true;
    startX_ = event->scenePosition().x();
    startScroll_ = scroll();
    if (begin)
        begin(*start, event->position().x() + localOrigin_);
}

void VideoTrimHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!active_ || !drag)
        return;
    drag(travel(event));
}

void VideoTrimHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!active_ || event->button() != Qt::LeftButton)
        return;
    // Cleared before the callback, so active() already reads false inside end.
    active_ = false;
    if (end)
        end(travel(event));
}

} // namespace KorvelPodcast
