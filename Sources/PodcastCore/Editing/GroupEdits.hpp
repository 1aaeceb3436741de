#pragma once

// Whole-group edits: every member audio track, every member video track and, where the program depends on
// the group, the camera cuts change together. Each takes the session by value and returns the edited copy,
// synchronised, validated and passed through the group transition check; the input never changes.

#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <optional>

namespace PodcastCore::EditGroupEdits {

// The enabled, unlocked group with this id; "Schnittgruppe fehlt, ist deaktiviert oder gesperrt.".
EditGroup require(const Base::UUID& groupID, const Session& session);

// Synchronise camera sound, validate, check the transition from `input` as a whole-group edit.
Session finish(const Session& input, Session edited);

// Shifts the members' content (only what lies in `range`, cut at its edges) by `offset`.
Session move(const Base::UUID& groupID, std::int64_t offset, const std::optional<EditRange>& range,
             const Session& session);
// Cuts every member clip that strictly contains the (snapped, with video members) position. Returns the
// input unchanged when nothing is cut.
Session split(const Base::UUID& groupID, std::int64_t position, const Session& session);

// Removes [lower, upper) from every member, closing the gap when rippling.
Session deleteRange(const Base::UUID& groupID, EditRange range, bool ripple, bool snapToVideo,
                    const Session& session);
// Moves the members' clip edge at `edge` to `target`, or refuses when one member cannot follow. Returns
// the input unchanged when no member has an edge there.
Session trim(const Base::UUID& groupID, std::int64_t edge, std::int64_t target, bool startEdge,
             const Session& session);
// Carries the audio that an edit removed from one member of an enabled group to all its members.
Session followingDeletions(const Session& before, const Session& after);

} // namespace PodcastCore::EditGroupEdits
