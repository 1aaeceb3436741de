#pragma once

// The handles the image inspector lays over its still: the outline of the track's geometry and the points
// the user drags (the scaled and rotated frame with its centre, the crop rectangle or the four perspective
// corners). Each drag step is computed from the geometry at the drag's start and the whole translation
// since, and handed on complete. Main thread.
//
// VideoGeometry::points and VideoGeometry::dragged are the pure outline and drag rule, within the sliders' limits,
// laid out in the canvas rectangle fitted into the area.

#include "PodcastCore/Video/VideoLook.hpp"

#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace KorvelPodcast {

enum class VideoImageMode { transform, crop, distort, color };

namespace VideoImageModes {
inline constexpr std::array<VideoImageMode, 4> all{VideoImageMode::transform, VideoImageMode::crop,
                                                   VideoImageMode::distort, VideoImageMode::color};
std::string_view rawValue(VideoImageMode mode);
std::optional<VideoImageMode> fromRaw(std::string_view raw);
// "Transformieren", "Zuschneiden", "Verzerren", "Farbe".
const char* title(VideoImageMode mode);
} // namespace VideoImageModes

namespace VideoGeometry {
// The handle of the frame's centre, after the four corners.
inline constexpr int centre = 4;
// Top left, top right, bottom right, bottom left in unit canvas coordinates (y down).
std::array<PodcastCore::VideoCorner, 4> points(const PodcastCore::VideoTransform& value, VideoImageMode mode);
PodcastCore::VideoCorner centrePoint(const PodcastCore::VideoTransform& value);
// The geometry after dragging `handle` (0 … 3, or `centre`) by (dx, dy) shares of the layout rectangle
// from `initial`, within the sliders' limits.
PodcastCore::VideoTransform dragged(const PodcastCore::VideoTransform& initial, VideoImageMode mode,
                                    bool uniform, int handle, double dx, double dy);
} // namespace VideoGeometry

class VideoGeometryHandles final : public QWidget {
  public:
    explicit VideoGeometryHandles(QWidget* parent);
    void setState(const PodcastCore::VideoTransform& value, VideoImageMode mode, bool uniform);
    // The area the unit canvas is laid out in (before the 6-point inset), in this widget's coordinates.
    void setCanvasRect(const QRectF& rect);
    // The layout rectangle: the canvas rectangle inset by 6 points.
    QRectF grips() const;
    // Where a handle is drawn, in this widget's coordinates.
    QPointF handlePosition(int handle) const;
    std::function<void(const PodcastCore::VideoTransform&)> changed;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int handleAt(const QPointF& point) const;
    PodcastCore::VideoTransform value_;
    VideoImageMode mode_ = VideoImageMode::transform;
    bool uniform_ = true;
    QRectF canvas_;
    std::optional<PodcastCore::VideoTransform> initial_;
    int dragging_ = -1;
    QPointF pressed_;
};

} // namespace KorvelPodcast
