/*
 * Cuts one video clip in two at an exact frame, so that both halves together show the same source
 * frames as before.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>

namespace PodcastCore::VideoEdits {

void splitExact(const Base::UUID& clipID, std::int64_t at, VideoTimeline& in) {
    auto found =
        std::find_if(in.clips.begin(), in.clips.end(), [&](const VideoClip& c) { return c.id == clipID; });
    if (found == in.clips.end())
        throw PodcastError("Videoclip fehlt.");
    // A cut on or outside an edge would leave an empty half, so nothing changes.
    if (at <= found->start || at >= found->end())
        return;
    VideoClip right = *found;
    right.id = Base::UUID::random();
    right.start = at;
    right.offset = found->offset + (at - found->start);
    right.length = found->end() - at;
    // Shortened only now, as end() above needs the old length. Start 100, offset 10, length 50 cut
    // at 120 leaves 20 frames; the right half has offset 30, length 30.
    found->length = at - found->start;
    in.clips.push_back(std::move(right));
}

} // namespace PodcastCore::VideoEdits
