#pragma once

// Edits of a video timeline's multicam program: switching it on for a camera set, hand cuts, moving and
// removing cuts, following a deleted range, and the one-camera preview session. The throwing edits store
// their result only after the timeline validates; after a throw the caller's value is unchanged.
//
// They build the new program aside, swap it into the timeline, run VideoTimeline::validate() and swap the old one
// back on failure, so a timeline is never copied whole.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Sync/Multicam.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace PodcastCore {

struct Session;
struct VideoTimeline;

namespace MulticamEdits {

// Switches the program on for one to three visible cameras that carry at least one movie clip; keeps the
// cuts that name one of them and puts a start cut at 0 on the first camera when none is there.
void enable(const std::vector<std::int64_t>& cameras, VideoTimeline& in);
// A hand cut to camera `to` at the frame boundary nearest `at`; the camera must show a clip there.
void cut(std::int64_t to, std::int64_t at, VideoTimeline& in);
// Moves a cut (never the start cut) strictly between its neighbours, onto picture of its own camera.
void move(const Base::UUID& cutID, std::int64_t to, VideoTimeline& in);
// Removes one cut (never the start cut) and tidies the list; the timeline is not validated.
void remove(const Base::UUID& cutID, VideoTimeline& in);
// Removes the selected cuts (never the start cut at 0) and tidies the list; stores it only when the
// timeline still validates.
void remove(const std::set<Base::UUID>& cutIDs, VideoTimeline& in);
// Keeps the program in line with the deletion of [lower, upper) from the timeline. Never throws.
void deleting(EditRange range, bool ripple, MulticamProgram& from);
// Drops every cut that repeats the camera and the automatic mark of the cut before it.
void coalesce(std::vector<CameraCut>& cuts);

} // namespace MulticamEdits

namespace MulticamPreview {

// A throw-away copy of the session showing only `camera`: multicam off, no edit groups, 720p.
Session session(const Session& session, std::int64_t camera);

} // namespace MulticamPreview

} // namespace PodcastCore
