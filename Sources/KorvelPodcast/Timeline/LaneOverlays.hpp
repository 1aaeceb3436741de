#pragma once

// What a lane draws above its clip cards: the edit range on the tracks edit commands act on, and the
// ranges the silence and filler previews would remove. Only drawing, never pointer input. Every band is
// at least 1 point wide, and a marker walk stops at the first entry right of the draw window.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#endif

#include "KorvelPodcast/Displays/MarkerDisplays.hpp"

#include <QColor>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace KorvelPodcast::LaneOverlays {

// A filled rectangle; x in document points, y from the lane's top.
struct Band {
    QRectF rect;
    QColor color;
    bool operator==(const Band&) const = default;
};

std::vector<Band> silence(const std::vector<PodcastCore::EditRange>& removals, double zoom,
                          const PodcastCore::TimelineDrawWindow& window, double height);
std::vector<Band> fillers(const std::vector<FillerMarkerDisplay::Spot>& spots, double zoom,
                          const PodcastCore::TimelineDrawWindow& window, double height);
// Nothing unless a range exists and the lane's track is one edit commands act on.
std::vector<Band> range(const std::optional<PodcastCore::EditRange>& range, bool active, double zoom,
                        const PodcastCore::TimelineDrawWindow& window, double height);

// Fills the bands at x − offset, without antialiasing so that a 1-point band stays one pixel column.
void paint(QPainter& painter, const std::vector<Band>& bands, double offset);

} // namespace KorvelPodcast::LaneOverlays
