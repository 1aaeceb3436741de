/*
 * Moves one edge of a video clip in a copy of the session and takes linked, detached sound along.
 * The edit group does the trim or, for an ungrouped track, VideoEdits; the distance the edge moved
 * is then read back from the copy and handed to follow() for each linked sound clip. Refusals are
 * thrown, and as the work happens on the copy, the session itself stays as it was.
 */
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>

namespace PodcastCore {

namespace {

const char* const noReserve =
    "Der magnetisch verbundene Originalton hat hier keine Quellreserve. Verknüpfung bei "
    "Bedarf im Videomenü deaktivieren.";

const VideoClip* findClip(const VideoTimeline& t, const Base::UUID& id) {
    auto found = std::find_if(t.clips.begin(), t.clips.end(), [&](const VideoClip& c) { return c.id == id; });
    return found == t.clips.end() ? nullptr : &*found;
}

// Moves the sound clip's edge by `shift` within its source, or refuses when it cannot get there.
void follow(Clip& clip, std::int64_t shift, bool startEdge, std::int64_t sourceFrames) {
    // Clips of a validated session keep every sum here far from overflowing.
    if (startEdge) {
        const std::int64_t target = clip.start + shift;
        // One frame must remain, and the start can pass neither the source's first frame nor 0.
        // With start 1000, offset 100 and shift -150 the target is 850, but start stops at 900 and
        // the trim is refused below.
        const std::int64_t start =
            std::max({std::min(clip.end() - 1, target), clip.start - clip.offset, std::int64_t{0}});
        const std::int64_t d = start - clip.start;
        clip.start = start;
        // offset and length change by the same d, so the clip's end and the sound already audible
        // stay in place.
        clip.offset += d;
        clip.length -= d;
        clip.fadeIn = std::max<std::int64_t>(0, clip.fadeIn - d);
        clip.normalize(sourceFrames);
        // Compared after normalize(), so an edge shifted there is refused too.
        if (clip.start != target)
            throw PodcastError(noReserve);
    } else {
        const std::int64_t oldEnd = clip.end();
        const std::int64_t target = oldEnd + shift;
        // The source runs out at start + sourceFrames - offset: start 1000, offset 100 and 500
        // source frames allow an end of at most 1400.
        const std::int64_t end =
            std::max(clip.start + 1, std::min(target, clip.start + sourceFrames - clip.offset));
        clip.length = end - clip.start;
        clip.fadeOut = std::max<std::int64_t>(0, clip.fadeOut - (oldEnd - end));
        clip.normalize(sourceFrames);
        if (clip.end() != target)
            throw PodcastError(noReserve);
    }
}

} // namespace

Session Session::trimmingVideo(const Base::UUID& clipID, std::int64_t to, bool startEdge,
                               EditMode mode) const {
    const VideoClip* found = findClip(video, clipID);
    if (found == nullptr)
        throw PodcastError("Videoclip fehlt.");
    const VideoClip before = *found;

    Session copy = *this;
    if (auto group = EditGroupEdits::groupVideo(before.trackID, *this)) {
        if (mode == EditMode::shuffle)
            throw PodcastError("Gruppenkanten in Slip trimmen; Shuffle als Bereichsschnitt.");
        copy = EditGroupEdits::trim(group->id, startEdge ? before.start : before.end(), to, startEdge, *this);
    } else {
        VideoEdits::trim(clipID, to, startEdge, mode, copy.video);
    }
    const VideoClip* after = findClip(copy.video, clipID);
    if (after == nullptr)
        throw PodcastError("Getrimmter Videoclip fehlt.");
    // Measured on the result instead of taken from `to`, so the sound moves exactly as far as the
    // picture edge did.
    const std::int64_t shift = startEdge ? after->start - before.start : after->end() - before.end();

    if (detachedAudioIsLinked() && shift != 0)
        for (auto& track : copy.tracks.mutableItems()) {
            if (track.videoTrackID)
                continue;
            for (auto& clip : track.clips) {
                if (clip.linkedVideoClipID != clipID)
                    continue;
                if (const AudioAsset* asset = copy.findAsset(clip.assetID))
                    follow(clip, shift, startEdge, asset->frames);
            }
        }
    copy.synchronizeVideoAudio();
    copy.validate();
    EditGroupEdits::checkTransition(*this, copy, true);
    return copy;
}

} // namespace PodcastCore
