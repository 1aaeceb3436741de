/*
 * Each edit changes a copy of the timeline and hands it to commit, so the caller's timeline stays
 * untouched if anything throws. In slip mode the other clips keep their places; in shuffle mode
 * clips on the affected tracks move to close or open room. insert and move do this by packing the
 * track from 0, while the other edits shift the later clips by a fixed amount and keep existing
 * gaps. Target positions are snapped to the frame rate first, except in moveFreely.
 */
#include "PodcastCore/Video/VideoEdits.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace PodcastCore::VideoEdits {

namespace {

const char* const clipMissing = "Videoclip fehlt.";
const char* const clipMessage = "Videoclip überlappt auf seiner Spur oder überschreitet die Quellreserven.";

// The index holds only until the clip list changes, so callers use it before adding or erasing
// clips.
std::size_t indexOf(const VideoTimeline& t, const Base::UUID& id) {
    for (std::size_t i = 0; i < t.clips.size(); ++i)
        if (t.clips[i].id == id)
            return i;
    throw PodcastError(clipMissing);
}

// The one place that writes to the caller's timeline; the check has to come before the move.
void commit(VideoTimeline& in, VideoTimeline&& copy) {
    copy.validate();
    in = std::move(copy);
}

// Gapless from 0 in the given order.
void pack(std::vector<VideoClip>& clips) {
    std::int64_t next = 0;
    for (auto& c : clips) {
        c.start = next;
        next = c.start + c.length;
    }
}

// Before the first clip whose middle is at or after the position.
std::size_t insertionIndex(const std::vector<VideoClip>& byStart, std::int64_t position) {
    // Needs the clips in ascending order of start. With clips at 0 and 100, each 100 long,
    // position 50 gives index 0 and position 51 gives index 1.
    for (std::size_t i = 0; i < byStart.size(); ++i)
        if (byStart[i].start + byStart[i].length / 2 >= position)
            return i;
    return byStart.size();
}

// Replaces the track's clips by the given ones, appended at the end of the list.
void replaceTrack(VideoTimeline& t, std::int64_t track, const std::vector<VideoClip>& clips) {
    std::erase_if(t.clips.mutableItems(), [&](const VideoClip& c) { return c.trackID == track; });
    t.clips.insert(t.clips.end(), clips.begin(), clips.end());
}

// The position only selects the clip's place in the order. pack then rewrites every start, so gaps
// the track had before disappear.
void packInto(VideoTimeline& t, std::int64_t track, VideoClip clip, std::int64_t position) {
    std::vector<VideoClip> clips = t.clipsOn(track);
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(insertionIndex(clips, position)),
                 std::move(clip));
    pack(clips);
    replaceTrack(t, track, clips);
}

// Whole frames of the source at the rate, exactly: floor(frames) frames of 48,000 / fps samples each, the
// fraction of the last sample dropped.
std::int64_t wholeFrames(std::int64_t source, VideoFrameRate rate) {
    if (source <= 0)
        return 0;
    // The products are formed in 128 bits so that a long source cannot overflow them.
    const __int128 num = numerator(rate);
    const __int128 den = denominator(rate);
    // With num 30,000 and den 1,001, a source of 3,300 samples holds 2 frames, and 3,203.2 is cut
    // to 3,203. Multiplying before the last division keeps the error from growing with the frame
    // count.
    const __int128 count = __int128(source) * num / (__int128(48'000) * den);
    return static_cast<std::int64_t>(count * 48'000 * den / num);
}

// The start is checked first, so the subtraction cannot overflow. A clip that passes has its end
// at or before maximumTime.
bool withinTimeline(const VideoClip& c) {
    return c.start >= 0 && c.start <= VideoTimeline::maximumTime && c.length >= 1 &&
           c.length <= VideoTimeline::maximumTime - c.start;
}

} // namespace

Base::UUID split(const Base::UUID& clipID, std::int64_t at, VideoTimeline& in) {
    VideoTimeline t = in;
    const std::size_t i = indexOf(t, clipID);
    const std::int64_t p = snap(t.frameRate, at);
    VideoClip& clip = t.clips[i];
    // Strict on both sides, so neither half can become empty.
    if (!(clip.start < p && p < clip.end()))
        throw PodcastError("Cursor innerhalb des Videoclips setzen.");
    VideoClip right = clip;
    right.id = Base::UUID::random();
    right.start = p;
    // The right half continues in the source where the left one stops. A clip with start 1000,
    // offset 200 and length 500, cut at 1300, leaves 300 on the left and gives a right half with
    // offset 500 and length 200.
    right.offset = clip.offset + (p - clip.start);
    right.length = clip.end() - p;
    // Shortened only after the right half has been derived from the old end, and before push_back,
    // which may invalidate the reference.
    clip.length = p - clip.start;
    t.clips.push_back(right);
    commit(in, std::move(t));
    return right.id;
}

Base::UUID insert(const VideoAsset& asset, std::int64_t at, EditMode mode, std::int64_t trackID,
                  VideoTimeline& in) {
    VideoTimeline t = in;
    // The first clip of an empty timeline sets the frame rate, unless the rate is locked or the
    // asset is a still image. This must come before the length and position are computed, as both
    // depend on the rate.
    if (t.clips.empty() && !asset.isStillImage() && t.frameRateLocked != true)
        t.frameRate = closestFrameRate(asset.sourceFPS);
    const std::int64_t source = asset.isStillImage() ? frames(5) : asset.duration;
    const std::int64_t length = wholeFrames(source, t.frameRate);
    if (length < 1)
        throw PodcastError("Video ist kürzer als ein Bild.");
    const std::int64_t p = snap(t.frameRate, at);
    const VideoClip clip = VideoClip::make(Base::UUID::random(), asset.id, asset.name, p, 0, length, trackID);
    // An asset that is inserted again is listed only once.
    if (!t.asset(asset.id))
        t.assets.push_back(asset);
    if (mode == EditMode::slip)
        t.clips.push_back(clip);
    else
        packInto(t, trackID, clip, p);
    t.enabled = true;
    commit(in, std::move(t));
    return clip.id;
}

void move(const Base::UUID& clipID, std::int64_t to, EditMode mode, std::optional<std::int64_t> trackID,
          VideoTimeline& in) {
    VideoTimeline t = in;
    const std::size_t i = indexOf(t, clipID);
    VideoClip clip = t.clips[i];
    // Taken out before packing, so that the clip does not count as its own neighbour when its new
    // place is chosen.
    t.clips.erase(t.clips.begin() + static_cast<std::ptrdiff_t>(i));
    const std::int64_t from = clip.trackID;
    const std::int64_t p = snap(t.frameRate, to);
    clip.start = p;
    clip.trackID = trackID.value_or(from);
    if (mode == EditMode::slip) {
        t.clips.push_back(clip);
    } else {
        // On a change of track the old one is packed here; on the same track packInto closes the
        // gap by itself.
        if (clip.trackID != from) {
            std::vector<VideoClip> left = t.clipsOn(from);
            pack(left);
            replaceTrack(t, from, left);
        }
        packInto(t, clip.trackID, clip, p);
    }
    commit(in, std::move(t));
}

void moveFreely(const Base::UUID& clipID, std::int64_t to, std::optional<std::int64_t> trackID,
                VideoTimeline& in) {
    VideoTimeline t = in;
    VideoClip& clip = t.clips[indexOf(t, clipID)];
    // Out-of-range positions are clamped to the timeline rather than refused.
    clip.start = std::clamp<std::int64_t>(to, 0, VideoTimeline::maximumTime);
    if (trackID)
        clip.trackID = *trackID;
    commit(in, std::move(t));
}

void remove(const Base::UUID& clipID, EditMode mode, VideoTimeline& in) {
    VideoTimeline t = in;
    const std::size_t i = indexOf(t, clipID);
    // A copy, because its track, end and length are still needed after the erase.
    const VideoClip removed = t.clips[i];
    t.clips.erase(t.clips.begin() + static_cast<std::ptrdiff_t>(i));
    if (mode == EditMode::shuffle)
        for (auto& c : t.clips)
            if (c.trackID == removed.trackID && c.start >= removed.end())
                c.start -= removed.length;
    commit(in, std::move(t));
}

Base::UUID duplicate(const Base::UUID& clipID, EditMode mode, VideoTimeline& in) {
    VideoTimeline t = in;
    const VideoClip original = t.clips[indexOf(t, clipID)];
    VideoClip copy = original;
    copy.id = Base::UUID::random();
    const std::int64_t e = original.end();
    copy.start = e;
    if (mode == EditMode::shuffle) {
        // Opens room for the copy, which is added after this loop so that it is not shifted
        // itself.
        for (auto& c : t.clips)
            if (c.trackID == original.trackID && c.start >= e)
                c.start += original.length;
    } else {
        // Looks for the first gap that is long enough by jumping to the end of every clip in the
        // way. For an original from 0 to 100 and another clip from 150 to 250, the copy does not
        // fit at 100 and lands at 250. The single pass relies on clipsOn returning clips by
        // ascending start.
        std::int64_t candidate = e;
        for (const auto& c : t.clipsOn(original.trackID))
            if (c.start < candidate + original.length && candidate < c.end())
                candidate = c.end();
        copy.start = candidate;
    }
    t.clips.push_back(copy);
    commit(in, std::move(t));
    return copy.id;
}

std::vector<Base::UUID> paste(const std::vector<VideoClip>& clips, std::int64_t at, EditMode mode,
                              VideoTimeline& in) {
    if (clips.empty())
        return {};
    // Clipboard clips are not checked yet: refuse numbers outside the timeline before any sum is formed.
    if (!std::all_of(clips.begin(), clips.end(), withinTimeline))
        throw PodcastError(clipMessage);
    VideoTimeline t = in;
    // The span covers all pasted clips on all tracks, so their distances to each other are kept.
    std::int64_t s = clips.front().start;
    std::int64_t e = clips.front().end();
    std::set<std::int64_t> tracks;
    for (const auto& c : clips) {
        s = std::min(s, c.start);
        e = std::max(e, c.end());
        tracks.insert(c.trackID);
    }
    const std::int64_t span = e - s;
    const std::int64_t target = snap(t.frameRate, at);
    std::int64_t point = target;
    if (mode == EditMode::shuffle) {
        // Shuffle pastes at 0 or at the clip edge on the pasted tracks that is nearest to the
        // target; on a tie the first one found stays. With clips from 0 to 100 and 100 to 200, a
        // target of 120 gives 100, and the second clip moves back by the span.
        point = 0;
        std::int64_t best = std::llabs(target);
        const auto consider = [&](std::int64_t candidate) {
            const std::int64_t distance = std::llabs(candidate - target);
            if (distance < best) {
                best = distance;
                point = candidate;
            }
        };
        for (const auto& c : t.clips)
            if (tracks.contains(c.trackID)) {
                consider(c.start);
                consider(c.end());
            }
        // Runs after the search, since shifting would move the edges being compared, and before
        // the pasted clips are added, so that they stay in place.
        for (auto& c : t.clips)
            if (tracks.contains(c.trackID) && c.start >= point)
                c.start += span;
    }
    std::vector<Base::UUID> ids;
    for (const auto& c : clips) {
        VideoClip copy = c;
        copy.id = Base::UUID::random();
        copy.start = point + (c.start - s);
        ids.push_back(copy.id);
        t.clips.push_back(copy);
    }
    commit(in, std::move(t));
    return ids;
}

void trim(const Base::UUID& clipID, std::int64_t to, bool startEdge, EditMode mode, VideoTimeline& in) {
    VideoTimeline t = in;
    const std::size_t i = indexOf(t, clipID);
    const VideoClip before = t.clips[i];
    const auto asset = t.asset(before.assetID);
    if (!asset)
        throw PodcastError("Videoquelle fehlt.");
    // A clip already shorter than the minimum may keep its length but cannot get shorter.
    const std::int64_t m = std::min(before.length, minimumLength(t.frameRate));
    const std::int64_t p = snap(t.frameRate, to);
    const std::int64_t end = before.end();
    std::optional<std::int64_t> leftBound;
    std::optional<std::int64_t> rightBound;
    // Finds the nearest neighbour on each side of the same track; a clip that touches the edge
    // counts as a neighbour.
    for (std::size_t k = 0; k < t.clips.size(); ++k) {
        const auto& c = t.clips[k];
        if (k == i || c.trackID != before.trackID)
            continue;
        if (c.end() <= before.start)
            leftBound = std::max(leftBound.value_or(c.end()), c.end());
        if (c.start >= end)
            rightBound = std::min(rightBound.value_or(c.start), c.start);
    }
    const bool shuffle = mode == EditMode::shuffle;
    // Bounds in 128 bits: a timeline read from a document may carry any numbers until its check.
    using Wide = __int128;
    const auto narrow = [](Wide v) {
        return static_cast<std::int64_t>(std::clamp<Wide>(v, INT64_MIN, INT64_MAX));
    };
    // Selects by the clip's end before the trim, so the result does not depend on whether the clip
    // was already changed.
    const auto shiftFollowing = [&](std::int64_t by) {
        for (std::size_t k = 0; k < t.clips.size(); ++k)
            if (k != i && t.clips[k].trackID == before.trackID && t.clips[k].start >= end)
                t.clips[k].start = narrow(Wide(t.clips[k].start) + by);
    };
    VideoClip& clip = t.clips[i];
    if (startEdge) {
        Wide lower = shuffle || !leftBound ? 0 : *leftBound;
        // The start cannot go before the beginning of the source. With start 1000, offset 200 and
        // no neighbour, a drag to 700 stops at 800, where the offset reaches 0 and the length has
        // grown by 200.
        lower = std::max<Wide>(lower, Wide(before.start) - before.offset);
        const std::int64_t newStart = narrow(std::max<Wide>(lower, std::min<Wide>(p, Wide(end) - m)));
        const std::int64_t d = narrow(Wide(newStart) - before.start);
        clip.offset = narrow(Wide(clip.offset) + d);
        clip.length = narrow(Wide(clip.length) - d);
        // In shuffle mode the clip keeps its start and the later clips follow the change in
        // length: 100 cut from the head moves them 100 earlier.
        if (shuffle)
            shiftFollowing(-d);
        else
            clip.start = newStart;
    } else {
        Wide upper = shuffle || !rightBound ? VideoTimeline::maximumTime : *rightBound;
        // The end cannot pass the end of the source, which lies at start + duration - offset.
        upper = std::min<Wide>(upper, Wide(before.start) + asset->duration - before.offset);
        // The minimum length is applied last, so it wins over the upper bound.
        const std::int64_t newEnd = narrow(std::max<Wide>(Wide(before.start) + m, std::min<Wide>(p, upper)));
        clip.length = narrow(Wide(newEnd) - before.start);
        if (shuffle)
            shiftFollowing(narrow(Wide(newEnd) - end));
    }
    commit(in, std::move(t));
}

void deleteRange(EditRange range, const std::set<std::int64_t>& tracks, EditMode mode, VideoTimeline& in) {
    const std::int64_t a = snap(in.frameRate, range.lower);
    const std::int64_t b = snap(in.frameRate, range.upper);
    // The bounds may come in either order, and parts before 0 are dropped. If both snap to the
    // same position nothing is changed or checked.
    const std::int64_t lo = std::max<std::int64_t>(0, std::min(a, b));
    const std::int64_t hi = std::max<std::int64_t>(0, std::max(a, b));
    if (lo == hi)
        return;
    VideoTimeline t = in;
    const bool shuffle = mode == EditMode::shuffle;
    std::vector<VideoClip> clips;
    clips.reserve(t.clips.size() + 1);
    for (const auto& c : std::as_const(t.clips)) {
        const std::int64_t e = c.end();
        if (!tracks.contains(c.trackID) || e <= lo) {
            clips.push_back(c);
        } else if (c.start >= hi) {
            clips.push_back(c);
            if (shuffle)
                clips.back().start -= hi - lo;
        } else {
            // A clip touched by the range leaves up to two pieces, and none if it lies fully
            // inside. For a clip from 0 to 100 with offset 0 and a range from 30 to 60, the left
            // piece is 0 to 30 and the right one has offset 60 and length 40. It starts at 60, or
            // at 30 in shuffle mode.
            if (c.start < lo) {
                VideoClip left = c;
                left.length = lo - c.start;
                clips.push_back(left);
            }
            if (hi < e) {
                VideoClip right = c;
                // The right piece always gets a new id, because a left piece may already carry the
                // old one.
                right.id = Base::UUID::random();
                right.offset = c.offset + (hi - c.start);
                right.length = e - hi;
                right.start = shuffle ? lo : hi;
                clips.push_back(right);
            }
        }
    }
    t.clips = std::move(clips);
    const auto& cameras = t.multicam.cameraTracks;
    // The camera cuts apply to all camera tracks together, so they are edited only if the deletion
    // includes every one of them.
    if (t.multicam.enabled && std::all_of(cameras.begin(), cameras.end(),
                                          [&](std::int64_t camera) { return tracks.contains(camera); }))
        MulticamEdits::deleting(EditRange(lo, hi), shuffle, t.multicam);
    commit(in, std::move(t));
}

} // namespace PodcastCore::VideoEdits
