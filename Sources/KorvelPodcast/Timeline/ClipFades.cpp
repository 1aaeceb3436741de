#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace KorvelPodcast {

namespace FadeDrawing {

double top(double height) {
    return PodcastCore::TrackHeight::fadeTop(height);
}

double bottom(double height) {
    return height - std::min(0.08 * height, 9.0);
}

namespace {

constexpr double rampWidth = 1.8;

std::pair<QPointF, QPointF> rampLine(const PodcastCore::VisibleFadeRamp& ramp, double height,
                                     QPointF origin) {
    const double b = bottom(height);
    const double extent = b - top(height);
    return {origin + QPointF(ramp.first, b - ramp.firstGain * extent),
            origin + QPointF(ramp.last, b - ramp.lastGain * extent)};
}

// The square caps and the width reach this far on every side.
QRectF rampBounds(const std::pair<QPointF, QPointF>& line) {
    return QRectF(line.first, line.second)
        .normalized()
        .adjusted(-rampWidth, -rampWidth, rampWidth, rampWidth);
}

} // namespace

void strokeRamp(QPainter& p, const PodcastCore::VisibleFadeRamp& ramp, double height, QPointF origin) {
    const auto line = rampLine(ramp, height, origin);
    paintTranslucent(p, rampBounds(line), QColor::fromRgbF(1, 1, 1, 0.95f),
                     [&](QPainter& q, const QColor& c) {
                         q.setPen(QPen(c, rampWidth));
                         q.drawLine(line.first, line.second);
                     });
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
    // One a thread: tiles are painted side by side.
    thread_local std::map<decltype(key), QImage> drawn;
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

namespace {

// One scratch image with its painter kept open for every shape, a thread: a thread paints one shape at a
// time, and beginning a painter costs more than a thin shape's fill.
namespace Scratch {
struct Surface {
    QImage image;
    QPainter painter;
};
Surface& surface() {
    // The main thread's is never destroyed: no painter outlives the application at exit.
    static auto* main = new Surface;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return *main;
    thread_local std::unique_ptr<Surface> own;
    if (!own)
        own = std::make_unique<Surface>();
    return *own;
}
QPainter& painter(int width, int height) {
    Surface& s = surface();
    if (s.image.width() < width || s.image.height() < height || !s.painter.isActive()) {
        if (s.painter.isActive())
            s.painter.end();
        s.image = QImage(std::max(width, s.image.width()), std::max(height, s.image.height()),
                         QImage::Format_ARGB32_Premultiplied);
        s.painter.begin(&s.image);
    }
    return s.painter;
}
const QImage& image() {
    return surface().image;
}
// Transparent rows written directly: a fill through the engine costs more than these few bytes.
void clear(int width, int height) {
    QImage& image = surface().image;
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = const_cast<uchar*>(image.constBits()); // not shared: only this surface holds it
    for (int y = 0; y < height; ++y)
        std::memset(bits + y * stride, 0, static_cast<std::size_t>(width) * 4);
}
} // namespace Scratch

} // namespace

namespace {

// Draws `image`'s top-left `device` size at the device rectangle `device` (device transform `t`) at `alpha`,
// unscaled. A blit of 96 rows or more the raster engine hands to its thread pool and waits for it: at most 95
// rows a blit, which it does in place.
void blitAtAlpha(QPainter& p, const QTransform& t, const QImage& image, const QRect& device, double alpha) {
    const QTransform back = t.inverted();
    const double was = p.opacity();
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(alpha);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    constexpr int rowsPerBlit = 95;
    for (int y = 0; y < device.height(); y += rowsPerBlit) {
        const int rows = std::min(rowsPerBlit, device.height() - y);
        p.drawImage(back.mapRect(QRectF(device.left(), device.top() + y, device.width(), rows)), image,
                    QRectF(0, y, device.width(), rows));
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setOpacity(was);
}

} // namespace

void paintTranslucent(QPainter& p, const QRectF& bounds, const QColor& colour,
                      const std::function<void(QPainter&, const QColor&)>& draw) {
    const QTransform t = p.deviceTransform();
    const double alpha = colour.alphaF() * p.opacity();
    const bool plain = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster &&
                       t.type() <= QTransform::TxScale && t.m11() > 0 && std::abs(t.m11() - t.m22()) < 1e-9 &&
                       p.compositionMode() == QPainter::CompositionMode_SourceOver && bounds.isValid();
    QRectF device = plain ? t.mapRect(bounds) : QRectF();
    if (plain && p.hasClipping())
        device &= t.mapRect(p.clipBoundingRect()).adjusted(-1, -1, 1, 1);
    const double area = device.width() * device.height();
    if (!plain || alpha >= 1 || !(area > 0) || area > 4'000'000 || std::abs(device.left()) > 1e7 ||
        std::abs(device.top()) > 1e7) {
        p.save();
        draw(p, colour);
        p.restore();
        return;
    }
    const int left = static_cast<int>(std::floor(device.left()));
    const int top = static_cast<int>(std::floor(device.top()));
    const int width = static_cast<int>(std::ceil(device.right())) - left;
    const int height = static_cast<int>(std::ceil(device.bottom())) - top;
    QColor opaque = colour;
    opaque.setAlphaF(1);
    QPainter& q = Scratch::painter(width, height);
    Scratch::clear(width, height);
    q.setClipRect(QRect(0, 0, width, height));
    q.setRenderHints(QPainter::RenderHints(~0), false);
    q.setRenderHints(p.renderHints());
    q.setPen(QPen());
    q.setBrush(Qt::NoBrush);
    q.setOpacity(1);
    // The same device coordinates less a whole pixel offset: the same coverage.
    q.setTransform(t * QTransform::fromTranslate(-left, -top));
    draw(q, opaque);
    q.resetTransform();
    blitAtAlpha(p, t, Scratch::image(), QRect(left, top, width, height), alpha);
}

namespace {

// A near-vertical ramp (a fade narrower than a device pixel or two, as on every card at the lowest zooms)
// is the same few pixels wherever it lies at the same phase within a device pixel: its opaque coverage is
// kept per thread for its phase and blitted at its alpha as `paintTranslucent` blits its scratch. The
// phase is kept to 1/1024 of a device pixel, which moves no edge's coverage by more than a third of
// 1/255; the painter's clip cuts the blit where it cut the scratch. Long or slanted ramps go through the
// scratch as before.
bool blitNarrowRamps(QPainter& p, const QRectF& bounds, const std::pair<QPointF, QPointF>* lines, int which) {
    const QTransform t = p.deviceTransform();
    const double dpr = t.m11();
    const double alpha = QColor::fromRgbF(1, 1, 1, 0.95f).alphaF() * p.opacity();
    if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster ||
        t.type() > QTransform::TxScale || !(dpr > 0) || dpr > 8 || std::abs(dpr - t.m22()) > 1e-9 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || !(alpha < 1) || !bounds.isValid())
        return false;
    const QRectF device = t.mapRect(bounds);
    if (!(std::abs(device.left()) < 1e7 && std::abs(device.top()) < 1e7 && device.width() <= 64 &&
          device.height() <= 2048))
        return false;
    const int left = static_cast<int>(std::floor(device.left()));
    const int top = static_cast<int>(std::floor(device.top()));
    const int width = static_cast<int>(std::ceil(device.right())) - left;
    const int height = static_cast<int>(std::ceil(device.bottom())) - top;
    std::vector<std::int64_t> key{width, height, std::lround(dpr * 4096),
                                  static_cast<std::int64_t>(p.renderHints())};
    for (int i = 0; i < 2; ++i) {
        if (!(which & (1 << i)))
            continue;
        const QPointF a = t.map(lines[i].first) - QPointF(left, top);
        const QPointF b = t.map(lines[i].second) - QPointF(left, top);
        if (std::abs(b.x() - a.x()) > 2)
            return false;
        for (const double v : {a.x(), a.y(), b.x(), b.y()})
            key.push_back(std::llround(v * 1024));
    }
    // One a thread: tiles are painted side by side.
    thread_local std::map<std::vector<std::int64_t>, QImage> drawn;
    auto it = drawn.find(key);
    if (it == drawn.end()) {
        if (drawn.size() > 4096)
            drawn.clear();
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter q(&image);
            q.setRenderHints(QPainter::RenderHints(~0), false);
            q.setRenderHints(p.renderHints());
            q.setTransform(t * QTransform::fromTranslate(-left, -top));
            q.setPen(QPen(QColor::fromRgbF(1, 1, 1, 1), FadeDrawing::rampWidth));
            for (int i = 0; i < 2; ++i)
                if (which & (1 << i))
                    q.drawLine(lines[i].first, lines[i].second);
        }
        it = drawn.emplace(std::move(key), std::move(image)).first;
    }
    blitAtAlpha(p, t, it->second, QRect(left, top, width, height), alpha);
    return true;
}

} // namespace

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
    // Only the hint changes: no saved state, which every card would pay for.
    const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor shadeColour = QColor::fromRgbF(0, 0, 0, 0.23f);
    const QTransform device = p.deviceTransform();
    QPolygonF shades[2];
    std::pair<QPointF, QPointF> lines[2];
    QRect touched[2][2]; // the device pixels each shade and line may reach
    for (int i = 0; i < 2; ++i) {
        if (!ramps[i])
            continue;
        const auto& ramp = *ramps[i];
        shades[i] = QPolygonF{origin + QPointF(ramp.first, top), origin + QPointF(ramp.last, top),
                              origin + QPointF(ramp.last, bottom - ramp.lastGain * extent),
                              origin + QPointF(ramp.first, bottom - ramp.firstGain * extent)};
        lines[i] = FadeDrawing::rampLine(ramp, o.height, origin);
        // A square-capped line reaches half its width times √2 past its ends; the engine rounds to 1/64.
        constexpr double reach = FadeDrawing::rampWidth / 2 * 1.415 + 0.02;
        touched[i][0] =
            device.mapRect(shades[i].boundingRect().adjusted(-0.02, -0.02, 0.02, 0.02)).toAlignedRect();
        touched[i][1] = device
                            .mapRect(QRectF(lines[i].first, lines[i].second)
                                         .normalized()
                                         .adjusted(-reach, -reach, reach, reach))
                            .toAlignedRect();
    }
    // A shade left out moves no pixel by more than 1.5/255: it covers at most its width of a device pixel
    // in any one, at 23 % of the opacity. Where its ramp reaches the top, the shade lies within its width
    // of the line, and when a pixel's breadth and twice that width fit in half the stroke, every pixel it
    // touches lies wholly under the stroke, which lets through only 1 − 0.95 × opacity of what is below.
    const auto faint = [&](int i) {
        const VisibleFadeRamp& ramp = *ramps[i];
        const double w = (ramp.last - ramp.first) * device.m11();
        const double opacity = p.opacity();
        const bool underStroke = std::max(ramp.firstGain, ramp.lastGain) >= 1 &&
                                 1 + 2 * w <= FadeDrawing::rampWidth / 2 * device.m11();
        const double through = underStroke ? 1 - 0.95 * opacity : 1;
        return std::min(w, 1.0) * 0.23 * opacity * through * 255 <= 1.5;
    };
    // `which` holds bit i for fade i (in, out).
    const auto shade = [&](int which) {
        QRectF bounds;
        for (int i : {0, 1})
            if (which & (1 << i))
                bounds |= shades[i].boundingRect();
        paintTranslucent(p, bounds, shadeColour, [&](QPainter& q, const QColor& c) {
            q.setPen(Qt::NoPen);
            q.setBrush(c);
            for (int i : {0, 1})
                if (which & (1 << i))
                    q.drawPolygon(shades[i]);
        });
    };
    const auto stroke = [&](int which) {
        QRectF bounds;
        for (int i : {0, 1})
            if (which & (1 << i))
                bounds |= FadeDrawing::rampBounds(lines[i]);
        if (blitNarrowRamps(p, bounds, lines, which))
            return;
        paintTranslucent(p, bounds, QColor::fromRgbF(1, 1, 1, 0.95f), [&](QPainter& q, const QColor& c) {
            q.setPen(QPen(c, FadeDrawing::rampWidth));
            for (int i : {0, 1})
                if (which & (1 << i))
                    q.drawLine(lines[i].first, lines[i].second);
        });
    };
    // On a narrow card both fades go in one pass of each kind where no two of the shapes meet in a pixel
    // (then their order does not matter): each pass costs the engine far more than its few pixels.
    const bool merged = ramps[0] && ramps[1] && !touched[0][0].intersects(touched[1][0]) &&
                        !touched[0][1].intersects(touched[1][1]) &&
                        !touched[0][1].intersects(touched[1][0]) &&
                        (touched[0][0] | touched[0][1] | touched[1][0] | touched[1][1]).width() <= 64;
    if (merged) {
        const int visible = (faint(0) ? 0 : 1) | (faint(1) ? 0 : 2);
        if (visible)
            shade(visible);
        stroke(3);
    } else {
        for (int i : {0, 1}) {
            if (!ramps[i])
                continue;
            if (!faint(i))
                shade(1 << i);
            stroke(1 << i);
        }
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
    p.setRenderHint(QPainter::Antialiasing, antialiased);
}

} // namespace KorvelPodcast
