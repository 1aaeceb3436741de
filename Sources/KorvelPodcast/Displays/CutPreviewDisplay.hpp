#pragma once

// The state the edit previews that measure, plan and audition cuts share (the fillers, the silence): the
// published fields (their display emits changed() after each command that changed one) and the plain ones,
// by the preview's types. Main thread only.

#include "KorvelPodcast/Displays/AssistantPreviewDisplay.hpp"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KorvelPodcast {

template <class Settings, class Plan, class Measurement, class Excluded, class Preparing, class RenderedFiles>
struct CutPreviewDisplay : AssistantPreviewDisplay {
    // The audition files kept with what they were rendered for.
    using Rendered = RenderedFiles;

    // ---- published ----
    std::optional<Settings> settings;
    std::optional<double> progress;
    std::optional<Plan> plan;
    std::optional<std::string> error;
    Excluded excluded;
    Preparing preparing{};

    // ---- plain ----
    std::optional<PodcastCore::Session> analysed;
    std::optional<Measurement> measurement;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<AutopilotCore::PipelineCancellation> auditionCancellation;
    std::optional<Rendered> rendered;
    // Made at the first audition with the store's engines.
    std::optional<CutAuditionPlayer> audition;

    // What the removal would cut.
    std::int64_t count() const { return plan ? plan->count(excluded) : 0; }
};

} // namespace KorvelPodcast
