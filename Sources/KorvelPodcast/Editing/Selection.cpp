// Track, clip and range selection, and the selection queries of the editing commands.

#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace KorvelPodcast {

using PodcastCore::EditRange;

namespace {
int textFocusHolds = 0;
} // namespace

Editing::TextFocusHold::TextFocusHold() {
    ++textFocusHolds;
}

Editing::TextFocusHold::~TextFocusHold() {
    --textFocusHolds;
}

void Editing::resignTextFocus() {
    if (textFocusHolds > 0 || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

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

bool StudioStore::canEditSelection() const {
    if (!canEdit())
        return false;
    const bool range = editRange().has_value();
    if (selectedChapterID_ || !selectedCameraCuts_.empty())
        return true;
    if (range && !selectedVideoTracks_.empty())
        return true;
    if (selectedVideoClip_) {
        const auto& clips = session_.video.clips;
        if (std::any_of(clips.begin(), clips.end(),
                        [&](const auto& c) { return c.id == *selectedVideoClip_; }))
            return true;
    }
    if (selected())
        return true;
    return range && !editTrackIDs().empty();
}

std::optional<EditRange> StudioStore::selectionSpan() const {
    if (auto range = editRange(); range && range->upper != range->lower)
        return range;
    if (auto chosen = selected())
        return EditRange(chosen->clip.start, chosen->clip.start + chosen->clip.length);
    return std::nullopt;
}

bool StudioStore::focusLinkedVideo() {
    const PodcastCore::Track* track = nullptr;
    for (const auto& t : std::as_const(session_).tracks)
        if (selectedTrack_ && t.id == *selectedTrack_) {
            track = &t;
            break;
        }
    if (track == nullptr || !track->videoTrackID)
        return false;
    const std::int64_t videoTrack = *track->videoTrackID;
    setVideoEditingFocused(true);
    setSelectedVideoTrack(videoTrack);
    // Camera sound clips share their picture's id.
    setSelectedVideoClip(selectedClip_);
    if (auto range = editRange()) {
        std::set<Base::UUID> overlapping;
        std::optional<Base::UUID> first;
        for (const auto& clip : session_.video.clipsOn(videoTrack))
            if (clip.start < range->upper && clip.start + clip.length > range->lower) {
                overlapping.insert(clip.id);
                if (!first)
                    first = clip.id; // the earliest on the track, not a hash order
            }
        setSelectedVideoClips(overlapping);
        setSelectedVideoClip(first);
    } else {
        setSelectedVideoClips(selectedClip_ ? std::set<Base::UUID>{*selectedClip_} : std::set<Base::UUID>{});
    }
    return true;
}

void StudioStore::selectTrack(const Base::UUID& id, bool extend) {
    if (!canEdit())
        return;
    if (!extend)
        setSelectedVideoTracks({});
    setVideoEditingFocused(false);
    setSelectedVideoClip(std::nullopt);
    if (extend) {
        std::set<Base::UUID> tracks = selectedTracks_;
        if (!tracks.erase(id))
            tracks.insert(id);
        setSelectedTracks(tracks);
        std::optional<Base::UUID> focus;
        if (tracks.count(id)) {
            focus = id;
        } else {
            // The first remaining one in session order, so the choice repeats.
            for (const auto& track : session_.tracks)
                if (tracks.count(track.id)) {
                    focus = track.id;
                    break;
                }
            if (!focus && !tracks.empty())
                focus = *tracks.begin();
        }
        setSelectedTrack(focus);
    } else {
        setSelectedTracks({id});
        setSelectedTrack(id);
        setEditRange(std::nullopt);
    }
    setSelectedClip(std::nullopt);
    setSelectedTimelineClips(trackClipSet(session_, selectedTracks_, selectedVideoTracks_));
    setSelectedVideoClips(videoClipsIn(session_, selectedTimelineClips_));
    Editing::resignTextFocus();
}

void StudioStore::selectVideoTrack(std::int64_t index, bool extend) {
    if (!canEdit())
        return;
    if (extend) {
        std::set<std::int64_t> tracks = selectedVideoTracks_;
        if (!tracks.erase(index))
            tracks.insert(index);
        setSelectedVideoTracks(tracks);
    } else {
        setSelectedTracks({});
        setSelectedVideoTracks({index});
    }
    setSelectedVideoTrack(index);
    setSelectedTrack(std::nullopt);
    setSelectedClip(std::nullopt);
    setSelectedVideoClip(std::nullopt);
    setSelectedTimelineClips(trackClipSet(session_, selectedTracks_, selectedVideoTracks_));
    setSelectedVideoClips(videoClipsIn(session_, selectedTimelineClips_));
    setVideoEditingFocused(selectedTracks_.empty());
    setEditRange(std::nullopt);
}

void StudioStore::selectRange(const Base::UUID& track, std::int64_t from, std::int64_t to) {
    if (!canEdit())
        return;
    suspendTimelineFollowing();
    if (!editTrackIDs().count(track))
        setSelectedTracks({track});
    setSelectedTrack(track);
    setSelectedClip(std::nullopt);
    const EditRange range(from, to);
    setEditRange(range.lower == range.upper ? std::nullopt : std::optional(range));
    if (!isPlaying_)
        setCursor(range.lower);
    Editing::resignTextFocus();
}

} // namespace KorvelPodcast
