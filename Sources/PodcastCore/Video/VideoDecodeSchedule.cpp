/*
 * Both functions apply the same lead time: boundaries lists where it begins for the cuts, and
 * warmingCamera tells which camera a given position is leading up to.
 */
#include "PodcastCore/Video/VideoDecodeSchedule.hpp"

#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>

namespace PodcastCore::VideoDecodeSchedule {

std::vector<std::int64_t> boundaries(const VideoTimeline& timeline, std::int64_t end) {
    std::vector<std::int64_t> result;
    if (!timeline.multicam.enabled)
        return result;
    // A cut at 48,000 gives 28,800; one at 10,000 would fall below zero and gives 0.
    for (const auto& cut : timeline.multicam.cuts)
        if (cut.frame > 0 && cut.frame < end)
            result.push_back(std::max<std::int64_t>(cut.frame - leadFrames, 0));
    // unique removes only neighbouring repeats, so the sort must come first.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::optional<std::int64_t> warmingCamera(const VideoTimeline& timeline, std::int64_t at) {
    const auto& cuts = timeline.multicam.cuts;
    if (!timeline.multicam.enabled || cuts.empty())
        return std::nullopt;
    // Written by hand so that an unchecked, unordered cut list still only reads inside the array.
    std::size_t low = 0;
    // Finds the first cut after `at`; a cut exactly at `at` no longer counts as ahead.
    std::size_t high = cuts.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (cuts[mid].frame > at)
            high = mid;
        else
            low = mid + 1;
    }
    if (low == cuts.size())
        return std::nullopt;
    std::int64_t ahead = 0;
    // A distance too large for 64 bits counts as too far away.
    if (__builtin_sub_overflow(cuts[low].frame, at, &ahead) || ahead > leadFrames)
        return std::nullopt;
    return cuts[low].trackID;
}

} // namespace PodcastCore::VideoDecodeSchedule
