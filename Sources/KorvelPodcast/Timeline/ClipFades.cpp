#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace KorvelPodcast {

namespace FadeDrawing {

double top(double height) {
    return PodcastCore::TrackHeight::fadeTop(height);
}

double bottom(double height) {
    return height - std::min(0.08 * height, 9.0);
}

void strokeRamp(QPainter& p, const PodcastCore::VisibleFadeRamp& ramp, double height, QPointF origin) {
    const double b = bottom(height);
    const double extent = b - top(height);
    const QPen pen(QColor::fromRgbF(1, 1, 1, 0.95f), 1.8);
    p.setPen(pen);
    const QPointF from = origin + QPointF(ramp.first, b - ramp.firstGain * extent);
    const QPointF to = origin + QPointF(ramp.last, b - ramp.lastGain * extent);
    const double reach = pen.widthF(); // the square caps and the width on every side
    paintInBands(p, QRectF(from, to).normalized().adjusted(-reach, -reach, reach, reach),
                 [&] { p.drawLine(from, to); });
}

namespace {

void drawHandlePath(QPainter& p, const QRectF& square, bool faded) {
    QPainterPath path;
    path.addRoundedRect(square, 1, 1);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.7f), 1));
    p.setBrush(faded ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.55f));
    p.drawPath(path);
}

} // namespace

void handle(QPainter& p, const QRectF& square, bool faded) {
    const QTransform t = p.deviceTransform();
    const double dpr = t.m11();
    if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster ||
        t.type() > QTransform::TxScale || !(dpr > 0) || dpr > 8 || std::abs(dpr - t.m22()) > 1e-9 ||
        p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        !p.testRenderHint(QPainter::Antialiasing))
        return drawHandlePath(p, square, faded);
    const QPointF device = t.map(square.topLeft());
    if (!(std::abs(device.x()) < 1e9 && std::abs(device.y()) < 1e9))
        return drawHandlePath(p, square, faded);
    // The phase within a device pixel, exactly: the engine rounds the corners' points to 1/64 of a pixel,
    // and a phase rounded apart from them would move an edge by that much.
    const double x = std::floor(device.x());
    const double y = std::floor(device.y());
    const double fx = device.x() - x;
    const double fy = device.y() - y;
    const int pad = static_cast<int>(std::ceil(dpr)) + 1;
    const auto key = std::make_tuple(fx, fy, static_cast<int>(std::lround(dpr * 1000)), faded, square.width(),
                                     square.height());
    static std::map<decltype(key), QImage> drawn;
    auto it = drawn.find(key);
    if (it == drawn.end()) {
        if (drawn.size() > 2048)
            drawn.clear();
        const QSize size(static_cast<int>(std::ceil(square.width() * dpr)) + 2 * pad + 1,
                         static_cast<int>(std::ceil(square.height() * dpr)) + 2 * pad + 1);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.setRenderHint(QPainter::Antialiasing, true);
            ip.scale(dpr, dpr);
            drawHandlePath(ip, QRectF((pad + fx) / dpr, (pad + fy) / dpr, square.width(), square.height()),
                           faded);
        }
        image.setDevicePixelRatio(dpr);
        it = drawn.emplace(key, std::move(image)).first;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(t.inverted().map(QPointF(x - pad, y - pad)), it->second);
    p.restore();
}

} // namespace FadeDrawing

void paintInBands(QPainter& p, const QRectF& bounds, const std::function<void()>& draw) {
    constexpr int band = 16;
    const QTransform t = p.deviceTransform();
    if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster ||
        t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0) || !bounds.isValid())
        return draw();
    const QRectF device = t.mapRect(bounds);
    const double top = std::floor(device.top());
    const double bottom = std::ceil(device.bottom());
    if (!(bottom - top > band) || bottom - top > 1 << 16)
        return draw();
    const QTransform back = t.inverted();
    const double left = std::floor(device.left()) - 2;
    const double width = std::ceil(device.right()) + 2 - left;
    for (double y = top; y < bottom; y += band) {
        p.save();
        p.setClipRect(back.mapRect(QRectF(left, y, width, band)), Qt::IntersectClip);
        draw();
        p.restore();
    }
}

void paintClipFades(QPainter& p, const ClipFadeOverlay& o, QPointF origin) {
    using PodcastCore::VisibleFadeRamp;
    const PodcastCore::ClipFadeGeometry geometry(o.clip, o.width, o.height);
    std::optional<VisibleFadeRamp> ramps[2];
    if (o.includeIn && o.clip.fadeIn > 0)
        ramps[0] = VisibleFadeRamp::make(0, geometry.fadeInX, o.localOrigin, o.visibleWidth, true);
    if (o.includeOut && o.clip.fadeOut > 0)
        ramps[1] = VisibleFadeRamp::make(geometry.fadeOutX, o.width, o.localOrigin, o.visibleWidth, false);
    const double top = FadeDrawing::top(o.height);
    const double bottom = FadeDrawing::bottom(o.height);
    const double extent = bottom - top;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& ramp : ramps) {
        if (!ramp)
            continue;
        const QPolygonF shade{origin + QPointF(ramp->first, top), origin + QPointF(ramp->last, top),
                              origin + QPointF(ramp->last, bottom - ramp->lastGain * extent),
                              origin + QPointF(ramp->first, bottom - ramp->firstGain * extent)};
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.23f));
        paintInBands(p, shade.boundingRect(), [&] { p.drawPolygon(shade); });
        FadeDrawing::strokeRamp(p, *ramp, o.height, origin);
    }
    if (o.width >= 12) {
        for (bool startEdge : {true, false}) {
            if (!(startEdge ? o.includeIn : o.includeOut))
                continue;
            const double x = geometry.handleX(startEdge) - o.localOrigin;
            if (x < 0 || x > o.visibleWidth)
                continue;
            const bool faded = (startEdge ? o.clip.fadeIn : o.clip.fadeOut) >= 1;
            FadeDrawing::handle(p, QRectF(origin.x() + x - 3.5, origin.y() + geometry.handleY - 3.5, 7, 7),
                                faded);
        }
    }
    p.restore();
}

} // namespace KorvelPodcast
