/*
 * Applies one edit to a copy of the session across a group's audio tracks, video tracks and camera
 * program, so that sound, picture and cuts stay in step. An edit resolves its group through
 * require, changes the copy and hands it to finish together with the untouched input. A throw on
 * the way drops the copy, so the caller's session stays as it was. followingDeletions works from
 * the other end: it compares two sessions, finds the audio that a member lost and runs the removal
 * for the whole group. Positions are audio frames on the timeline, and clip ranges are half-open.
 */
#include "PodcastCore/Editing/GroupEdits.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace PodcastCore::EditGroupEdits {

namespace {

constexpr std::int64_t maximumTime = VideoTimeline::maximumTime;

bool hasAudio(const EditGroup& g, const Base::UUID& track) {
    return std::find(g.audioTracks.begin(), g.audioTracks.end(), track) != g.audioTracks.end();
}

bool hasVideo(const EditGroup& g, std::int64_t track) {
    return std::find(g.videoTracks.begin(), g.videoTracks.end(), track) != g.videoTracks.end();
}

// A camera sound track follows its picture, so it belongs to the group with its video track.
bool countsAsMember(const EditGroup& g, const Track& track) {
    // Without the second test a ripple would take derived camera sound for a foreign track and
    // refuse, as that track's own id need not be in audioTracks.
    return hasAudio(g, track.id) || (track.videoTrackID && hasVideo(g, *track.videoTrackID));
}

bool programCamerasInGroup(const EditGroup& g, const VideoTimeline& video) {
    // An empty camera list passes too, which is why move needs a fallback camera.
    return std::all_of(video.multicam.cameraTracks.begin(), video.multicam.cameraTracks.end(),
                       [&](std::int64_t camera) { return hasVideo(g, camera); });
}

CameraCut newCut(std::int64_t frame, std::int64_t camera) {
    // The fresh id matters to movedRange: with range [100, 200) moved by 200, the cut at 150 stays
    // and its copy appears at 350, and the two remain distinguishable.
    return CameraCut{std::nullopt, Base::UUID::random(), frame, camera};
}

void sortAndCoalesce(std::vector<CameraCut>& cuts) {
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const CameraCut& l, const CameraCut& r) { return l.frame < r.frame; });
    MulticamEdits::coalesce(cuts);
}

void sortPoints(std::vector<GainPoint>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const GainPoint& l, const GainPoint& r) { return l.frame < r.frame; });
}

// Removes [a, b) from the points and pulls the later ones back by its length.
std::vector<GainPoint> rippled(const std::vector<GainPoint>& points, std::int64_t a, std::int64_t b) {
    // With a = 100 and b = 150, points at 90, 120 and 150 become 90 and 100: the one at 120 is
    // dropped, while the one at b survives and lands on a.
    std::vector<GainPoint> out;
    out.reserve(points.size());
    for (const auto& p : points) {
        if (p.frame >= a && p.frame < b)
            continue;
        out.push_back(p.frame >= b ? GainPoint{p.frame - (b - a), p.gainDB} : p);
    }
    return out;
}

// The camera cuts of a move without a range. A leftward move collapses the cuts that land at or before 0
// onto 0, the last of them becoming the start cut, so the program keeps its start at 0.
std::vector<CameraCut> movedProgram(const MulticamProgram& program, std::int64_t offset,
                                    std::int64_t firstMember) {
    std::vector<CameraCut> cuts = program.cuts;
    for (auto& cut : cuts)
        cut.frame += offset;
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const CameraCut& l, const CameraCut& r) { return l.frame < r.frame; });
    // Cuts at 0, 60 and 300 moved by -100 become -100, -40 and 200. Two lie at or below 0, so one
    // is erased and the cut from 60 is set to 0, because its camera was on screen at the old frame
    // 100.
    std::size_t atOrBelowZero = 0;
    while (atOrBelowZero < cuts.size() && cuts[atOrBelowZero].frame <= 0)
        ++atOrBelowZero;
    if (atOrBelowZero > 0) {
        cuts.erase(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(atOrBelowZero - 1));
        cuts.front().frame = 0;
    } else {
        // What was on screen at the frame that now comes to 0.
        const std::int64_t source = offset < 0 ? -offset : 0;
        // A rightward move ends up here: cuts at 0 and 60 moved by 100 sit at 100 and 160, and the
        // new opening stretch shows the camera of the old frame 0. firstMember steps in when the
        // program has no camera there.
        cuts.insert(cuts.begin(), newCut(0, program.camera(source).value_or(firstMember)));
    }
    MulticamEdits::coalesce(cuts);
    return cuts;
}

// Overwrites the program at the destination and leaves the cuts of the vacated stretch in place.
// For range [100, 200) and offset 50 the moved cuts fill [150, 250), the old cuts in that stretch
// go, and the camera that was active at 250 before the move takes over again at 250.
std::vector<CameraCut> movedRange(const MulticamProgram& program, EditRange range, std::int64_t offset,
                                  std::int64_t firstCamera) {
    const auto& before = program.cuts;
    const auto endCamera = program.camera(range.upper + offset);
    // The range may begin between two cuts, so the camera already running at its lower edge is
    // written as an explicit cut. The loop then takes only cuts strictly inside, since one on the
    // lower edge is covered by it.
    const std::int64_t startCamera = program.camera(range.lower).value_or(firstCamera);
    std::vector<CameraCut> moved{newCut(range.lower + offset, startCamera)};
    for (const auto& cut : before)
        if (range.lower < cut.frame && cut.frame < range.upper)
            moved.push_back(newCut(cut.frame + offset, cut.trackID));
    std::vector<CameraCut> cuts;
    // A cut at 0 is kept even when the destination covers it, so the program does not lose its
    // start. If the moved stretch itself begins at 0, its first cut replaces this one below.
    for (const auto& cut : before)
        if (cut.frame == 0 || cut.frame < range.lower + offset || cut.frame >= range.upper + offset)
            cuts.push_back(cut);
    for (const auto& cut : moved) {
        auto same =
            std::find_if(cuts.begin(), cuts.end(), [&](const CameraCut& c) { return c.frame == cut.frame; });
        if (same != cuts.end())
            *same = cut;
        else
            cuts.push_back(cut);
    }
    // An old cut exactly at the end of the destination was kept above and already says which
    // camera follows, so a second one is not added.
    if (endCamera && std::none_of(cuts.begin(), cuts.end(),
                                  [&](const CameraCut& c) { return c.frame == range.upper + offset; }))
        cuts.push_back(newCut(range.upper + offset, *endCamera));
    sortAndCoalesce(cuts);
    return cuts;
}

} // namespace

// Returns a copy of the group, so callers can go on using the membership while they rewrite their
// session. A locked group ends the search and throws like a missing one.
EditGroup require(const Base::UUID& groupID, const Session& session) {
    for (const auto& g : session.editGroups)
        if (g.id == groupID && g.enabled) {
            if (g.locked)
                break;
            return g;
        }
    throw PodcastError("Schnittgruppe fehlt, ist deaktiviert oder gesperrt.");
}

// The order matters: the camera sound has to match the edited picture before validation and the
// transition check look at it. `input` must be the session before the edit, as the check compares
// the two.
Session finish(const Session& input, Session edited) {
    edited.synchronizeVideoAudio();
    edited.validate();
    checkTransition(input, edited, true);
    return edited;
}

Session move(const Base::UUID& groupID, std::int64_t offset, const std::optional<EditRange>& range,
             const Session& session) {
    const EditGroup group = require(groupID, session);
    // Checked before any addition, so an extreme offset does not enter the position sums.
    if (offset < -maximumTime || offset > maximumTime)
        throw PodcastError("Versatz zu groß.");
    Session copy = session;
    if (range) {
        for (auto& track : copy.tracks.mutableItems())
            if (hasAudio(group, track.id))
                track = Edits::separate(*range, track);
        for (std::int64_t position : {range->lower, range->upper}) {
            // The ids are gathered first because splitting changes the clip list being walked. A
            // clip that merely touches the position is left out, so no empty piece arises.
            std::vector<Base::UUID> inside;
            for (const auto& c : std::as_const(copy.video.clips))
                if (hasVideo(group, c.trackID) && c.start < position && position < c.end())
                    inside.push_back(c.id);
            for (const auto& id : inside)
                VideoEdits::splitExact(id, position, copy.video);
        }
    }
    // After the cuts above no member clip straddles an edge, so overlapping the range means lying
    // inside it. For [100, 200) a clip [50, 150) is now [50, 100) and [100, 150): the first stays,
    // since 100 < 100 is false, and the second moves.
    const auto overlaps = [&](std::int64_t start, std::int64_t length) {
        return !range || (start < range->upper && range->lower < start + length);
    };
    for (auto& track : copy.tracks.mutableItems()) {
        if (!hasAudio(group, track.id))
            continue;
        for (auto& clip : track.clips)
            if (overlaps(clip.start, clip.length))
                clip.start += offset;
        // Unlike clips, points exactly on the upper edge move too, so the level at the end of the
        // range goes along. Moved points can pass others, hence the sort afterwards.
        for (auto& point : track.gainAutomation)
            if (!range || (range->lower <= point.frame && point.frame <= range->upper))
                point.frame += offset;
        sortPoints(track.gainAutomation);
    }
    for (auto& clip : copy.video.clips)
        if (hasVideo(group, clip.trackID) && overlaps(clip.start, clip.length))
            clip.start += offset;

    auto& program = copy.video.multicam;
    // A group without video members leaves the program alone. Otherwise each program camera has to
    // be in the group, because the one cut list cannot follow some cameras and stay put for the
    // others.
    if (program.enabled && !group.videoTracks.empty()) {
        if (!programCamerasInGroup(group, copy.video))
            throw PodcastError("Alle Programmkameras in dieselbe Gruppe aufnehmen.");
        const std::int64_t firstCamera =
            program.cameraTracks.empty() ? group.videoTracks.front() : program.cameraTracks.front();
        program.cuts = range ? movedRange(session.video.multicam, *range, offset, firstCamera)
                             : movedProgram(session.video.multicam, offset, group.videoTracks.front());
    }
    return finish(session, std::move(copy));
}

Session split(const Base::UUID& groupID, std::int64_t position, const Session& session) {
    const EditGroup group = require(groupID, session);
    // Snapping comes before any cut, so the audio is divided at the same position as the picture.
    if (!group.videoTracks.empty())
        position = snap(session.video.frameRate, position);
    Session copy = session;
    bool cut = false;
    for (auto& track : copy.tracks.mutableItems()) {
        if (!hasAudio(group, track.id))
            continue;
        std::vector<Clip> clips;
        clips.reserve(track.clips.size() + 1);
        for (const auto& clip : track.clips) {
            // Both comparisons are strict: a clip [100, 200) stays whole at positions 100 and 200,
            // where a cut would give a piece of length 0.
            if (clip.start < position && position < clip.end()) {
                auto [left, right] = Edits::split(clip, position);
                clips.push_back(std::move(left));
                clips.push_back(std::move(right));
                cut = true;
            } else {
                clips.push_back(clip);
            }
        }
        track.clips = std::move(clips);
    }
    std::vector<Base::UUID> inside;
    for (const auto& c : std::as_const(copy.video.clips))
        if (hasVideo(group, c.trackID) && c.start < position && position < c.end())
            inside.push_back(c.id);
    for (const auto& id : inside)
        VideoEdits::split(id, position, copy.video);
    if (!cut && inside.empty())
        return session;
    return finish(session, std::move(copy));
}

namespace {

// The removal itself, before the camera sound is derived again and the result checked; nothing for an
// empty range.
std::optional<Session> deletedUnchecked(const Base::UUID& groupID, EditRange range, bool ripple,
                                        bool snapToVideo, const Session& session) {
    const EditGroup group = require(groupID, session);
    std::int64_t a = range.lower;
    std::int64_t b = range.upper;
    if (snapToVideo && !group.videoTracks.empty()) {
        const EditRange snapped(snap(session.video.frameRate, range.lower),
                                snap(session.video.frameRate, range.upper));
        a = snapped.lower;
        b = snapped.upper;
    }
    // Snapping can bring both edges onto the same video frame, so this is tested after it and not
    // on the range passed in.
    if (a == b)
        return std::nullopt;
    const std::int64_t d = b - a;
    // Of the tracks, only members are pulled back, so foreign material ending after `a` would lose
    // its alignment. A clip ending exactly at `a` lies before the gap and does not count.
    if (ripple) {
        bool outside = false;
        for (const auto& track : session.tracks)
            if (!countsAsMember(group, track))
                for (const auto& clip : track.clips)
                    outside |= clip.start + clip.length > a;
        for (const auto& clip : session.video.clips)
            outside |= !hasVideo(group, clip.trackID) && clip.end() > a;
        if (outside)
            throw PodcastError(
                "Lückenschluss würde andere Spuren entsynchronisieren. Alle betroffenen Spuren "
                "gruppieren.");
    }

    Session copy = session;
    const EditRange removed = EditRange::bounds(a, b);
    for (auto& track : copy.tracks.mutableItems()) {
        if (!hasAudio(group, track.id))
            continue;
        track = Edits::deleteRange(removed, track, ripple);
        if (ripple)
            track.gainAutomation = rippled(track.gainAutomation, a, b);
    }

    std::vector<VideoClip> clips;
    clips.reserve(copy.video.clips.size() + 1);
    for (const auto& clip : std::as_const(copy.video.clips)) {
        const std::int64_t e = clip.end();
        if (!hasVideo(group, clip.trackID) || e <= a) {
            clips.push_back(clip);
        } else if (clip.start >= b) {
            clips.push_back(clip);
            if (ripple)
                clips.back().start -= d;
        } else {
            // Up to two pieces remain. Clip [0, 1000) with offset 0 and removal [300, 500) gives a
            // left piece of length 300 and a right piece with offset 500 and length 500, starting
            // at 300 when rippling and at 500 otherwise. A clip wholly inside the removal leaves
            // neither.
            if (clip.start < a) {
                clips.push_back(clip);
                clips.back().length = a - clip.start;
            }
            if (b < e) {
                VideoClip right = clip;
                // The left piece keeps the old id, so the right one needs its own; it gets a new
                // id even when there is no left piece.
                right.id = Base::UUID::random();
                right.offset = clip.offset + (b - clip.start);
                right.length = e - b;
                right.start = ripple ? a : b;
                clips.push_back(std::move(right));
            }
        }
    }
    copy.video.clips = std::move(clips);

    if (!group.videoTracks.empty() && copy.video.multicam.enabled) {
        if (!programCamerasInGroup(group, copy.video))
            throw PodcastError("Alle Programmkameras gemeinsam schneiden.");
        MulticamEdits::deleting(removed, ripple, copy.video.multicam);
    }
    // Master automation and chapters belong to the whole timeline, so they shift only when time
    // itself is taken out. Chapters inside the gap are kept and collapse onto `a`: for [300, 500)
    // a chapter at 400 goes to 300 and one at 700 to 500.
    if (ripple) {
        copy.masterAutomation = rippled(std::as_const(copy.masterAutomation).items(), a, b);
        for (auto& chapter : copy.chapters)
            if (chapter.position >= a)
                chapter.position = std::max(a, chapter.position - d);
    }
    return copy;
}

} // namespace

Session deleteRange(const Base::UUID& groupID, EditRange range, bool ripple, bool snapToVideo,
                    const Session& session) {
    std::optional<Session> copy = deletedUnchecked(groupID, range, ripple, snapToVideo, session);
    if (!copy)
        return session;
    return finish(session, std::move(*copy));
}

Session trim(const Base::UUID& groupID, std::int64_t edge, std::int64_t target, bool startEdge,
             const Session& session) {
    if (target < 0 || target > maximumTime)
        throw PodcastError("Ungültige Schnittkante.");
    const EditGroup group = require(groupID, session);
    if (!group.videoTracks.empty()) {
        target = snap(session.video.frameRate, target);
        // Snapping near the end of the timeline can round past it; keep the last boundary within.
        while (target > maximumTime)
            target = snap(session.video.frameRate, target - minimumLength(session.video.frameRate));
    }
    const auto edgeOf = [&](std::int64_t start, std::int64_t length) {
        return startEdge ? start : start + length;
    };
    Session copy = session;
    bool found = false;
    for (auto& track : copy.tracks.mutableItems()) {
        if (!hasAudio(group, track.id))
            continue;
        // Takes the first clip whose chosen edge equals `edge` exactly; a member track without one
        // is passed over.
        auto clip = std::find_if(track.clips.begin(), track.clips.end(),
                                 [&](const Clip& c) { return edgeOf(c.start, c.length) == edge; });
        if (clip == track.clips.end())
            continue;
        const AudioAsset* asset = session.findAsset(clip->assetID);
        if (asset == nullptr)
            throw PodcastError("Audioquelle der Gruppenkante fehlt.");
        Clip trimmed = startEdge ? Edits::trimStart(*clip, target, asset->frames)
                                 : Edits::trimEnd(*clip, target, asset->frames);
        // A result short of the target would leave the members' edges apart, so the whole trim is
        // refused instead of being applied to some of them.
        if (edgeOf(trimmed.start, trimmed.length) != target)
            throw PodcastError("Nicht genügend Quellreserve in allen Gruppenmitgliedern.");
        *clip = std::move(trimmed);
        found = true;
    }
    const auto& pictures = std::as_const(copy.video.clips);
    for (std::int64_t videoTrack : group.videoTracks) {
        auto clip = std::find_if(pictures.begin(), pictures.end(), [&](const VideoClip& c) {
            return c.trackID == videoTrack && edgeOf(c.start, c.length) == edge;
        });
        if (clip == pictures.end())
            continue;
        // The id is copied because trimming may rewrite the clip list; the clip is then looked up
        // again to read the edge it really reached.
        const Base::UUID id = clip->id;
        VideoEdits::trim(id, target, startEdge, EditMode::slip, copy.video);
        auto after =
            std::find_if(pictures.begin(), pictures.end(), [&](const VideoClip& c) { return c.id == id; });
        if (after == pictures.end() || edgeOf(after->start, after->length) != target)
            throw PodcastError("Video-Quellreserve reicht nicht aus.");
        found = true;
    }
    if (!found)
        return session;
    return finish(session, std::move(copy));
}

Session followingDeletions(const Session& before, const Session& after) {
    Session result = after;
    bool removedAny = false;
    for (const auto& group : before.editGroups) {
        // Only disabled groups are skipped. deletedUnchecked looks the group up again in the
        // edited session, so a removal found for a group that is locked there ends in an error.
        if (!group.enabled)
            continue;
        std::vector<EditRange> removed;
        for (const auto& track : before.tracks) {
            if (!hasAudio(group, track.id))
                continue;
            // Stays null when the edit removed the track itself; the full range of its clips then
            // counts as removed.
            const Track* edited = nullptr;
            for (const auto& t : after.tracks)
                if (t.id == track.id)
                    edited = &t;
            for (const auto& c : track.clips) {
                std::vector<EditRange> left{EditRange(c.start, c.start + c.length)};
                if (edited != nullptr)
                    for (const auto& p : edited->clips) {
                        // start - offset is where the source's frame 0 would lie on the timeline.
                        // Splitting or trimming does not change it, so surviving pieces are
                        // recognised without ids. A moved clip has another value, so its old range
                        // counts as removed.
                        if (p.assetID != c.assetID || p.start - p.offset != c.start - c.offset)
                            continue;
                        std::vector<EditRange> next;
                        // Subtracts one surviving piece from what is still unaccounted for: [0,
                        // 1000) less [0, 300) leaves [300, 1000), and less [500, 1000) leaves the
                        // gap [300, 500).
                        for (const auto& r : left) {
                            const std::int64_t pEnd = p.start + p.length;
                            if (!(r.lower < pEnd && p.start < r.upper)) {
                                next.push_back(r);
                                continue;
                            }
                            if (r.lower < p.start)
                                next.push_back(EditRange::bounds(r.lower, p.start));
                            if (pEnd < r.upper)
                                next.push_back(EditRange::bounds(pEnd, r.upper));
                        }
                        left = std::move(next);
                    }
                removed.insert(removed.end(), left.begin(), left.end());
            }
        }
        std::stable_sort(removed.begin(), removed.end(),
                         [](const EditRange& l, const EditRange& r) { return l.lower < r.lower; });
        // Gaps only take material away, so the camera sound and the checks run once for all of them.
        for (const auto& r : removed)
            if (auto next = deletedUnchecked(group.id, r, false, false, result)) {
                result = std::move(*next);
                removedAny = true;
            }
    }
    // Compared with `before`, so the triggering edit and the removals that follow from it are
    // judged as one step.
    if (removedAny)
        return finish(before, std::move(result));
    checkTransition(before, result, true);
    return result;
}

} // namespace PodcastCore::EditGroupEdits
