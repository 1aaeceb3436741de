/*
 * Changes the store for three timeline actions: starting a clip move, switching detached audio
 * linking, and selecting across rows and time. The session is changed only by committing an edited
 * copy, while selection, range and cursor are set directly on the store. The set of timeline clips
 * that the cross-row selection leaves behind is what a later move picks up when it starts on one
 * of them.
 */
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/Session.hpp"


#include <algorithm>
#include <utility>

namespace KorvelPodcast {

// A clip outside the current selection moves without it; a clip inside takes the whole selection
// along.
void beginTimelineMove(StudioStore& store, const Base::UUID& clipID) {
    const auto& selected = store.selection().selectedTimelineClips();
    std::set<Base::UUID> ids = selected.count(clipID) ? selected : std::set<Base::UUID>{clipID};
    // The magnetic links, followed until nothing more joins.
    for (;;) {
        std::set<Base::UUID> more = store.session().magneticallyLinkedClipIDs(ids);
        more.insert(ids.begin(), ids.end());
        // The set only grows, because the old ids are merged back in, so an equal size means
        // nothing new joined and the loop can end.
        if (more.size() == ids.size())
            break;
        ids = std::move(more);
    }
    // A move already running keeps its preview until it ends.
    if (!store.timelineMove().anchor()) {
        store.timelineMove().setAnchor(clipID);
        store.timelineMove().setIDs(std::move(ids));
    }
    store.suspendTimelineFollowing();
}

void setDetachedAudioLinking(StudioStore& store, bool on) {
    if (!store.canEdit())
        return;
    PodcastCore::Session next = store.session();
    next.detachedAudioLinking = on;
    store.commit(std::move(next), {.affectsAudio = false, .validate = false});
}

void selectAcrossTimeline(StudioStore& store, const PodcastCore::TrackVerticalLayout& layout,
                          std::optional<Base::UUID> primary, double startY, double endY, std::int64_t from,
                          std::int64_t to) {
    if (!store.canEdit())
        return;
    store.suspendTimelineFollowing();
    const double lowY = std::min(startY, endY);
    const double highY = std::max(startY, endY);
    // Drags in either direction work and negative frames become 0: from 4800 to -100 selects 0 to
    // 4800.
    const std::int64_t lower = std::max<std::int64_t>(0, std::min(from, to));
    const std::int64_t upper = std::max<std::int64_t>(0, std::max(from, to));
    // A row's top edge counts as inside and its bottom edge does not, so a press on the border of
    // two touching rows picks only the lower one.
    auto crosses = [&](double top, double height) { return top + height > lowY && top <= highY; };

    std::set<Base::UUID> audio;
    for (const auto& row : layout.rows)
        if (crosses(row.top, row.height))
            audio.insert(row.id);
    std::set<std::int64_t> video;
    const auto& timeline = store.session().video;
    if (timeline.enabled) {
        // Video rows start below the audio rows, and 34 lower with multicam on. With an audio
        // height of 200 and multicam on, the second row spans 344 to 454.
        const double videoTop = layout.height() + (timeline.multicam.enabled ? 34 : 0);
        for (std::size_t i = 0; i < timeline.tracks.size(); ++i)
            if (crosses(videoTop + 110.0 * static_cast<double>(i), 110))
                video.insert(timeline.tracks[i].id);
    }
    // Here and below a setter is called only when its value differs, so repeating the same
    // selection calls none of them.
    if (store.selection().selectedTracks() != audio)
        store.selection().setSelectedTracks(audio);
    if (store.selection().selectedTrack() != primary)
        store.selection().setSelectedTrack(primary);
    if (store.selection().selectedClip())
        store.selection().setSelectedClip(std::nullopt);
    // Video editing takes the focus only when the drag touched video rows and no audio row.
    const bool videoFocus = audio.empty() && !video.empty();
    if (store.selection().videoEditingFocused() != videoFocus)
        store.selection().setVideoEditingFocused(videoFocus);
    if (store.selection().selectedVideoTracks() != video)
        store.selection().setSelectedVideoTracks(video);
    std::set<Base::UUID> videoClips;
    std::optional<Base::UUID> firstVideoClip;
    // A clip counts if it overlaps the span; merely touching is not enough. A clip from 100 to 150
    // is left out when the span starts at 150.
    for (const auto& clip : timeline.clips)
        if (video.count(clip.trackID) && clip.start < upper && clip.start + clip.length > lower) {
            videoClips.insert(clip.id);
            if (!firstVideoClip)
                firstVideoClip = clip.id;
        }
    if (store.selection().selectedVideoClips() != videoClips)
        store.selection().setSelectedVideoClips(videoClips);
    const std::optional<Base::UUID> focusClip = videoFocus ? firstVideoClip : std::nullopt;
    if (store.selection().selectedVideoClip() != focusClip)
        store.selection().setSelectedVideoClip(focusClip);
    // The first touched track in session order becomes the selected one. Without video focus the
    // previous selected video track stays.
    if (videoFocus)
        for (const auto& track : timeline.tracks)
            if (video.count(track.id)) {
                if (store.selection().selectedVideoTrack() != track.id)
                    store.selection().setSelectedVideoTrack(track.id);
                break;
            }
    std::set<Base::UUID> clips;
    // Single clips are collected only when both audio and video rows are touched; otherwise the
    // empty set clears any earlier clip selection.
    if (!audio.empty() && !video.empty()) {
        for (const auto& track : store.session().visibleAudioTracks())
            if (audio.count(track.id))
                for (const auto& clip : track.clips)
                    if (clip.start < upper && clip.start + clip.length > lower)
                        clips.insert(clip.id);
        clips.insert(videoClips.begin(), videoClips.end());
    }
    if (store.selection().selectedTimelineClips() != clips)
        store.selection().setSelectedTimelineClips(clips);
    std::optional<PodcastCore::EditRange> range;
    // A span of zero length leaves the range empty, which clears an existing one.
    if (lower != upper)
        range = PodcastCore::EditRange(lower, upper);
    if (store.editRange() != range)
        store.setEditRange(range);
    // During playback the cursor is left alone, so selecting does not make the sound jump.
    if (!store.isPlaying() && store.cursor() != lower)
        store.setCursor(lower);
    store.selection().clearAuxiliarySelection();
}

} // namespace KorvelPodcast
