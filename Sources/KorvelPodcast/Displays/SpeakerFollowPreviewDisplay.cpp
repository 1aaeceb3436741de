/*
 * Ends the preview's work on destruction and turns the computed shots into camera-cut marks for
 * the ruler.
 */
#include "KorvelPodcast/Displays/SpeakerFollowPreviewDisplay.hpp"

#include "KorvelPodcast/Displays/PreviewMarkers.hpp"

namespace KorvelPodcast {

SpeakerFollowPreviewDisplay::~SpeakerFollowPreviewDisplay() {
    endPreviewWork(*this);
}

void SpeakerFollowPreviewDisplay::updateMarkers() {
    AssistantPreviewDisplay::updateMarkers();
    if (markers == nullptr)
        return;
    // Three shots give marks for indices 1 and 2. A single shot, a missing result or a hidden
    // panel hands over an empty list.
    std::vector<CameraCutMark> marks;
    // The first shot opens the program and is no cut.
    if (panelVisible && result && result->shots.size() > 1)
        for (std::size_t i = 1; i < result->shots.size(); ++i)
            marks.push_back({result->shots[i].frame, result->shots[i].end, result->shots[i].reason});
    markers->setMarks(std::move(marks));
}

} // namespace KorvelPodcast
