/*
 * Keeps the timeline's view settings and sends every setter through one template, so the
 * announcement comes before the change and the signal after it. The free functions look the object
 * up in the store's attachments.
 */
#include "KorvelPodcast/Store/TimelineState.hpp"

#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

TimelineState::TimelineState(std::function<void()> announce) : announce_(std::move(announce)) {}

// `announce_` is called unchecked, so the constructor needs a callable one.
template <class T> void TimelineState::publish(T& field, T value, void (TimelineState::*signal)()) {
    announce_();
    field = std::move(value);
    (this->*signal)();
}

void TimelineState::setZoom(double value) {
    // Finiteness is tested first because NaN would pass through min and max. 1,000,000 becomes
    // 768,000 and 0.1 becomes 0.5, but infinity also gives 0.5.
    value = std::isfinite(value) ? std::max(std::min(value, 768'000.0), 0.5) : 0.5;
    publish(zoom_, value, &TimelineState::zoomChanged);
}
void TimelineState::setEditTool(PodcastCore::EditTool value) {
    publish(editTool_, value, &TimelineState::editToolChanged);
}
void TimelineState::setEditMode(PodcastCore::EditMode value) {
    publish(editMode_, value, &TimelineState::editModeChanged);
}
void TimelineState::setTimelineFollowSuspended(bool value) {
    publish(timelineFollowSuspended_, value, &TimelineState::timelineFollowSuspendedChanged);
}

TimelineState& timelineState(StudioStore& store) {
    return store.attachments().get<TimelineState>();
}
const TimelineState& timelineState(const StudioStore& store) {
    return store.attachments().get<TimelineState>();
}

} // namespace KorvelPodcast
