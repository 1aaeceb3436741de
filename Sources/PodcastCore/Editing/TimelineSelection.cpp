/*
 * Works out what a click or drag on the timeline selects, moves chapter markers, sets the edge
 * scroll speed and deletes a selected range. The selection functions return new sets and keep no
 * state, so the caller stores the result and passes it back as `current`. The two session edits
 * work on a copy and deliver it only after validation.
 */
#include "PodcastCore/Editing/TimelineSelection.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

std::set<Base::UUID> TimelineClipSelection::choosing(const Base::UUID& id,
                                                     const std::set<Base::UUID>& current,
                                                     const std::optional<Base::UUID>& audio,
                                                     const std::set<Base::UUID>& video, bool extend) {
    std::set<Base::UUID> base = current;
    // With no multiple selection yet, the singly selected audio and video clips form the starting
    // set, so extending adds to them.
    if (base.empty()) {
        base = video;
        if (audio)
            base.insert(*audio);
    }
    if (extend) {
        if (!base.erase(id))
            base.insert(id);
        return base;
    }
    // With {A, B} selected, a plain click on A keeps both, while a click on C leaves only C.
    return base.count(id) ? base : std::set<Base::UUID>{id};
}

std::set<Base::UUID> CameraCutSelection::crossed(const std::vector<CameraCut>& cuts, std::int64_t end,
                                                 std::int64_t from, std::int64_t to) {
    const std::int64_t lo = std::min(from, to);
    const std::int64_t hi = std::max(from, to);
    std::set<Base::UUID> out;
    if (lo < hi) {
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            // A cut holds until the next one, and `end` closes the last stretch. Cuts at 0 and 100
            // with a drag from 20 to 100 yield only the first, as the second stretch starts where
            // the drag stops.
            const std::int64_t stretchEnd = i + 1 < cuts.size() ? cuts[i + 1].frame : end;
            if (cuts[i].frame < hi && stretchEnd > lo)
                out.insert(cuts[i].id);
        }
        return out;
    }
    // A drag of no width selects the stretch it stands in, found as the last cut at or before the
    // position.
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut)
        if (cut->frame <= lo) {
            out.insert(cut->id);
            break;
        }
    return out;
}

std::set<Base::UUID> CameraCutSelection::choosing(const Base::UUID& id, const std::vector<CameraCut>& cuts,
                                                  const std::set<Base::UUID>& current,
                                                  const std::optional<Base::UUID>& anchor, bool extend,
                                                  bool toggle) {
    const auto indexOf = [&](const Base::UUID& cutID) {
        return std::find_if(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.id == cutID; });
    };
    const auto clicked = indexOf(id);
    if (clicked == cuts.end())
        return current;
    // Extending takes precedence over toggling and includes both ends, in either direction. If the
    // anchor's cut no longer exists, the click is handled as a toggle or a plain one.
    if (extend && anchor) {
        const auto from = indexOf(*anchor);
        if (from != cuts.end()) {
            std::set<Base::UUID> out;
            for (auto i = std::min(from, clicked); i <= std::max(from, clicked); ++i)
                out.insert(i->id);
            return out;
        }
    }
    if (toggle) {
        std::set<Base::UUID> out = current;
        if (!out.erase(id))
            out.insert(id);
        return out;
    }
    return {id};
}

void ChapterEdits::move(const Base::UUID& id, std::int64_t frame, Session& session) {
    auto found = std::find_if(session.chapters.begin(), session.chapters.end(),
                              [&](const Chapter& c) { return c.id == id; });
    if (found == session.chapters.end() || frame < 0 || frame > VideoTimeline::maximumTime)
        throw PodcastError("Ungültige Markerposition.");
    Session copy = session;
    auto& chapters = copy.chapters;
    chapters[static_cast<std::size_t>(found - session.chapters.begin())].position = frame;
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& l, const Chapter& r) { return l.position < r.position; });
    copy.validate();
    session = std::move(copy);
}

double TimelineEdgeScroll::velocity(double pointer, double origin, double length, double inset) {
    if (!std::isfinite(pointer) || !std::isfinite(origin) || !std::isfinite(length) || !(length > 0))
        return 0;
    // The third keeps the two edge zones apart in a short view. With length 900 and inset 60, a
    // pointer 10 from the origin gives (10 - 60) * 0.45 = -22.5; one at -100 would give -72 and is
    // held at -40.
    const double z = std::min(length / 3, inset);
    const double p = pointer - origin;
    double v = 0;
    if (p < z)
        v = (p - z) * 0.45;
    else if (p > length - z)
        v = (p - (length - z)) * 0.45;
    return std::isfinite(v) ? std::clamp(v, -40.0, 40.0) : 0.0;
}

Session TimelineRangeSelection::deleting(EditRange range, const std::set<Base::UUID>& audio,
                                         const std::set<std::int64_t>& video, EditMode mode,
                                         const Session& session) {
    if (range.isEmpty())
        return session;
    const bool picture = std::any_of(session.video.clips.begin(), session.video.clips.end(),
                                     [&](const VideoClip& c) { return video.count(c.trackID) != 0; });
    // The range is snapped only when a chosen video track holds a clip. Audio is then cut at the
    // snapped edges too, and a range that shrinks to nothing changes nothing.
    if (picture) {
        const auto rate = session.video.frameRate;
        range = EditRange(snap(rate, range.lower), snap(rate, range.upper));
        if (range.isEmpty())
            return session;
    }
    Session copy = session;
    for (auto& track : copy.tracks.mutableItems())
        if (audio.count(track.id))
            track = Edits::deleteRange(range, track, mode == EditMode::shuffle);
    if (!video.empty())
        VideoEdits::deleteRange(range, video, mode, copy.video);
    // Camera sound follows the cut picture first, so that the group check and validation see the
    // final state.
    copy.synchronizeVideoAudio();
    EditGroupEdits::checkTransition(session, copy, false);
    copy.validate();
    return copy;
}

} // namespace PodcastCore
