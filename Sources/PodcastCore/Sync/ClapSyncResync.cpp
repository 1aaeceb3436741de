/*
 * Splits a video clip into pieces and shifts each one so that a measured clock drift stays small
 * without stretching time. The planning step works on numbers alone and yields cuts, one shift per
 * piece and the largest remaining error. Applying that plan checks it against the session as it
 * stands, replaces the clip by its pieces and cuts linked detached sound at the same places with
 * the same shifts. Picture and sound share one routine that closes the overlaps and gaps the
 * shifts cause. Cuts are timeline frames before shifting, strictly increasing, and there is one
 * more shift than there are cuts.
 */
#include "PodcastCore/Sync/ClapSyncResync.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PodcastCore::ClapSyncResync {

namespace {

// 30 days at 48 kHz (48,000 × 2,592,000 s), far below the int64 limit, so sums of a few such
// values cannot overflow.
constexpr double maximumFrames = 124'416'000'000.0;

// The clamp comes before the rounding because llround has no defined result for values outside its
// range. NaN passes the clamp, so callers must rule it out.
std::int64_t roundFrames(double value) {
    return static_cast<std::int64_t>(std::llround(std::clamp(value, -maximumFrames, maximumFrames)));
}

// Drift in milliseconds at a timeline frame, which is first mapped to seconds in the reference
// source. At 100 ppm, a frame 600 s after the clap gives 600 × 100 × 0.001 = 60 ms. It keeps a
// reference to the drift and must not outlive it.
struct DriftAt {
    const ClapSyncDrift& drift;
    std::int64_t referenceStart;
    std::int64_t referenceOffset;
    double operator()(std::int64_t t) const {
        return ((double(t) + double(referenceOffset) - double(referenceStart)) / 48'000.0 -
                drift.clapSeconds) *
               drift.ppm * 0.001;
    }
};

// Each piece moves against the drift at its middle, but the piece holding the clap stays where the clap
// put it: the sync sheet states the offset at the clap and the drift from there.
std::vector<std::int64_t> shiftsFor(const std::vector<std::int64_t>& edges, const DriftAt& d,
                                    std::int64_t clap) {
    std::vector<std::int64_t> shifts;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        // Half-open, so a clap exactly on a cut belongs to the piece on its right and no two
        // pieces can both hold it.
        const bool holdsClap = edges[i] <= clap && clap < edges[i + 1];
        // The minus sign works against the drift and 48 frames make a millisecond: 60 ms at the
        // middle becomes a shift of -2,880 frames.
        shifts.push_back(roundFrames(-d(holdsClap ? clap : (edges[i] + edges[i + 1]) / 2) * 48.0));
    }
    return shifts;
}

// N cuts give N + 2 edges and so N + 1 pieces. Nothing is sorted here; the cuts must already
// increase and lie between start and end.
std::vector<std::int64_t> edgesOf(std::int64_t start, const std::vector<std::int64_t>& cuts,
                                  std::int64_t end) {
    std::vector<std::int64_t> edges{start};
    edges.insert(edges.end(), cuts.begin(), cuts.end());
    edges.push_back(end);
    return edges;
}

} // namespace

// Returns nothing for clips of 20 s or less, for unusable drift or frame rate, and when the drift
// across the clip is under half the tolerance. Otherwise it lays a cut grid, draws each cut to a
// camera change or pause, and computes the shifts twice, since moving a cut also moves the piece
// middles.
std::optional<MediaSyncResync> plan(const ClapSyncDrift& drift, std::int64_t clipStart,
                                    std::int64_t clipLength, std::int64_t referenceStart,
                                    std::int64_t referenceOffset, double fps,
                                    const std::vector<std::int64_t>& preferredCuts,
                                    const std::vector<ClapSyncPause>& pauses) {
    // Beyond 5,000 ppm no link is trusted by the planner either; it also bounds the number of pieces.
    if (clipLength <= 960'000 || !std::isfinite(drift.ppm) || std::abs(drift.ppm) > 5'000 ||
        !std::isfinite(fps) || fps <= 0)
        return std::nullopt;
    const DriftAt d{drift, referenceStart, referenceOffset};
    const std::int64_t clipEnd = clipStart + clipLength;
    const double total = std::abs(d(clipEnd) - d(clipStart));
    const double tolerance = segmentDriftMilliseconds(fps);
    // Negated so that a NaN total, as from a clap time that is not finite, also ends here.
    if (!(total >= tolerance / 2))
        return std::nullopt;
    // Cuts stay 1 s apart, so more pieces than seconds cannot be placed.
    const auto segments = static_cast<std::int64_t>(
        std::min(std::ceil(total / tolerance), std::max(1.0, std::floor(double(clipLength) / 48'000.0))));
    // With 180 ms of drift over 3,600 s and a tolerance of 40 ms, ceil(4.5) gives 5 and a grid
    // spacing of 720 s.
    const double segmentLength = double(clipLength) / double(std::max<std::int64_t>(segments, 1));
    // A quarter of the spacing, at most 30 s. Two neighbouring cuts drawn towards each other thus
    // still keep half a spacing between them.
    const auto radius = static_cast<std::int64_t>(std::min(segmentLength / 4.0, 1'440'000.0));

    struct TimedPause {
        std::int64_t position;
        float level;
    };
    // Pauses come in reference seconds and are turned into timeline frames, the inverse of the
    // mapping in DriftAt.
    std::vector<TimedPause> timedPauses;
    for (const auto& p : pauses)
        if (std::isfinite(p.referenceSeconds))
            timedPauses.push_back(
                {roundFrames(p.referenceSeconds * 48'000.0) + referenceStart - referenceOffset, p.level});

    // The cut grid is laid out from the clap, half a piece to either side of it, so that the clap's piece
    // needs no shift and still keeps within half the tolerance at its edges.
    const std::int64_t clap = roundFrames(drift.clapSeconds * 48'000.0) + referenceStart - referenceOffset;
    // Smallest k whose grid point lies after the clip start. With the clip at 0 s, the clap at 100
    // s and 720 s spacing, floor(-0.139 - 0.5) + 1 = 0, so the first cut aims at 100 + 360 = 460
    // s.
    const double first = std::floor((double(clipStart) - double(clap)) / segmentLength - 0.5) + 1;
    std::vector<std::int64_t> cuts;
    std::vector<std::optional<std::int64_t>> anchors;
    for (double k = first; k < first + double(segments) + 1; ++k) {
        const std::int64_t target = clap + roundFrames((k + 0.5) * segmentLength);
        if (target <= clipStart || target >= clipEnd)
            continue;
        std::optional<std::int64_t> anchor;
        std::int64_t bestDistance = 0;
        // The nearest preferred cut within the radius wins; at equal distance the earlier entry
        // stays.
        for (const auto cut : preferredCuts) {
            const std::int64_t distance = cut > target ? cut - target : target - cut;
            if (distance <= radius && (!anchor || distance < bestDistance)) {
                anchor = cut;
                bestDistance = distance;
            }
        }
        // Pauses count only when no preferred cut is in reach, and here the lowest level decides,
        // not the distance.
        if (!anchor) {
            float quietest = 0;
            for (const auto& p : timedPauses) {
                const std::int64_t distance = p.position > target ? p.position - target : target - p.position;
                if (distance <= radius && (!anchor || p.level < quietest)) {
                    anchor = p.position;
                    quietest = p.level;
                }
            }
        }
        const std::int64_t candidate = anchor.value_or(target);
        const std::int64_t previous = cuts.empty() ? clipStart : cuts.back();
        // Keeps 1 s to the previous cut and to the clip end. The end limit is applied last, so it
        // can push a cut back onto or before the previous one; the check below then drops it.
        const std::int64_t cut = std::min(std::max(candidate, previous + 48'000), clipEnd - 48'000);
        if (cut > previous && cut < clipEnd) {
            cuts.push_back(cut);
            // Pushed together with the cut so both lists share one index; empty means the grid
            // position was used.
            anchors.push_back(anchor);
        }
    }

    auto shifts = shiftsFor(edgesOf(clipStart, cuts, clipEnd), d, clap);
    std::vector<std::int64_t> moved = cuts;
    // After shifting, pieces() puts the visible boundary at the cut plus the larger of the two
    // neighbouring shifts. Subtracting that shift places the boundary on the anchor: with shifts 0
    // and 480 the cut moves 480 frames earlier and the right piece then starts at the anchor.
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (anchors[i])
            moved[i] = *anchors[i] - std::max(shifts[i], shifts[i + 1]);
    bool increasing = true;
    for (std::size_t i = 0; i < moved.size(); ++i)
        increasing = increasing && moved[i] > (i == 0 ? clipStart : moved[i - 1]) && moved[i] < clipEnd;
    // Otherwise the cuts before the move are kept, which the shifts were computed for.
    if (increasing) {
        cuts = moved;
        shifts = shiftsFor(edgesOf(clipStart, cuts, clipEnd), d, clap);
    }

    const auto edges = edgesOf(clipStart, cuts, clipEnd);
    double error = 0;
    // Drift is linear within a piece, so its largest remaining error lies at one of its two edges.
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        const double shift = double(shifts[i]) / 48.0;
        error = std::max({error, std::abs(d(edges[i]) + shift), std::abs(d(edges[i + 1]) + shift)});
    }
    return MediaSyncResync{cuts, shifts, error, segmentLength / 48'000.0};
}

// Shifts only the timeline start of each piece; its source offset stays, which is what moves the
// material against the reference. Lengths can end up zero or negative when an overlap swallows a
// piece, so callers must check them.
std::vector<ResyncPiece> pieces(std::int64_t start, std::int64_t offset, std::int64_t length,
                                const std::vector<std::int64_t>& cuts,
                                const std::vector<std::int64_t>& shifts, std::int64_t sourceFrames) {
    const auto edges = edgesOf(start, cuts, start + length);
    std::vector<ResyncPiece> list;
    for (std::size_t i = 0; i + 1 < edges.size() && i < shifts.size(); ++i)
        list.push_back({edges[i] + shifts[i], edges[i] - start + offset, edges[i + 1] - edges[i]});
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        auto& piece = list[i];
        auto& next = list[i + 1];
        const std::int64_t end = piece.start + piece.length;
        if (next.start < end) {
            // Start and offset advance together, so the rest of the piece keeps its sync. The end
            // stays put, which lets one pass from left to right suffice.
            const std::int64_t overlap = end - next.start;
            next.start += overlap;
            next.offset += overlap;
            next.length -= overlap;
        } else if (next.start > end) {
            const std::int64_t gap = next.start - end;
            // A gap is filled by running the earlier piece on into its source, as far as material
            // remains; beyond that the gap stays.
            piece.length +=
                std::max<std::int64_t>(0, std::min(gap, sourceFrames - (piece.offset + piece.length)));
        }
    }
    return list;
}

// The shift argument moves the planned cuts to the clip's present place. Each PodcastError is
// thrown before the first change, so a rejected plan leaves the session as it was.
ResyncEdges apply(const MediaSyncResync& resync, const Base::UUID& videoClipID, std::int64_t timelineShift,
                  Session& session) {
    auto& clips = session.video.clips;
    const auto found =
        std::find_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == videoClipID; });
    const auto asset = found != clips.end() ? session.video.asset(found->assetID) : std::nullopt;
    if (found == clips.end() || !asset)
        throw PodcastError("Videoclip für den Nachsync fehlt.");
    // A copy, because the original is erased below while its fields are still needed.
    const VideoClip clip = *found;
    const char* stale = "Nachsync passt nicht mehr zum Clip. Audio Sync erneut ausführen.";
    if (resync.shifts.size() != resync.cuts.size() + 1)
        throw PodcastError(stale);
    std::vector<std::int64_t> cuts;
    for (const auto cut : resync.cuts) {
        std::int64_t moved = 0;
        if (__builtin_add_overflow(cut, timelineShift, &moved))
            throw PodcastError(stale);
        // Increasing too: pieces and the matching of sound to picture rely on it.
        if (moved <= clip.start || moved >= clip.start + clip.length ||
            (!cuts.empty() && moved <= cuts.back()))
            throw PodcastError(stale);
        cuts.push_back(moved);
    }
    // Converted to double before abs, since the smallest int64 has no positive counterpart.
    for (const auto shift : resync.shifts)
        if (std::abs(double(shift)) > maximumFrames)
            throw PodcastError(stale);

    auto video = pieces(clip.start, clip.offset, clip.length, cuts, resync.shifts, asset->duration);
    // Room on the same track: the end of clips before this one and the start of the nearest one
    // after it. Starting at 0 also keeps the first piece from beginning before the timeline.
    std::int64_t latestEnd = 0;
    std::optional<std::int64_t> earliestStart;
    for (const auto& other : clips) {
        if (other.trackID != clip.trackID || other.id == clip.id)
            continue;
        if (other.start < clip.start)
            latestEnd = std::max(latestEnd, other.start + other.length);
        else if (other.start >= clip.start + clip.length)
            earliestStart = std::min(earliestStart.value_or(other.start), other.start);
    }
    if (video.front().start < latestEnd) {
        // Trimmed from the left with the offset following: a first piece shifted to -480 starts at
        // 0 and reads its source 480 frames later.
        const std::int64_t cut = latestEnd - video.front().start;
        video.front().start += cut;
        video.front().offset += cut;
        video.front().length -= cut;
    }
    if (earliestStart && video.back().start + video.back().length > *earliestStart)
        video.back().length = *earliestStart - video.back().start;
    for (const auto& piece : video)
        if (piece.length <= 0 || piece.offset < 0 || piece.offset + piece.length > asset->duration)
            throw PodcastError("Nachsync überschreitet die Quellreserven von " + clip.name + ".");

    // The first piece keeps the clip's id, so existing links to it still resolve; the index here
    // equals the piece index used for sound and edges below.
    std::vector<Base::UUID> ids;
    for (std::size_t i = 0; i < video.size(); ++i)
        ids.push_back(i == 0 ? clip.id : Base::UUID::random());
    clips.erase(found);
    for (std::size_t i = 0; i < video.size(); ++i) {
        VideoClip piece = clip;
        piece.id = ids[i];
        piece.start = video[i].start;
        piece.offset = video[i].offset;
        piece.length = video[i].length;
        clips.push_back(piece);
    }

    if (clip.audioDetached && session.detachedAudioIsLinked()) {
        const auto videoEdges = edgesOf(clip.start, cuts, clip.start + clip.length);
        auto tracks = session.tracks.items();
        for (auto& track : tracks) {
            if (track.videoTrackID)
                continue;
            std::vector<Clip> rebuilt;
            for (const Clip& audio : track.clips) {
                const auto audioAsset = session.asset(audio.assetID);
                if (audio.linkedVideoClipID != clip.id || !audioAsset) {
                    rebuilt.push_back(audio);
                    continue;
                }
                const std::int64_t frames = audioAsset->frames;
                // Strictly inside, as a cut on the sound clip's own edge would produce an empty
                // piece.
                std::vector<std::int64_t> inside;
                for (const auto cut : cuts)
                    if (cut > audio.start && cut < audio.start + audio.length)
                        inside.push_back(cut);
                // Index of the picture piece in which the sound starts. With picture edges at 0,
                // 100, 200 and 300 s, sound from 120 to 250 s gives j = 1, one inner cut at 200 s
                // and the shifts 1 and 2. Sound starting before the picture takes piece 0.
                std::size_t j = 0;
                for (std::size_t e = 0; e + 1 < videoEdges.size(); ++e)
                    if (videoEdges[e] <= audio.start)
                        j = e;
                std::vector<std::int64_t> shifts(resync.shifts.begin() + static_cast<std::ptrdiff_t>(j),
                                                 resync.shifts.end());
                shifts.resize(std::min(shifts.size(), inside.size() + 1));
                const auto parts = pieces(audio.start, audio.offset, audio.length, inside, shifts, frames);
                for (std::size_t k = 0; k < parts.size(); ++k) {
                    const std::int64_t length = parts[k].length;
                    if (length <= 0)
                        continue;
                    Clip piece = audio;
                    piece.id = k == 0 ? audio.id : Base::UUID::random();
                    piece.start = std::max<std::int64_t>(parts[k].start, 0);
                    piece.offset =
                        std::clamp<std::int64_t>(parts[k].offset, 0, std::max<std::int64_t>(frames - 1, 0));
                    piece.length = std::min(length, frames - piece.offset);
                    if (piece.length <= 0)
                        piece.length = 1;
                    piece.linkedVideoClipID = ids[std::min(j + k, ids.size() - 1)];
                    // Only edges made by a cut get this short fade, at most a quarter of the
                    // piece; the outer edges keep the clip's own fades.
                    const std::int64_t fade = std::min<std::int64_t>(length / 4, edgeFade);
                    if (k > 0)
                        piece.fadeIn = fade;
                    if (k + 1 < parts.size())
                        piece.fadeOut = fade;
                    piece.fadeIn = std::clamp<std::int64_t>(piece.fadeIn, 0, piece.length);
                    // The fade-in has priority: 1,000 frames with fades of 800 and 400 leave 200
                    // for the fade-out, so the two never cross.
                    piece.fadeOut = std::clamp<std::int64_t>(piece.fadeOut, 0, piece.length - piece.fadeIn);
                    // NaN would pass through the clamp below, so it has to be replaced first.
                    if (!std::isfinite(piece.gainDB))
                        piece.gainDB = 0;
                    piece.gainDB = std::clamp(piece.gainDB, -60.0, 60.0);
                    rebuilt.push_back(piece);
                }
            }
            track.clips = rebuilt;
        }
        session.tracks = tracks;
    }

    // Left holds the pieces that end at a cut, right those that begin at one. Three pieces give
    // left {0, 1} and right {1, 2}; an uncut clip leaves both empty.
    ResyncEdges edges;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i + 1 < ids.size())
            edges.left.insert(ids[i]);
        if (i > 0)
            edges.right.insert(ids[i]);
    }
    return edges;
}

// Handles the tracks bound to a video track, which apply skips. Clips are found by id alone, so
// they must already carry the ids of the pieces when this runs.
void fadeEdges(const std::set<Base::UUID>& left, const std::set<Base::UUID>& right, Session& session) {
    if (left.empty() && right.empty())
        return;
    auto tracks = session.tracks.items();
    for (auto& track : tracks) {
        if (!track.videoTrackID)
            continue;
        auto clips = track.clips.items();
        for (auto& clip : clips) {
            const std::int64_t fade = std::min<std::int64_t>(clip.length / 4, edgeFade);
            if (right.count(clip.id))
                clip.fadeIn = fade;
            if (left.count(clip.id))
                clip.fadeOut = fade;
        }
        track.clips = clips;
    }
    session.tracks = tracks;
}

} // namespace PodcastCore::ClapSyncResync

namespace PodcastCore {

std::string MediaSyncResync::summary() const {
    // Uses the planned spacing, not the distances between the final cuts: 720 s reads as 12 min,
    // 45 s stays in seconds.
    const std::string interval = segmentSeconds / 60.0 >= 1
                                     ? "etwa alle " + formatFixed(segmentSeconds / 60.0, 0) + " min"
                                     : "etwa alle " + formatFixed(segmentSeconds, 0) + " s";
    std::string text = cuts.empty() ? "Nachsync: Versatz auf die Clipmitte gelegt, kein Schnitt"
                                    : "Nachsync: " + std::to_string(cuts.size()) + " Schnitt" +
                                          (cuts.size() == 1 ? "" : "e") + " (" + interval +
                                          ", bevorzugt an Kamerawechseln oder in Sprechpausen)";
    return text + " \u00b7 Restabweichung höchstens \u00b1" + formatFixed(maximumErrorMilliseconds, 0) +
           " ms \u00b7 kein Time-Stretch";
}

} // namespace PodcastCore
