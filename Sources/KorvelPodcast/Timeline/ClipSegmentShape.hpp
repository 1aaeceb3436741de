#pragma once

// The outline of a clip segment: its corners are rounded only where the clip really ends.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace KorvelPodcast {

QPainterPath clipSegmentPath(const QRectF& rect, bool left, bool right);

// The segment's edge lines: top and bottom, and the sides where the clip really ends. Each line is
// blended on its own, as the engine strokes a thin pen's lines, so the corners get both.
void paintClipEdges(QPainter& painter, const QRectF& rect, bool left, bool right, const QColor& colour,
                    double width);

} // namespace KorvelPodcast
