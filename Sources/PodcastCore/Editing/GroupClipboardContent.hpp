#pragma once

// The content of an edit group's clipboard (GroupClipboard.hpp copies and pastes it), apart from the
// session's header: the store holds one and names the video and cut types only.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace PodcastCore {

struct CameraCut;
struct VideoClip;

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

} // namespace PodcastCore
