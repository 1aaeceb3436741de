#pragma once

// The timeline's selection logic as pure functions: clip and camera cut selections, chapter drags, edge
// scrolling while dragging, and deleting a selected range on chosen tracks.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <optional>
#include <set>
#include <vector>

namespace PodcastCore {

namespace TimelineClipSelection {
// The selection after a click (or, with `extend`, a shift-click) on clip `id`. An empty `current` stands
// for the single selected audio clip and the selected video clips.
std::set<Base::UUID> choosing(const Base::UUID& id, const std::set<Base::UUID>& current,
                              const std::optional<Base::UUID>& audio, const std::set<Base::UUID>& video,
                              bool extend);
} // namespace TimelineClipSelection

namespace CameraCutSelection {
// The cuts whose stretch a drag from `from` to `to` crosses (the last stretch closes at `end`); a click
// without movement picks the cut on screen there.
std::set<Base::UUID> crossed(const std::vector<CameraCut>& cuts, std::int64_t end, std::int64_t from,
                             std::int64_t to);
std::set<Base::UUID> choosing(const Base::UUID& id, const std::vector<CameraCut>& cuts,
                              const std::set<Base::UUID>& current, const std::optional<Base::UUID>& anchor,
                              bool extend, bool toggle);
} // namespace CameraCutSelection

namespace ChapterEdits {
// "Ungültige Markerposition." for an unknown chapter or a position outside the timeline; validated.
void move(const Base::UUID& id, std::int64_t frame, Session& session);
} // namespace ChapterEdits

namespace TimelineEdgeScroll {
// Points to scroll per step while the pointer is in the scroll zone at either edge, within ±40.
double velocity(double pointer, double origin, double length, double inset);
} // namespace TimelineEdgeScroll

namespace TimelineRangeSelection {
// The range removed from the chosen audio tracks and video tracks, closing the gap in shuffle. A single
// track edit: enabled groups must not be touched.
Session deleting(EditRange range, const std::set<Base::UUID>& audio, const std::set<std::int64_t>& video,
                 EditMode mode, const Session& session);
} // namespace TimelineRangeSelection

} // namespace PodcastCore
