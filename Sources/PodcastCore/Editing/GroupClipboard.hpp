#pragma once

// Copy and paste of a time range of a whole edit group: the members' audio and video and the camera
// program of the range, kept in step. The clipboard lives in memory only.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <map>
#include <vector>

namespace PodcastCore {

struct EditGroupClipboard {
    std::map<Base::UUID, std::vector<Clip>> audio; // per member track, positions relative to the range
    std::vector<VideoClip> video;                  // relative to the range, on their own tracks
    std::vector<Base::UUID> audioTracks;
    std::vector<std::int64_t> videoTracks;
    std::int64_t duration = 0;
    std::vector<CameraCut> cuts; // the first at 0; empty when the program was not copied
    // For each entry of `video`, the id of the clip it was copied from: pasted detached sound links to
    // the pasted copy of its picture.
    std::vector<Base::UUID> videoSources;
};

namespace EditGroupEdits {

EditGroupClipboard copy(const Base::UUID& groupID, EditRange range, const Session& session);
Session paste(const EditGroupClipboard& clipboard, std::int64_t position, EditMode mode,
              const Session& session);

} // namespace EditGroupEdits

} // namespace PodcastCore
