/*
 * Chooses the function that measures silence and turns the plan, less the excluded tracks, into
 * removals for the lane markers.
 */
#include "KorvelPodcast/Displays/SilencePreviewDisplay.hpp"

#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "KorvelPodcast/Displays/MarkerDisplays.hpp"

namespace KorvelPodcast {

SilencePreviewDisplay::~SilencePreviewDisplay() {
    endPreviewWork(*this);
}

SilencePreviewDisplay::Measure SilencePreviewDisplay::measuring() const {
    if (measure)
        return measure;
    return [](const PodcastCore::Session& s, const PodcastCore::SilenceSettings& settings,
              const std::filesystem::path& root, const AutopilotCore::PipelineCancellation& c,
              const std::function<void(double)>& progress) {
        return AutopilotCore::SilenceAnalyzer::measure(s, settings, root, c, progress);
    };
}

void SilencePreviewDisplay::updateMarkers() {
    AssistantPreviewDisplay::updateMarkers();
    if (markers == nullptr)
        return;
    // Stays empty when the panel is hidden or there is no plan, so old removals are replaced by
    // none and do not linger on the lanes.
    SilenceMarkerDisplay::Removals removals;
    if (panelVisible && plan)
        removals = plan->removals(excluded);
    if (removals != markers->removals())
        markers->setRemovals(std::move(removals));
}

} // namespace KorvelPodcast
