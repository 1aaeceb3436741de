/*
 * Stores each new value and then emits, without comparing it with the old one. The drag preview
 * and the pointer interaction each have one signal for several fields, so a slot must read back
 * what it needs.
 */
#include "KorvelPodcast/Store/TimelineCompanions.hpp"

#include <utility>

namespace KorvelPodcast {

void SelectionRangeState::setRange(std::optional<PodcastCore::EditRange> range) {
    range_ = range;
    emit rangeChanged();
}

void TimelineMovePreview::setPixels(double pixels) {
    pixels_ = pixels;
    emit changed();
}

void TimelineMovePreview::setAnchor(std::optional<Base::UUID> anchor) {
    anchor_ = anchor;
    emit changed();
}

void TimelineMovePreview::setIDs(std::set<Base::UUID> ids) {
    ids_ = std::move(ids);
    emit changed();
}

// One emit after all three fields, so no slot sees a half-cleared drag.
void TimelineMovePreview::reset() {
    pixels_ = 0;
    anchor_.reset();
    ids_.clear();
    emit changed();
}

void TimelineInteraction::setMinimumDocumentWidth(double width) {
    minimumDocumentWidth_ = width;
    emit changed();
}

void TimelineInteraction::setVerticalSelection(bool on) {
    verticalSelection_ = on;
    emit changed();
}

void TimelineInteraction::end() {
    update = nullptr;
    verticalSelection_ = false;
    minimumDocumentWidth_ = 0;
    emit changed();
}

} // namespace KorvelPodcast
