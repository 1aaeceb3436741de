/*
 * Folds progress reports into the set of finished stages, reading the earlier stage before
 * replacing it, then notifies.
 */
#include "KorvelPodcast/Window/AutopilotDisplay.hpp"

namespace KorvelPodcast {

void AutopilotDisplay::report(const AutopilotCore::PipelineProgress& next) {
    if (progress && progress->stage != next.stage)
        completed.insert(progress->stage);
    progress = next;
    if (next.fraction >= 1.0)
        completed.insert(next.stage);
    notify();
}

} // namespace KorvelPodcast
