// A dropped or nudged clip that belongs to a selection of several clips, or that is magnetically linked to
// its picture or its detached sound, moves with them as one undo step.

#include "KorvelPodcast/Editing/EditCommands.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

namespace KorvelPodcast {

// Tells the caller whether the move was taken over. False means the clip is neither part of a
// selection of several nor linked, and the caller has to move it alone. True also covers a refused
// or failed move. The two destinations are used only for a linked move, not for a selection.
bool Editing::moveSelectedOrLinked(StudioStore& store, const Base::UUID& id, std::int64_t start,
                                   std::optional<Base::UUID> audioDestination,
                                   std::optional<std::int64_t> videoDestination) {
    const PodcastCore::Session& session = store.session();
    const auto& selected = store.selection().selectedTimelineClips();
    const bool selection = selected.count(id) > 0 && selected.size() >= 2;
    bool linked = false;
    const auto visible = session.visibleAudioTracks();
    // The link is found from either side: the id may be that of the detached sound or that of the
    // picture the sound points to.
    if (session.detachedAudioIsLinked())
        for (const auto& track : visible)
            for (const auto& clip : track.clips)
                if (clip.linkedVideoClipID && (clip.id == id || *clip.linkedVideoClipID == id))
                    linked = true;
    if (!selection && !linked)
        return false;
    // Still true although nothing moved; false would make the caller move this clip without its
    // partners.
    if (!store.canEdit())
        return true;
    std::optional<std::int64_t> current;
    for (const auto& track : visible)
        for (const auto& clip : track.clips)
            if (!current && clip.id == id)
                current = clip.start;
    if (!current)
        for (const auto& clip : session.video.clips)
            if (!current && clip.id == id)
                current = clip.start;
    if (!current)
        return true;
    const std::set<Base::UUID> ids = selection ? selected : std::set<Base::UUID>{id};
    PodcastCore::Session next;
    try {
        // The model takes a distance, not a position: dropping a clip from 4800 at 5000 shifts by
        // 200, and each clip of a selection is given that same shift, which keeps their spacing.
        next = session.movingClips(ids, start - *current, true);
        if (!selection) {
            if (audioDestination) {
                std::optional<std::size_t> source;
                std::optional<std::size_t> target;
                for (std::size_t t = 0; t < std::as_const(next).tracks.size(); ++t) {
                    const auto& track = std::as_const(next).tracks[t];
                    if (!source && std::any_of(track.clips.begin(), track.clips.end(),
                                               [&](const PodcastCore::Clip& c) { return c.id == id; }))
                        source = t;
                    if (!target && track.id == *audioDestination)
                        target = t;
                }
                // A destination that does not exist or is the current track leaves the clip where
                // it is; the shift in time still applies.
                if (source && target && *source != *target) {
                    if (std::as_const(next).tracks[*source].channels !=
                        std::as_const(next).tracks[*target].channels)
                        throw std::runtime_error("Mono-/Stereoformat des Ziels prüfen.");
                    std::optional<PodcastCore::Clip> moved;
                    std::vector<PodcastCore::Clip> kept;
                    for (const auto& clip : std::as_const(next).tracks[*source].clips) {
                        if (clip.id == id) {
                            if (!moved)
                                moved = clip;
                        } else {
                            kept.push_back(clip);
                        }
                    }
                    next.tracks[*source].clips = Base::CowArray<PodcastCore::Clip>(kept);
                    // The clip is taken after the shift and so carries its new start. It is
                    // appended, which means the order of a track's clips need not follow time.
                    next.tracks[*target].clips.push_back(*moved);
                }
            }
            if (videoDestination) {
                bool found = false;
                for (auto& clip : next.video.clips)
                    if (!found && std::as_const(clip).id == id) {
                        clip.trackID = *videoDestination;
                        found = true;
                    }
                // Runs after the picture has its new track, and only if the picture was found, so
                // the sound is matched to the final layout.
                if (found)
                    next.synchronizeVideoAudio();
            }
        }
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return true;
    }
    // The range of the moved selection goes with the edit.
    auto range = [&store, &selection, &selected, next] {
        if (!selection)
            return;
        std::optional<std::int64_t> lo;
        std::optional<std::int64_t> hi;
        // Widens the span to cover each clip it is given: 100 to 200 and 400 to 450 together give
        // 100 to 450.
        auto take = [&](std::int64_t s, std::int64_t e) {
            lo = lo ? std::min(*lo, s) : s;
            hi = hi ? std::max(*hi, e) : e;
        };
        for (const auto& track : next.visibleAudioTracks())
            for (const auto& clip : track.clips)
                if (selected.count(clip.id))
                    take(clip.start, clip.start + clip.length);
        for (const auto& clip : next.video.clips)
            if (selected.count(clip.id))
                take(clip.start, clip.start + clip.length);
        if (lo)
            store.setEditRange(
                PodcastCore::EditRange(std::max<std::int64_t>(0, *lo), std::max<std::int64_t>(0, *hi)));
    };
    // The edit groups or a running playback may refuse; the commit reports that on the status line.
    store.commit(next, {.prepare = true,
                        .grouped = true,
                        .respectGroups = true,
                        .whenEditable = false,
                        .message = selection ? "Audio und Video gemeinsam verschoben."
                                             : "Bild und getrennter Ton magnetisch gemeinsam verschoben.",
                        .published = range});
    // A commit that was refused also counts as handled, for the same reason as above.
    return true;
}

} // namespace KorvelPodcast
