#pragma once

// How the timeline is looked at and worked on: its zoom, the edit tool and mode, and whether it has stopped
// following the playhead. View state, neither saved with the session nor undone. An attachment the store
// makes before anything else (`timelineState(store)`); every write announces through the store first (its
// `aboutToChange()`), assigns and emits its own signal, also when the value is unchanged. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/Edits.hpp"
#endif

#include <QObject>

#include <functional>

namespace KorvelPodcast {

class StudioStore;

class TimelineState final : public QObject {
    Q_OBJECT

  public:
    // `announce` runs before every write (the store's aboutToChange).
    explicit TimelineState(std::function<void()> announce);
    TimelineState(const TimelineState&) = delete;
    TimelineState& operator=(const TimelineState&) = delete;

    // View points per second of the timeline.
    double zoom() const { return zoom_; }
    // Clamped to 0.5 … 768,000; a scale that is not finite falls back to the smallest.
    void setZoom(double value);
    PodcastCore::EditTool editTool() const { return editTool_; }
    void setEditTool(PodcastCore::EditTool value);
    PodcastCore::EditMode editMode() const { return editMode_; }
    void setEditMode(PodcastCore::EditMode value);
    // The user scrolled or dragged while playing or recording; a focus request or a new scroll mode clears it.
    bool timelineFollowSuspended() const { return timelineFollowSuspended_; }
    void setTimelineFollowSuspended(bool value);

  signals:
    void zoomChanged();
    void editToolChanged();
    void editModeChanged();
    void timelineFollowSuspendedChanged();

  private:
    template <class T> void publish(T& field, T value, void (TimelineState::*signal)());

    std::function<void()> announce_;
    double zoom_ = 60.0;
    PodcastCore::EditTool editTool_ = PodcastCore::EditTool::smart;
    PodcastCore::EditMode editMode_ = PodcastCore::EditMode::slip;
    bool timelineFollowSuspended_ = false;
};

// The store's one, attached by the store itself before everything else.
TimelineState& timelineState(StudioStore& store);
const TimelineState& timelineState(const StudioStore& store);

} // namespace KorvelPodcast
