/*
 * Turns the chosen filler candidates into marker spots per track, and ends the preview's work when
 * the display is destroyed.
 */
#include "KorvelPodcast/Displays/FillerPreviewDisplay.hpp"

#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"

namespace KorvelPodcast {

FillerPreviewDisplay::FillerPreviewDisplay()
    : recognizer(std::make_shared<Platform::LocalFillerWordRecognizer>()) {}

FillerPreviewDisplay::~FillerPreviewDisplay() {
    endPreviewWork(*this);
}

void FillerPreviewDisplay::updateMarkers() {
    AssistantPreviewDisplay::updateMarkers();
    if (markers == nullptr)
        return;
    FillerMarkerDisplay::Spots spots;
    if (panelVisible && plan)
        for (const auto& candidate : plan->chosen(excluded))
            spots[candidate.track].push_back({candidate.sound, candidate.cut});
    // With the panel hidden or no plan, spots stays empty and so clears old markers; an equal map
    // is not sent again.
    if (spots != markers->spots())
        markers->setSpots(std::move(spots));
}

} // namespace KorvelPodcast
