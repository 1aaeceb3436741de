/*
 * Declares the marker record, its two enums and the tables that give each enum value its JSON
 * name. A marker begins as pending in make, is written by toJSON and read back by fromJSON, while
 * the wireName helpers offer the same names to other code. The tables are the single source of
 * these names, so a new enum value needs a row there.
 */
#pragma once

// A place in the session the user has to check after an automatic step (Session.reviewMarkers).

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace PodcastCore {

enum class ReviewDecision { pending, accepted, rejected };

enum class ReviewReason {
    uncertainSync,
    uncertainDrift,
    lowWordConfidence,
    unavailableTranscription,
    loudnessTarget,
    truePeak,
    clipping,
    analysis
};

} // namespace PodcastCore

// Stands outside PodcastCore because a specialization has to be defined in a namespace enclosing
// its template, and ahead of the helpers below that use it. Changing a string makes markers saved
// with the old one unreadable.
template <> struct Base::JSON::EnumNames<PodcastCore::ReviewDecision> {
    static constexpr std::pair<PodcastCore::ReviewDecision, std::string_view> table[] = {
        {PodcastCore::ReviewDecision::pending, "pending"},
        {PodcastCore::ReviewDecision::accepted, "accepted"},
        {PodcastCore::ReviewDecision::rejected, "rejected"},
    };
};

template <> struct Base::JSON::EnumNames<PodcastCore::ReviewReason> {
    static constexpr std::pair<PodcastCore::ReviewReason, std::string_view> table[] = {
        {PodcastCore::ReviewReason::uncertainSync, "uncertainSync"},
        {PodcastCore::ReviewReason::uncertainDrift, "uncertainDrift"},
        {PodcastCore::ReviewReason::lowWordConfidence, "lowWordConfidence"},
        {PodcastCore::ReviewReason::unavailableTranscription, "unavailableTranscription"},
        {PodcastCore::ReviewReason::loudnessTarget, "loudnessTarget"},
        {PodcastCore::ReviewReason::truePeak, "truePeak"},
        {PodcastCore::ReviewReason::clipping, "clipping"},
        {PodcastCore::ReviewReason::analysis, "analysis"},
    };
};

namespace PodcastCore {

// The qualified call matters: a plain wireName(d) would choose this very overload and recurse
// without end.
inline std::string_view wireName(ReviewDecision d) {
    return Base::JSON::wireName(d);
}
inline std::string_view wireName(ReviewReason r) {
    return Base::JSON::wireName(r);
}
inline std::optional<ReviewDecision> reviewDecisionFromWireName(std::string_view name) {
    return Base::JSON::fromWireName<ReviewDecision>(name);
}
inline std::optional<ReviewReason> reviewReasonFromWireName(std::string_view name) {
    return Base::JSON::fromWireName<ReviewReason>(name);
}

struct ReviewMarker {
    Base::UUID id;
    AutopilotStageKind stage = AutopilotStageKind::sync;
    std::optional<Base::UUID> trackID; // none for a marker of the whole mix
    // validateMarkers requires 0 <= start <= end, so an empty range such as 480 to 480 is allowed.
    std::int64_t start = 0;
    std::int64_t end = 0;
    ReviewReason reason = ReviewReason::analysis;
    std::string message;
    // Anchors that let the resolver follow the material after edits.
    std::optional<Base::UUID> sourceWordID;
    std::optional<Base::UUID> sourceClipID;
    // Counted within the asset, not the session: validateMarkers wants a known asset and a
    // non-empty range that ends within its frames.
    std::optional<TranscriptSourceRange> sourceRange;
    ReviewDecision decision = ReviewDecision::pending;

    // A new marker with a random id, no anchors and decision pending; checks nothing.
    static ReviewMarker make(AutopilotStageKind stage, std::optional<Base::UUID> trackID, std::int64_t start,
                             std::int64_t end, ReviewReason reason, std::string message);

    // Includes the random id, so two markers made from the same arguments do not compare equal.
    bool operator==(const ReviewMarker&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static ReviewMarker fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
