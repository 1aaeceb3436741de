#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"

#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include <QLineF>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

namespace {

// Whole device pixels along one axis with the share of each that [a, b) covers, the ends rounded to
// 1/64 of a pixel as the engine rounds a shape's points: at most a partial first pixel, a run of whole
// ones and a partial last one.
struct Band {
    int from = 0; // [from, to)
    int to = 0;
    double cover = 0;
};

int coverage(double a, double b, Band out[3]) {
    a = std::round(a * 64) / 64;
    b = std::round(b * 64) / 64;
    if (!(b > a))
        return 0;
    const int first = static_cast<int>(std::floor(a));
    const int last = static_cast<int>(std::ceil(b)) - 1;
    if (first == last) {
        out[0] = {first, first + 1, b - a};
        return 1;
    }
    int n = 0;
    int whole = first;
    if (a > first) {
        out[n++] = {first, first + 1, first + 1 - a};
        whole = first + 1;
    }
    const int wholeEnd = static_cast<int>(std::floor(b));
    if (wholeEnd > whole)
        out[n++] = {whole, wholeEnd, 1};
    if (b > wholeEnd)
        out[n++] = {wholeEnd, wholeEnd + 1, b - wholeEnd};
    // Neighbours of one share are one fill (a thin line centred on a pixel boundary).
    if (n == 2 && out[0].cover == out[1].cover) {
        out[0].to = out[1].to;
        n = 1;
    }
    return n;
}

// The engine hands a fill of 96 spans (rows here) or more to its thread pool and waits for it.
constexpr int rowsPerFill = 95;

// An axis-aligned rectangle in device pixels, antialiased as the engine covers it: each band of pixels
// with one coverage is a plain fill of the colour at that share of its alpha.
void fillCovered(QPainter& p, const QTransform& back, const QRectF& device, const QColor& colour) {
    Band xs[3], ys[3];
    const int nx = coverage(device.left(), device.right(), xs);
    const int ny = coverage(device.top(), device.bottom(), ys);
    const double alpha = colour.alphaF();
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            QColor c = colour;
            c.setAlphaF(static_cast<float>(alpha * xs[i].cover * ys[j].cover));
            if (c.alpha() == 0)
                continue;
            for (int y = ys[j].from; y < ys[j].to; y += rowsPerFill) {
                const int rows = std::min(rowsPerFill, ys[j].to - y);
                p.fillRect(back.mapRect(QRectF(xs[i].from, y, xs[i].to - xs[i].from, rows)), c);
            }
        }
    }
}

// Thin axis-aligned lines drawn as covered fills: a stroke costs the engine a path, and a tall one its
// thread pool. Only where the device transform is a plain scale and the lines are blended normally.
bool fillsEdges(const QPainter& p) {
    const QTransform t = p.deviceTransform();
    return p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster &&
           t.type() <= QTransform::TxScale && t.m11() > 0 && std::abs(t.m11() - t.m22()) < 1e-9 &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver &&
           p.testRenderHint(QPainter::Antialiasing);
}

} // namespace

void fillClipSegment(QPainter& p, const QRectF& rect, bool left, bool right, const QColor& colour) {
    const QTransform t = p.deviceTransform();
    const QRectF device = t.mapRect(rect);
    const double r = std::min(std::min(rect.width(), rect.height()) * 0.5, 3.0);
    const double reach = (left || right ? r : 0) * t.m11();
    // Whole device rows below the top corners and above the bottom ones.
    const double middleTop = std::ceil(device.top() + reach);
    const double middleBottom = std::floor(device.bottom() - reach);
    if (!fillsEdges(p) ||
        !(std::abs(device.left()) < 1e7 && std::abs(device.top()) < 1e7 && std::abs(device.right()) < 1e7 &&
          std::abs(device.bottom()) < 1e7) ||
        middleBottom - middleTop < 1)
        return p.fillPath(clipSegmentPath(rect, left, right), colour);
    const QTransform back = t.inverted();
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    const double lr = left ? r : 0;
    const double rr = right ? r : 0;
    // The rows with the corners as the outline's own curves, cut at whole device rows, so that the
    // coverage of the band between them adds up to the outline's.
    const double top = back.map(QPointF(0, middleTop)).y();
    const double bottom = back.map(QPointF(0, middleBottom)).y();
    if (middleTop > device.top() || middleBottom < device.bottom()) {
        QPainterPath ends;
        if (middleTop > device.top()) {
            ends.moveTo(x + lr, y);
            ends.lineTo(x + w - rr, y);
            ends.quadTo(x + w, y, x + w, y + rr);
            ends.lineTo(x + w, top);
            ends.lineTo(x, top);
            ends.lineTo(x, y + lr);
            ends.quadTo(x, y, x + lr, y);
            ends.closeSubpath();
        }
        if (middleBottom < device.bottom()) {
            ends.moveTo(x, bottom);
            ends.lineTo(x + w, bottom);
            ends.lineTo(x + w, y + h - rr);
            ends.quadTo(x + w, y + h, x + w - rr, y + h);
            ends.lineTo(x + lr, y + h);
            ends.quadTo(x, y + h, x, y + h - lr);
            ends.closeSubpath();
        }
        p.fillPath(ends, colour);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    fillCovered(p, back, QRectF(device.left(), middleTop, device.width(), middleBottom - middleTop), colour);
    p.setRenderHint(QPainter::Antialiasing, true);
}

void paintClipEdges(QPainter& p, const QRectF& rect, bool left, bool right, const QColor& colour,
                    double width) {
    const QRectF device = p.deviceTransform().mapRect(rect);
    if (fillsEdges(p) && std::abs(device.left()) < 1e7 && std::abs(device.top()) < 1e7 &&
        std::abs(device.right()) < 1e7 && std::abs(device.bottom()) < 1e7) {
        // A square-capped line of width w covers w/2 beyond its ends and to each side; the rows are
        // blended before the sides, so the corners get both, as when stroked.
        const QTransform t = p.deviceTransform();
        const QTransform back = t.inverted();
        // The engine widens a line thinner than a device pixel to one pixel at a share of its alpha.
        const double deviceWidth = width * t.m11();
        const double h = std::max(deviceWidth, 1.0) / 2;
        QColor sideColour = colour;
        if (deviceWidth < 1)
            sideColour.setAlphaF(static_cast<float>(colour.alphaF() * deviceWidth));
        const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (double y : {device.top(), device.bottom()})
            fillCovered(p, back,
                        QRectF(QPointF(device.left() - h, y - h), QPointF(device.right() + h, y + h)),
                        sideColour);
        for (int side = 0; side < 2; ++side) {
            if (!(side == 0 ? left : right))
                continue;
            const double x = side == 0 ? device.left() : device.right();
            fillCovered(p, back,
                        QRectF(QPointF(x - h, device.top() - h), QPointF(x + h, device.bottom() + h)),
                        sideColour);
        }
        p.setRenderHint(QPainter::Antialiasing, antialiased);
        return;
    }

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
