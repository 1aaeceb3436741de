// Applying a media sync plan: selected sources move to their proposed positions, references stay, detached
// camera sound follows its picture, gain automation and transcript words follow their clips, drifting cameras
// are resynced on request and review markers record what must still be checked.

#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace PodcastCore {

namespace {

const char* changedSinceAnalysis =
    "Die Clips wurden seit der Sync-Analyse verändert. Audio Sync erneut ausführen.";
// Stored messages start with this text, and applying recognises its earlier markers by it. With a
// different prefix those markers would be kept as foreign ones beside the new ones.
const std::string markerPrefix = "Audio Sync \u00b7 ";

// Leaves out the id, so that an earlier marker with the same content can be found and reused.
bool sameMarkerContent(const ReviewMarker& a, const ReviewMarker& b) {
    return a.sourceClipID == b.sourceClipID && a.trackID == b.trackID && a.start == b.start &&
           a.end == b.end && a.reason == b.reason && a.message == b.message;
}

} // namespace

// Works in the plan's own coordinates, before the common shift. An empty result means the camera
// is moved as one piece.
std::optional<MediaSyncResync> MediaSyncPlan::resyncPlan(const Base::UUID& id, const Session& session,
                                                         std::int64_t origin) const {
    const auto proposal = std::find_if(proposals.begin(), proposals.end(),
                                       [&](const MediaSyncProposal& p) { return p.id() == id; });
    if (proposal == proposals.end() || proposal->source.kind != MediaSyncKind::video || !proposal->position)
        return std::nullopt;
    const auto report = clapReports.find(id);
    // The negated comparison also rejects a residual that is NaN.
    if (report == clapReports.end() || !report->second.drift || report->second.drift->points.size() < 4 ||
        !(report->second.drift->residualMilliseconds < 10))
        return std::nullopt;
    // With several anchors, the first one in source order supplies the reference start and offset.
    const auto reference = std::find_if(sources.begin(), sources.end(),
                                        [&](const MediaSyncSource& s) { return anchors.count(s.id); });
    if (reference == sources.end())
        return std::nullopt;
    std::vector<std::int64_t> preferred;
    if (session.video.multicam.enabled)
        for (const auto& cut : session.video.multicam.cuts)
            if (cut.frame - origin > 0)
                preferred.push_back(cut.frame - origin);
    const double fps =
        double(numerator(session.video.frameRate)) / double(denominator(session.video.frameRate));
    return ClapSyncResync::plan(*report->second.drift, *proposal->position, proposal->source.length,
                                reference->start, reference->offset, fps, preferred, referencePauses);
}

// Runs in a fixed order: check the plan against the session, work out the new starts, then edit
// the copy. Transcripts and markers are computed from the old session, which therefore has to stay
// unmodified beside the copy.
Session MediaSyncPlan::applying(const std::set<Base::UUID>& selected, const Session& session,
                                bool resyncDrift) const {
    // Whole sources are compared, so a new name, start, offset or length makes the plan stale.
    const auto current = MediaSyncSource::sources(session);
    for (const auto& source : sources)
        if (std::find(current.begin(), current.end(), source) == current.end())
            throw PodcastError(changedSinceAnalysis);
    for (const auto& id : selected)
        if (std::none_of(proposals.begin(), proposals.end(),
                         [&](const MediaSyncProposal& p) { return p.id() == id; }))
            throw PodcastError(changedSinceAnalysis);

    // New absolute start per clip. A clip without an entry keeps its start.
    std::map<Base::UUID, std::int64_t> targets;
    for (const auto& proposal : proposals) {
        if (!selected.count(proposal.id()))
            continue;
        if (!proposal.position)
            throw PodcastError("Unbestätigter Sync-Treffer kann nicht angewendet werden.");
        targets[proposal.id()] = *proposal.position;
    }
    // Anchors are entered at their own start so that the common shift below moves them too;
    // otherwise the clips would lose their alignment with them. With nothing selected the map
    // stays empty, and just the markers are updated.
    if (!targets.empty())
        for (const auto& source : sources)
            if (anchors.count(source.id))
                targets[source.id] = source.start;

    // A linked partner without a target of its own keeps its distance: picture from 1000 to 1600
    // takes sound from 1010 to 1610. If both have targets, both stand.
    if (session.detachedAudioIsLinked() && !targets.empty()) {
        for (const Track& track : session.tracks) {
            if (track.videoTrackID)
                continue;
            for (const Clip& clip : track.clips) {
                if (!clip.linkedVideoClipID)
                    continue;
                const auto video =
                    std::find_if(session.video.clips.begin(), session.video.clips.end(),
                                 [&](const VideoClip& v) { return v.id == *clip.linkedVideoClipID; });
                if (video == session.video.clips.end())
                    continue;
                const auto audioTarget = targets.find(clip.id);
                const auto videoTarget = targets.find(video->id);
                if (audioTarget != targets.end() && videoTarget == targets.end())
                    targets[video->id] = audioTarget->second + video->start - clip.start;
                else if (videoTarget != targets.end() && audioTarget == targets.end())
                    targets[clip.id] = videoTarget->second + clip.start - video->start;
            }
        }
    }

    // Lifts all targets so that none starts before 0: -300 and 900 become 0 and 1200. This must
    // follow the linking step, since a linked partner can have the smallest target.
    std::int64_t shift = 0;
    if (!targets.empty()) {
        std::int64_t smallest = targets.begin()->second;
        for (const auto& [id, target] : targets)
            smallest = std::min(smallest, target);
        shift = smallest < 0 ? -smallest : 0;
    }
    for (auto& [id, target] : targets)
        target += shift;

    // Every moving clip of a visible audio track counts, also detached sound that follows a camera.
    if (session.autopilot) {
        for (const Track& track : session.tracks) {
            if (track.videoTrackID)
                continue;
            for (const Clip& clip : track.clips) {
                const auto target = targets.find(clip.id);
                // Anchors at their old start pass, but once a shift lifts them they count as
                // moving as well.
                if (target != targets.end() && target->second != clip.start)
                    throw PodcastError("Autopilot-Audiospuren zuerst fest übernehmen.");
            }
        }
    }

    Session next = session;
    std::vector<Track> tracks = session.tracks.items();
    for (Track& track : tracks) {
        std::vector<Clip> clips = track.clips.items();
        // Gain automation belongs to the track, not to a clip, so it can follow only if all clips
        // move by the same distance. One clip that stays put is enough to refuse the move.
        std::optional<std::int64_t> distance;
        bool allMovedAlike = true;
        std::size_t moved = 0;
        for (const Clip& clip : clips) {
            const auto target = targets.find(clip.id);
            const bool moves = target != targets.end() && target->second != clip.start;
            if (!moves) {
                allMovedAlike = false;
                continue;
            }
            ++moved;
            const std::int64_t d = target->second - clip.start;
            if (distance && *distance != d)
                allMovedAlike = false;
            distance = d;
        }
        if (!track.gainAutomation.empty() && moved > 0) {
            if (!allMovedAlike)
                throw PodcastError(
                    "Gain-Automation auf " + track.name +
                    ": Clips gemeinsam synchronisieren oder Automation vorher fest übernehmen.");
            // With a distance of -500, points at 100, 400 and 900 become a single point at 0,
            // holding the value from 400, and one at 400.
            std::vector<GainPoint> points;
            for (GainPoint point : track.gainAutomation) {
                point.frame = std::max<std::int64_t>(0, point.frame + *distance);
                // Points pushed onto the start collapse into the last of them.
                if (point.frame == 0 && !points.empty() && points.back().frame == 0)
                    points.back() = point;
                else
                    points.push_back(point);
            }
            track.gainAutomation = points;
        }
        for (Clip& clip : clips) {
            const auto target = targets.find(clip.id);
            if (target != targets.end())
                clip.start = target->second;
        }
        track.clips = clips;
    }
    next.tracks = tracks;
    for (VideoClip& clip : next.video.clips) {
        const auto target = targets.find(clip.id);
        if (target != targets.end())
            clip.start = target->second;
    }

    // Edges are collected over all cameras and faded near the end, after the sound has been
    // synchronised with the picture.
    std::set<Base::UUID> leftEdges, rightEdges;
    if (resyncDrift) {
        for (const auto& proposal : proposals) {
            if (!selected.count(proposal.id()))
                continue;
            // The plan is computed from the old session, but the cuts are made in the copy, whose
            // clips already stand at their shifted starts. That is why the shift is handed to both
            // calls.
            if (const auto resync = resyncPlan(proposal.id(), session, shift)) {
                const auto edges = ClapSyncResync::apply(*resync, proposal.id(), shift, next);
                leftEdges.insert(edges.left.begin(), edges.left.end());
                rightEdges.insert(edges.right.begin(), edges.right.end());
            }
        }
    }

    std::set<Base::UUID> sourceIDs;
    for (const auto& s : sources)
        sourceIDs.insert(s.id);
    const std::vector<ReviewMarker> before = session.reviewMarkers.items();
    std::vector<ReviewMarker> kept, previous;
    for (const auto& marker : before) {
        // Replaces just the sync markers that carry the prefix and belong to a source of this
        // plan; others are kept.
        const bool ours = marker.stage == AutopilotStageKind::sync &&
                          marker.message.rfind(markerPrefix, 0) == 0 && marker.sourceClipID &&
                          sourceIDs.count(*marker.sourceClipID);
        (ours ? previous : kept).push_back(marker);
    }
    std::vector<ReviewMarker> fresh;
    for (const auto& proposal : proposals) {
        // A selected proposal that needs no check gets no marker, which also clears an earlier
        // one.
        if (selected.count(proposal.id()) && !proposal.requiresReview)
            continue;
        const auto& source = proposal.source;
        const auto target = targets.find(source.id);
        // The marker follows the clip to its new start, common shift included. An unselected clip
        // can have a target too, as a linked partner.
        const std::int64_t start = target != targets.end() ? target->second : source.start;
        const auto diagnostic = diagnostics.find(source.id);
        // An unselected proposal without a problem has neither diagnostic nor warning and gets the
        // last text.
        const std::string text = diagnostic != diagnostics.end() ? diagnostic->second
                                 : !proposal.warning.empty()     ? proposal.warning
                                                                 : "Sync-Vorschlag nicht übernommen.";
        ReviewMarker marker = ReviewMarker::make(
            AutopilotStageKind::sync, source.trackID, start, start + source.length,
            std::abs(proposal.driftPPM) > 0.01 ? ReviewReason::uncertainDrift : ReviewReason::uncertainSync,
            markerPrefix + source.name + ": " + text);
        marker.sourceClipID = source.id;
        // Reusing the old marker keeps its id, which the comparison below depends on.
        const auto reuse = std::find_if(previous.begin(), previous.end(), [&](const ReviewMarker& old) {
            return sameMarkerContent(old, marker);
        });
        fresh.push_back(reuse != previous.end() ? *reuse : marker);
    }
    std::set<Base::UUID> freshIDs, previousIDs;
    for (const auto& m : fresh)
        freshIDs.insert(m.id);
    for (const auto& m : previous)
        previousIDs.insert(m.id);
    // Equal ids mean the same markers as before. The old list is then restored as it was, because
    // appending the new ones after the kept ones could change the order.
    if (freshIDs == previousIDs) {
        next.reviewMarkers = before;
    } else {
        kept.insert(kept.end(), fresh.begin(), fresh.end());
        next.reviewMarkers = kept;
    }

    std::vector<TrackTranscript> transcripts = next.transcripts.items();
    for (auto& transcript : transcripts) {
        // Looks up the old session on purpose: the copy already holds the new starts, so distances
        // taken from it would be 0.
        const auto track = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [&](const Track& t) { return t.id == transcript.trackID; });
        if (track == session.tracks.end() || track->clips.empty())
            continue;
        std::optional<std::int64_t> distance;
        bool alike = true;
        for (const Clip& clip : track->clips) {
            const auto target = targets.find(clip.id);
            // Words move only as a whole track. A single clip without a target, or with another
            // distance, leaves the transcript as it is.
            if (target == targets.end()) {
                alike = false;
                break;
            }
            const std::int64_t d = target->second - clip.start;
            if (distance && *distance != d)
                alike = false;
            distance = d;
        }
        if (!alike || !distance)
            continue;
        for (auto& word : transcript.words) {
            // Keeps each word at least one frame long: moved by -500, a word from 100 to 300
            // becomes 0 to 1.
            word.start = std::max<std::int64_t>(0, word.start + *distance);
            word.end = std::max(word.start + 1, word.end + *distance);
        }
    }
    next.transcripts = transcripts;

    // Fades come after the synchronisation, and the checks come last so that they see the finished
    // session. If one throws, just the copy is lost.
    next.synchronizeVideoAudio();
    ClapSyncResync::fadeEdges(leftEdges, rightEdges, next);
    next.validate();
    EditGroupEdits::checkTransition(session, next, true);
    return next;
}

} // namespace PodcastCore
