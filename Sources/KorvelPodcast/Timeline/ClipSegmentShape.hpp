#pragma once

// The outline of a clip segment: its corners are rounded only where the clip really ends.

#include <QPainterPath>
#include <QRectF>

namespace KorvelPodcast {

QPainterPath clipSegmentPath(const QRectF& rect, bool left, bool right);

} // namespace KorvelPodcast
