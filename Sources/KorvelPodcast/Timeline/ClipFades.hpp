#pragma once

// A clip card's own fade-in and fade-out: straight ramps with the shade above them and a small handle at
// the end of each fade. It only draws; the card's gestures edit the fades. The ramp painting is shared
// with the crossfade card.

#ifndef Q_MOC_RUN
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace KorvelPodcast {

struct ClipFadeOverlay {
    PodcastCore::Clip clip; // as shown, a preview while one is dragged
    double width = 0;       // the card's full width
    double localOrigin = 0; // from the clip's start to the first visible point
    double visibleWidth = 0;
    double height = 0;      // the card height
    bool includeIn = true;  // the start has a fade of its own (no crossfade)
    bool includeOut = true; // the end has a fade of its own
};

namespace FadeDrawing {
// Gain 1 at the top, 0 at the bottom, for a card of height h.
double top(double height);
double bottom(double height);
// The ramp's line inside the visible part, `origin` being where that part starts in the painter.
void strokeRamp(QPainter& painter, const PodcastCore::VisibleFadeRamp& ramp, double height, QPointF origin);
// The square handle at a fade's end, `square` in painter coordinates. On a raster target it is drawn
// once per device-pixel phase and blitted: the engine's coverage of its rounded corners depends on where
// in the target they are rasterised, so a tile and the widget would differ there.
void handle(QPainter& painter, const QRectF& square, bool faded);
} // namespace FadeDrawing

// Runs `draw` once per band of 16 device rows under a pixel-aligned clip when `bounds` (painter
// coordinates) is taller. The raster engine hands a translucent shape of more than about a hundred spans
// to its thread pool and waits for it, which costs more than the fill of a thin ramp or border; a band
// stays below that and gets the same coverage, row by row, as the whole shape.
void paintInBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& draw);

// Paints over the card's visible part, whose top-left corner lies at `origin` in the painter.
void paintClipFades(QPainter& painter, const ClipFadeOverlay& overlay, QPointF origin);

} // namespace KorvelPodcast
