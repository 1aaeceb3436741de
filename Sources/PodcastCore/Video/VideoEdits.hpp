#pragma once

// The picture edits: placing, moving, sliding, removing, duplicating, pasting, splitting and trimming video
// clips and cutting a time range out of video tracks. Each works on a copy of the timeline, snaps its
// positions to the frame rate, validates the copy and only then replaces the caller's timeline; on a
// throw the caller's timeline is unchanged.

#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace PodcastCore::VideoEdits {

// Cuts the clip at the frame nearest `at`; returns the id of the new right part.
Base::UUID split(const Base::UUID& clipID, std::int64_t at, VideoTimeline& in);
// Cuts at exactly `at`, without snapping; a position on or outside the clip's edges changes nothing.
// Throws "Videoclip fehlt." for an unknown id; appends the right part to the clip list.
void splitExact(const Base::UUID& clipID, std::int64_t at, VideoTimeline& in);
// Places an asset with whole frames of its source; the first movie of an unlocked timeline sets its rate.
Base::UUID insert(const VideoAsset& asset, std::int64_t at, EditMode mode, std::int64_t trackID,
                  VideoTimeline& in);
void move(const Base::UUID& clipID, std::int64_t to, EditMode mode, std::optional<std::int64_t> trackID,
          VideoTimeline& in);
// Moves without snapping and without moving any other clip.
void moveFreely(const Base::UUID& clipID, std::int64_t to, std::optional<std::int64_t> trackID,
                VideoTimeline& in);
void remove(const Base::UUID& clipID, EditMode mode, VideoTimeline& in);
Base::UUID duplicate(const Base::UUID& clipID, EditMode mode, VideoTimeline& in);
// Copies of clipboard clips keeping their distances and tracks; the new ids in input order.
std::vector<Base::UUID> paste(const std::vector<VideoClip>& clips, std::int64_t at, EditMode mode,
                              VideoTimeline& in);
// Moves one edge towards `to` as far as the source and (in slip) the neighbours allow.
void trim(const Base::UUID& clipID, std::int64_t to, bool startEdge, EditMode mode, VideoTimeline& in);
// Removes the snapped range from the clips of the given tracks, and from the camera cuts when every camera
// track is among them.
void deleteRange(EditRange range, const std::set<std::int64_t>& tracks, EditMode mode, VideoTimeline& in);

} // namespace PodcastCore::VideoEdits
