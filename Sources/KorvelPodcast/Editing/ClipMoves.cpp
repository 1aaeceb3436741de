// Split, delete and move of audio clips.

#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineSeam.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"

#include <cstdlib>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

void StudioStore::split() {
    if (focusLinkedVideo()) {
        timelineSeam->splitVideo(*this);
        return;
    }
    if (canEdit() && timelineSeam->groupSplit(*this))
        return;
    if (!canEdit())
        return;
    const std::set<Base::UUID> edited = editTrackIDs();
    Session next = session_;
    std::optional<Base::UUID> focusedRight;
    if (auto range = editRange()) {
        for (auto& track : next.tracks)
            if (edited.count(std::as_const(track).id))
                track = Edits::separate(*range, track);
    } else {
        const std::int64_t playhead = cursor();
        for (auto& track : next.tracks) {
            if (!edited.count(std::as_const(track).id))
                continue;
            std::vector<PodcastCore::Clip> clips;
            bool cut = false;
            for (const auto& clip : std::as_const(track).clips) {
                const bool qualifies = (!selectedClip_ || *selectedClip_ == clip.id) &&
                                       clip.start < playhead && playhead < clip.start + clip.length;
                if (qualifies) {
                    try {
                        auto [left, right] = Edits::split(clip, playhead);
                        if (selectedClip_ && *selectedClip_ == clip.id)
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
            if (cut)
                track.clips = std::move(clips);
        }
    }
    // The focus follows the cut only when the cut is not refused.
    if (commit(std::move(next), CommitOptions::edit("Schnitt gesetzt · Quellaudio bleibt erhalten.")) ==
            EditOutcome::applied &&
        focusedRight) {
        setSelectedClip(focusedRight);
        clearAuxiliarySelection();
    }
}

void StudioStore::deleteClip(bool ripple) {
    if (focusLinkedVideo()) {
        timelineSeam->deleteVideo(*this, ripple);
        return;
    }
    if (canEdit() && timelineSeam->groupDelete(*this, ripple || editMode_ == EditMode::shuffle))
        return;
    if (!canEditSelection())
        return;
    const bool closeGap = ripple || editMode_ == EditMode::shuffle;
    Session next = session_;
    auto range = editRange();
    if (!range) {
        auto chosen = selected();
        if (!chosen)
            return;
        auto& track = next.tracks[chosen->trackIndex];
        if (closeGap) {
            try {
                track = Edits::rippleDelete(chosen->clip.id, track);
            } catch (const std::exception& error) {
                setStatus(error.what());
                return;
            }
        } else {
            std::vector<PodcastCore::Clip> kept;
            for (const auto& clip : std::as_const(track).clips)
                if (!(clip.id == chosen->clip.id))
                    kept.push_back(clip);
            track.clips = std::move(kept);
        }
        auto outcome = commit(std::move(next),
                              CommitOptions::edit(closeGap ? "Clip entfernt · Lückenschluss auf dieser Spur."
                                                           : "Clip entfernt."));
        if (outcome == EditOutcome::refused)
            return; // the clip is still there: keep it focused and the playhead where it was
        if (!isPlaying_)
            setCursor(chosen->clip.start);
        setSelectedClip(std::nullopt);
        clearAuxiliarySelection();
        return;
    }
    const std::set<Base::UUID> edited = editTrackIDs();
    for (auto& track : next.tracks)
        if (edited.count(std::as_const(track).id))
            track = Edits::deleteRange(*range, track, closeGap);
    if (closeGap && edited.size() == std::as_const(next).tracks.size()) {
        const std::int64_t gap = range->upper - range->lower;
        std::vector<PodcastCore::Chapter> chapters;
        for (auto chapter : next.chapters) {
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
    if (commit(std::move(next), CommitOptions::edit(message)) == EditOutcome::refused)
        return;
    if (!isPlaying_)
        setCursor(range->lower);
    setEditRange(std::nullopt);
    setSelectedClip(std::nullopt);
    clearAuxiliarySelection();
}

bool StudioStore::dragsGroupedClipAlone(const Base::UUID& clipID, const std::optional<Base::UUID>& trackID,
                                        bool freeSlip) const {
    if (!freeSlip || editMode_ != EditMode::slip)
        return false;
    auto place = Editing::findClip(session_, clipID);
    if (!place)
        return false;
    const auto& source = session_.tracks[place->track];
    auto group = PodcastCore::EditGroupEdits::groupAudio(source.id, session_);
    if (!group)
        return false;
    return !trackID || *trackID == source.id;
}

void StudioStore::moveClip(const Base::UUID& clipID, std::int64_t position, std::optional<Base::UUID> trackID,
                           bool freeSlip) {
    position = Editing::clampedPosition(position);
    if (selectedTimelineClips_.count(clipID) && selectedTimelineClips_.size() >= 2) {
        timelineSeam->moveSelectedOrLinked(*this, clipID, position, trackID, std::nullopt);
        return;
    }
    if (timelineSeam->moveStereoToMono(*this, clipID, position, trackID))
        return;
    if (timelineSeam->moveSelectedOrLinked(*this, clipID, position, trackID, std::nullopt))
        return;
    if (auto place = Editing::findClip(session_, clipID)) {
        const auto& holder = session_.tracks[place->track];
        if (holder.videoTrackID) {
            std::optional<std::int64_t> videoTrack;
            if (trackID)
                for (const auto& track : session_.tracks)
                    if (track.id == *trackID) {
                        videoTrack = track.videoTrackID;
                        break;
                    }
            selectTimelineClip(clipID, false);
            timelineSeam->moveVideo(*this, clipID, position, videoTrack, false);
            return;
        }
    }
    const bool alone = dragsGroupedClipAlone(clipID, trackID, freeSlip);
    if (!alone && canEdit() &&
        timelineSeam->groupMove(*this, clipID, std::nullopt, position, trackID, std::nullopt))
        return;
    if (!canEdit())
        return;
    Session next = session_;
    auto place = Editing::findClip(next, clipID);
    if (!place)
        return;
    std::size_t destination = place->track;
    if (trackID)
        for (std::size_t t = 0; t < std::as_const(next).tracks.size(); ++t)
            if (std::as_const(next).tracks[t].id == *trackID) {
                destination = t;
                break;
            }
    const auto& tracks = std::as_const(next).tracks;
    if (tracks[destination].channels != tracks[place->track].channels) {
        setStatus("Clips lassen sich nur zwischen Spuren mit gleichem Mono-/Stereoformat verschieben.");
        return;
    }
    if (destination == place->track) {
        auto& track = next.tracks[place->track];
        if (editMode_ == EditMode::shuffle) {
            try {
                track = Edits::shuffleMove(clipID, position, track);
            } catch (const std::exception& error) {
                setStatus(error.what());
                return;
            }
        } else {
            track.clips[place->clip].start = position;
        }
    } else {
        PodcastCore::Clip moved = tracks[place->track].clips[place->clip];
        moved.start = position;
        if (editMode_ == EditMode::shuffle) {
            try {
                next.tracks[place->track] = Edits::rippleDelete(clipID, next.tracks[place->track]);
            } catch (const std::exception& error) {
                setStatus(error.what());
                return;
            }
            // The nearest edge of the destination; the earlier candidate wins a tie.
            std::int64_t best = 0;
            auto consider = [&](std::int64_t candidate) {
                if (std::llabs(candidate - moved.start) < std::llabs(best - moved.start))
                    best = candidate;
            };
            for (const auto& clip : std::as_const(next).tracks[destination].clips) {
                consider(clip.start);
                consider(clip.start + clip.length);
            }
            moved.start = best;
            next.tracks[destination] = Edits::insertTime(moved.length, best, next.tracks[destination]);
        } else {
            std::vector<PodcastCore::Clip> kept;
            for (const auto& clip : std::as_const(next).tracks[place->track].clips)
                if (!(clip.id == clipID))
                    kept.push_back(clip);
            next.tracks[place->track].clips = std::move(kept);
        }
        auto clips = std::as_const(next).tracks[destination].clips.items();
        clips.push_back(std::move(moved));
        next.tracks[destination].clips = std::move(clips);
    }
    auto outcome = commit(std::move(next),
                          CommitOptions::edit(alone ? "Clip frei verschoben · andere Spuren bleiben stehen."
                                                    : "Clip verschoben.",
                                              alone));
    if (outcome == EditOutcome::applied)
        selectTimelineClip(clipID, false);
}

} // namespace KorvelPodcast
