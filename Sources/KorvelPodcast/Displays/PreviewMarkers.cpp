/*
 * Replaces a marker list only when the new one differs from the one held, so an equal preview
 * result sends no repaint.
 */
#include "KorvelPodcast/Displays/PreviewMarkers.hpp"

#include <utility>

namespace KorvelPodcast {

void PauseMarkerDisplay::setBars(std::vector<PauseMarkerBar> bars) {
    if (bars == bars_)
        return;
    bars_ = std::move(bars);
    emit changed();
}

void CameraCutMarkerDisplay::setMarks(std::vector<CameraCutMark> marks) {
    if (marks == marks_)
        return;
    marks_ = std::move(marks);
    emit changed();
}

} // namespace KorvelPodcast
