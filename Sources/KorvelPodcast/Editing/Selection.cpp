// Track, clip and range selection, and the selection queries of the editing commands.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>

namespace KorvelPodcast {

using PodcastCore::EditRange;

namespace {

// The clips of the visible audio tracks on the selected tracks, then the video clips on the selected
// video tracks.
std::set<Base::UUID> trackClipSet(const PodcastCore::Session& session, const std::set<Base::UUID>& tracks,
                                  const std::set<std::int64_t>& videoTracks) {
    std::set<Base::UUID> ids;
    for (const auto& track : session.tracks)
        if (!track.videoTrackID && tracks.count(track.id))
            for (const auto& clip : track.clips)
                ids.insert(clip.id);
    for (const auto& clip : session.video.clips)
        if (videoTracks.count(clip.trackID))
            ids.insert(clip.id);
    return ids;
}

std::set<Base::UUID> videoClipsIn(const PodcastCore::Session& session, const std::set<Base::UUID>& ids) {
    std::set<Base::UUID> result;
    for (const auto& clip : session.video.clips)
        if (ids.count(clip.id))
            result.insert(clip.id);
    return result;
}

// The clips on the selected tracks become the timeline's selection, and its video clips the video selection.
void selectClipsOfSelectedTracks(const PodcastCore::Session& session, StudioSelection& selection) {
    // The second call reads the set that the first has just stored, so the two must stay in this
    // order. Callers must have updated the selected tracks before.
    selection.setSelectedTimelineClips(
        trackClipSet(session, selection.selectedTracks(), selection.selectedVideoTracks()));
    selection.setSelectedVideoClips(videoClipsIn(session, selection.selectedTimelineClips()));
}

} // namespace

// Tells whether an edit command has something to work on: a chapter, camera cuts, a clip, or a
// range with at least one track to apply it to. A range alone does not suffice.
bool Editing::canEditSelection(const StudioStore& store) {
    if (!store.canEdit())
        return false;
    const bool range = store.editRange().has_value();
    if (store.selection().selectedChapterID() || !store.selection().selectedCameraCuts().empty())
        return true;
    if (range && !store.selection().selectedVideoTracks().empty())
        return true;
    if (store.selection().selectedVideoClip()) {
        const auto& clips = store.session().video.clips;
        // The selected id may belong to a clip that is gone, so it counts only if the session
        // still holds it; otherwise the later checks decide.
        if (std::any_of(clips.begin(), clips.end(),
                        [&](const auto& c) { return c.id == *store.selection().selectedVideoClip(); }))
            return true;
    }
    if (store.selected())
        return true;
    return range && !store.editTrackIDs().empty();
}

std::optional<EditRange> Editing::selectionSpan(const StudioStore& store) {
    // A range without length is treated as no range, and the selected clip supplies the span
    // instead: start 200 and length 50 give 200 to 250.
    if (auto range = store.editRange(); range && range->upper != range->lower)
        return range;
    if (auto chosen = store.selected())
        return EditRange(chosen->clip.start, chosen->clip.start + chosen->clip.length);
    return std::nullopt;
}

// Moves the editing focus from a camera's sound track to its picture. Returns false and changes
// nothing when no audio track is selected or the selected one has no video track.
bool Editing::focusLinkedVideo(StudioStore& store) {
    const PodcastCore::Track* track = nullptr;
    for (const auto& t : std::as_const(store.session()).tracks)
        if (store.selection().selectedTrack() && t.id == *store.selection().selectedTrack()) {
            track = &t;
            break;
        }
    if (track == nullptr || !track->videoTrackID)
        return false;
    const std::int64_t videoTrack = *track->videoTrackID;
    store.selection().setVideoEditingFocused(true);
    store.selection().setSelectedVideoTrack(videoTrack);
    // Camera sound clips share their picture's id.
    store.selection().setSelectedVideoClip(store.selection().selectedClip());
    if (auto range = store.editRange()) {
        std::set<Base::UUID> overlapping;
        std::optional<Base::UUID> first;
        for (const auto& clip : store.session().video.clipsOn(videoTrack))
            if (clip.start < range->upper && clip.start + clip.length > range->lower) {
                overlapping.insert(clip.id);
                if (!first)
                    first = clip.id; // the earliest on the track, not a hash order
            }
        store.selection().setSelectedVideoClips(overlapping);
        // Replaces the clip set before the range was looked at. If no clip overlaps the range,
        // this clears it, so a later command does not hit a clip outside the range.
        store.selection().setSelectedVideoClip(first);
    } else {
        const auto& clip = store.selection().selectedClip();
        store.selection().setSelectedVideoClips(clip ? std::set<Base::UUID>{*clip} : std::set<Base::UUID>{});
    }
    return true;
}

// A plain call makes this the only selected track and clears video tracks and edit range. With
// extend, the track is toggled, and both the other tracks and the range stay.
void Editing::selectTrack(StudioStore& store, const Base::UUID& id, bool extend) {
    if (!store.canEdit())
        return;
    StudioSelection& selection = store.selection();
    if (!extend)
        selection.setSelectedVideoTracks({});
    selection.setVideoEditingFocused(false);
    selection.setSelectedVideoClip(std::nullopt);
    if (extend) {
        std::set<Base::UUID> tracks = selection.selectedTracks();
        // erase() returns how many entries it removed, so 0 means the track was not selected and
        // has to be added.
        if (!tracks.erase(id))
            tracks.insert(id);
        selection.setSelectedTracks(tracks);
        std::optional<Base::UUID> focus;
        if (tracks.count(id)) {
            focus = id;
        } else {
            // The first remaining one in session order, so the choice repeats.
            for (const auto& track : store.session().tracks)
                if (tracks.count(track.id)) {
                    focus = track.id;
                    break;
                }
            if (!focus && !tracks.empty())
                focus = *tracks.begin();
        }
        selection.setSelectedTrack(focus);
    } else {
        selection.setSelectedTracks({id});
        selection.setSelectedTrack(id);
        store.setEditRange(std::nullopt);
    }
    selection.setSelectedClip(std::nullopt);
    // Comes last because it derives the clips from the tracks selected above.
    selectClipsOfSelectedTracks(store.session(), selection);
}

// The counterpart for video tracks. With extend, selected audio tracks stay selected; otherwise
// they are cleared. The edit range goes in both cases.
void Editing::selectVideoTrack(StudioStore& store, std::int64_t index, bool extend) {
    if (!store.canEdit())
        return;
    StudioSelection& selection = store.selection();
    if (extend) {
        std::set<std::int64_t> tracks = selection.selectedVideoTracks();
        if (!tracks.erase(index))
            tracks.insert(index);
        selection.setSelectedVideoTracks(tracks);
    } else {
        selection.setSelectedTracks({});
        selection.setSelectedVideoTracks({index});
    }
    selection.setSelectedVideoTrack(index);
    selection.setSelectedTrack(std::nullopt);
    selection.setSelectedClip(std::nullopt);
    selection.setSelectedVideoClip(std::nullopt);
    selectClipsOfSelectedTracks(store.session(), selection);
    // Video commands take over only if no audio track is selected any more; in a mixed selection
    // the focus stays with audio.
    selection.setVideoEditingFocused(selection.selectedTracks().empty());
    store.setEditRange(std::nullopt);
}

void Editing::selectRange(StudioStore& store, const Base::UUID& track, std::int64_t from, std::int64_t to) {
    if (!store.canEdit())
        return;
    store.suspendTimelineFollowing();
    // A range drawn on a track that is already being edited keeps the other edited tracks; on a
    // different track it narrows the selection to that one.
    if (!store.editTrackIDs().count(track))
        store.selection().setSelectedTracks({track});
    store.selection().setSelectedTrack(track);
    store.selection().setSelectedClip(std::nullopt);
    const EditRange range(from, to);
    // Equal ends, as from a click without dragging, clear the range instead of storing an empty
    // one.
    store.setEditRange(range.lower == range.upper ? std::nullopt : std::optional(range));
    // During playback the cursor is left alone, so drawing a range does not disturb the running
    // position.
    if (!store.isPlaying())
        store.setCursor(range.lower);
}

} // namespace KorvelPodcast
