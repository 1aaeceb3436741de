#pragma once

// The filler preview's state, owned by the assistant's display for the store's life: the settings of the
// pending step it was made for, the running measurement's progress, the plan, its error, the candidates
// the user took out and the candidate whose audition is being rendered (published: changed() after each
// command that changed one), with the analysed session, the kept measurement, the tokens of the running
// measurement and render, the kept audition files and their player (plain). Main thread only.

#include "KorvelPodcast/Displays/CutPreviewDisplay.hpp"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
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

class FillerMarkerDisplay;

struct FillerAuditionFiles {
    std::int64_t id = 0;
    PodcastCore::FillerPlan plan;
    std::filesystem::path before;
    std::filesystem::path after;
};

class FillerPreviewDisplay final
    : public QObject,
      public CutPreviewDisplay<PodcastCore::FillerSettings, PodcastCore::FillerPlan,
                               PodcastCore::FillerMeasurement, std::set<std::int64_t>,
                               std::optional<std::int64_t>, FillerAuditionFiles> {
    Q_OBJECT

  public:
    // With the on-device recognizer (whisper.cpp, pocketsphinx).
    FillerPreviewDisplay();
    ~FillerPreviewDisplay() override;

    // ---- plain ----
    // The store's lane markers (set by the store); the spots of the chosen candidates while the panel shows.
    FillerMarkerDisplay* markers = nullptr;
    std::shared_ptr<AutopilotCore::FillerWordRecognizing> recognizer;
    // The measurement the preview and a fresh removal run on a worker (tests hold it); the analyzer's when
    // empty.
    using Measure = std::function<PodcastCore::FillerMeasurement(
        const PodcastCore::Session&, const PodcastCore::FillerSettings&, const std::filesystem::path&,
        const std::string&, AutopilotCore::FillerWordRecognizing*, const AutopilotCore::PipelineCancellation&,
        const std::function<void(double)>&)>;
    Measure measure;

    // Rebuilds the spots from the plan and the exclusions; publishes only a changed dictionary.
    void updateMarkers() override;
    void notify() { emit changed(); }

  signals:
    void changed();
};

} // namespace KorvelPodcast
