/*
 * Pins the JSON form of a review marker: its key names, which keys may be left out, the spelling
 * of its enumerators and the error on bad input. A marker with every field set and one built by
 * make without track or anchors are encoded, compared with literal key sets and decoded again.
 * Success is judged by equality of the whole marker, so a lost field shows up without being named.
 */
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;
using TranscriptFixtures::testID;
using Keys = std::set<std::string>;

namespace {

using TestSupport::keySet;

// Sets all four optional members, so that all eleven keys get written. Each id is made from
// different arguments, so a codec that swapped two of them would break the equality check.
ReviewMarker fullMarker() {
    ReviewMarker m;
    m.id = testID(1, 0xE1);
    m.stage = AutopilotStageKind::export_;
    m.trackID = testID(1, 0xA1);
    m.start = 480;
    m.end = 96000;
    m.reason = ReviewReason::truePeak;
    m.message = "True Peak über −1 dBTP";
    m.sourceWordID = testID(1, 0xA4);
    m.sourceClipID = testID(1, 0xA2);
    m.sourceRange = TranscriptSourceRange{testID(1, 0xA3), 100, 200};
    m.decision = ReviewDecision::rejected;
    return m;
}

} // namespace

TEST(ReviewMarkerCoding, FullMarkerRoundTrips) {
    ReviewMarker m = fullMarker();
    EXPECT_EQ(Base::JSON::decodeText<ReviewMarker>(Base::JSON::encodeText(m)), m);
    // A round trip alone would still pass if a key were renamed in both directions, so the written
    // names are compared with literals too.
    nlohmann::json j = encoded(m);
    EXPECT_EQ(keySet(j), (Keys{"id", "stage", "trackID", "start", "end", "reason", "message", "sourceWordID",
                               "sourceClipID", "sourceRange", "decision"}));
    EXPECT_EQ(j["stage"], "export");
    EXPECT_EQ(j["reason"], "truePeak");
    EXPECT_EQ(j["decision"], "rejected");
    EXPECT_EQ(keySet(j["sourceRange"]), (Keys{"assetID", "start", "end"}));
}

TEST(ReviewMarkerCoding, MadeMarkerHasFreshIdNoAnchorsAndIsPending) {
    ReviewMarker a = ReviewMarker::make(AutopilotStageKind::sync, std::nullopt, 5, 5,
                                        ReviewReason::uncertainSync, "Audio Sync · unsicher");
    ReviewMarker b = ReviewMarker::make(AutopilotStageKind::sync, std::nullopt, 5, 5,
                                        ReviewReason::uncertainSync, "Audio Sync · unsicher");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    // With the id copied over, equality shows that nothing else differed between two markers made
    // from the same arguments.
    b.id = a.id;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.decision, ReviewDecision::pending);
    EXPECT_FALSE(a.sourceWordID || a.sourceClipID || a.sourceRange || a.trackID);
    EXPECT_EQ(a.start, 5);
    EXPECT_EQ(a.message, "Audio Sync · unsicher");

    // Without track and anchors exactly seven keys are written, and they read back equal.
    nlohmann::json j = encoded(a);
    EXPECT_EQ(keySet(j), (Keys{"id", "stage", "start", "end", "reason", "message", "decision"}));
    EXPECT_EQ(decoded<ReviewMarker>(j), a);
}

TEST(ReviewMarkerCoding, RequiredAndOptionalKeys) {
    ReviewMarker m = fullMarker();
    nlohmann::json j = encoded(m);
    RecordCoding::expectRequired<ReviewMarker>(
        j, {"id", "stage", "start", "end", "reason", "message", "decision"});
    // Key and callback must name the same member: the callback clears in the marker what the key
    // stands for in the JSON.
    RecordCoding::expectOptional(j, m, "trackID", [](ReviewMarker& x) { x.trackID.reset(); });
    RecordCoding::expectOptional(j, m, "sourceWordID", [](ReviewMarker& x) { x.sourceWordID.reset(); });
    RecordCoding::expectOptional(j, m, "sourceClipID", [](ReviewMarker& x) { x.sourceClipID.reset(); });
    RecordCoding::expectOptional(j, m, "sourceRange", [](ReviewMarker& x) { x.sourceRange.reset(); });
    // The source range is optional only as a whole. Once the object is present, a missing end is
    // an error and is not read as "no range".
    nlohmann::json range = j;
    range["sourceRange"].erase("end");
    EXPECT_THROW(decoded<ReviewMarker>(range), Base::JSON::DecodingError);
}

TEST(ReviewMarkerCoding, EnumerationsUseTheirCaseNames) {
    const std::pair<ReviewReason, const char*> reasons[] = {
        {ReviewReason::uncertainSync, "uncertainSync"},
        {ReviewReason::uncertainDrift, "uncertainDrift"},
        {ReviewReason::lowWordConfidence, "lowWordConfidence"},
        {ReviewReason::unavailableTranscription, "unavailableTranscription"},
        {ReviewReason::loudnessTarget, "loudnessTarget"},
        {ReviewReason::truePeak, "truePeak"},
        {ReviewReason::clipping, "clipping"},
        {ReviewReason::analysis, "analysis"},
    };
    for (auto [reason, name] : reasons) {
        EXPECT_EQ(wireName(reason), name);
        EXPECT_EQ(reviewReasonFromWireName(name), reason);
        ReviewMarker m = fullMarker();
        m.reason = reason;
        EXPECT_EQ(decoded<ReviewMarker>(encoded(m)), m);
    }
    const std::pair<ReviewDecision, const char*> decisions[] = {
        {ReviewDecision::pending, "pending"},
        {ReviewDecision::accepted, "accepted"},
        {ReviewDecision::rejected, "rejected"},
    };
    for (auto [decision, name] : decisions) {
        EXPECT_EQ(wireName(decision), name);
        EXPECT_EQ(reviewDecisionFromWireName(name), decision);
    }
    // Lookup by name is case-sensitive: "truePeak" is found above, "TruePeak" is not, and the
    // answer is an empty result rather than an exception.
    EXPECT_FALSE(reviewReasonFromWireName("TruePeak"));
    EXPECT_FALSE(reviewDecisionFromWireName(""));

    for (const char* key : {"stage", "reason", "decision"}) {
        SCOPED_TRACE(key);
        // Encoding afresh on each pass keeps a single bad value in the object, so each of the
        // three keys has to cause the error by itself.
        nlohmann::json j = encoded(fullMarker());
        j[key] = "unbekannt";
        EXPECT_THROW(decoded<ReviewMarker>(j), Base::JSON::DecodingError);
    }
}
