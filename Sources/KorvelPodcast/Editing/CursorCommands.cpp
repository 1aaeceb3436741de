// Commands relative to the cursor or the selected range.

#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineSeam.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditRange;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

std::optional<PodcastCore::Clip> StudioStore::clipAtCursor() const {
    if (auto chosen = selected())
        return chosen->clip;
    const std::set<Base::UUID> edited = editTrackIDs();
    const std::int64_t position = cursor();
    for (const auto& track : session_.tracks) {
        if (!edited.count(track.id))
            continue;
        for (const auto& clip : track.clips)
            if (clip.start < position && position < clip.start + clip.length)
                return clip;
    }
    return std::nullopt;
}

void StudioStore::trimToCursor(bool startEdge) {
    auto clip = clipAtCursor();
    if (!clip)
        return;
    const std::int64_t position = cursor();
    if (clip->start < position && position < clip->start + clip->length)
        trimClip(clip->id, position, startEdge);
}

void StudioStore::trimSelection() {
    if (canEdit() && timelineSeam->groupTrimSelection(*this))
        return;
    auto range = editRange();
    if (!canEdit() || !range)
        return;
    const std::set<Base::UUID> edited = editTrackIDs();
    Session next = session_;
    for (auto& track : next.tracks) {
        if (!edited.count(std::as_const(track).id))
            continue;
        std::vector<PodcastCore::Clip> clips;
        bool touched = false;
        for (const auto& clip : std::as_const(track).clips) {
            if (clip.start < range->upper && range->lower < clip.start + clip.length) {
                touched = true;
                if (auto piece = Edits::cropped(clip, *range, false))
                    clips.push_back(std::move(*piece));
                continue;
            }
            clips.push_back(clip);
        }
        if (touched)
            track.clips = std::move(clips);
    }
    commit(std::move(next), CommitOptions::edit("Clipkanten auf den ausgewählten Bereich getrimmt."));
}

void StudioStore::nudge(std::int64_t direction) {
    if (!canEdit())
        return;
    const std::int64_t step = PodcastCore::frames(nudgeMilliseconds_ / 1000.0);
    // Directions are ±1 from the keys; a larger factor is clamped before it can overflow.
    direction = std::clamp<std::int64_t>(direction, -1'000'000, 1'000'000);
    const std::int64_t shift = std::clamp<std::int64_t>(direction * step, -PodcastCore::maximumSpanFrames,
                                                        PodcastCore::maximumSpanFrames);
    auto chosen = selected();
    auto range = editRange();
    if (!chosen && range && timelineSeam->groupRangeMove(*this, shift))
        return;
    if (chosen) {
        moveClip(chosen->clip.id, std::max<std::int64_t>(0, chosen->clip.start + shift), std::nullopt, false);
        return;
    }
    if (!range) {
        seek(std::max<std::int64_t>(0, cursor() + shift), true);
        return;
    }
    const std::int64_t effective = std::max(shift, -range->lower);
    const std::set<Base::UUID> edited = editTrackIDs();
    Session next = session_;
    for (auto& track : next.tracks) {
        if (!edited.count(std::as_const(track).id))
            continue;
        bool inside = false;
        for (const auto& clip : std::as_const(track).clips)
            inside = inside || (clip.start >= range->lower && clip.start + clip.length <= range->upper);
        if (!inside)
            continue;
        for (auto& clip : track.clips)
            if (clip.start >= range->lower && clip.start + clip.length <= range->upper)
                clip.start += effective;
    }
    // A refused commit leaves the clips where they were, so the range stays on them too.
    if (commit(std::move(next), CommitOptions::edit("Auswahl versetzt.")) == EditOutcome::refused)
        return;
    setEditRange(EditRange(range->lower + effective, range->upper + effective));
    if (!isPlaying_)
        setCursor(range->lower + effective);
}

void StudioStore::navigateBoundary(bool forward) {
    if (!canEdit())
        return;
    const std::set<Base::UUID> edited = editTrackIDs();
    std::set<std::int64_t> boundaries;
    for (const auto& track : session_.tracks) {
        if (!edited.empty() && !edited.count(track.id))
            continue;
        for (const auto& clip : track.clips) {
            boundaries.insert(clip.start);
            boundaries.insert(clip.start + clip.length);
        }
    }
    const std::int64_t position = cursor();
    std::optional<std::int64_t> target;
    if (forward) {
        if (auto it = boundaries.upper_bound(position); it != boundaries.end())
            target = *it;
    } else {
        if (auto it = boundaries.lower_bound(position); it != boundaries.begin())
            target = *std::prev(it);
    }
    if (!target)
        return;
    seek(*target, true);
    focusTimeline(*target);
}

void StudioStore::videoBoundary(bool forward) {
    std::set<std::int64_t> points;
    for (const auto& clip : std::as_const(session_.video.clips)) {
        points.insert(clip.start);
        points.insert(clip.end());
    }
    const std::int64_t position = cursor();
    std::optional<std::int64_t> target;
    if (forward) {
        if (auto it = points.upper_bound(position); it != points.end())
            target = *it;
    } else if (auto it = points.lower_bound(position); it != points.begin()) {
        target = *std::prev(it);
    }
    if (!target)
        return;
    seek(*target, true);
    focusTimeline(*target);
}

} // namespace KorvelPodcast
