/*
 * Pins the JSON form of a customer revision and the small value rules of its parts. Two builders
 * supply the material: fullRevision() nests sampleAssessment(), and the coding tests turn it into
 * a JSON tree, check or damage that tree, and read it back. Damaged input has to end in a
 * DecodingError, while reordered or repeated set entries have to give the same value. The
 * remaining tests cover construction through make(), the shortening of names, equality and the
 * choice of acoustic suggestions. Each test builds its own values, so their order does not matter.
 */
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include "Base/Unicode.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>

using namespace PodcastCore;
using namespace TranscriptFixtures;
using RecordCoding::decoded;
using RecordCoding::encoded;
using Keys = std::set<std::string>;

namespace {

using TestSupport::keySet;

// The id is formed like that of the proposal in samplePlan(n), which is how an assessment finds
// its proposal. Both suggested bounds lie 10 outside the originals (990 against 1000, 5010 against
// 5000) and the suggestion is allowed, so a test that needs an unmoved or disallowed one has to
// change those fields itself.
AcousticCutAssessment sampleAssessment(std::uint8_t n) {
    return {testID(n, 0xD1),
            testID(n, 0xA1),
            testID(n, 0xA2),
            testID(n, 0xA3),
            1000,
            5000,
            990,
            5010,
            -42.5,
            -38.25,
            true,
            {"Leiser Schnittpunkt 10 ms früher"}};
}

// acousticReview, studioApproval and the task's trackID are all present, so that a test can take
// them away and compare.
CustomerRevision fullRevision() {
    CustomerRevision r;
    r.id = testID(1, 0xF1);
    // Fractions such as .25 and .5 are exact in binary, which lets the tests compare dates for
    // equality after a trip through text.
    r.created = Base::Date{819123456.25};
    r.documents = {CustomerWordDocument{testID(1, 0xF2), "Kunde A.docx", samplePlan(1)},
                   CustomerWordDocument{testID(2, 0xF2), "Kunde B.docx", samplePlan(2)}};
    // One proposal id from each document; appliedCuts below agrees with these two.
    r.selected = {testID(1, 0xD1), testID(2, 0xD1)};
    r.state = CustomerReviewState::applied;
    CustomerReviewTask task;
    task.id = testID(1, 0xF3);
    task.document = "Kunde A.docx";
    task.author = "Anna, Bert";
    task.message = "Bitte kürzen";
    task.trackID = testID(1, 0xA1);
    task.start = 48000;
    task.end = 96000;
    task.tokens = {sampleToken(1)};
    task.state = CustomerTaskState::completed;
    r.tasks = {task};
    r.appliedCuts = 2;
    // Four bytes, one of them 250, bring both padding and a plus sign into the Base64 text. Only
    // the second proposal has its suggestion switched on, so useSuggestions cannot be confused
    // with selected.
    r.acousticReview =
        AcousticReview{{1, 2, 3, 250}, {sampleAssessment(1), sampleAssessment(2)}, {testID(2, 0xD1)}};
    r.studioApproval = CustomerApproval{Base::Date{820000000.5}, Base::Bytes(32, 0xEE)};
    return r;
}

} // namespace

TEST(CustomerRevisionCoding, FullRoundTrips) {
    CustomerRevision r = fullRevision();
    EXPECT_EQ(Base::JSON::decodeText<CustomerRevision>(Base::JSON::encodeText(r)), r);
    // The copy without its two optional parts must come back without them, not with empty ones.
    CustomerRevision bare = r;
    bare.acousticReview.reset();
    bare.studioApproval.reset();
    EXPECT_EQ(Base::JSON::decodeText<CustomerRevision>(Base::JSON::encodeText(bare)), bare);
}

TEST(CustomerRevisionCoding, WrittenKeysAndForms) {
    CustomerRevision r = fullRevision();
    nlohmann::json j = encoded(r);
    // Whole key sets are compared, so an additional key fails here just as a missing one does.
    EXPECT_EQ(keySet(j), (Keys{"id", "created", "documents", "selected", "state", "tasks", "appliedCuts",
                               "acousticReview", "studioApproval"}));
    EXPECT_EQ(keySet(j["documents"][0]), (Keys{"id", "filename", "plan"}));
    EXPECT_EQ(keySet(j["tasks"][0]),
              (Keys{"id", "document", "author", "message", "trackID", "start", "end", "tokens", "state"}));
    EXPECT_EQ(keySet(j["acousticReview"]), (Keys{"audioReference", "assessments", "useSuggestions"}));
    EXPECT_EQ(keySet(j["acousticReview"]["assessments"][0]),
              (Keys{"id", "trackID", "clipID", "assetID", "originalStart", "originalEnd", "suggestedStart",
                    "suggestedEnd", "leftRMSDBFS", "rightRMSDBFS", "canUseSuggestion", "messages"}));
    EXPECT_EQ(keySet(j["studioApproval"]), (Keys{"date", "audioReference"}));

    // Dates are seconds since 2001, bytes Base64, states their case names.
    EXPECT_EQ(j["created"], 819123456.25);
    EXPECT_EQ(j["studioApproval"]["date"], 820000000.5);
    // Bytes 1, 2, 3 give "AQID"; the single byte 250 gives "+g" and two padding signs.
    EXPECT_EQ(j["acousticReview"]["audioReference"], "AQID+g==");
    EXPECT_EQ(j["state"], "applied");
    EXPECT_EQ(j["tasks"][0]["state"], "completed");

    // An absent optional value leaves its key out altogether. Writing null instead would fail,
    // because contains() is true for a key that holds null.
    CustomerRevision bare = r;
    bare.acousticReview.reset();
    bare.studioApproval.reset();
    bare.tasks[0].trackID.reset();
    j = encoded(bare);
    EXPECT_FALSE(j.contains("acousticReview"));
    EXPECT_FALSE(j.contains("studioApproval"));
    EXPECT_FALSE(j["tasks"][0].contains("trackID"));
    EXPECT_EQ(decoded<CustomerRevision>(j), bare);
}

TEST(CustomerRevisionCoding, RequiredKeysAreRefused) {
    CustomerRevision r = fullRevision();
    nlohmann::json j = encoded(r);
    // acousticReview and studioApproval are left out of this list, and trackID out of the task's
    // list, because a record without them is valid.
    RecordCoding::expectRequired<CustomerRevision>(
        j, {"id", "created", "documents", "selected", "state", "tasks", "appliedCuts"});
    RecordCoding::expectRequired<CustomerWordDocument>(j["documents"][0], {"id", "filename", "plan"});
    RecordCoding::expectRequired<CustomerReviewTask>(
        j["tasks"][0], {"id", "document", "author", "message", "start", "end", "tokens", "state"});
    RecordCoding::expectRequired<AcousticReview>(j["acousticReview"],
                                                 {"audioReference", "assessments", "useSuggestions"});
    RecordCoding::expectRequired<AcousticCutAssessment>(
        j["acousticReview"]["assessments"][0],
        {"id", "trackID", "clipID", "assetID", "originalStart", "originalEnd", "suggestedStart",
         "suggestedEnd", "leftRMSDBFS", "rightRMSDBFS", "canUseSuggestion", "messages"});
    RecordCoding::expectRequired<CustomerApproval>(j["studioApproval"], {"date", "audioReference"});
}

TEST(CustomerRevisionCoding, OptionalKeysReadAsAbsent) {
    CustomerRevision r = fullRevision();
    nlohmann::json j = encoded(r);
    // The lambda describes the value expected when the key is missing: the same revision with just
    // that field reset.
    RecordCoding::expectOptional(j, r, "acousticReview",
                                 [](CustomerRevision& x) { x.acousticReview.reset(); });
    RecordCoding::expectOptional(j, r, "studioApproval",
                                 [](CustomerRevision& x) { x.studioApproval.reset(); });
    RecordCoding::expectOptional(j["tasks"][0], r.tasks[0], "trackID",
                                 [](CustomerReviewTask& t) { t.trackID.reset(); });
}

TEST(CustomerRevisionCoding, SpecificValueRules) {
    // Each entry damages one place of an otherwise valid record, so a failure points at one rule.
    // "Erledigt" is the title shown for a completed task, not its stored name. "7u7u" alone is
    // valid Base64 for three 0xEE bytes, which leaves the line break as the only error, and
    // "AQID+g" is the fixture's own reference without its padding.
    struct {
        const char* what;
        void (*change)(nlohmann::json&);
    } bad[] = {
        {"unknown round state", [](nlohmann::json& j) { j["state"] = "closed"; }},
        {"unknown task state", [](nlohmann::json& j) { j["tasks"][0]["state"] = "Erledigt"; }},
        {"base64 with a line break",
         [](nlohmann::json& j) { j["studioApproval"]["audioReference"] = "7u7u\n7u7u"; }},
        {"base64 without padding",
         [](nlohmann::json& j) { j["acousticReview"]["audioReference"] = "AQID+g"; }},
        {"fractional applied cuts", [](nlohmann::json& j) { j["appliedCuts"] = 2.5; }},
        {"selected id that is no UUID", [](nlohmann::json& j) { j["selected"][0] = "42"; }},
        {"selected as one text", [](nlohmann::json& j) { j["selected"] = j["selected"][0]; }},
        {"date as text", [](nlohmann::json& j) { j["created"] = "2026-12-16"; }},
        {"message that is no text",
         [](nlohmann::json& j) { j["acousticReview"]["assessments"][1]["messages"][0] = 3; }},
    };
    for (auto c : bad) {
        SCOPED_TRACE(c.what);
        // Encoded anew for each entry, so that the damage of one cannot cause the exception
        // expected from the next.
        nlohmann::json j = encoded(fullRevision());
        c.change(j);
        EXPECT_THROW(decoded<CustomerRevision>(j), Base::JSON::DecodingError);
    }
}

TEST(CustomerRevisionCoding, SetsCompareAsSetsWhateverTheirOrderOnDisk) {
    CustomerRevision r = fullRevision();
    nlohmann::json j = encoded(r);
    // Written sorted (the identifiers' text order), so the same value always gives the same text.
    EXPECT_EQ(j["selected"][0], testID(1, 0xD1).text());
    // After the changes selected reads 2, 1, 2 and useSuggestions reads 2, 2. Taken as sets they
    // are {1, 2} and {2}, the values of the fixture.
    nlohmann::json reversed = j;
    std::swap(reversed["selected"][0], reversed["selected"][1]);
    reversed["selected"].push_back(reversed["selected"][0]); // a repeated id collapses
    reversed["acousticReview"]["useSuggestions"] = {testID(2, 0xD1).text(), testID(2, 0xD1).text()};
    EXPECT_EQ(decoded<CustomerRevision>(reversed), r);
}

TEST(CustomerRevision, ProposalsOfAllDocumentsInDocumentOrder) {
    CustomerRevision r = fullRevision();
    auto proposals = r.proposals();
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[0].id, testID(1, 0xD1));
    EXPECT_EQ(proposals[1].id, testID(2, 0xD1));
}

TEST(CustomerRevision, TaskStatesAndTheirTitles) {
    // The rows are in the order expected of allCustomerTaskStates. The stored name and the German
    // title are separate texts, and only the name belongs in a file.
    const std::tuple<CustomerTaskState, const char*, const char*> cases[] = {
        {CustomerTaskState::pending, "pending", "Offen"},
        {CustomerTaskState::completed, "completed", "Erledigt"},
        {CustomerTaskState::dismissed, "dismissed", "Verworfen"},
    };
    // The loop indexes both lists up to 2, so another size has to end the test first. It also
    // shows a state that was added without a row here.
    ASSERT_EQ(allCustomerTaskStates.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto [state, name, label] = cases[i];
        EXPECT_EQ(allCustomerTaskStates[i], state);
        EXPECT_EQ(Base::JSON::wireName(state), name);
        EXPECT_EQ(title(state), label);
    }
    EXPECT_EQ(Base::JSON::wireName(CustomerReviewState::dismissed), "dismissed");
}

TEST(CustomerRevision, MadeTaskIsPendingWithAFreshId) {
    auto a = CustomerReviewTask::make("a.docx", "Anna", "Text", testID(1), 10, 20, {sampleToken(1)});
    auto b = CustomerReviewTask::make("a.docx", "Anna", "Text", testID(1), 10, 20, {sampleToken(1)});
    EXPECT_EQ(a.state, CustomerTaskState::pending);
    EXPECT_NE(a, b);
    // With the id copied over, the two are equal, which proves that nothing else differed.
    b.id = a.id;
    EXPECT_EQ(a, b);
}

// Characters here are what a reader sees as one, not bytes or code points. An e with a combining
// accent is three bytes but counts once, so 499 letters plus that one make 500 and only the z is
// dropped.
TEST(CustomerRevision, DocumentNameIsCutToFiveHundredCharacters) {
    auto letters = [](std::size_t n) { return std::string(n, 'a'); };
    struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {letters(500), letters(500)},
        {letters(501), letters(500)},
        {letters(499) + "e\u0301" + "z", letters(499) + "e\u0301"}, // the accent stays with its letter
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomerWordDocument::make(c.name, samplePlan()).filename, c.expected);

    // 500 characters of many bytes each are cut further, at a character boundary, to what a round stores.
    std::string heavy;
    // 500 characters of five bytes make 2500 bytes. The result keeps 2000 of them, which is 400
    // whole characters with no accent torn off.
    for (int i = 0; i < 500; ++i)
        heavy += "e\u0301\u0301"; // five bytes per character
    std::string cut = CustomerWordDocument::make(heavy, samplePlan()).filename;
    EXPECT_EQ(cut.size(), 2000u);
    EXPECT_EQ(Base::Unicode::graphemeCount(cut), 400u);

    auto a = CustomerWordDocument::make("x.docx", samplePlan());
    auto b = CustomerWordDocument::make("x.docx", samplePlan());
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.plan, samplePlan());
}

// A suggestion is switched on when it is allowed and moves at least one bound. The first and
// fourth assessments pass; the second moves nothing, and the third moves both bounds but is not
// allowed.
TEST(AcousticReview, MadeReviewUsesOnlySuggestionsThatMoveABoundary) {
    AcousticCutAssessment moved = sampleAssessment(1);
    AcousticCutAssessment unmoved = sampleAssessment(2);
    unmoved.suggestedStart = unmoved.originalStart;
    unmoved.suggestedEnd = unmoved.originalEnd;
    AcousticCutAssessment unsafe = sampleAssessment(3);
    unsafe.canUseSuggestion = false;
    AcousticCutAssessment endOnly = sampleAssessment(4);
    endOnly.suggestedStart = endOnly.originalStart;

    EXPECT_TRUE(moved.changesBoundary());
    EXPECT_FALSE(unmoved.changesBoundary());
    EXPECT_TRUE(endOnly.changesBoundary());

    AcousticReview review = AcousticReview::make({9}, {moved, unmoved, unsafe, endOnly});
    EXPECT_EQ(review.useSuggestions, (std::set<Base::UUID>{moved.id, endOnly.id}));
    // make() filters only the set of suggestions; the assessments themselves are all kept.
    EXPECT_EQ(review.assessments.size(), 4u);
    EXPECT_EQ(review.audioReference, Base::Bytes{9});
    EXPECT_TRUE(AcousticReview::make({}, {}).useSuggestions.empty());
}

TEST(AcousticReview, NaNLevelIsUnequalAndNotWritten) {
    AcousticCutAssessment a = sampleAssessment(1);
    // NaN is unequal to itself, so a record holding one does not even equal its own copy.
    a.leftRMSDBFS = NAN;
    EXPECT_NE(a, a);
    AcousticCutAssessment b = sampleAssessment(1);
    // JSON has no form for infinity. The encoder must throw rather than write a replacement, also
    // when the value sits deep inside a revision.
    b.rightRMSDBFS = -INFINITY;
    EXPECT_THROW(Base::JSON::encodeText(b), Base::JSON::EncodingError);
    CustomerRevision r = fullRevision();
    r.acousticReview->assessments[0] = b;
    EXPECT_THROW(Base::JSON::encodeText(r), Base::JSON::EncodingError);
}

TEST(CustomerRevisionCoding, RoundOfAnIndependentWriterDecodes) {
    // This record does not come from our encoder, so a mistake shared by our writer and reader
    // would show here. dump(2) indents the text, which the decoder has to accept.
    nlohmann::json j = independentRecord("revision");
    CustomerRevision r = Base::JSON::decodeText<CustomerRevision>(j.dump(2));
    EXPECT_EQ(r.id, testID(1, 0xF1));
    EXPECT_EQ(r.created, Base::Date{819123456.25});
    EXPECT_EQ(r.selected, (std::set<Base::UUID>{testID(1, 0xD1)}));
    EXPECT_EQ(r.state, CustomerReviewState::applied);
    EXPECT_FALSE(r.studioApproval);
    ASSERT_EQ(r.documents.size(), 1u);
    const WordCutPlan& plan = r.documents[0].plan;
    EXPECT_EQ(plan.proposals[0].text, "Grüße");
    EXPECT_FALSE(plan.proposals[0].warning);
    EXPECT_FALSE(plan.issues[0].token);
    EXPECT_EQ(plan.manifest.anchors[0].token, plan.manifest.reference.tokens[0]);
    // 0.1 has no exact binary form; the comparison holds because reading the text gives the same
    // nearest double as the literal.
    EXPECT_EQ(plan.manifest.anchors[0].token.confidence, 0.1);
    const TranscriptToken& legacy = plan.comments[0].tokens[0];
    // A legacy token is expected to report full confidence.
    EXPECT_TRUE(legacy.isLegacy());
    EXPECT_EQ(legacy.confidence, 1.0);
    EXPECT_EQ(r.tasks[0].state, CustomerTaskState::dismissed);
    EXPECT_FALSE(r.tasks[0].trackID);
    ASSERT_TRUE(r.acousticReview);
    EXPECT_EQ(r.acousticReview->audioReference, (Base::Bytes{0, 1, 2, 3}));
    EXPECT_EQ(r.acousticReview->assessments[0].rightRMSDBFS, -1e-05);
    EXPECT_TRUE(r.acousticReview->useSuggestions.empty());
    // Our own writing reads back to the same value.
    EXPECT_EQ(Base::JSON::decodeText<CustomerRevision>(Base::JSON::encodeText(r)), r);
}
