#pragma once

// The speaker-follow preview's state, owned by the assistant's display for the store's life: the settings
// of the pending step it was made for, the running computation's progress, the outcome and the error
// (published: changed() after each command that changed one), with the analysed session, the level cache
// and the running computation's token (plain). Main thread only.

#include "KorvelPodcast/Displays/AssistantPreviewDisplay.hpp"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"
#endif

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

class CameraCutMarkerDisplay;

class SpeakerFollowPreviewDisplay final : public QObject, public AssistantPreviewDisplay {
    Q_OBJECT

  public:
    using Windows = std::vector<PodcastCore::SpeakerLevelWindow>;
    // Windows measured for a session value and the audio tracks of the run that measured them; shared, so
    // that a re-plan hands them to its worker without a copy.
    struct Levels {
        PodcastCore::Session session;
        std::set<Base::UUID> tracks;
        std::shared_ptr<const Windows> windows;
    };

    SpeakerFollowPreviewDisplay() = default;
    ~SpeakerFollowPreviewDisplay() override;

    // ---- published ----
    std::optional<PodcastCore::SpeakerFollowSettings> settings;
    std::optional<double> progress;
    std::optional<PodcastCore::SpeakerFollowOutcome> result;
    std::optional<std::string> error;

    // ---- plain ----
    // The store's camera-cut marks on the ruler (set by the store); a mark per shot but the first while the
    // panel shows.
    CameraCutMarkerDisplay* markers = nullptr;
    // The level measurement the preview and a fresh apply run on a worker (tests wrap it); the speaker
    // analysis when empty.
    using Measure = std::function<Windows(
        const PodcastCore::Session&, const PodcastCore::SpeakerFollowSettings&, const std::filesystem::path&,
        const AutopilotCore::PipelineCancellation&, const std::function<void(double)>&)>;
    Measure measure;
    std::optional<PodcastCore::Session> analysed;
    std::optional<Levels> levels;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    // Rebuilds the marks from the outcome; publishes only a changed list.
    void updateMarkers() override;
    void notify() { emit changed(); }

  signals:
    void changed();
};

} // namespace KorvelPodcast
