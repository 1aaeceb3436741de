#pragma once

// The silence preview's state, owned by the assistant's display for the store's life: the settings it
// was started or re-planned with, the running measurement's progress, the plan, its error, the tracks
// the user took out and whether an audition is being rendered (published: changed() after each command
// that changed one), with the analysed session, the kept measurement, the tokens of the running
// measurement and render, the kept audition files and their player (plain). Main thread only.

#include "KorvelPodcast/Displays/CutPreviewDisplay.hpp"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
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

struct SilenceAuditionFiles {
    PodcastCore::EditRange range;
    PodcastCore::SilencePlan plan;
    std::set<Base::UUID> excluded;
    std::filesystem::path before;
    std::filesystem::path after;
};

class SilencePreviewDisplay final
    : public QObject,
      public CutPreviewDisplay<PodcastCore::SilenceSettings, PodcastCore::SilencePlan,
                               PodcastCore::SilenceMeasurement, std::set<Base::UUID>, bool,
                               SilenceAuditionFiles> {
    Q_OBJECT

  public:
    SilencePreviewDisplay() = default;
    ~SilencePreviewDisplay() override;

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

    // Rebuilds the removals from the plan and the exclusions; publishes only a changed dictionary.
    void updateMarkers() override;
    void notify() { emit changed(); }

  signals:
    void changed();
};

} // namespace KorvelPodcast
