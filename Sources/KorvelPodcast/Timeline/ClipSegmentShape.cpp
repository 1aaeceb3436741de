#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"

#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include <QLineF>
#include <QPainter>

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

void paintClipEdges(QPainter& p, const QRectF& rect, bool left, bool right, const QColor& colour,
                    double width) {
    // Lines that never share a pixel go in one pass: top with bottom, and the two sides (a card is at
    // least 3 points wide); where a side meets the top or bottom both are blended, as stroked in place.
    // The rows cover a few device rows, too few spans for the engine to hand to its threads: they are
    // stroked in place. The sides are as tall as the card and go through a scratch blit.
    const QLineF rows[2]{{rect.topLeft(), rect.topRight()}, {rect.bottomLeft(), rect.bottomRight()}};
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width));
    p.drawLines(rows, 2);
    p.setPen(pen);
    p.setBrush(brush);
    QLineF sides[2];
    int count = 0;
    if (left)
        sides[count++] = QLineF(rect.topLeft(), rect.bottomLeft());
    if (right)
        sides[count++] = QLineF(rect.topRight(), rect.bottomRight());
    if (count == 0)
        return;
    const double reach = width + 1;
    QRectF bounds;
    for (int i = 0; i < count; ++i)
        bounds |= QRectF(sides[i].p1(), sides[i].p2()).normalized().adjusted(-reach, -reach, reach, reach);
    paintTranslucent(p, bounds, colour, [&](QPainter& q, const QColor& c) {
        q.setBrush(Qt::NoBrush);
        q.setPen(QPen(c, width));
        q.drawLines(sides, count);
    });
}

} // namespace KorvelPodcast
