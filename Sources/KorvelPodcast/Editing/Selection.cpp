// Track, clip and range selection, and the selection queries of the editing commands.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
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

} // namespace

bool Editing::canEditSelection(const StudioStore& store) {
    if (!store.canEdit())
        return false;
    const bool range = store.editRange().has_value();
    if (store.selectedChapterID() || !store.selectedCameraCuts().empty())
        return true;
    if (range && !store.selectedVideoTracks().empty())
        return true;
    if (store.selectedVideoClip()) {
        const auto& clips = store.session().video.clips;
        if (std::any_of(clips.begin(), clips.end(),
                        [&](const auto& c) { return c.id == *store.selectedVideoClip(); }))
            return true;
    }
    if (store.selected())
        return true;
    return range && !store.editTrackIDs().empty();
}

std::optional<EditRange> Editing::selectionSpan(const StudioStore& store) {
    if (auto range = store.editRange(); range && range->upper != range->lower)
        return range;
    if (auto chosen = store.selected())
        return EditRange(chosen->clip.start, chosen->clip.start + chosen->clip.length);
    return std::nullopt;
}

bool Editing::focusLinkedVideo(StudioStore& store) {
    const PodcastCore::Track* track = nullptr;
    for (const auto& t : std::as_const(store.session()).tracks)
        if (store.selectedTrack() && t.id == *store.selectedTrack()) {
            track = &t;
            break;
        }
    if (track == nullptr || !track->videoTrackID)
        return false;
    const std::int64_t videoTrack = *track->videoTrackID;
    store.setVideoEditingFocused(true);
    store.setSelectedVideoTrack(videoTrack);
    // Camera sound clips share their picture's id.
    store.setSelectedVideoClip(store.selectedClip());
    if (auto range = store.editRange()) {
        std::set<Base::UUID> overlapping;
        std::optional<Base::UUID> first;
        for (const auto& clip : store.session().video.clipsOn(videoTrack))
            if (clip.start < range->upper && clip.start + clip.length > range->lower) {
                overlapping.insert(clip.id);
                if (!first)
                    first = clip.id; // the earliest on the track, not a hash order
            }
        store.setSelectedVideoClips(overlapping);
        store.setSelectedVideoClip(first);
    } else {
        store.setSelectedVideoClips(store.selectedClip() ? std::set<Base::UUID>{*store.selectedClip()}
                                                         : std::set<Base::UUID>{});
    }
    return true;
}

void Editing::selectTrack(StudioStore& store, const Base::UUID& id, bool extend) {
    if (!store.canEdit())
        return;
    if (!extend)
        store.setSelectedVideoTracks({});
    store.setVideoEditingFocused(false);
    store.setSelectedVideoClip(std::nullopt);
    if (extend) {
        std::set<Base::UUID> tracks = store.selectedTracks();
        if (!tracks.erase(id))
            tracks.insert(id);
        store.setSelectedTracks(tracks);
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
        store.setSelectedTrack(focus);
    } else {
        store.setSelectedTracks({id});
        store.setSelectedTrack(id);
        store.setEditRange(std::nullopt);
    }
    store.setSelectedClip(std::nullopt);
    store.setSelectedTimelineClips(
        trackClipSet(store.session(), store.selectedTracks(), store.selectedVideoTracks()));
    store.setSelectedVideoClips(videoClipsIn(store.session(), store.selectedTimelineClips()));
    Editing::resignTextFocus();
}

void Editing::selectVideoTrack(StudioStore& store, std::int64_t index, bool extend) {
    if (!store.canEdit())
        return;
    if (extend) {
        std::set<std::int64_t> tracks = store.selectedVideoTracks();
        if (!tracks.erase(index))
            tracks.insert(index);
        store.setSelectedVideoTracks(tracks);
    } else {
        store.setSelectedTracks({});
        store.setSelectedVideoTracks({index});
    }
    store.setSelectedVideoTrack(index);
    store.setSelectedTrack(std::nullopt);
    store.setSelectedClip(std::nullopt);
    store.setSelectedVideoClip(std::nullopt);
    store.setSelectedTimelineClips(
        trackClipSet(store.session(), store.selectedTracks(), store.selectedVideoTracks()));
    store.setSelectedVideoClips(videoClipsIn(store.session(), store.selectedTimelineClips()));
    store.setVideoEditingFocused(store.selectedTracks().empty());
    store.setEditRange(std::nullopt);
}

void Editing::selectRange(StudioStore& store, const Base::UUID& track, std::int64_t from, std::int64_t to) {
    if (!store.canEdit())
        return;
    store.suspendTimelineFollowing();
    if (!store.editTrackIDs().count(track))
        store.setSelectedTracks({track});
    store.setSelectedTrack(track);
    store.setSelectedClip(std::nullopt);
    const EditRange range(from, to);
    store.setEditRange(range.lower == range.upper ? std::nullopt : std::optional(range));
    if (!store.isPlaying())
        store.setCursor(range.lower);
    Editing::resignTextFocus();
}

} // namespace KorvelPodcast
