#pragma once

// Copy and paste of a time range of a whole edit group: the members' audio and video and the camera
// program of the range, kept in step. The clipboard lives in memory only.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/GroupClipboardContent.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>

namespace PodcastCore {

namespace EditGroupEdits {

EditGroupClipboard copy(const Base::UUID& groupID, EditRange range, const Session& session);
Session paste(const EditGroupClipboard& clipboard, std::int64_t position, EditMode mode,
              const Session& session);

} // namespace EditGroupEdits

} // namespace PodcastCore
