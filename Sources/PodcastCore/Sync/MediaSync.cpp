/*
 * Lists a session's clips that take part in audio sync, maps them to and from JSON, and turns
 * pairwise links into one position per clip. The planner first drops links with values out of
 * range, then grows outward from the anchors, placing one further clip per round over the
 * strongest link that reaches it. Once positions are fixed, all usable links are checked against
 * them, and contradictions mark the whole connected group. The plan keeps the source list, and
 * applying it compares that list with a new one from the session, so an unchanged session must
 * yield equal sources.
 */
#include "PodcastCore/Sync/MediaSync.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace PodcastCore {

using namespace Base::JSON;

std::vector<MediaSyncSource> MediaSyncSource::sources(const Session& session) {
    std::vector<MediaSyncSource> list;
    for (const Track& track : session.tracks) {
        if (track.videoTrackID)
            continue;
        for (const Clip& clip : track.clips) {
            MediaSyncSource s;
            s.id = clip.id;
            s.assetID = clip.assetID;
            s.kind = MediaSyncKind::audio;
            s.name = track.name + " \u00b7 " + clip.name;
            s.start = clip.start;
            s.offset = clip.offset;
            s.length = clip.length;
            s.channels = track.channels;
            s.trackID = track.id;
            list.push_back(std::move(s));
        }
    }
    for (const VideoTrack& track : session.video.tracks) {
        for (const VideoClip& clip : session.video.clipsOn(track.id)) {
            // Only a known still is left out; a clip whose asset is not found stays in the list.
            const auto asset = session.video.asset(clip.assetID);
            if (asset && asset->isStillImage())
                continue;
            MediaSyncSource s;
            s.id = clip.id;
            s.assetID = clip.assetID;
            s.kind = MediaSyncKind::video;
            s.name = track.name + " \u00b7 " + clip.name;
            s.start = clip.start;
            s.offset = clip.offset;
            s.length = clip.length;
            s.channels = 1;
            // trackID stays empty for video, so a marker made from this source carries no track.
            s.videoTrackID = track.id;
            list.push_back(std::move(s));
        }
    }
    return list;
}

void MediaSyncSource::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "assetID", assetID);
    put(out, "kind", kind);
    put(out, "name", name);
    put(out, "start", start);
    put(out, "offset", offset);
    put(out, "length", length);
    put(out, "channels", channels);
    put(out, "trackID", trackID);
    put(out, "videoTrackID", videoTrackID);
}

// Eight fields must be present. The two track ids may be absent, because a source built from a
// session sets just one of them.
MediaSyncSource MediaSyncSource::fromJSON(const Value& in) {
    requireObject(in);
    MediaSyncSource s;
    s.id = required<Base::UUID>(in, "id");
    s.assetID = required<Base::UUID>(in, "assetID");
    s.kind = required<MediaSyncKind>(in, "kind");
    s.name = required<std::string>(in, "name");
    s.start = required<std::int64_t>(in, "start");
    s.offset = required<std::int64_t>(in, "offset");
    s.length = required<std::int64_t>(in, "length");
    s.channels = required<std::int64_t>(in, "channels");
    s.trackID = optional<Base::UUID>(in, "trackID");
    s.videoTrackID = optional<std::int64_t>(in, "videoTrackID");
    return s;
}

namespace {

// Largest offset a link may have. 64 such steps add up to about 8.0e12, far below the int64 limit
// of about 9.2e18, and llround gets a value it can represent.
constexpr double maximumFrames = 124'416'000'000.0;

// Both ends must be different, listed clips. The upper limit of 1.0 on confidence matters for the
// ranking in the planner, where accepted links get a bonus of 2.0.
bool usable(const MediaSyncLink& link, const std::set<Base::UUID>& ids) {
    return ids.count(link.reference) && ids.count(link.target) && link.reference != link.target &&
           link.matched && std::isfinite(link.offsetSamples) &&
           std::abs(link.offsetSamples) <= maximumFrames && std::isfinite(link.confidence) &&
           link.confidence >= 0.3 && link.confidence <= 1.0 && std::isfinite(link.driftPPM) &&
           std::abs(link.driftPPM) <= 5000 && std::isfinite(link.residualSamples);
}

} // namespace

MediaSyncPlan MediaSyncPlanner::plan(const std::vector<MediaSyncSource>& sources,
                                     const std::set<Base::UUID>& anchors,
                                     const std::vector<MediaSyncLink>& links,
                                     const std::map<Base::UUID, std::string>& diagnostics) {
    std::set<Base::UUID> ids;
    std::map<Base::UUID, const MediaSyncSource*> byID;
    for (const auto& s : sources) {
        ids.insert(s.id);
        byID.emplace(s.id, &s);
    }
    // Fewer ids than sources means a duplicate clip id, which would make the lookup by id
    // ambiguous.
    bool valid = !anchors.empty() && ids.size() == sources.size() && sources.size() <= 64;
    for (const auto& a : anchors)
        valid = valid && ids.count(a);
    if (!valid)
        throw PodcastError("Für Audio Sync eine Referenz und höchstens 64 eindeutige Clips wählen.");

    std::vector<MediaSyncLink> usableLinks;
    for (const auto& link : links)
        if (usable(link, ids))
            usableLinks.push_back(link);

    // A source is either an anchor, placed at its own start, or has an entry in proposals. The
    // later proposals.at calls for non-anchors rely on this.
    std::map<Base::UUID, std::int64_t> placed;
    std::map<Base::UUID, MediaSyncProposal> proposals;
    for (const auto& s : sources) {
        if (anchors.count(s.id))
            placed[s.id] = s.start;
        else
            proposals.emplace(s.id, MediaSyncProposal{s});
    }

    while (true) {
        const MediaSyncLink* chosen = nullptr;
        double best = 0;
        for (const auto& link : usableLinks) {
            // Equal counts mean both ends are placed or neither is; such a link cannot place a
            // clip in this round.
            if (placed.count(link.reference) == placed.count(link.target))
                continue;
            // The weakest accepted link scores 2.3 and the best unaccepted one 1.0, so accepted
            // links are used first. On a tie the earlier link stays chosen.
            const double score = link.confidence + (link.accepted ? 2.0 : 0.0);
            if (!chosen || score > best) {
                chosen = &link;
                best = score;
            }
        }
        if (!chosen)
            break;
        const bool referenceKnown = placed.count(chosen->reference) != 0;
        const Base::UUID known = referenceKnown ? chosen->reference : chosen->target;
        const Base::UUID fresh = referenceKnown ? chosen->target : chosen->reference;
        // offsetSamples is reference start minus target start. With the reference at 1000 and an
        // offset of 300 the target lands at 700; coming from the target at 700, the reference
        // lands at 1000.
        const double distance = referenceKnown ? -chosen->offsetSamples : chosen->offsetSamples;
        // At most 64 steps of bounded distance: the sum cannot overflow.
        const std::int64_t position = placed[known] + static_cast<std::int64_t>(std::llround(distance));
        auto& proposal = proposals.at(fresh);
        proposal.position = position;
        proposal.confidence = chosen->confidence;
        proposal.driftPPM = chosen->driftPPM;
        proposal.referenceName = byID.at(known)->name;
        if (chosen->accepted) {
            if (anchors.count(known)) {
                proposal.requiresReview = false;
            } else {
                // The flag is inherited along the chain: one unaccepted hop marks the clips placed
                // beyond it, even over accepted links.
                proposal.requiresReview = proposals.at(known).requiresReview;
                if (proposal.requiresReview)
                    proposal.warning = "Sync-Kette enthält einen prüfpflichtigen Treffer.";
            }
        } else {
            const double magnitude = std::abs(chosen->driftPPM);
            proposal.requiresReview = true;
            proposal.warning =
                "Uhrendrift " + formatFixed(magnitude, 1) +
                " ppm \u00b7 Versatz am Anfang ist ermittelt, über die Aufnahme verbleiben bis zu " +
                formatFixed(chosen->overlapSeconds * magnitude / 1000.0, 0) + " ms. Vor Übernahme prüfen.";
        }
        placed[fresh] = position;
    }

    std::set<Base::UUID> conflict;
    for (const auto& link : usableLinks) {
        const auto r = placed.find(link.reference);
        const auto t = placed.find(link.target);
        if (r == placed.end() || t == placed.end())
            continue;
        // With clips at 1000 and 700 a link offset of 800 is off by 500 samples and conflicts; 480
        // is still tolerated. Anchors stay out of the set because they have no proposal.
        if (std::abs(double(r->second - t->second) - link.offsetSamples) > 480.0) {
            for (const auto& end : {link.reference, link.target})
                if (!anchors.count(end))
                    conflict.insert(end);
        }
    }
    // Spreads the conflict over links until a pass adds nothing. It stops at anchors, so clips
    // joined to the group only through an anchor keep their state.
    for (bool grew = !conflict.empty(); grew;) {
        grew = false;
        for (const auto& link : usableLinks) {
            if (!conflict.count(link.reference) && !conflict.count(link.target))
                continue;
            for (const auto& end : {link.reference, link.target})
                if (!anchors.count(end) && conflict.insert(end).second)
                    grew = true;
        }
    }
    for (const auto& id : conflict) {
        auto& proposal = proposals.at(id);
        // The position is kept, so the clip can still be applied, but it no longer counts as
        // recommended.
        proposal.requiresReview = true;
        proposal.warning =
            "Widersprüchliche Sync-Treffer im verbundenen Kameraverbund. Vor Übernahme prüfen.";
    }

    MediaSyncPlan plan;
    plan.sources = sources;
    plan.anchors = anchors;
    plan.diagnostics = diagnostics;
    // Proposals come out in source order, not in the order of placement.
    for (const auto& s : sources) {
        if (anchors.count(s.id))
            continue;
        auto proposal = proposals.at(s.id);
        // No chain of usable links reaches an anchor. A diagnostic for the clip takes precedence
        // over the general text.
        if (!proposal.position) {
            proposal.requiresReview = true;
            const auto text = diagnostics.find(s.id);
            proposal.warning = text != diagnostics.end()
                                   ? text->second
                                   : "Kein eindeutiger gemeinsamer Ton gefunden. Clip bleibt unverändert.";
        }
        plan.proposals.push_back(std::move(proposal));
    }
    return plan;
}

} // namespace PodcastCore
