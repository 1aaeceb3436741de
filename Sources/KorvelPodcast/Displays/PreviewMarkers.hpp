#pragma once

// The editing assistants' preview markers that the time ruler shows: the pauses found by the pause
// shortening preview and the shots proposed by the speaker-follow preview. Both stay empty until those
// previews land; the ruler repaints on `changed`. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

struct PauseMarkerBar {
    PodcastCore::EditRange pause;
    std::optional<PodcastCore::EditRange> cut; // the part the preview would cut; none: left alone

    bool operator==(const PauseMarkerBar&) const = default;
};

class PauseMarkerDisplay final : public QObject {
    Q_OBJECT

  public:
    const std::vector<PauseMarkerBar>& bars() const { return bars_; }
    // Publishes real changes only.
    void setBars(std::vector<PauseMarkerBar> bars);

  signals:
    void changed();

  private:
    std::vector<PauseMarkerBar> bars_;
};

// The store's one, attached by the store itself.
PauseMarkerDisplay& pauseMarkers(StudioStore& store);

struct CameraCutMark {
    std::int64_t frame = 0; // start of the proposed shot
    std::int64_t end = 0;
    PodcastCore::SpeakerCutReason reason = PodcastCore::SpeakerCutReason::start;

    bool operator==(const CameraCutMark&) const = default;
};

class CameraCutMarkerDisplay final : public QObject {
    Q_OBJECT

  public:
    // Ascending by frame.
    const std::vector<CameraCutMark>& marks() const { return marks_; }
    void setMarks(std::vector<CameraCutMark> marks);

  signals:
    void changed();

  private:
    std::vector<CameraCutMark> marks_;
};

// The store's one, attached by the store itself.
CameraCutMarkerDisplay& cameraCutMarkers(StudioStore& store);

} // namespace KorvelPodcast
