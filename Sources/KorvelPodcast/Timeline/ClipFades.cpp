#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <optional>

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
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 1.8));
    p.drawLine(origin + QPointF(ramp.first, b - ramp.firstGain * extent),
               origin + QPointF(ramp.last, b - ramp.lastGain * extent));
}

} // namespace FadeDrawing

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
        p.drawPolygon(shade);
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
            QPainterPath square;
            square.addRoundedRect(QRectF(origin.x() + x - 3.5, origin.y() + geometry.handleY - 3.5, 7, 7), 1,
                                  1);
            p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.7f), 1));
            p.setBrush(faded ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.55f));
            p.drawPath(square);
        }
    }
    p.restore();
}

} // namespace KorvelPodcast
