#pragma once

// The timeline views' commands on the store: the move preview, the camera-sound link and the rubber band.

#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>

namespace PodcastCore {
struct TrackVerticalLayout;
}

namespace KorvelPodcast {

class StudioStore;

// Starts the move preview of a dragged clip: it and, when it is selected, the selected clips.
void beginTimelineMove(StudioStore& store, const Base::UUID& clipID);

// Whether camera sound stays magnetically linked to its picture, one undo step.
void setDetachedAudioLinking(StudioStore& store, bool on);

// The rubber band: the rows it crosses become the track selection, its span the edit range; clips are
// selected only when it spans audio and video rows. y from the top of the first audio row.
void selectAcrossTimeline(StudioStore& store, const PodcastCore::TrackVerticalLayout& layout,
                          std::optional<Base::UUID> primary, double startY, double endY, std::int64_t from,
                          std::int64_t to);

} // namespace KorvelPodcast
