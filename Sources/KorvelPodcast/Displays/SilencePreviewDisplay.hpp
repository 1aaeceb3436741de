#pragma once

// The silence preview's state, owned by the assistant's display for the store's life: the settings it
// was started or re-planned with, the running measurement's progress, the plan, its error, the tracks
// the user took out and whether an audition is being rendered (published: changed() after each command
// that changed one), with the analysed session, the kept measurement, the tokens of the running
// measurement and render, the kept audition files and their player (plain). Main thread only.

#include "KorvelPodcast/Displays/AssistantPreviewDisplay.hpp"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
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

class SilenceMarkerDisplay;

class SilencePreviewDisplay final : public QObject, public AssistantPreviewDisplay {
    Q_OBJECT

  public:
    struct Rendered {
        PodcastCore::EditRange range;
        PodcastCore::SilencePlan plan;
        std::set<Base::UUID> excluded;
        std::filesystem::path before;
        std::filesystem::path after;
    };

    SilencePreviewDisplay() = default;
    ~SilencePreviewDisplay() override;

    // ---- published ----
    std::optional<PodcastCore::SilenceSettings> settings;
    std::optional<double> progress;
    std::optional<PodcastCore::SilencePlan> plan;
    std::optional<std::string> error;
    std::set<Base::UUID> excluded;
    bool preparing = false;

    // ---- plain ----
    // The store's lane markers (set by the store); the removals of the kept tracks while the panel shows.
    SilenceMarkerDisplay* markers = nullptr;
    // The measurement the preview and a fresh stripping run on a worker (tests hold it); the analyzer's
    // when empty.
    using Measure = std::function<PodcastCore::SilenceMeasurement(
        const PodcastCore::Session&, const PodcastCore::SilenceSettings&, const std::filesystem::path&,
        const AutopilotCore::PipelineCancellation&, const std::function<void(double)>&)>;
    Measure measure;
    // `measure`, else the silence analyzer.
    Measure measuring() const;
    std::optional<PodcastCore::Session> analysed;
    std::optional<PodcastCore::SilenceMeasurement> measurement;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<AutopilotCore::PipelineCancellation> auditionCancellation;
    std::optional<Rendered> rendered;
    // Made at the first audition with the store's engines.
    std::optional<CutAuditionPlayer> audition;

    // Removals the stripping would make.
    std::int64_t count() const;
    // Rebuilds the removals from the plan and the exclusions; publishes only a changed dictionary.
    void updateMarkers() override;
    void notify() { emit changed(); }

  signals:
    void changed();
};

} // namespace KorvelPodcast
