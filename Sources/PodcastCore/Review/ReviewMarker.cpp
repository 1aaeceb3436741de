/*
 * Builds review markers and converts them to and from JSON under the same keys; neither make nor
 * fromJSON tests ranges or anchors, which validateMarkers does against the session's assets.
 */
#include "PodcastCore/Review/ReviewMarker.hpp"

namespace PodcastCore {

using namespace Base::JSON;

ReviewMarker ReviewMarker::make(AutopilotStageKind stage, std::optional<Base::UUID> trackID,
                                std::int64_t start, std::int64_t end, ReviewReason reason,
                                std::string message) {
    ReviewMarker m;
    m.id = Base::UUID::random();
    m.stage = stage;
    m.trackID = trackID;
    m.start = start;
    m.end = end;
    m.reason = reason;
    m.message = std::move(message);
    return m;
}

void ReviewMarker::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "stage", stage);
    put(out, "trackID", trackID);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "reason", reason);
    put(out, "message", message);
    put(out, "sourceWordID", sourceWordID);
    put(out, "sourceClipID", sourceClipID);
    put(out, "sourceRange", sourceRange);
    put(out, "decision", decision);
}

// Fills a default marker key by key. trackID and the three anchors may be absent, since make
// itself leaves the anchors empty and a marker can concern the whole mix. decision is required, so
// a marker lacking it is not quietly taken as pending.
ReviewMarker ReviewMarker::fromJSON(const Value& in) {
    requireObject(in);
    ReviewMarker m;
    m.id = required<Base::UUID>(in, "id");
    m.stage = required<AutopilotStageKind>(in, "stage");
    m.trackID = optional<Base::UUID>(in, "trackID");
    m.start = required<std::int64_t>(in, "start");
    m.end = required<std::int64_t>(in, "end");
    m.reason = required<ReviewReason>(in, "reason");
    m.message = required<std::string>(in, "message");
    m.sourceWordID = optional<Base::UUID>(in, "sourceWordID");
    m.sourceClipID = optional<Base::UUID>(in, "sourceClipID");
    m.sourceRange = optional<TranscriptSourceRange>(in, "sourceRange");
    m.decision = required<ReviewDecision>(in, "decision");
    return m;
}

} // namespace PodcastCore
