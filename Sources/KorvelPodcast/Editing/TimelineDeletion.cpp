// Deleting what the rubber band selected across audio and video rows: the selected clips with their
// linked partners, or the edit range on the edit tracks and the selected video tracks. One undo step;
// any refusal leaves the session as it was. Main thread only.

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"

#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Editing/TimelineSelection.hpp"

#include <exception>
#include <set>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

namespace {

bool clipsWin(const Session& session, const std::set<Base::UUID>& ids,
              const std::optional<PodcastCore::EditRange>& range) {
    if (ids.empty())
        return false;
    if (!range)
        return true;
    auto inside = [&](std::int64_t start, std::int64_t length) {
        return start >= range->lower && start + length <= range->upper;
    };
    for (const auto& track : session.visibleAudioTracks())
        for (const auto& clip : track.clips)
            if (ids.count(clip.id) && !inside(clip.start, clip.length))
                return false;
    for (const auto& clip : session.video.clips)
        if (ids.count(clip.id) && !inside(clip.start, clip.length))
            return false;
    return true;
}

Session deletingClips(const Session& current, std::set<Base::UUID> ids) {
    Session next = current;
    if (next.detachedAudioLinking.value_or(true)) {
        // The closure over audio-to-picture links, pass by pass until nothing is added.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& track : next.visibleAudioTracks())
                for (const auto& clip : track.clips) {
                    if (!clip.linkedVideoClipID)
                        continue;
                    if (ids.count(clip.id) || ids.count(*clip.linkedVideoClipID)) {
                        grew |= ids.insert(clip.id).second;
                        grew |= ids.insert(*clip.linkedVideoClipID).second;
                    }
                }
        }
    }
    std::erase_if(next.video.clips.mutableItems(),
                  [&](const PodcastCore::VideoClip& clip) { return ids.count(clip.id) > 0; });
    for (auto& track : next.tracks.mutableItems())
        std::erase_if(track.clips.mutableItems(),
                      [&](const PodcastCore::Clip& clip) { return ids.count(clip.id) > 0; });
    next.synchronizeVideoAudio();
    PodcastCore::EditGroupEdits::checkTransition(current, next, false);
    next.validate();
    return next;
}

} // namespace

void deleteTimelineClips(StudioStore& store) {
    if (!store.canEdit())
        return;
    const auto range = store.editRange();
    if (!range && store.selection().selectedTimelineClips().empty())
        return;
    Session next;
    try {
        if (!range || clipsWin(store.session(), store.selection().selectedTimelineClips(), range))
            next = deletingClips(store.session(), store.selection().selectedTimelineClips());
        else
            next = PodcastCore::TimelineRangeSelection::deleting(
                *range, store.editTrackIDs(), store.selection().selectedVideoTracks(),
                timelineState(store).editMode(), store.session());
        if (next == store.session())
            return;
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return;
    }
    // The common commit carries plug-in states captured by a paused hand-over into the new session.
    if (!store.commit(std::move(next), {.prepare = true, .respectGroups = true}))
        return;
    store.selection().setSelectedTimelineClips({});
    store.selection().setSelectedClip(std::nullopt);
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().setSelectedVideoClips({});
    store.setEditRange(std::nullopt);
    studioStatus(store).setStatus("Ausgewählte Audio-/Videoinhalte entfernt.");
}

} // namespace KorvelPodcast
