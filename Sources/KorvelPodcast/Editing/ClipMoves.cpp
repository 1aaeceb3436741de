// Split, delete and move of audio clips.

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"

#include <cstdlib>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

// Linked video and edit groups get the first chance. What remains is cut at the edit range if
// there is one, otherwise at the playhead, and only on the edit tracks.
void Editing::split(StudioStore& store) {
    if (focusLinkedVideo(store)) {
        splitVideo(store);
        return;
    }
    if (store.canEdit() && groupSplit(store))
        return;
    if (!store.canEdit())
        return;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    Session next = store.session();
    std::optional<Base::UUID> focusedRight;
    if (auto range = store.editRange()) {
        for (auto& track : next.tracks)
            if (edited.count(std::as_const(track).id))
                track = Edits::separate(*range, track);
    } else {
        const std::int64_t playhead = store.cursor();
        for (auto& track : next.tracks) {
            if (!edited.count(std::as_const(track).id))
                continue;
            std::vector<PodcastCore::Clip> clips;
            bool cut = false;
            for (const auto& clip : std::as_const(track).clips) {
                // With a clip selected only that one can be cut; without a selection each clip
                // under the playhead on these tracks is. The bounds are strict so that no half is
                // empty: a clip at 100 with length 50 is cut from 101 to 149, but not at 100 or
                // 150.
                const auto& selected = store.selection().selectedClip();
                const bool qualifies = (!selected || *selected == clip.id) && clip.start < playhead &&
                                       playhead < clip.start + clip.length;
                if (qualifies) {
                    try {
                        auto [left, right] = Edits::split(clip, playhead);
                        // Remembered only if the cut clip was the selected one, so a cut without a
                        // selection does not create one.
                        if (store.selection().selectedClip() && *store.selection().selectedClip() == clip.id)
                            focusedRight = right.id;
                        clips.push_back(std::move(left));
                        clips.push_back(std::move(right));
                        cut = true;
                        continue;
                    } catch (const std::exception&) {
                        // The clip stays whole.
                    }
                }
                clips.push_back(clip);
            }
            // A track without a successful cut keeps its clip list unwritten.
            if (cut)
                track.clips = std::move(clips);
        }
    }
    // The focus follows the cut only when the cut is not refused.
    if (store.commit(std::move(next),
                     StudioStore::CommitOptions::edit("Schnitt gesetzt · Quellaudio bleibt erhalten.")) ==
            StudioStore::EditOutcome::applied &&
        focusedRight) {
        store.selection().setSelectedClip(focusedRight);
        store.selection().clearAuxiliarySelection();
    }
}

// An edit range takes precedence over the selected clip. The gap closes when the caller asks for
// ripple or the timeline is in shuffle mode, and the group path uses the same condition.
void Editing::deleteClip(StudioStore& store, bool ripple) {
    if (focusLinkedVideo(store)) {
        deleteVideo(store, ripple);
        return;
    }
    if (store.canEdit() && groupDelete(store, ripple || timelineState(store).editMode() == EditMode::shuffle))
        return;
    if (!canEditSelection(store))
        return;
    const bool closeGap = ripple || timelineState(store).editMode() == EditMode::shuffle;
    Session next = store.session();
    auto range = store.editRange();
    if (!range) {
        auto chosen = store.selected();
        if (!chosen)
            return;
        // The index found in the live session also fits the copy, because nothing in it has
        // changed yet.
        auto& track = next.tracks[chosen->trackIndex];
        if (closeGap) {
            try {
                track = Edits::rippleDelete(chosen->clip.id, track);
            } catch (const std::exception& error) {
                studioStatus(store).setStatus(Base::FileIO::failureText(error));
                return;
            }
        } else {
            // Without ripple the list is rebuilt minus this id, and the other clips keep their
            // start.
            std::vector<PodcastCore::Clip> kept;
            for (const auto& clip : std::as_const(track).clips)
                if (!(clip.id == chosen->clip.id))
                    kept.push_back(clip);
            track.clips = std::move(kept);
        }
        auto outcome =
            store.commit(std::move(next),
                         StudioStore::CommitOptions::edit(
                             closeGap ? "Clip entfernt · Lückenschluss auf dieser Spur." : "Clip entfernt."));
        if (outcome == StudioStore::EditOutcome::refused)
            return; // the clip is still there: keep it focused and the playhead where it was
        // During playback the cursor is left alone, so a delete does not make it jump.
        if (!store.isPlaying())
            store.setCursor(chosen->clip.start);
        store.selection().setSelectedClip(std::nullopt);
        store.selection().clearAuxiliarySelection();
        return;
    }
    const std::set<Base::UUID> edited = store.editTrackIDs();
    for (auto& track : next.tracks)
        if (edited.count(std::as_const(track).id))
            track = Edits::deleteRange(*range, track, closeGap);
    // Chapters belong to the whole session, not to a track. They move only if the gap closes on
    // all tracks; after a partial delete the untouched tracks would no longer match shifted
    // chapters.
    if (closeGap && edited.size() == std::as_const(next).tracks.size()) {
        const std::int64_t gap = range->upper - range->lower;
        std::vector<PodcastCore::Chapter> chapters;
        for (auto chapter : next.chapters) {
            // The range is half open. For 1000 to 1500, a chapter at 1000 or 1200 is dropped, one
            // at 1500 moves to 1000 and one at 900 stays.
            if (chapter.position >= range->lower && chapter.position < range->upper)
                continue;
            if (chapter.position >= range->upper)
                chapter.position -= gap;
            chapters.push_back(std::move(chapter));
        }
        next.chapters = std::move(chapters);
    }
    const std::string message = closeGap ? "Bereich entfernt · Lückenschluss auf " +
                                               std::to_string(edited.size()) + " ausgewählten Spuren."
                                         : "Bereich entfernt · nachfolgende Positionen bleiben erhalten.";
    // After a refusal the range, the selection and the cursor stay, so they still describe the
    // unchanged session.
    if (store.commit(std::move(next), StudioStore::CommitOptions::edit(message)) ==
        StudioStore::EditOutcome::refused)
        return;
    if (!store.isPlaying())
        store.setCursor(range->lower);
    store.setEditRange(std::nullopt);
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
}

// True only if free slip is asked for in slip mode, the clip's track is in an edit group and the
// clip stays on that track; no target track counts as staying. An ungrouped clip yields false and
// takes the ordinary move, with the ordinary message.
static bool dragsGroupedClipAlone(const StudioStore& store, const Base::UUID& clipID,
                                  const std::optional<Base::UUID>& trackID, bool freeSlip) {
    if (!freeSlip || timelineState(store).editMode() != EditMode::slip)
        return false;
    auto place = Editing::findClip(store.session(), clipID);
    if (!place)
        return false;
    const auto& source = store.session().tracks[place->track];
    auto group = PodcastCore::EditGroupEdits::groupAudio(source.id, store.session());
    if (!group)
        return false;
    return !trackID || *trackID == source.id;
}

// The order of the handlers matters: multiple selection, stereo to mono, linked clips, video
// sound, edit group, and last the single clip. Each one that takes the move returns, so it is
// applied once.
void Editing::moveClip(StudioStore& store, const Base::UUID& clipID, std::int64_t position,
                       std::optional<Base::UUID> trackID, bool freeSlip) {
    position = Editing::clampedPosition(position);
    const auto& selectedClips = store.selection().selectedTimelineClips();
    // The result is ignored on purpose of control flow: with two or more clips selected, a
    // declined move must not fall through and pull this one clip away from the rest.
    if (selectedClips.count(clipID) && selectedClips.size() >= 2) {
        moveSelectedOrLinked(store, clipID, position, trackID, std::nullopt);
        return;
    }
    if (moveStereoToMono(store, clipID, position, trackID))
        return;
    if (moveSelectedOrLinked(store, clipID, position, trackID, std::nullopt))
        return;
    if (auto place = Editing::findClip(store.session(), clipID)) {
        const auto& holder = store.session().tracks[place->track];
        if (holder.videoTrackID) {
            // The video edit names its target by video track, so the audio track's id is
            // translated first. The value stays empty if no target was given or the target has no
            // video track.
            std::optional<std::int64_t> videoTrack;
            if (trackID)
                for (const auto& track : store.session().tracks)
                    if (track.id == *trackID) {
                        videoTrack = track.videoTrackID;
                        break;
                    }
            store.selectTimelineClip(clipID, false);
            moveVideo(store, clipID, position, videoTrack, false);
            return;
        }
    }
    // A clip dragged alone skips the group move. The flag also goes into the commit options below,
    // so the commit knows that the group was left out.
    const bool alone = dragsGroupedClipAlone(store, clipID, trackID, freeSlip);
    if (!alone && store.canEdit() && groupMove(store, clipID, std::nullopt, position, trackID, std::nullopt))
        return;
    if (!store.canEdit())
        return;
    Session next = store.session();
    auto place = Editing::findClip(next, clipID);
    if (!place)
        return;
    // Without a target, or with an id that matches no track, the destination remains the source
    // track.
    std::size_t destination = place->track;
    if (trackID)
        for (std::size_t t = 0; t < std::as_const(next).tracks.size(); ++t)
            if (std::as_const(next).tracks[t].id == *trackID) {
                destination = t;
                break;
            }
    const auto& tracks = std::as_const(next).tracks;
    // Checked before the copy is changed, for both the same-track and cross-track branches.
    if (tracks[destination].channels != tracks[place->track].channels) {
        studioStatus(store).setStatus(
            "Clips lassen sich nur zwischen Spuren mit gleichem Mono-/Stereoformat verschieben.");
        return;
    }
    if (destination == place->track) {
        auto& track = next.tracks[place->track];
        if (timelineState(store).editMode() == EditMode::shuffle) {
            try {
                track = Edits::shuffleMove(clipID, position, track);
            } catch (const std::exception& error) {
                studioStatus(store).setStatus(Base::FileIO::failureText(error));
                return;
            }
        } else {
            // Outside shuffle only the start changes; the neighbours are neither moved nor trimmed
            // here.
            track.clips[place->clip].start = position;
        }
    } else {
        // Copied before the source track is edited, because tracks refers into next and the index
        // would no longer point at this clip after the removal.
        PodcastCore::Clip moved = tracks[place->track].clips[place->clip];
        moved.start = position;
        if (timelineState(store).editMode() == EditMode::shuffle) {
            try {
                // The source closes its gap first. If that throws, next is discarded and the clip
                // remains where it was.
                next.tracks[place->track] = Edits::rippleDelete(clipID, next.tracks[place->track]);
            } catch (const std::exception& error) {
                studioStatus(store).setStatus(Base::FileIO::failureText(error));
                return;
            }
            // The nearest edge of the destination; the earlier candidate wins a tie.
            std::int64_t best = 0;
            // The search begins with 0, so an empty destination places the clip at the very start.
            // With clips at 0 to 400 and 400 to 1000, a drop at 750 picks 1000 (250 away, against
            // 350 for 400). At 700 both are 300 away, and the strict comparison keeps 400.
            auto consider = [&](std::int64_t candidate) {
                if (std::llabs(candidate - moved.start) < std::llabs(best - moved.start))
                    best = candidate;
            };
            for (const auto& clip : std::as_const(next).tracks[destination].clips) {
                consider(clip.start);
                consider(clip.start + clip.length);
            }
            // Room of the clip's own length is opened at that edge before the clip is added, so
            // the clip itself is not affected by the insertion.
            moved.start = best;
            next.tracks[destination] = Edits::insertTime(moved.length, best, next.tracks[destination]);
        } else {
            std::vector<PodcastCore::Clip> kept;
            for (const auto& clip : std::as_const(next).tracks[place->track].clips)
                if (!(clip.id == clipID))
                    kept.push_back(clip);
            next.tracks[place->track].clips = std::move(kept);
        }
        // Both branches have taken the clip off its source track by now, so adding it here keeps
        // its id unique in the session.
        auto clips = std::as_const(next).tracks[destination].clips.items();
        clips.push_back(std::move(moved));
        next.tracks[destination].clips = std::move(clips);
    }
    auto outcome = store.commit(
        std::move(next),
        StudioStore::CommitOptions::edit(
            alone ? "Clip frei verschoben · andere Spuren bleiben stehen." : "Clip verschoben.", alone));
    // The selection changes only for an applied move; otherwise it stays as it was before the drag
    // ended.
    if (outcome == StudioStore::EditOutcome::applied)
        store.selectTimelineClip(clipID, false);
}

} // namespace KorvelPodcast
