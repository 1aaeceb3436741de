#pragma once

// Which edit group an edit in the app belongs to, and the commands of the groups panel. The active group
// follows the focus: the focused video clip's track, else the selected audio clip's track, else the first
// enabled group holding one of the edited tracks. Main thread only; nothing is cached.
//
// The grouped selection is a working copy in which the active group and every enabled group touching an edited track
// are merged into one temporary "Auswahl" group (tracks sorted by their text, locked when a member is).
// saveEditGroup (name trimmed and cut on a character) and removeEditGroup (an unknown id is no step) go through the
// doorway, a refusal to ProductionDisplay::error. EditGroupCommands.cpp defines the editor's group calls of
// Editing/EditGroups.hpp on PodcastCore::EditGroupEdits and groupClipboard (EditGroupClipboard; a duplicate puts
// both clipboards back), each ending in commitGrouped.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace KorvelPodcast {

class StudioStore;

namespace StudioEditGroups {

inline constexpr const char* selectionName = "Auswahl";

std::optional<PodcastCore::EditGroup> activeEditGroup(const StudioStore& store);

// A working copy of the session whose groups taking part in the edit are merged into one temporary group
// (named "Auswahl", also holding the edited tracks, locked when any member is), and that group's id; none
// without an active group. The temporary group never reaches the document: the grouped commit puts the
// document's groups back.
std::optional<std::pair<PodcastCore::Session, Base::UUID>> groupedSelection(const StudioStore& store);

// Creates (no id) or replaces a group as one undo step; the saved id, or none when editing is not allowed
// or the session's group rules refuse it (the reason then goes to the production window's error line).
// Names are trimmed and cut to 500 bytes on a character boundary.
std::optional<Base::UUID> saveEditGroup(StudioStore& store, std::optional<Base::UUID> id, std::string name,
                                        const std::set<Base::UUID>& audio,
                                        const std::set<std::int64_t>& video, bool enabled, bool locked);
// One undo step; an unknown id or a store that cannot edit changes nothing.
void removeEditGroup(StudioStore& store, const Base::UUID& id);

} // namespace StudioEditGroups

} // namespace KorvelPodcast
