/*
 * Derives the ruler bars and the cut count from the analysis result and the user's exclusions, and
 * ends the preview's work on destruction.
 */
#include "KorvelPodcast/Displays/PausePreviewDisplay.hpp"

#include "KorvelPodcast/Displays/PreviewMarkers.hpp"

namespace KorvelPodcast {

PausePreviewDisplay::~PausePreviewDisplay() {
    endPreviewWork(*this);
}

std::int64_t PausePreviewDisplay::cutCount() const {
    return result ? static_cast<std::int64_t>(result->cuts(excluded).size()) : 0;
}

void PausePreviewDisplay::updateMarkers() {
    AssistantPreviewDisplay::updateMarkers();
    if (markers == nullptr)
        return;
    std::vector<PauseMarkerBar> bars;
    if (panelVisible && result)
        for (const auto& candidate : result->candidates) {
            PauseMarkerBar bar{candidate.pause, std::nullopt};
            // An excluded pause keeps its bar and loses just the cut, so it stays visible on the
            // ruler.
            if (candidate.cut && !excluded.contains(candidate.id))
                bar.cut = candidate.cut;
            bars.push_back(bar);
        }
    // Hidden or without a result, the empty list removes earlier bars.
    if (bars != markers->bars())
        markers->setBars(std::move(bars));
}

} // namespace KorvelPodcast
