#pragma once

// The outline of a clip segment: its corners are rounded only where the clip really ends.
//
// Card edges and bodies are plain fills per device-pixel band, each fill few enough rows to stay below the pool's
// threshold; a sub-pixel line is widened to one pixel at a share of its alpha, and only corner rows are a path.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace KorvelPodcast {

QPainterPath clipSegmentPath(const QRectF& rect, bool left, bool right);
// Fills the outline. On a raster target at a plain scale, the rows between the corners are plain fills
// of each band of device pixels at its share of the colour, and only the corner rows a path: an
// antialiased path costs the engine per row.
void fillClipSegment(QPainter& painter, const QRectF& rect, bool left, bool right, const QColor& colour);

// The segment's edge lines: top and bottom, and the sides where the clip really ends. Each line is
// blended on its own, as the engine strokes a thin pen's lines, so the corners get both. On a raster
// target at a plain scale they are plain fills of each band of device pixels at its share of the colour
// (a line thinner than a pixel widened to one at a share of its alpha, as the engine strokes it).
void paintClipEdges(QPainter& painter, const QRectF& rect, bool left, bool right, const QColor& colour,
                    double width);

} // namespace KorvelPodcast
