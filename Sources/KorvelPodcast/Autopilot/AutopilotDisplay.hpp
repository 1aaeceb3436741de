#pragma once

// The autopilot sheet's display and the handle of its run's task. Main thread only.
//
// Read through autopilotDisplay(store), attached by attachAutopilot with the environment's mixer.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace KorvelPodcast {

// The handle of an autopilot run's task. Cancelling it only marks it: the detached pipeline hears its
// token alone, so a run whose token was left alone still installs its result.
struct AutopilotRunTask {
    bool cancelled = false;
    void cancel() { cancelled = true; }
};

// The autopilot sheet's state, one per store for its life: the run's progress and finished stages, the
// side column's transcript switch and the review sheet's flag. Every setter emits changed() when the value
// differs.
class AutopilotDisplay final : public PublishedDisplay {
  public:
    using Stage = PodcastCore::AutopilotStageKind;

    bool isPresented() const { return isPresented_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<AutopilotCore::PipelineProgress>& progress() const { return progress_; }
    const std::set<Stage>& completed() const { return completed_; }
    bool showTranscript() const { return showTranscript_; }
    bool showReview() const { return showReview_; }
    // The review sheet's current marker: the word boundary sent to review, or where "Nächster" went.
    const std::optional<Base::UUID>& reviewFocus() const { return reviewFocus_; }
    const std::optional<std::string>& error() const { return error_; }

    void setIsPresented(bool value) { publish(isPresented_, value); }
    void setIsRunning(bool value) { publish(isRunning_, value); }
    void setProgress(std::optional<AutopilotCore::PipelineProgress> value) {
        // Cleared apart: moving an empty optional in makes GCC's sanitizer build see its unset payload read.
        if (!value) {
            if (progress_) {
                progress_.reset();
                announce();
            }
            return;
        }
        publish(progress_, std::move(value));
    }
    void setCompleted(std::set<Stage> value) { publish(completed_, std::move(value)); }
    void setShowTranscript(bool value) { publish(showTranscript_, value); }
    void setShowReview(bool value) { publish(showReview_, value); }
    void setReviewFocus(std::optional<Base::UUID> value) { publish(reviewFocus_, std::move(value)); }
    void setError(std::optional<std::string> value) { publish(error_, std::move(value)); }

    // Not published; both set exactly while a run is in progress.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<AutopilotRunTask> task;

    // The run's services: the session mixer from the store's environment and, for tests, another speech
    // engine than the on-device one for the preset's language.
    using MixerFactory = std::function<std::shared_ptr<AutopilotCore::OfflineMixer>()>;
    MixerFactory mixer;
    std::function<std::shared_ptr<AutopilotCore::TranscriptionEngine>(const std::string& locale)> speech;

    // A progress report of the running job: a change of stage completes the earlier one, and a fraction
    // of 1 or more completes its own. One changed().
    void report(const AutopilotCore::PipelineProgress& next);

  private:
    bool isPresented_ = false;
    bool isRunning_ = false;
    std::optional<AutopilotCore::PipelineProgress> progress_;
    std::set<Stage> completed_;
    bool showTranscript_ = false;
    bool showReview_ = false;
    std::optional<Base::UUID> reviewFocus_;
    std::optional<std::string> error_;
};

class StudioStore;

// The store's one, attached by attachAutopilot with the runs' session mixer (the environment's
// `autopilotMixer`).
AutopilotDisplay& autopilotDisplay(StudioStore& store);
void attachAutopilot(StudioStore& store);

} // namespace KorvelPodcast
