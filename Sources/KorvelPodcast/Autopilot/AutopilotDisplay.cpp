/*
 * Folds a progress report into the finished stages and the current progress, publishing both
 * inside one change() so that observers see them together.
 */
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"

namespace KorvelPodcast {

void AutopilotDisplay::report(const AutopilotCore::PipelineProgress& next) {
    std::set<Stage> done = completed_;
    if (progress_ && progress_->stage != next.stage)
        done.insert(progress_->stage);
    if (next.fraction >= 1.0)
        done.insert(next.stage);
    change([&] {
        setCompleted(std::move(done));
        setProgress(next);
    });
}

} // namespace KorvelPodcast
