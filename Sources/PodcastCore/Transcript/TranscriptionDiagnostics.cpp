/*
 * Carries passages of source audio over to session time through the clips that show them. One
 * member of Session turns the issues of the chosen transcripts into review markers, one for each
 * clip that shows part of an issue; the other finds where a stored marker lies in the session as
 * it is now. The link between them is the clip id and the source range kept in the marker, with
 * which a passage is found again after its clip was moved or trimmed. Both only read the session.
 */
#include "PodcastCore/Transcript/TranscriptionDiagnostics.hpp"

#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace PodcastCore {

namespace {

// Markers and clips come from stored documents; saturating keeps the mapping defined near the limits.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // On overflow the sign of b alone gives the direction: a sum passes the maximum only with b
    // above 0 and the minimum only with b below 0.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// The limits are swapped against the addition, since taking away a negative b moves upwards: 5
// minus the smallest value gives the largest.
std::int64_t subtractSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// Session frame of source frame s through the clip: start + s - offset.
std::int64_t toSession(const Clip& clip, std::int64_t source) {
    return addSaturating(clip.start, subtractSaturating(source, clip.offset));
}

// Source frame just after the last one the clip shows.
std::int64_t shownEnd(const Clip& clip) {
    return addSaturating(clip.offset, clip.length);
}

// Clamps the range to the shown part first, so callers check for an overlap beforehand; otherwise
// the lower end could lie above the upper. Clip start 1000, offset 200, length 100: source 250 to
// 400 is cut to 250 to 300 and becomes 1050 to 1100.
EditRange mapThrough(const Clip& clip, const TranscriptSourceRange& range) {
    return EditRange(toSession(clip, std::max(range.start, clip.offset)),
                     toSession(clip, std::min(shownEnd(clip), range.end)));
}

std::int64_t distance(std::int64_t a, std::int64_t b) {
    std::int64_t d = subtractSaturating(a, b);
    // The smallest value has no positive counterpart, so negating it below would overflow.
    if (d == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return d < 0 ? -d : d;
}

} // namespace

std::vector<ReviewMarker>
Session::sourceTranscriptionReviewMarkers(const std::set<Base::UUID>& assetIDs) const {
    std::vector<ReviewMarker> markers;
    for (const auto& transcript : sourceTranscripts) {
        if (assetIDs.count(transcript.assetID) == 0)
            continue;
        for (const auto& issue : transcript.issues) {
            for (const auto& track : tracks) {
                // A transcript without a source track applies to clips of its asset on every
                // track.
                if (transcript.sourceTrackID && track.id != *transcript.sourceTrackID)
                    continue;
                for (const auto& clip : track.clips) {
                    if (clip.assetID != transcript.assetID)
                        continue;
                    std::int64_t lo = std::max(clip.offset, issue.start);
                    std::int64_t hi = std::min(issue.end, shownEnd(clip));
                    // Ends are exclusive: a clip that merely touches the issue gives lo equal to
                    // hi and gets no marker.
                    if (lo >= hi)
                        continue;
                    ReviewMarker marker = ReviewMarker::make(
                        AutopilotStageKind::transcription, track.id, toSession(clip, lo), toSession(clip, hi),
                        ReviewReason::unavailableTranscription, issue.message);
                    marker.sourceClipID = clip.id;
                    // The whole issue is kept, not just lo to hi, so that a later lookup can clamp
                    // it anew to what the clip shows by then.
                    marker.sourceRange = TranscriptSourceRange{transcript.assetID, issue.start, issue.end};
                    markers.push_back(std::move(marker));
                }
            }
        }
    }
    return markers;
}

std::optional<EditRange> Session::resolvedReviewRange(const ReviewMarker& marker) const {
    // Sync markers follow the clip they were made for, picture first.
    if (marker.stage == AutopilotStageKind::sync &&
        std::string_view(marker.message).starts_with(audioSyncMarkerPrefix) && marker.sourceClipID) {
        for (const auto& clip : video.clips)
            if (clip.id == *marker.sourceClipID)
                return EditRange(clip.start, addSaturating(clip.start, clip.length));
        for (const auto& track : tracks)
            for (const auto& clip : track.clips)
                if (clip.id == *marker.sourceClipID)
                    return EditRange(clip.start, addSaturating(clip.start, clip.length));
        // Once its clip is gone, a sync marker has no place; the stored frames are not used
        // instead.
        return std::nullopt;
    }

    if (marker.sourceWordID && marker.trackID) {
        std::vector<TranscriptToken> kept;
        for (auto& token : TranscriptEdits::tokens(*this, *marker.trackID))
            if (token.wordID == *marker.sourceWordID)
                kept.push_back(std::move(token));
        if (kept.empty())
            return std::nullopt;
        const TranscriptToken* chosen = nullptr;
        // The copy of the word in the marker's own clip wins. Failing that, the copy starting
        // nearest to the marker is taken, and the earlier in the list when two are equally near.
        for (const auto& token : kept)
            if (token.clipID == marker.sourceClipID) {
                chosen = &token;
                break;
            }
        if (chosen == nullptr) {
            for (const auto& token : kept)
                if (chosen == nullptr ||
                    distance(token.start, marker.start) < distance(chosen->start, marker.start))
                    chosen = &token;
        }
        return EditRange(chosen->start, chosen->end);
    }

    if (!marker.sourceRange) {
        if (marker.stage == AutopilotStageKind::transcription && marker.trackID) {
            TranscriptWord word{Base::UUID::random(), "", marker.start,
                                std::max(addSaturating(marker.start, 1), marker.end), 1.0};
            return transcriptRange(word, *marker.trackID);
        }
        return EditRange(marker.start, marker.end);
    }

    const TranscriptSourceRange& range = *marker.sourceRange;
    const Clip* chosen = nullptr;
    const Clip* nearest = nullptr;
    std::int64_t nearestDistance = 0;
    if (marker.trackID) {
        for (const auto& track : tracks) {
            if (track.id != *marker.trackID)
                continue;
            for (const auto& clip : track.clips) {
                if (clip.assetID != range.assetID ||
                    !(clip.offset < range.end && range.start < shownEnd(clip)))
                    continue;
                // The marker's own clip counts only if it still shows part of the range. When
                // trimming has removed the passage there, the nearest other clip on the track
                // takes over.
                if (chosen == nullptr && marker.sourceClipID && clip.id == *marker.sourceClipID)
                    chosen = &clip;
                // Compares session positions: for a marker at 1000, a passage now at 1200 beats
                // one at 700.
                std::int64_t d = distance(mapThrough(clip, range).lower, marker.start);
                if (nearest == nullptr || d < nearestDistance) {
                    nearest = &clip;
                    nearestDistance = d;
                }
            }
        }
    }
    if (chosen == nullptr)
        chosen = nearest;
    if (chosen == nullptr)
        return std::nullopt;
    return mapThrough(*chosen, range);
}

} // namespace PodcastCore
