#pragma once

// The timeline's verbs that the edit commands and the views below the timeline reach: select all, the
// chapter and camera-cut selection, deleting across rows and stereo drops.
//
// Defined in TimelineSelection.cpp (select-all, the chapter and camera-cut verbs), TimelineDeletion.cpp
// (deleteTimelineClips) and StereoDrops.cpp (moveStereoToMono); LinkedMoves.cpp holds the linked and multi-clip move
// (moveSelectedOrLinked).

#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>
#include <set>

namespace KorvelPodcast {

class StudioStore;

// Every clip, visible audio track and video track; the clips' span becomes the edit range.
void selectAllTimeline(StudioStore& store);

// Selects the marker alone and moves the cursor to it.
void selectChapter(StudioStore& store, const Base::UUID& id);

// One undo step; a negative frame is 0, one beyond the time base is refused on the status line.
void moveChapter(StudioStore& store, const Base::UUID& id, std::int64_t frame);

// Asks for the new name ("Marker umbenennen"); one undo step. A refused text goes to `status`.
void renameChapter(StudioStore& store, const Base::UUID& id);

// Exactly these existing cuts become the selection, with the keyboard focus on camera cuts.
void selectCameraCuts(StudioStore& store, const std::set<Base::UUID>& ids);

// A click: with extend from the anchor to the cut, with toggle in or out, else the cut alone.
void selectCameraCut(StudioStore& store, const Base::UUID& id, bool extend, bool toggle);

// The cuts whose program segments the span touches (frames in any order).
void selectCameraCutRange(StudioStore& store, std::int64_t from, std::int64_t to);

// One undo step; the start cut stays.
void removeSelectedCameraCuts(StudioStore& store);

// Deletes the selected audio and video clips with their linked partners, or the edit range on the edit
// and selected video tracks when a selected clip reaches outside it; one undo step.
void deleteTimelineClips(StudioStore& store);

// A stereo clip dropped on a mono track: true when the drop was taken over (the pair insertion started
// or the pair refused); false leaves the drop to the ordinary moves.
bool moveStereoToMono(StudioStore& store, const Base::UUID& id, std::int64_t start,
                      std::optional<Base::UUID> target);

} // namespace KorvelPodcast
