/*
 * Cuts a clip in two and closes the gap a deleted clip leaves. Both edits work on copies and
 * return them, so an edit that throws leaves the caller's data as it was.
 */
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>

namespace PodcastCore::Edits {

std::pair<Clip, Clip> split(const Clip& clip, std::int64_t at) {
    std::int64_t d = 0;
    // The cut must leave at least one frame on each side: a clip at 100 with length 50 accepts 101
    // to 149.
    if (__builtin_sub_overflow(at, clip.start, &d) || d < 1 || d >= clip.length)
        throw PodcastError("Cursor innerhalb des ausgewählten Clips setzen.");
    Clip left = clip;
    Clip right = clip;
    right.id = Base::UUID::random();
    left.length = d;
    right.start = at;
    right.offset = clip.offset + d;
    right.length = clip.length - d;
    // Outer fades survive but are cut to fit, and the new fades at the cut get only the room left:
    // with d = 100 and a fade-in of 80, left.fadeOut is at most 20.
    left.fadeIn = std::min(clip.fadeIn, d);
    left.fadeOut = std::min(d - left.fadeIn, cutFade);
    right.fadeOut = std::min(clip.fadeOut, right.length);
    right.fadeIn = std::min(right.length - right.fadeOut, cutFade);
    return {std::move(left), std::move(right)};
}

Track rippleDelete(const Base::UUID& clipID, const Track& track) {
    auto found =
        std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == clipID; });
    if (found == track.clips.end())
        return track;
    const std::int64_t g0 = found->start;
    const std::int64_t g1 = found->start + found->length;
    const std::int64_t removed = found->length;
    // Ranges are half-open, so clips that merely touch the gap pass.
    for (const auto& c : track.clips)
        if (c.id != clipID && c.start < g1 && g0 < c.start + c.length)
            throw PodcastError("Ein anderer Clip überlappt diesen Bereich. Kein Lückenschluss möglich.");
    Track result = track;
    result.clips.clear();
    result.clips.reserve(track.clips.size());
    for (const auto& c : track.clips) {
        if (c.id == clipID)
            continue;
        result.clips.push_back(c);
        if (c.start >= g1)
            result.clips.back().start -= removed;
    }
    return result;
}

} // namespace PodcastCore::Edits
