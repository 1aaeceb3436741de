/*
 * Pins down the JSON form of a cut plan and its manifest, then the rules for preselecting
 * proposals and placing comments. The coding tests start from a fresh sample plan, encode it, and
 * then compare the written keys, drop or alter keys, or decode the result and compare it with the
 * starting value. Equality carries the round-trip checks, so the first test also shows that a
 * small difference deep in the manifest is noticed. The last two tests leave JSON aside and work
 * on values built from the sample fixtures.
 */
#include "PodcastCore/Transcript/WordCutPlan.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

using namespace PodcastCore;
using namespace TranscriptFixtures;
using RecordCoding::decoded;
using RecordCoding::encoded;
using Keys = std::set<std::string>;

namespace {

using TestSupport::keySet;

// Goes through JSON text and not just a JSON value, so number formatting and string escaping
// belong to the round trip too.
template <class T> T throughText(const T& value) {
    return Base::JSON::decodeText<T>(Base::JSON::encodeText(value));
}

} // namespace

TEST(WordCutPlanCoding, PlanWithEveryPartRoundTrips) {
    WordCutPlan plan = samplePlan();
    EXPECT_EQ(throughText(plan), plan);
    EXPECT_EQ(throughText(sampleManifest(2)).version, 2); // read, not defaulted

    // The comparison reaches into the manifest.
    WordCutPlan other = plan;
    // One frame in one clip is the smallest difference there can be. If the comparison skipped the
    // manifest, the round-trip check above would pass even when the manifest was lost.
    other.manifest.reference.tracks[0].clips[0].start += 1;
    EXPECT_NE(other, plan);
}

TEST(WordCutPlanCoding, WrittenKeys) {
    WordCutPlan plan = samplePlan();
    nlohmann::json j = encoded(plan);
    // Comparing whole key sets fails on a surplus key as well as on a missing one; the order of
    // the keys plays no part.
    EXPECT_EQ(keySet(j), (Keys{"proposals", "issues", "exportID", "comments", "changeAuthors", "manifest"}));
    EXPECT_EQ(keySet(j["proposals"][0]),
              (Keys{"id", "trackID", "start", "end", "text", "warning", "tokens"}));
    // The sample issue has both of its optionals set, so this is the widest key set; the narrow
    // one is checked after the resets below.
    EXPECT_EQ(keySet(j["issues"][0]), (Keys{"id", "trackID", "start", "end", "message", "token"}));
    EXPECT_EQ(keySet(j["comments"][0]), (Keys{"id", "author", "text", "tokens"}));
    EXPECT_EQ(keySet(j["manifest"]), (Keys{"version", "exportID", "reference", "anchors"}));
    EXPECT_EQ(keySet(j["manifest"]["reference"]), (Keys{"tracks", "assets", "tokens"}));
    EXPECT_EQ(keySet(j["manifest"]["reference"]["tracks"][0]), (Keys{"id", "channels", "clips"}));
    EXPECT_EQ(keySet(j["manifest"]["reference"]["tracks"][0]["clips"][0]),
              (Keys{"id", "assetID", "start", "offset", "length"}));
    EXPECT_EQ(keySet(j["manifest"]["reference"]["assets"][0]),
              (Keys{"id", "filename", "frames", "channels"}));
    EXPECT_EQ(keySet(j["manifest"]["anchors"][0]), (Keys{"id", "token"}));

    // Absent optionals are left out; empty lists are still written.
    plan.proposals[0].warning.reset();
    plan.issues[0].trackID.reset();
    plan.issues[0].token.reset();
    plan.comments.clear();
    plan.changeAuthors.clear();
    j = encoded(plan);
    EXPECT_FALSE(j["proposals"][0].contains("warning"));
    EXPECT_EQ(keySet(j["issues"][0]), (Keys{"id", "start", "end", "message"}));
    // Reading a missing key through a non-const json yields null, which differs from an empty
    // array, so this fails for an omitted list as well as for a null one.
    EXPECT_EQ(j["comments"], nlohmann::json::array());
    EXPECT_EQ(j["changeAuthors"], nlohmann::json::array());
    // The thinned plan must come back equal too: an absent key reads as an empty optional, and []
    // as an empty list.
    EXPECT_EQ(throughText(plan), plan);
}

TEST(WordCutPlanCoding, RequiredKeysAreRefused) {
    WordCutPlan plan = samplePlan();
    nlohmann::json j = encoded(plan);
    // All six plan keys are required; the empty defaults only serve values built in code.
    RecordCoding::expectRequired<WordCutPlan>(
        j, {"proposals", "issues", "exportID", "comments", "changeAuthors", "manifest"});
    // "warning" is not in this list because a proposal may lack it; the same holds for "trackID"
    // and "token" of an issue. OptionalKeysReadAsAbsent covers the three.
    RecordCoding::expectRequired<WordCutProposal>(j["proposals"][0],
                                                  {"id", "trackID", "start", "end", "text", "tokens"});
    RecordCoding::expectRequired<WordImportIssue>(j["issues"][0], {"id", "start", "end", "message"});
    RecordCoding::expectRequired<WordCustomerComment>(j["comments"][0], {"id", "author", "text", "tokens"});

    // This is a reference into j, so j must stay unchanged while m is in use; the broken variants
    // below are made on copies.
    const nlohmann::json& m = j["manifest"];
    RecordCoding::expectRequired<WordManifest>(m, {"version", "exportID", "reference", "anchors"});
    RecordCoding::expectRequired<WordProjectReference>(m["reference"], {"tracks", "assets", "tokens"});
    RecordCoding::expectRequired<WordTrackReference>(m["reference"]["tracks"][0],
                                                     {"id", "channels", "clips"});
    RecordCoding::expectRequired<WordClipReference>(m["reference"]["tracks"][0]["clips"][0],
                                                    {"id", "assetID", "start", "offset", "length"});
    RecordCoding::expectRequired<WordAssetReference>(m["reference"]["assets"][0],
                                                     {"id", "filename", "frames", "channels"});
    RecordCoding::expectRequired<WordAnchor>(m["anchors"][0], {"id", "token"});

    // A broken word deep in the manifest fails the whole plan.
    nlohmann::json deep = j;
    // A number is not taken for a boolean, not even 1 for true.
    deep["manifest"]["anchors"][1]["token"]["partial"] = 1;
    EXPECT_THROW(decoded<WordCutPlan>(deep), Base::JSON::DecodingError);
    nlohmann::json version = j;
    // 1.5 must be refused and not cut down to 1, which would pass as a valid version.
    version["manifest"]["version"] = 1.5;
    EXPECT_THROW(decoded<WordCutPlan>(version), Base::JSON::DecodingError);
}

TEST(WordCutPlanCoding, OptionalKeysReadAsAbsent) {
    WordCutPlan plan = samplePlan();
    nlohmann::json j = encoded(plan);
    // The lambda clears the member that belongs to the named key, which describes the value
    // expected when that key is absent.
    RecordCoding::expectOptional(j["proposals"][0], plan.proposals[0], "warning",
                                 [](WordCutProposal& p) { p.warning.reset(); });
    RecordCoding::expectOptional(j["issues"][0], plan.issues[0], "trackID",
                                 [](WordImportIssue& i) { i.trackID.reset(); });
    RecordCoding::expectOptional(j["issues"][0], plan.issues[0], "token",
                                 [](WordImportIssue& i) { i.token.reset(); });
}

TEST(WordCutPlanCoding, CommentIgnoresUnknownKeys) {
    WordCustomerComment comment = samplePlan().comments[0];
    nlohmann::json j = encoded(comment);
    j["color"] = "gelb";
    EXPECT_EQ(decoded<WordCustomerComment>(j), comment);
}

TEST(WordCutPlan, ApplicabilityAndDefaultSelection) {
    WordCutPlan plan = samplePlan();
    WordCutProposal clean = plan.proposals[0];
    clean.warning.reset();
    WordCutProposal empty = clean; // no tokens: can apply
    // The copies need ids of their own: defaultSelection returns a set of ids, and with a shared
    // id a wrongly selected proposal would vanish behind a right one.
    empty.id = testID(7, 0xD1);
    empty.tokens.clear();
    WordCutProposal legacy = clean;
    legacy.id = testID(8, 0xD1);
    // A single token without an asset is enough to make the whole proposal inapplicable.
    legacy.tokens[1].assetID.reset();
    // Keeps the sample's warning, which leaves the proposal applicable but takes it out of the
    // default selection.
    WordCutProposal warned = plan.proposals[0];
    warned.id = testID(9, 0xD1);

    struct {
        const WordCutProposal* proposal;
        bool canApply, selected;
    } cases[] = {{&clean, true, true}, {&empty, true, true}, {&legacy, false, false}, {&warned, true, false}};
    for (auto c : cases) {
        EXPECT_EQ(c.proposal->canApply(), c.canApply);
        EXPECT_EQ(c.proposal->selectedByDefault(), c.selected);
    }
    plan.proposals = {clean, empty, legacy, warned};
    // Of the four, legacy drops out because it cannot be applied and warned because of its
    // warning, which leaves two ids.
    EXPECT_EQ(plan.defaultSelection(), (std::set<Base::UUID>{clean.id, empty.id}));
}

TEST(WordCutPlan, CommentPlaceComesFromItsTokens) {
    WordCustomerComment none;
    EXPECT_FALSE(none.trackID());
    EXPECT_EQ(none.start(), 0);
    EXPECT_EQ(none.end(), 0);

    // Out of time order: start and end are extremes, the track is the first token's.
    WordCustomerComment c;
    // The list order is 5, 2, 3, so the earliest start sits in the middle. The largest end belongs
    // to token 3, not to token 5, which starts last, so taking the end of the latest word would
    // give the wrong result.
    TranscriptToken late = sampleToken(5), early = sampleToken(2), longest = sampleToken(3);
    longest.end = 10'000'000;
    c.tokens = {late, early, longest};
    EXPECT_EQ(c.trackID(), late.trackID);
    EXPECT_EQ(c.start(), early.start);
    EXPECT_EQ(c.end(), 10'000'000);
}
