#pragma once

// The track header's "I" switch: toggles the track's input monitoring through the store. Disabled while
// the store is busy or held by the assistant, and for camera sound; recording leaves it usable. Main thread
// only.

#include "PodcastCore/Session/Session.hpp"

#include <QAbstractButton>
#include <QPointer>

namespace KorvelPodcast {

class StudioStore;

class InputMonitorButton final : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int side = 19;

    InputMonitorButton(StudioStore& store, PodcastCore::Track track, QWidget* parent = nullptr);

    // The header hands over its new copy of the track after every session change.
    void setTrack(PodcastCore::Track track);
    const PodcastCore::Track& track() const { return track_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateState();

    QPointer<StudioStore> store_; // the store's
    PodcastCore::Track track_;
};

} // namespace KorvelPodcast
