#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"

#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <vector>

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

void paintClipEdges(QPainter& p, const QRectF& rect, bool left, bool right, const QColor& colour,
                    double width) {
    // Lines that never share a pixel go in one blit: top with bottom, and the two sides (a card is at
    // least 3 points wide); where a side meets the top or bottom both are blended, as stroked in place.
    std::vector<QLineF> rows{{rect.topLeft(), rect.topRight()}, {rect.bottomLeft(), rect.bottomRight()}};
    std::vector<QLineF> sides;
    if (left)
        sides.emplace_back(rect.topLeft(), rect.bottomLeft());
    if (right)
        sides.emplace_back(rect.topRight(), rect.bottomRight());
    const double reach = width + 1;
    for (const auto* lines : {&rows, &sides}) {
        if (lines->empty())
            continue;
        QRectF bounds;
        for (const QLineF& line : *lines)
            bounds |= QRectF(line.p1(), line.p2()).normalized().adjusted(-reach, -reach, reach, reach);
        paintTranslucent(p, bounds, colour, [&](QPainter& q, const QColor& c) {
            q.setBrush(Qt::NoBrush);
            q.setPen(QPen(c, width));
            q.drawLines(lines->data(), static_cast<int>(lines->size()));
        });
    }
}

} // namespace KorvelPodcast
