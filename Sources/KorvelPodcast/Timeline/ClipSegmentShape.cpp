#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"

#include <algorithm>

namespace KorvelPodcast {

QPainterPath clipSegmentPath(const QRectF& rect, bool left, bool right) {
    const double w = rect.width();
    const double h = rect.height();
    const double r = std::min(std::min(w, h) * 0.5, 3.0);
    const double lr = left ? r : 0;
    const double rr = right ? r : 0;
    const double x = rect.x();
    const double y = rect.y();
    QPainterPath path;
    path.moveTo(x + lr, y);
    path.lineTo(x + w - rr, y);
    path.quadTo(x + w, y, x + w, y + rr);
    path.lineTo(x + w, y + h - rr);
    path.quadTo(x + w, y + h, x + w - rr, y + h);
    path.lineTo(x + lr, y + h);
    path.quadTo(x, y + h, x, y + h - lr);
    path.lineTo(x, y + lr);
    path.quadTo(x, y, x + lr, y);
    path.closeSubpath();
    return path;
}

} // namespace KorvelPodcast
