#pragma once

// The pause preview's state, owned by the assistant's display for the store's life: the settings of the
// pending step it was made for, the running analysis's progress, its result, its error, the pauses the
// user took out and the pause whose audition is being rendered (published: changed() after each command
// that changed one), with the analysed session, the tokens of the running analysis and render, the kept
// audition files and their player (plain). Main thread only.

#include "KorvelPodcast/Displays/AssistantPreviewDisplay.hpp"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace KorvelPodcast {

class PauseMarkerDisplay;

class PausePreviewDisplay final : public QObject, public AssistantPreviewDisplay {
    Q_OBJECT

  public:
    struct Rendered {
        std::int64_t id = 0;
        std::filesystem::path before;
        std::filesystem::path after;
    };

    PausePreviewDisplay() = default;
    ~PausePreviewDisplay() override;

    // ---- published ----
    std::optional<PodcastCore::PauseSettings> settings;
    std::optional<double> progress;
    std::optional<PodcastCore::PauseAnalysisResult> result;
    std::optional<std::string> error;
    std::set<std::int64_t> excluded;
    std::optional<std::int64_t> preparing;

    // ---- plain ----
    // The store's ruler bars (set by the store); one per candidate while the panel shows.
    PauseMarkerDisplay* markers = nullptr;
    // The analysis the preview and a fresh shortening run on a worker (tests hold it); the analyzer's
    // when empty.
    using Analyze = std::function<PodcastCore::PauseAnalysisResult(
        const PodcastCore::Session&, const PodcastCore::PauseSettings&, const std::filesystem::path&,
        const AutopilotCore::PipelineCancellation&, const std::function<void(double)>&)>;
    Analyze analyze;
    std::optional<PodcastCore::Session> analysed;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<AutopilotCore::PipelineCancellation> auditionCancellation;
    std::optional<Rendered> rendered;
    // Made at the first audition with the store's engines.
    std::optional<CutAuditionPlayer> audition;

    // Cuts the shortening would make.
    std::int64_t cutCount() const;
    // Rebuilds the bars from the result and the exclusions; publishes only changed bars.
    void updateMarkers() override;
    void notify() { emit changed(); }

  signals:
    void changed();
};

} // namespace KorvelPodcast
