#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

void StudioStore::beginTimelineMove(const Base::UUID& clipID) {
    std::set<Base::UUID> ids =
        selectedTimelineClips_.count(clipID) ? selectedTimelineClips_ : std::set<Base::UUID>{clipID};
    // The magnetic links, followed until nothing more joins.
    for (;;) {
        std::set<Base::UUID> more = session_.magneticallyLinkedClipIDs(ids);
        more.insert(ids.begin(), ids.end());
        if (more.size() == ids.size())
            break;
        ids = std::move(more);
    }
    // A move already running keeps its preview until it ends.
    if (!timelineMove_->anchor()) {
        timelineMove_->setAnchor(clipID);
        timelineMove_->setIDs(std::move(ids));
    }
    suspendTimelineFollowing();
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

void StudioStore::setDetachedAudioLinking(bool on) {
    if (!canEdit())
        return;
    PodcastCore::Session next = session_;
    next.detachedAudioLinking = on;
    commit(std::move(next), {.affectsAudio = false, .validate = false});
}

void StudioStore::selectAcrossTimeline(const PodcastCore::TrackVerticalLayout& layout,
                                       std::optional<Base::UUID> primary, double startY, double endY,
                                       std::int64_t from, std::int64_t to) {
    if (!canEdit())
        return;
    suspendTimelineFollowing();
    const double lowY = std::min(startY, endY);
    const double highY = std::max(startY, endY);
    const std::int64_t lower = std::max<std::int64_t>(0, std::min(from, to));
    const std::int64_t upper = std::max<std::int64_t>(0, std::max(from, to));
    auto crosses = [&](double top, double height) { return top + height > lowY && top <= highY; };

    std::set<Base::UUID> audio;
    for (const auto& row : layout.rows)
        if (crosses(row.top, row.height))
            audio.insert(row.id);
    std::set<std::int64_t> video;
    const auto& timeline = session_.video;
    if (timeline.enabled) {
        const double videoTop = layout.height() + (timeline.multicam.enabled ? 34 : 0);
        for (std::size_t i = 0; i < timeline.tracks.size(); ++i)
            if (crosses(videoTop + 110.0 * static_cast<double>(i), 110))
                video.insert(timeline.tracks[i].id);
    }
    if (selectedTracks_ != audio)
        setSelectedTracks(audio);
    if (selectedTrack_ != primary)
        setSelectedTrack(primary);
    if (selectedClip_)
        setSelectedClip(std::nullopt);
    const bool videoFocus = audio.empty() && !video.empty();
    if (videoEditingFocused() != videoFocus)
        setVideoEditingFocused(videoFocus);
    if (selectedVideoTracks_ != video)
        setSelectedVideoTracks(video);
    std::set<Base::UUID> videoClips;
    std::optional<Base::UUID> firstVideoClip;
    for (const auto& clip : timeline.clips)
        if (video.count(clip.trackID) && clip.start < upper && clip.start + clip.length > lower) {
            videoClips.insert(clip.id);
            if (!firstVideoClip)
                firstVideoClip = clip.id;
        }
    if (selectedVideoClips() != videoClips)
        setSelectedVideoClips(videoClips);
    const std::optional<Base::UUID> focusClip = videoFocus ? firstVideoClip : std::nullopt;
    if (selectedVideoClip() != focusClip)
        setSelectedVideoClip(focusClip);
    if (videoFocus)
        for (const auto& track : timeline.tracks)
            if (video.count(track.id)) {
                if (selectedVideoTrack() != track.id)
                    setSelectedVideoTrack(track.id);
                break;
            }
    std::set<Base::UUID> clips;
    if (!audio.empty() && !video.empty()) {
        for (const auto& track : session_.visibleAudioTracks())
            if (audio.count(track.id))
                for (const auto& clip : track.clips)
                    if (clip.start < upper && clip.start + clip.length > lower)
                        clips.insert(clip.id);
        clips.insert(videoClips.begin(), videoClips.end());
    }
    if (selectedTimelineClips_ != clips)
        setSelectedTimelineClips(clips);
    std::optional<PodcastCore::EditRange> range;
    if (lower != upper)
        range = PodcastCore::EditRange(lower, upper);
    if (editRange() != range)
        setEditRange(range);
    if (!isPlaying() && cursor() != lower)
        setCursor(lower);
    clearAuxiliarySelection();
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

} // namespace KorvelPodcast
