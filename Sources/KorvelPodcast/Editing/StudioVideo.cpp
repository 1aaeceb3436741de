// The picture clip edits, the range selection and the video clipboard. Every edit goes through
// editVideo, so the camera sound follows the picture without the commands touching audio clips.

#include "KorvelPodcast/Editing/StudioVideo.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace KorvelPodcast::Editing {

using PodcastCore::EditMode;
using PodcastCore::EditRange;
using PodcastCore::Session;
using PodcastCore::VideoClip;
using PodcastCore::VideoTimeline;
namespace VideoEdits = PodcastCore::VideoEdits;

namespace {

// Steps 7 to 13 of the commit helper on a checked copy.
bool install(StudioStore& store, Session next, const std::string& message, bool grouped,
             const std::function<void()>& published = {}) {
    // The reference points at the store's live session, so the comparisons below must be done
    // before commit takes the new one.
    const Session& current = store.session();
    // Sessions whose tracks differ differ, and such an edit affects the audio: one comparison of the
    // tracks serves both tests, and the duration is needed only when the tracks are equal.
    const bool tracksDiffer = !(next.tracks == current.tracks);
    // An edit that leaves the session equal makes no undo step and reports false, so callers such
    // as splitVideo leave the selection alone. The full comparison is skipped when the tracks
    // already differ.
    if (!tracksDiffer && next == current)
        return false;
    // A pure picture change, such as moving a clip without sound inside the present length, leaves
    // tracks and duration equal and is committed as not affecting the audio. A last clip that now
    // ends later changes the duration and counts as audio.
    const bool affectsAudio = tracksDiffer || next.duration() != current.duration();
    StudioStore::CommitOptions options;
    options.affectsAudio = affectsAudio;
    options.validate = false; // checked after the camera sound was derived
    options.prepare = true;
    options.grouped = grouped;
    options.respectGroups = true;
    options.whenEditable = false;
    options.message = message;
    options.published = published;
    return store.commit(std::move(next), options) == StudioStore::EditOutcome::applied;
}

// The clip with the id, or none.
const VideoClip* findVideoClip(const VideoTimeline& timeline, const Base::UUID& id) {
    // Searches in timeline order and returns the first match. The pointer points into the
    // timeline's own clip list, so it must not be kept across an edit of that list.
    const auto& clips = std::as_const(timeline).clips;
    auto found =
        std::find_if(clips.begin(), clips.end(), [&](const VideoClip& clip) { return clip.id == id; });
    return found == clips.end() ? nullptr : &*found;
}

// Whether the clip overlaps the range.
bool overlaps(const VideoClip& clip, const EditRange& range) {
    // Both comparisons are strict, since the end is exclusive: a clip of 0 to 100 does not overlap
    // a range of 100 to 200, but does overlap 99 to 200.
    return clip.start < range.upper && clip.end() > range.lower;
}

// Cuts an overlapping clip to the range, its source offset advanced by what goes at the start.
void cutTo(VideoClip& clip, const EditRange& range) {
    // Expects an overlapping clip, otherwise the length would not be positive. Both bounds are
    // read before the clip is written, and the offset moves before the start because it needs the
    // old start. A clip at 100 with length 50 and offset 10, cut to 120 to 140, gets offset 30,
    // start 120 and length 20.
    const std::int64_t start = std::max(clip.start, range.lower);
    const std::int64_t end = std::min(clip.end(), range.upper);
    clip.offset += start - clip.start;
    clip.start = start;
    clip.length = end - start;
}

// Writes the focused clip and the selected set together so they agree. An empty id clears both.
void selectOnly(StudioStore& store, const std::optional<Base::UUID>& id) {
    store.selection().setSelectedVideoClip(id);
    store.selection().setSelectedVideoClips(id ? std::set<Base::UUID>{*id} : std::set<Base::UUID>{});
}

// Selects the whole pasted group and focuses its first clip in the order that paste returned. An
// empty list clears the focus as well.
void selectPasted(StudioStore& store, const std::vector<Base::UUID>& ids) {
    store.selection().setSelectedVideoClips(std::set<Base::UUID>(ids.begin(), ids.end()));
    store.selection().setSelectedVideoClip(ids.empty() ? std::nullopt
                                                       : std::optional<Base::UUID>(ids.front()));
}

// Moves one clip alone, also inside an edit group; true when it took the move.
bool slipVideoFreely(StudioStore& store, const Base::UUID& id, std::int64_t to,
                     std::optional<std::int64_t> track) {
    // Free movement is limited to slip mode and to at most one selected clip. With two or more
    // selected, moveVideo goes on to the code that moves them together.
    if (!store.canEdit() || timelineState(store).editMode() != EditMode::slip ||
        store.selection().selectedVideoClips().size() >= 2)
        return false;
    const VideoClip* clip = findVideoClip(store.session().video, id);
    if (clip == nullptr)
        return false;
    // Without a target track the clip stays on its own lane.
    const std::int64_t target = track.value_or(clip->trackID);
    // Inside an edit group a clip may slide along its lane but not leave it. For another lane this
    // gives up, and moveVideo hands the move to groupMove.
    auto group = PodcastCore::EditGroupEdits::groupVideo(clip->trackID, store.session());
    if (group && target != clip->trackID)
        return false;
    // The grouped flag is set just when the lane belongs to an edit group. The result of editVideo
    // is not passed on: true here means the move was dealt with, even if the edit was refused or
    // changed nothing, so moveVideo does not try a second kind of move.
    editVideo(store, "Videoclip frei verschoben · andere Spuren bleiben stehen.", group.has_value(),
              [&](VideoTimeline& timeline) { VideoEdits::moveFreely(id, to, target, timeline); });
    return true;
}

} // namespace

// Returns a copy, so the caller may keep it across an edit. Empty when nothing is focused or the
// focused id is no longer in the timeline.
std::optional<VideoClip> selectedVideo(const StudioStore& store) {
    if (!store.selection().selectedVideoClip())
        return std::nullopt;
    const VideoClip* clip = findVideoClip(store.session().video, *store.selection().selectedVideoClip());
    return clip ? std::optional<VideoClip>(*clip) : std::nullopt;
}

// The callback works on a copy of the session, so an exception from it or from the checks leaves
// the store as it was and just puts the error text in the status line.
bool editVideo(StudioStore& store, const std::string& message, bool grouped,
               const std::function<void(VideoTimeline&)>& change) {
    if (!store.canEdit())
        return false;
    Session next = store.session();
    try {
        change(next.video);
        // Must follow the change and precede validation: the camera sound is derived from the
        // edited picture, and validate has to see both in their final state. install relies on
        // this and turns the commit's own validation off.
        next.synchronizeVideoAudio();
        std::as_const(next).validate();
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return false;
    }
    return install(store, std::move(next), message, grouped);
}

// At 25/1 fps, 100 ms are 2.5 frames and round away from zero to 3. At 30000/1001 fps, 10 ms are
// about 0.3 frames and round to 0, which the last line raises to 1, so a nudge step is never zero.
std::int64_t nudgeFrames(PodcastCore::VideoFrameRate rate, double milliseconds) {
    // The setter keeps the step inside 0 … 10,000 ms; a value from elsewhere is held there too.
    const double ms = std::isnan(milliseconds) ? 0 : std::clamp(milliseconds, 0.0, 10'000.0);
    const long double frames = static_cast<long double>(PodcastCore::numerator(rate)) * ms /
                               (static_cast<long double>(PodcastCore::denominator(rate)) * 1000.0L);
    const auto whole = static_cast<std::int64_t>(std::roundl(frames));
    return std::max<std::int64_t>(whole, 1);
}

// ---- the clip edits of VideoEditing.hpp ----

bool splitVideo(StudioStore& store) {
    // A grouped split is tried first. If groupSplit does not take it, an edit range wins over the
    // cursor, and without a range just the focused clip is cut.
    if (store.canEdit() && groupSplit(store))
        return true;
    const auto range = store.editRange();
    if (!range) {
        if (!store.selection().selectedVideoClip())
            return false;
        // Copied before the edit, because selectOnly later changes the focus this id came from.
        const Base::UUID focused = *store.selection().selectedVideoClip();
        const std::int64_t at = store.cursor();
        // Filled from inside the callback. It can stay empty even if the edit went through, so
        // both are tested before the focus moves to the new right-hand clip.
        std::optional<Base::UUID> right;
        if (editVideo(store, "Bild und Originalton am Cursor geschnitten.", false,
                      [&](VideoTimeline& timeline) { right = VideoEdits::split(focused, at, timeline); }) &&
            right) {
            selectOnly(store, right);
            return true;
        }
        return false;
    }
    const std::int64_t track = store.selection().selectedVideoTrack();
    return editVideo(store, "Bild und Originalton an Bereichsgrenzen geschnitten.", false,
                     [&](VideoTimeline& timeline) {
                         // The lane is queried anew for each bound so that the second pass sees
                         // the pieces of the first. A clip of 0 to 100 with a range of 20 to 60
                         // becomes 0 to 20 and 20 to 100, then the second piece is cut at 60. The
                         // strict tests skip clips that merely touch a bound, so no empty piece
                         // arises.
                         for (std::int64_t bound : {range->lower, range->upper})
                             for (const VideoClip& clip : std::as_const(timeline).clipsOn(track))
                                 if (clip.start < bound && clip.end() > bound)
                                     VideoEdits::split(clip.id, bound, timeline);
                     });
}

// Tries the kinds of move in a fixed order and stops at the first that takes it: the selected or
// linked clips, the free slip, the edit group, several selected picture clips, then the single
// clip. A later kind must not run after an earlier one returned true, or the clip would move
// twice.
bool moveVideo(StudioStore& store, const Base::UUID& id, std::int64_t start,
               std::optional<std::int64_t> track, bool freeSlip) {
    start = clampedPosition(start);
    if (moveSelectedOrLinked(store, id, start, std::nullopt, track))
        return true;
    if (freeSlip && slipVideoFreely(store, id, start, track))
        return true;
    if (store.canEdit() && groupMove(store, std::nullopt, id, start, std::nullopt, track))
        return true;
    const VideoTimeline& video = store.session().video;
    const VideoClip* clip = findVideoClip(video, id);
    const auto& selection = store.selection().selectedVideoClips();
    if (selection.size() > 1 && clip != nullptr) {
        // The dragged clip is snapped to a frame, and the resulting distance is applied to the
        // whole selection, which keeps the spacing between the clips.
        const std::int64_t target = PodcastCore::snap(video.frameRate, start);
        std::int64_t offset = target - clip->start;
        std::optional<std::int64_t> earliest;
        for (const VideoClip& each : std::as_const(video).clips)
            if (selection.count(each.id))
                earliest = std::min(earliest.value_or(each.start), each.start);
        // Stops the group when its earliest clip reaches zero. With clips at 300 and 1000 and the
        // second dragged to 500, the offset of -500 becomes -300 and the clips land at 0 and 700.
        // If no selected id is found, the limit is 0.
        offset = std::max(offset, -earliest.value_or(0));
        return editVideo(store, "Ausgewählte Bildclips gemeinsam verschoben.", false,
                         [&](VideoTimeline& timeline) {
                             for (VideoClip& each : timeline.clips)
                                 if (selection.count(each.id))
                                     each.start += offset;
                         });
    }
    // The single clip is the one case here that passes the edit mode and the target lane on to
    // VideoEdits::move; the joint move above shifts start times and ignores the lane.
    const EditMode mode = timelineState(store).editMode();
    return editVideo(store, "Videoclip verschoben.", false,
                     [&](VideoTimeline& timeline) { VideoEdits::move(id, start, mode, track, timeline); });
}

// trimmingVideo returns a complete new session instead of changing a timeline, so this commits by
// itself and does not pass through editVideo. What it throws ends up in the status line and
// changes nothing.
bool trimVideo(StudioStore& store, const Base::UUID& id, std::int64_t position, bool startEdge) {
    if (!store.canEdit())
        return false;
    position = clampedPosition(position);
    try {
        Session next =
            store.session().trimmingVideo(id, position, startEdge, timelineState(store).editMode());
        // A trim that ends where the edge already was makes no undo step.
        if (next == store.session())
            return false;
        StudioStore::CommitOptions options;
        // Set without comparing tracks as install does, and validation is left at the option's
        // default because nothing here has validated the session yet.
        options.affectsAudio = true;
        options.prepare = true;
        options.grouped = true;
        options.respectGroups = true;
        options.whenEditable = false;
        options.message = "Videoclip getrimmt · Quellreserve und Ton-Verknüpfung berücksichtigt.";
        return store.commit(std::move(next), options) == StudioStore::EditOutcome::applied;
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return false;
    }
}

bool deleteVideo(StudioStore& store, bool ripple) {
    // Ripple and shuffle mode mean the same to the group delete. The line after it does the same
    // for ungrouped clips by turning ripple into shuffle mode.
    if (store.canEdit() && groupDelete(store, ripple || timelineState(store).editMode() == EditMode::shuffle))
        return true;
    const EditMode mode = ripple ? EditMode::shuffle : timelineState(store).editMode();
    // A range takes precedence over selected clips: it removes that stretch from the selected
    // video track, even from clips that are not selected.
    if (const auto range = store.editRange()) {
        const std::int64_t track = store.selection().selectedVideoTrack();
        if (!editVideo(
                store, "Bild und Originalton im Bereich entfernt.", false,
                [&](VideoTimeline& timeline) { VideoEdits::deleteRange(*range, {track}, mode, timeline); }))
            return false;
        // Selection and range are cleared after the edit succeeded, so a refused delete leaves
        // them in place for another try.
        selectOnly(store, std::nullopt);
        store.setEditRange(std::nullopt);
        return true;
    }
    std::vector<Base::UUID> ids(store.selection().selectedVideoClips().begin(),
                                store.selection().selectedVideoClips().end());
    // The focused clip stands in when no clip is in the selected set.
    if (ids.empty() && store.selection().selectedVideoClip())
        ids.push_back(*store.selection().selectedVideoClip());
    if (ids.empty())
        return false;
    if (!editVideo(store, "Ausgewählte Bildclips entfernt.", false, [&](VideoTimeline& timeline) {
            // The removals share one callback and therefore one undo step. If one of them throws,
            // none takes effect.
            for (const Base::UUID& id : ids)
                VideoEdits::remove(id, mode, timeline);
        }))
        return false;
    selectOnly(store, std::nullopt);
    return true;
}

// Clips on the selected track that overlap the range are cut to it. Clips wholly outside the range
// stay as they are rather than being removed, and nothing moves to close the gaps.
bool trimVideoSelection(StudioStore& store) {
    if (store.canEdit() && groupTrimSelection(store))
        return true;
    const auto range = store.editRange();
    if (!range)
        return false;
    const std::int64_t track = store.selection().selectedVideoTrack();
    return editVideo(store, "Bild und Originalton auf Auswahl getrimmt.", false,
                     [&](VideoTimeline& timeline) {
                         for (VideoClip& clip : timeline.clips)
                             if (clip.trackID == track && overlaps(clip, *range))
                                 cutTo(clip, *range);
                     });
}

bool nudgeVideo(StudioStore& store, std::int64_t direction) {
    const auto clip = selectedVideo(store);
    if (!clip)
        return false;
    const auto rate = store.session().video.frameRate;
    const std::int64_t steps = nudgeFrames(rate, store.nudgeMilliseconds());
    // Just the sign of the direction counts, and zero goes forward. The size comes from
    // nudgeFrames.
    std::int64_t to = PodcastCore::step(rate, clip->start, steps * (direction < 0 ? -1 : 1));
    // Clamped first and snapped afterwards, so the position handed to moveVideo is on a frame even
    // when the limit itself is not.
    to = PodcastCore::snap(rate, std::clamp<std::int64_t>(to, 0, VideoTimeline::maximumTime));
    // The free slip is switched off, so a nudge inside an edit group goes to groupMove instead of
    // moving the clip alone.
    return moveVideo(store, clip->id, to, std::nullopt, false);
}

bool duplicateVideo(StudioStore& store) {
    if (store.canEdit() && groupDuplicate(store))
        return true;
    if (!store.selection().selectedVideoClip())
        return false;
    const Base::UUID focused = *store.selection().selectedVideoClip();
    const EditMode mode = timelineState(store).editMode();
    const VideoTimeline& video = store.session().video;
    std::vector<VideoClip> selected;
    // The copies are collected in timeline order, not in the order of the id set.
    for (const VideoClip& clip : std::as_const(video).clips)
        if (store.selection().selectedVideoClips().count(clip.id))
            selected.push_back(clip);
    // With fewer than two selected clips the focused one is duplicated, and VideoEdits::duplicate
    // chooses the position.
    if (selected.size() < 2) {
        std::optional<Base::UUID> copy;
        if (!editVideo(store, "Videoclip dupliziert.", false, [&](VideoTimeline& timeline) {
                copy = VideoEdits::duplicate(focused, mode, timeline);
            }))
            return false;
        selectOnly(store, copy);
        return true;
    }
    // Several copies go to the end of the timeline, or in shuffle mode directly behind the last
    // selected clip. With selected clips ending at 200 and 500 and a timeline ending at 900, they
    // start at 900, or at 500 in shuffle mode.
    std::int64_t at = video.end();
    if (mode == EditMode::shuffle) {
        at = 0;
        for (const VideoClip& clip : selected)
            at = std::max(at, clip.end());
    }
    std::vector<Base::UUID> ids;
    if (!editVideo(store, "Ausgewählte Bildclips dupliziert.", false,
                   [&](VideoTimeline& timeline) { ids = VideoEdits::paste(selected, at, mode, timeline); }))
        return false;
    selectPasted(store, ids);
    return true;
}

bool copyVideo(StudioStore& store, bool cut) {
    if (store.canEdit()) {
        // An empty result means groupCopy did not take the command and the plain copy below runs.
        // Otherwise the copy ends here, and the inner value says whether anything was copied, so a
        // cut deletes nothing when it is false.
        if (auto copied = groupCopy(store)) {
            if (*copied && cut)
                deleteVideo(store, false);
            return true;
        }
    }
    // Dropped so that an earlier group copy does not outlive this one; pasteVideo asks groupPaste
    // before it looks at the video clipboard.
    store.groupClipboard.reset();
    const auto range = store.editRange();
    std::vector<VideoClip> collected;
    // The loop takes each clip by value because cutTo changes it, and the session's own clip must
    // stay as it is.
    for (VideoClip clip : std::as_const(store.session().video).clips) {
        const StudioSelection& selection = store.selection();
        if (!selection.selectedVideoClips().count(clip.id) && selection.selectedVideoClip() != clip.id)
            continue;
        // With a range the clipboard gets just the part inside it, with the source offset moved to
        // match. Selected clips outside the range are left out.
        if (range) {
            if (!overlaps(clip, *range))
                continue;
            cutTo(clip, *range);
        }
        collected.push_back(std::move(clip));
    }
    store.videoClipboard = std::move(collected);
    // After a cut the status line is left to the delete; the copy message is for a plain copy.
    if (cut)
        deleteVideo(store, false);
    else
        studioStatus(store).setStatus("Bildclips mit Originalton kopiert.");
    return true;
}

bool pasteVideo(StudioStore& store) {
    if (store.canEdit() && groupPaste(store, std::nullopt))
        return true;
    if (store.videoClipboard.empty())
        return false;
    // A local copy goes into the edit, so the clipboard itself stays filled and can be pasted
    // again.
    const std::vector<VideoClip> clips = store.videoClipboard;
    const std::int64_t at = store.cursor();
    const EditMode mode = timelineState(store).editMode();
    std::vector<Base::UUID> ids;
    if (!editVideo(store, "Bildclips eingefügt.", false,
                   [&](VideoTimeline& timeline) { ids = VideoEdits::paste(clips, at, mode, timeline); }))
        return false;
    selectPasted(store, ids);
    return true;
}

// ---- range selection ----

void selectVideoRange(StudioStore& store, std::int64_t track, std::int64_t from, std::int64_t to) {
    if (!store.canEdit())
        return;
    store.suspendTimelineFollowing();
    store.selection().setSelectedVideoTracks({track});
    if (!store.selection().selectedTimelineClips().empty())
        store.selection().setSelectedTimelineClips({});
    if (!store.selection().videoEditingFocused())
        store.selection().setVideoEditingFocused(true);
    if (store.selection().selectedVideoTrack() != track)
        store.selection().setSelectedVideoTrack(track);
    const auto rate = store.session().video.frameRate;
    // Both ends are snapped before they are sorted, so a drag to the left gives the same range as
    // one to the right. Ends before zero are then pulled to zero.
    const std::int64_t a = PodcastCore::snap(rate, from);
    const std::int64_t b = PodcastCore::snap(rate, to);
    const std::int64_t lower = std::max<std::int64_t>(std::min(a, b), 0);
    const std::int64_t upper = std::max<std::int64_t>(std::max(a, b), 0);
    std::optional<EditRange> range;
    // A click, or a drag that stays within one snapped position, has equal ends and clears the
    // range instead of making an empty one.
    if (lower != upper)
        range = EditRange::bounds(lower, upper);
    if (range != store.editRange())
        store.setEditRange(range);
    // The audio side is emptied, tracks and focused clip alike, so that the selection refers to
    // the video lane alone.
    if (!store.selection().selectedTracks().empty())
        store.selection().setSelectedTracks({});
    if (store.selection().selectedTrack())
        store.selection().setSelectedTrack(std::nullopt);
    if (store.selection().selectedClip())
        store.selection().setSelectedClip(std::nullopt);
    // Collects the clips that the range touches; the first one in lane order gets the focus. If
    // nothing is hit, the selected set and the focus are both cleared.
    std::set<Base::UUID> hits;
    std::optional<Base::UUID> first;
    for (const VideoClip& clip : store.session().video.clipsOn(track))
        if (clip.start < upper && clip.end() > lower) {
            hits.insert(clip.id);
            if (!first)
                first = clip.id;
        }
    if (store.selection().selectedVideoClips() != hits)
        store.selection().setSelectedVideoClips(std::move(hits));
    if (store.selection().selectedVideoClip() != first)
        store.selection().setSelectedVideoClip(first);
    // The cursor goes to the left end of the range, but not during playback, which a selection
    // must not make jump.
    if (!store.isPlaying() && store.cursor() != lower)
        store.setCursor(lower);
}

} // namespace KorvelPodcast::Editing
