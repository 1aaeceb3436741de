#pragma once

// The autopilot sheet's display and the handle of its run's task. Main thread only.
//
// Read through autopilotDisplay(store), attached by attachAutopilot with the environment's mixer, observed like the
// export display.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Widgets/DisplayObservers.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace KorvelPodcast {

// The handle of an autopilot run's task. Cancelling it only marks it: the detached pipeline hears its
// token alone, so a run whose token was left alone still installs its result.
struct AutopilotRunTask {
    bool cancelled = false;
    void cancel() { cancelled = true; }
};

// The autopilot sheet's state, one per store for its life: the run's progress and finished stages, the
// side column's transcript switch and the review sheet's flag. Whoever changes it calls notify().
struct AutopilotDisplay : DisplayObservers {
    using Stage = PodcastCore::AutopilotStageKind;

    bool isPresented = false;
    bool isRunning = false;
    std::optional<AutopilotCore::PipelineProgress> progress;
    std::set<Stage> completed;
    bool showTranscript = false;
    bool showReview = false;
    // The review sheet's current marker: the word boundary sent to review, or where "Nächster" went.
    std::optional<Base::UUID> reviewFocus;
    std::optional<std::string> error;
    // Not observed; both set exactly while a run is in progress.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<AutopilotRunTask> task;

    // The run's services: the session mixer from the store's environment and, for tests, another speech
    // engine than the on-device one for the preset's language.
    using MixerFactory = std::function<std::shared_ptr<AutopilotCore::OfflineMixer>()>;
    MixerFactory mixer;
    std::function<std::shared_ptr<AutopilotCore::TranscriptionEngine>(const std::string& locale)> speech;

    // A progress report of the running job: a change of stage completes the earlier one, and a fraction
    // of 1 or more completes its own. Notifies.
    void report(const AutopilotCore::PipelineProgress& next);
};

class StudioStore;

// The store's one, attached by attachAutopilot with the runs' session mixer (the environment's
// `autopilotMixer`).
AutopilotDisplay& autopilotDisplay(StudioStore& store);
void attachAutopilot(StudioStore& store);

} // namespace KorvelPodcast
