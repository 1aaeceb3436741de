#pragma once

// A clip card's own fade-in and fade-out: straight ramps with the shade above them and a small handle at
// the end of each fade. It only draws; the card's gestures edit the fades. The ramp painting is shared
// with the crossfade card.
//
// Translucent ramps and shades are drawn opaque into a scratch image and blitted at their alpha (paintTranslucent;
// blitNarrowRamps for ramps under two device pixels, per sub-pixel phase). Where a card's two fades share no pixel
// their shades and ramps share one pass, and a shade that would move no pixel by more than a rounding step is left
// out.

#ifndef Q_MOC_RUN
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QColor>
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

// Paints a shape of a translucent `colour` inside `bounds` (painter coordinates): `draw` paints it with
// the painter and colour it is given. On a raster target the shape is drawn opaque into a scratch image
// and blitted at the colour's alpha. The raster engine hands a translucent shape of more than about a
// hundred spans to its thread pool and waits for it, which costs more than the fill of a thin ramp or
// border; an opaque fill and an image blit of fewer than 96 rows it does inline, with the same coverage
// (a taller shape is blitted in bands of 95 rows). The painter's state is kept.
void paintTranslucent(QPainter& painter, const QRectF& bounds, const QColor& colour,
                      const std::function<void(QPainter&, const QColor&)>& draw);

// Paints over the card's visible part, whose top-left corner lies at `origin` in the painter. Where the
// two fades' shapes meet in no pixel (narrow cards), both shades and both ramps each go in one scratch
// pass; a shade too thin to move a pixel by 1.5/255 is left out.
void paintClipFades(QPainter& painter, const ClipFadeOverlay& overlay, QPointF origin);

} // namespace KorvelPodcast
