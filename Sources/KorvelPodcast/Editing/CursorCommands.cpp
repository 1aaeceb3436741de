// Commands relative to the cursor or the selected range.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditRange;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

// Trims, nudges and navigates relative to the cursor or the selected range. Edits work on a copy
// of the session and commit it, or hand a single clip to trimClip or moveClip, while navigation
// only seeks and brings the target into view. The clip lookup here prefers the selected clip
// without checking the cursor, then takes the first clip on an edited track that strictly contains
// it. A cursor exactly on a clip's edge therefore finds nothing unless a clip is selected.
std::optional<PodcastCore::Clip> Editing::clipAtCursor(const StudioStore& store) {
    if (auto chosen = store.selected())
        return chosen->clip;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    const std::int64_t position = store.cursor();
    for (const auto& track : store.session().tracks) {
        if (!edited.count(track.id))
            continue;
        for (const auto& clip : track.clips)
            if (clip.start < position && position < clip.start + clip.length)
                return clip;
    }
    return std::nullopt;
}

void Editing::trimToCursor(StudioStore& store, bool startEdge) {
    auto clip = clipAtCursor(store);
    if (!clip)
        return;
    const std::int64_t position = store.cursor();
    // A selected clip may lie away from the cursor, so the position is tested again. For a clip
    // from 1000 to 1500, a cursor at 1000 or 1500 changes nothing.
    if (clip->start < position && position < clip->start + clip->length)
        trimClip(store, clip->id, position, startEdge);
}

void Editing::trimSelection(StudioStore& store) {
    if (store.canEdit() && groupTrimSelection(store))
        return;
    auto range = store.editRange();
    if (!store.canEdit() || !range)
        return;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    Session next = store.session();
    for (auto& track : next.tracks) {
        if (!edited.count(std::as_const(track).id))
            continue;
        std::vector<PodcastCore::Clip> clips;
        bool touched = false;
        for (const auto& clip : std::as_const(track).clips) {
            // Clips that merely touch the range stay whole. With a range of 1000 to 2000, a clip
            // from 0 to 1000 is kept as it is, while one from 500 to 1500 is cropped to 1000 to
            // 1500.
            if (clip.start < range->upper && range->lower < clip.start + clip.length) {
                touched = true;
                if (auto piece = Edits::cropped(clip, *range, false))
                    clips.push_back(std::move(*piece));
                continue;
            }
            clips.push_back(clip);
        }
        // Tracks without an overlapping clip are not rewritten; if no track is touched, the commit
        // sees an equal session.
        if (touched)
            track.clips = std::move(clips);
    }
    store.commit(std::move(next),
                 StudioStore::CommitOptions::edit("Clipkanten auf den ausgewählten Bereich getrimmt."));
}

void Editing::nudge(StudioStore& store, std::int64_t direction) {
    if (!store.canEdit())
        return;
    // Dividing by 1000.0 keeps fractions of a second; integer division would turn a 10 ms step
    // into zero.
    const std::int64_t step = PodcastCore::frames(store.nudgeMilliseconds() / 1000.0);
    // Directions are ±1 from the keys; a larger factor is clamped before it can overflow.
    direction = std::clamp<std::int64_t>(direction, -1'000'000, 1'000'000);
    const std::int64_t shift = std::clamp<std::int64_t>(direction * step, -PodcastCore::maximumSpanFrames,
                                                        PodcastCore::maximumSpanFrames);
    auto chosen = store.selected();
    auto range = store.editRange();
    // The focused clip comes first, then the range, then the bare cursor. Groups are asked here
    // only for a range without a focused clip.
    if (!chosen && range && groupRangeMove(store, shift))
        return;
    if (chosen) {
        // A clip at 300 nudged by -480 stops at 0 instead of going negative.
        moveClip(store, chosen->clip.id, std::max<std::int64_t>(0, chosen->clip.start + shift), std::nullopt,
                 false);
        return;
    }
    if (!range) {
        store.seek(std::max<std::int64_t>(0, store.cursor() + shift), true);
        return;
    }
    // The shift is limited for the range as a whole, so clips keep their distances. A range
    // starting at 300 with a shift of -480 moves by -300.
    const std::int64_t effective = std::max(shift, -range->lower);
    const std::set<Base::UUID> edited = store.editTrackIDs();
    Session next = store.session();
    for (auto& track : next.tracks) {
        if (!edited.count(std::as_const(track).id))
            continue;
        bool inside = false;
        // Only clips lying entirely within the range move; one that crosses either edge stays in
        // place. This differs from trimSelection, where overlapping is enough.
        for (const auto& clip : std::as_const(track).clips)
            inside = inside || (clip.start >= range->lower && clip.start + clip.length <= range->upper);
        if (!inside)
            continue;
        for (auto& clip : track.clips)
            if (clip.start >= range->lower && clip.start + clip.length <= range->upper)
                clip.start += effective;
    }
    // A refused commit leaves the clips where they were, so the range stays on them too.
    if (store.commit(std::move(next), StudioStore::CommitOptions::edit("Auswahl versetzt.")) ==
        StudioStore::EditOutcome::refused)
        return;
    // An unchanged result also gets here, so a range containing no whole clip still moves.
    store.setEditRange(EditRange(range->lower + effective, range->upper + effective));
    if (!store.isPlaying())
        store.setCursor(range->lower + effective);
}

void Editing::navigateBoundary(StudioStore& store, bool forward) {
    if (!store.canEdit())
        return;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    // The set sorts the edges and merges equal ones, so two adjoining clips give one stop at their
    // seam.
    std::set<std::int64_t> boundaries;
    for (const auto& track : store.session().tracks) {
        // With no edited tracks, the clips of all tracks count.
        if (!edited.empty() && !edited.count(track.id))
            continue;
        for (const auto& clip : track.clips) {
            boundaries.insert(clip.start);
            boundaries.insert(clip.start + clip.length);
        }
    }
    const std::int64_t position = store.cursor();
    std::optional<std::int64_t> target;
    if (forward) {
        if (auto it = boundaries.upper_bound(position); it != boundaries.end())
            target = *it;
    } else {
        // lower_bound finds the first edge at or after the cursor, so the one before it lies
        // strictly earlier. With edges at 0, 1000 and 2500 and the cursor at 1000, back goes to 0
        // and forward to 2500.
        if (auto it = boundaries.lower_bound(position); it != boundaries.begin())
            target = *std::prev(it);
    }
    if (!target)
        return;
    store.seek(*target, true);
    store.focusTimeline(*target);
}

void Editing::videoBoundary(StudioStore& store, bool forward) {
    // Edges come from all video clips, whatever is selected, and are searched the same strict way
    // as in navigateBoundary.
    std::set<std::int64_t> points;
    for (const auto& clip : std::as_const(store.session().video.clips)) {
        points.insert(clip.start);
        points.insert(clip.end());
    }
    const std::int64_t position = store.cursor();
    std::optional<std::int64_t> target;
    if (forward) {
        if (auto it = points.upper_bound(position); it != points.end())
            target = *it;
    } else if (auto it = points.lower_bound(position); it != points.begin()) {
        target = *std::prev(it);
    }
    if (!target)
        return;
    store.seek(*target, true);
    store.focusTimeline(*target);
}

} // namespace KorvelPodcast
