/*
 * Finds the stretches in which all given level tracks are quiet, plans how much of the middle of
 * such a pause goes, and removes the chosen cuts from the session. Block levels become quiet runs,
 * a run becomes a planned cut, and each planned edge gets a list of nearby positions ordered by
 * closeness. The analysis result turns its candidates into the ranges that the last step deletes
 * on all tracks together, so the tracks stay in sync. Positions are frames at 48000 a second. No
 * state is kept between calls, and the session passed in is never changed.
 */
#include "PodcastCore/Cleanup/PauseShortening.hpp"

#include "PodcastCore/Cleanup/CleanupMath.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PodcastCore {

PauseSettings PauseSettings::make(double minimumSeconds, double targetSeconds, double thresholdDB,
                                  bool selectionOnly, std::optional<EditRange> range) {
    PauseSettings s;
    s.minimumSeconds = minimumSeconds;
    s.targetSeconds = targetSeconds;
    s.thresholdDB = thresholdDB;
    s.selectionOnly = selectionOnly;
    s.range = range;
    return s;
}

// A candidate without a cut keeps its whole pause.
std::int64_t PauseCandidate::remaining() const {
    return pause.length() - (cut ? cut->length() : 0);
}

std::optional<std::string> PauseCandidate::reason() const {
    if (!skip)
        return std::nullopt;
    switch (skip->kind) {
    case Skip::Kind::noQuietEdge:
        return "Keine leise Schnittkante";
    case Skip::Kind::tooShort:
        return "Kürzer als ein Videobild";
    case Skip::Kind::word:
        return "Wort „" + skip->word + "“ im Schnittbereich";
    }
    return std::nullopt;
}

// Keeps the candidates' order. An id in `excluding` that matches no candidate has no effect, and a
// candidate without a cut adds nothing even when it is not excluded.
std::vector<EditRange> PauseAnalysisResult::cuts(const std::set<std::int64_t>& excluding) const {
    std::vector<EditRange> result;
    for (const auto& c : candidates)
        if (excluding.count(c.id) == 0 && c.cut)
            result.push_back(*c.cut);
    return result;
}

std::int64_t PauseAnalysisResult::savedFrames(const std::set<std::int64_t>& excluding) const {
    std::int64_t sum = 0;
    for (const auto& r : cuts(excluding))
        sum = CleanupMath::saturatingAdd(sum, r.length());
    return sum;
}

namespace PauseDetection {

// A run counts only with sound on both sides, so silence at the start or end of the levels is no
// pause. Tracks of unequal block counts give an empty result, since block k must mean the same
// time on each of them.
std::vector<EditRange> quietRuns(const std::vector<std::vector<float>>& levels, std::int64_t origin,
                                 std::int64_t end, std::int64_t blockFrames, double thresholdDB,
                                 std::int64_t minimum, const EditRange& within) {
    std::vector<EditRange> result;
    if (levels.empty() || levels.front().empty())
        return result;
    const std::size_t n = levels.front().size();
    for (const auto& track : levels)
        if (track.size() != n)
            return result;
    const auto threshold = static_cast<float>(thresholdDB);
    auto quiet = [&](std::size_t k) {
        // Written as a negated comparison so that a NaN level counts as not quiet; a level equal
        // to the threshold is quiet.
        for (const auto& track : levels)
            if (!(track[k] <= threshold))
                return false;
        return true;
    };
    std::size_t k = 0;
    while (k < n) {
        if (!quiet(k)) {
            ++k;
            continue;
        }
        const std::size_t h = k;
        while (k < n && quiet(k))
            ++k;
        if (k == n)
            break; // reaches the last block: no speech after it
        if (h == 0)
            continue; // no speech before it
        const std::int64_t lower = CleanupMath::blockStart(origin, static_cast<std::int64_t>(h), blockFrames);
        // k is exclusive: with blocks 1 and 2 quiet, h = 1 and k = 3, and the run ends where block
        // 3 starts. The last block may reach past `end`, hence the limit.
        const std::int64_t upper =
            std::min(CleanupMath::blockStart(origin, static_cast<std::int64_t>(k), blockFrames), end);
        // A run that sticks out of `within` is dropped whole, not trimmed to it.
        if (CleanupMath::saturatingSub(upper, lower) >= minimum && lower >= within.lower &&
            upper <= within.upper)
            result.emplace_back(lower, upper);
    }
    return result;
}

// Leaves `target` frames of the pause, half on each side, the odd frame going to the end. Pause
// 1000 to 5000 with target 1001 gives the cut 1500 to 4499: 500 + 501 frames stay. The pause must
// be at least `target` long, or the bounds would cross.
EditRange plannedCut(const EditRange& pause, std::int64_t target) {
    const std::int64_t half = target / 2;
    return EditRange(CleanupMath::saturatingAdd(pause.lower, half),
                     CleanupMath::saturatingSub(pause.upper, CleanupMath::saturatingSub(target, half)));
}

namespace {
std::int64_t roundedFrame(double value) {
    const double r = std::round(value);
    // Also catches NaN, which fails the comparison. Converting a value outside the integer's range
    // would be undefined behaviour.
    if (!(r > -9.2e18))
        return 0;
    if (r >= 9.2e18)
        return maximumSpanFrames;
    return static_cast<std::int64_t>(r);
}
} // namespace

// `desired` must lie within `lower` to `upper`, because each walk tests only the bound it moves
// towards.
std::vector<std::int64_t> edgeCandidates(std::int64_t desired, std::int64_t lower, std::int64_t upper,
                                         std::optional<VideoFrameRate> video) {
    std::vector<std::int64_t> result;
    if (upper < lower)
        return result;
    if (!video) {
        // Steps of 48 frames, 1 ms. Saturating arithmetic stops at the smallest integer, so
        // without the break below a `lower` at that value would loop forever.
        for (std::int64_t f = desired; f >= lower; f = CleanupMath::saturatingSub(f, 48)) {
            result.push_back(f);
            if (f == std::numeric_limits<std::int64_t>::min())
                break;
        }
        for (std::int64_t f = CleanupMath::saturatingAdd(desired, 48); f <= upper;
             f = CleanupMath::saturatingAdd(f, 48)) {
            result.push_back(f);
            if (f == std::numeric_limits<std::int64_t>::max())
                break;
        }
    } else {
        const double rate = static_cast<double>(numerator(*video)) / static_cast<double>(denominator(*video));
        // Snapping may land before `lower`; one picture further is then the first allowed edge.
        std::int64_t e = snap(*video, lower);
        if (e < lower)
            e = step(*video, e, 1);
        if (e <= upper)
            for (;;) {
                result.push_back(e);
                // The picture number is worked out afresh from each position, so rounding does not
                // add up at fractional rates. At 25 pictures a second, 3840 is picture 2, and
                // picture 3 starts at 5760.
                const double n = std::max(
                    0.0, std::round(static_cast<double>(std::max<std::int64_t>(e, 0)) / 48000.0 * rate) + 1);
                const std::int64_t next =
                    roundedFrame(std::min(n / rate * 48000.0, static_cast<double>(maximumSpanFrames)));
                const std::int64_t t = snap(*video, next);
                // Ends the loop also when snapping makes no progress.
                if (t <= e || t > upper)
                    break;
                e = t;
            }
    }
    // Nearest first, the earlier one on a tie: for 1000 the order is 1000, 952, 1048, 904.
    std::stable_sort(result.begin(), result.end(), [desired](std::int64_t a, std::int64_t b) {
        const auto da = CleanupMath::distance(a, desired);
        const auto db = CleanupMath::distance(b, desired);
        return da < db || (da == db && a < b);
    });
    return result;
}

} // namespace PauseDetection

namespace PauseShortening {

std::vector<Track> microphoneTracks(const Session& session) {
    auto subgroup = [&](std::int64_t route) -> const Subgroup* {
        for (const auto& g : session.subgroups)
            if (g.id == route)
                return &g;
        return nullptr;
    };
    bool anySolo = false;
    // Solo is gathered from all tracks and subgroups, including tracks skipped below, so a soloed
    // track that is itself left out still silences the others.
    for (const auto& t : session.tracks)
        anySolo = anySolo || t.solo;
    for (const auto& g : session.subgroups)
        anySolo = anySolo || g.solo;

    std::vector<Track> result;
    for (const auto& track : session.visibleAudioTracks()) {
        if (track.detachedVideoTrackID || track.clips.empty() || track.mute)
            continue;
        // A route that matches no subgroup gives null and counts as neither muted nor soloed. Mute
        // is tested before solo and wins over it.
        const Subgroup* group = subgroup(track.route);
        if (group != nullptr && group->mute)
            continue;
        if (anySolo && !track.solo && !(group != nullptr && group->solo))
            continue;
        result.push_back(track);
    }
    return result;
}

// Returns the first locked group with an audio or video clip ending after `after`; a clip ending
// exactly there does not count. `apply` swaps the groups for its own unlocked one, so locks have
// to be asked about here beforehand.
std::optional<EditGroup> lockedGroup(const Session& session, std::int64_t after) {
    for (const auto& group : session.editGroups) {
        if (!group.locked)
            continue;
        for (const auto& id : group.audioTracks)
            for (const auto& track : session.tracks)
                if (track.id == id)
                    for (const auto& clip : track.clips)
                        if (CleanupMath::saturatingAdd(clip.start, clip.length) > after)
                            return group;
        for (const auto& clip : session.video.clips)
            if (std::find(group.videoTracks.begin(), group.videoTracks.end(), clip.trackID) !=
                    group.videoTracks.end() &&
                CleanupMath::saturatingAdd(clip.start, clip.length) > after)
                return group;
    }
    return std::nullopt;
}

Session apply(const std::vector<EditRange>& cuts, const Session& session) {
    std::vector<EditRange> sorted;
    for (const auto& c : cuts)
        if (c.upper != c.lower)
            sorted.push_back(c);
    // From the end backwards, so the earlier cuts keep their positions.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EditRange& a, const EditRange& b) { return a.lower > b.lower; });
    if (sorted.empty())
        return session;
    // Neighbours suffice because the list is sorted. Cuts may touch, but duplicates count as
    // overlapping.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
        if (sorted[i + 1].upper > sorted[i].lower)
            throw PodcastError("Pausenschnitte überlappen sich.");
    if (sorted.front().upper > session.duration())
        throw PodcastError("Pausenschnitt liegt hinter dem Sessionende.");

    // A temporary group of all audio and video tracks makes each deletion reach the whole session;
    // the session's own groups are put back afterwards.
    EditGroup all;
    all.id = Base::UUID::random();
    all.name = "Pausen kürzen";
    for (const auto& track : session.tracks)
        all.audioTracks.push_back(track.id);
    for (const auto& track : session.video.tracks)
        all.videoTracks.push_back(track.id);
    all.enabled = true;
    all.locked = false;

    Session edited = session;
    edited.editGroups = {all};
    for (const auto& cut : sorted)
        edited = EditGroupEdits::deleteRange(all.id, cut, true, false, edited);
    edited.editGroups = session.editGroups;
    return edited;
}

} // namespace PauseShortening

} // namespace PodcastCore
