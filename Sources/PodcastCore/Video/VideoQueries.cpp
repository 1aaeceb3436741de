/*
 * Answers which clips lie on a track and what is visible at a position, and adds new tracks. clip
 * picks the single movie for the program picture and overlays collects the still graphics; both
 * rely on covers and showsStill, so a given clip can appear in only one of the two. Sorting is
 * done on copies or index lists, and the stored clip order is left as it is.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <array>

namespace PodcastCore {

namespace {

// The end is exclusive: start 100 with length 50 covers 100 to 149, so where two clips adjoin,
// frame 150 belongs to the second alone.
bool covers(const VideoClip& c, std::int64_t t) {
    return c.start <= t && t < c.end();
}

bool showsStill(const VideoTimeline& timeline, const VideoClip& c) {
    for (const auto& a : timeline.assets)
        if (a.id == c.assetID)
            return a.isStillImage();
    return false; // a missing asset counts as a movie
}

// The number of cuts at or before t. Written by hand so that an unchecked, unordered cut list still
// only reads inside the array.
std::size_t cutsAtOrBefore(const std::vector<CameraCut>& cuts, std::int64_t t) {
    // In an ordered list, cuts before low are at or before t and cuts from high on are later. With
    // cuts at 0, 100 and 200, t = 100 gives 2.
    std::size_t low = 0;
    std::size_t high = cuts.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (cuts[mid].frame <= t)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace

std::optional<VideoAsset> VideoTimeline::asset(const Base::UUID& id) const {
    for (const auto& a : assets)
        if (a.id == id)
            return a;
    return std::nullopt;
}

std::vector<VideoClip> VideoTimeline::clipsOn(std::int64_t trackID) const {
    std::vector<VideoClip> result;
    result.reserve(static_cast<std::size_t>(
        std::count_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.trackID == trackID; })));
    for (const auto& c : clips)
        if (c.trackID == trackID)
            result.push_back(c);
    // The clips are usually kept in order already.
    const auto byStart = [](const VideoClip& l, const VideoClip& r) { return l.start < r.start; };
    if (!std::is_sorted(result.begin(), result.end(), byStart))
        std::stable_sort(result.begin(), result.end(), byStart);
    return result;
}

std::map<std::int64_t, std::vector<std::size_t>> VideoTimeline::clipOrder() const {
    std::map<std::int64_t, std::vector<std::size_t>> result;
    for (std::size_t i = 0; i < clips.size(); ++i)
        result[clips[i].trackID].push_back(i);
    // Has to order as clipsOn does, including the stable sort for equal starts, since callers
    // treat the two as interchangeable.
    const auto byStart = [&](std::size_t l, std::size_t r) { return clips[l].start < clips[r].start; };
    for (auto& [track, order] : result)
        if (!std::is_sorted(order.begin(), order.end(), byStart))
            std::stable_sort(order.begin(), order.end(), byStart);
    return result;
}

std::int64_t VideoTimeline::end() const {
    if (clips.empty())
        return 0;
    // Starts from a real clip end, not 0, so clips that all end before 0 give a negative result.
    std::int64_t result = clips.front().end();
    for (const auto& c : clips)
        result = std::max(result, c.end());
    return result;
}

std::optional<VideoClip> VideoTimeline::clip(std::int64_t at) const {
    auto movieOn = [&](std::int64_t trackID) -> std::optional<VideoClip> {
        // Where movies overlap on one track, the first in list order wins, not the one that starts
        // first.
        for (const auto& c : clips)
            if (c.trackID == trackID && covers(c, at) && !showsStill(*this, c))
                return c;
        return std::nullopt;
    };

    if (multicam.enabled) {
        const std::size_t count = cutsAtOrBefore(multicam.cuts, at);
        // Before the first cut no camera is chosen, so there is no picture.
        if (count == 0)
            return std::nullopt;
        const std::int64_t camera = multicam.cuts[count - 1].trackID;
        const bool shown = std::any_of(tracks.begin(), tracks.end(),
                                       [&](const VideoTrack& t) { return t.id == camera && t.isVisible; });
        // A hidden or missing camera shows nothing; no other track stands in for it.
        if (!shown)
            return std::nullopt;
        return movieOn(camera);
    }

    // Without multicam, the top-most visible track with a movie here wins; a gap in it lets the
    // next track through.
    for (const auto& track : tracks) {
        if (!track.isVisible)
            continue;
        if (auto c = movieOn(track.id))
            return c;
    }
    return std::nullopt;
}

std::vector<VideoClip> VideoTimeline::overlays(std::int64_t at) const {
    std::vector<VideoClip> result;
    // The list starts with the top-most track, so walking it backwards yields drawing order.
    for (auto track = tracks.rbegin(); track != tracks.rend(); ++track) {
        if (!track->isVisible)
            continue;
        for (const auto& c : clipsOn(track->id))
            if (covers(c, at) && showsStill(*this, c))
                result.push_back(c);
    }
    return result;
}

std::int64_t VideoTimeline::addTrack() {
    if (tracks.size() >= static_cast<std::size_t>(maximumTracks))
        throw PodcastError("Maximal 16 Videospuren sind möglich.");
    // One slot more than there are tracks, so ids 1 to 16 index directly; ids outside that range
    // are ignored.
    std::array<bool, maximumTracks + 1> used{};
    for (const auto& t : tracks)
        if (t.id >= 1 && t.id <= maximumTracks)
            used[static_cast<std::size_t>(t.id)] = true;
    // At most 15 tracks exist at this point, so one id is always free. Ids 1, 2 and 4 in use give
    // 3.
    std::int64_t id = 1;
    while (id < maximumTracks && used[static_cast<std::size_t>(id)])
        ++id;
    tracks.push_back(VideoTrack::make(id));
    enabled = true;
    return id;
}

} // namespace PodcastCore
