#pragma once

// A clip card's own fade-in and fade-out: straight ramps with the shade above them and a small handle at
// the end of each fade. It only draws; the card's gestures edit the fades. The ramp painting is shared
// with the crossfade card.

#ifndef Q_MOC_RUN
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QPointF>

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
} // namespace FadeDrawing

// Paints over the card's visible part, whose top-left corner lies at `origin` in the painter.
void paintClipFades(QPainter& painter, const ClipFadeOverlay& overlay, QPointF origin);

} // namespace KorvelPodcast
