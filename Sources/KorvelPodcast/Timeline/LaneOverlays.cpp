/*
 * Turns frame ranges into coloured rectangles in document points and paints them shifted by the
 * scroll offset. The three builders leave out what lies outside the draw window, and paint() fills
 * their bands in order, so later bands cover earlier ones.
 */
#include "KorvelPodcast/Timeline/LaneOverlays.hpp"

#include <QPainter>

#include <algorithm>

namespace KorvelPodcast::LaneOverlays {

namespace {

constexpr double topBar = 3;

// Points per frame at 48,000 frames a second: a zoom of 96 gives 0.002, so one second is 96 points
// wide.
double perFrame(double zoom) {
    return PodcastCore::TimelineZoom::clamped(zoom) / 48'000;
}

QColor rgb(double r, double g, double b, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(alpha));
}

// At 0.002 points per frame, 100 frames would be 0.2 points wide; they get 1 so that the marker
// stays visible.
double extent(const PodcastCore::EditRange& r, double s) {
    return std::max(s * static_cast<double>(r.upper - r.lower), 1.0);
}

} // namespace

std::vector<Band> silence(const std::vector<PodcastCore::EditRange>& removals, double zoom,
                          const PodcastCore::TimelineDrawWindow& window, double height) {
    std::vector<Band> out;
    const double s = perFrame(zoom);
    for (const auto& r : removals) {
        const double x = static_cast<double>(r.lower) * s;
        // Ending the walk here needs the removals sorted by their lower bound; an unsorted list
        // would lose markers.
        if (x > window.end())
            break;
        const double w = extent(r, s);
        if (x + w < window.origin)
            continue;
        // A translucent body, then an opaque bar over its top.
        out.push_back({QRectF(x, 0, w, height), rgb(1, 0.3, 0.3, 0.28)});
        out.push_back({QRectF(x, 0, w, topBar), rgb(1, 0.35, 0.35)});
    }
    return out;
}

std::vector<Band> fillers(const std::vector<FillerMarkerDisplay::Spot>& spots, double zoom,
                          const PodcastCore::TimelineDrawWindow& window, double height) {
    std::vector<Band> out;
    const double s = perFrame(zoom);
    // The spots must be ordered by the start of their cut, which alone decides what is skipped.
    // The sound is drawn stronger over the cut's paler band.
    for (const auto& spot : spots) {
        const double x = static_cast<double>(spot.cut.lower) * s;
        if (x > window.end())
            break;
        const double w = extent(spot.cut, s);
        if (x + w < window.origin)
            continue;
        const double xs = static_cast<double>(spot.sound.lower) * s;
        const double ws = extent(spot.sound, s);
        out.push_back({QRectF(x, 0, w, height), rgb(1, 0.55, 0.2, 0.18)});
        out.push_back({QRectF(xs, 0, ws, height), rgb(1, 0.55, 0.2, 0.32)});
        out.push_back({QRectF(xs, 0, ws, topBar), rgb(1, 0.55, 0.2)});
    }
    return out;
}

// Cuts the range to the window and draws an edge line only where a real end shows. At zoom 96,
// frames 48,000 to 144,000 span 96 to 288; a window from 150 to 400 leaves 150 to 288, with no
// left line and the right one at 287.
std::vector<Band> range(const std::optional<PodcastCore::EditRange>& range, bool active, double zoom,
                        const PodcastCore::TimelineDrawWindow& window, double height) {
    if (!range || !active)
        return {};
    const double s = perFrame(zoom);
    const double x0 = static_cast<double>(range->lower) * s;
    const double w = std::max(static_cast<double>(range->upper - range->lower) * s, 0.0);
    const double left = std::max(window.origin, x0);
    const double v = std::max(std::min(window.end(), x0 + w) - left, 0.0);
    // An empty range or one outside the window gets no edge lines either.
    if (v == 0)
        return {};
    const QColor edge = rgb(1, 1, 1, 0.6);
    std::vector<Band> out{{QRectF(left, 0, v, height), rgb(1, 1, 1, 0.12)}};
    if (left - x0 == 0)
        out.push_back({QRectF(left, 0, 1, height), edge});
    if (w <= v + (left - x0))
        out.push_back({QRectF(left + v - 1, 0, 1, height), edge});
    return out;
}

void paint(QPainter& painter, const std::vector<Band>& bands, double offset) {
    if (bands.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& band : bands)
        painter.fillRect(band.rect.translated(-offset, 0), band.color);
    painter.restore();
}

} // namespace KorvelPodcast::LaneOverlays
