/*
 * Pins the JSON form of delivery reports and findings, and the rules for counting open findings
 * and failures. Most tests start from fullReport, turn it into a JSON tree with encoded, change
 * one value, and expect decoded to throw a DecodingError. The same key sets serve as the exact
 * list of written keys and as the list of required ones. The last coding test reads a record that
 * encoded did not produce, so a mistake made alike in writing and reading cannot cancel itself out
 * there.
 */
#include "PodcastCore/Review/DeliveryReport.hpp"
#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>
#include <tuple>

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;
using TranscriptFixtures::testID;
using Keys = std::set<std::string>;

namespace {

using TestSupport::keySet;

// The frame range follows from n: n = 2 gives 200 to 250. The arithmetic runs in int, so n = 3
// gives 300 to 350 without wrapping at 255.
DeliveryFinding finding(std::uint8_t n, DeliverySeverity severity, DeliveryDecision decision) {
    DeliveryFinding f{
        testID(n, 0x71), DeliveryFindingKind::editEdge, severity, "Pegelsprung", 100 * n, 100 * n + 50,
        decision};
    return f;
}

DeliveryReport fullReport() {
    DeliveryReport r;
    r.id = testID(1, 0x70);
    // The fraction .125 is exact in binary, so the round trip can be compared for strict equality.
    r.created = Base::Date{818000000.125};
    r.filePath = "/home/studio/Export/Folge 12.mp3";
    r.fileSHA256 = std::string(64, 'a');
    // Larger than 32 bits can hold (4,294,967,295), so a narrowing anywhere in the coding would
    // show up as a changed size.
    r.fileBytes = 5'000'000'000;
    r.sampleRate = 44100;
    r.channels = 2;
    r.decodedFrames = 10'000'000;
    r.measurement = LoudnessMeasurement{-16.1, -1.2, -1.5, -70.25, true, 3};
    // The expected figures differ from the decoded ones above (10,000,001 against 10,000,000
    // frames, 48000 against 44100, 1 against 2 channels), so swapped keys cannot pass unnoticed.
    r.expectedFrames = 10'000'001;
    r.expectedRate = 48000;
    r.expectedChannels = 1;
    r.audioReference = Base::Bytes(32, 0x5A);
    // CountsAndMadeValues depends on this mix and its order: two failures, two pending decisions,
    // and the pending ones at indexes 1 and 2.
    r.findings = {finding(1, DeliverySeverity::failure, DeliveryDecision::heard),
                  finding(2, DeliverySeverity::review, DeliveryDecision::pending),
                  finding(3, DeliverySeverity::failure, DeliveryDecision::pending)};
    return r;
}

// Compared as a whole set, so a key that is added to the record or dropped from it fails the round
// trip until this list follows.
const Keys reportKeys{"id",           "created",          "filePath",       "fileSHA256",  "fileBytes",
                      "sampleRate",   "channels",         "decodedFrames",  "measurement", "expectedFrames",
                      "expectedRate", "expectedChannels", "audioReference", "findings"};
const Keys findingKeys{"id", "kind", "severity", "message", "start", "end", "decision"};

} // namespace

TEST(DeliveryReportCoding, FullReportRoundTripsWithEveryKeyWritten) {
    DeliveryReport r = fullReport();
    EXPECT_EQ(Base::JSON::decodeText<DeliveryReport>(Base::JSON::encodeText(r)), r);
    nlohmann::json j = encoded(r);
    EXPECT_EQ(keySet(j), reportKeys);
    EXPECT_EQ(keySet(j["findings"][0]), findingKeys);
    EXPECT_EQ(j["created"], 818000000.125);
    EXPECT_EQ(j["fileBytes"], 5'000'000'000);
    EXPECT_EQ(j["findings"][0]["kind"], "editEdge");
    EXPECT_EQ(j["findings"][0]["severity"], "failure");
    EXPECT_EQ(j["findings"][0]["decision"], "heard");
    // 32 bytes are ten groups of three plus two left over, so Base64 needs 11 groups of 4
    // characters, 44 in all, with a single '=' as padding.
    std::string base64 = j["audioReference"];
    EXPECT_EQ(base64.size(), 44u);
    EXPECT_EQ(base64.back(), '=');

    // An empty fingerprint and no findings still write both keys.
    r.audioReference.clear();
    r.findings.clear();
    j = encoded(r);
    EXPECT_EQ(j["audioReference"], "");
    EXPECT_EQ(j["findings"], nlohmann::json::array());
    EXPECT_EQ(decoded<DeliveryReport>(j), r);
}

TEST(DeliveryReportCoding, EveryKeyIsRequired) {
    nlohmann::json j = encoded(fullReport());
    RecordCoding::expectRequired<DeliveryReport>(
        j, std::vector<std::string>(reportKeys.begin(), reportKeys.end()));
    // A finding is also decoded on its own, so its keys are checked without the surrounding
    // report.
    RecordCoding::expectRequired<DeliveryFinding>(
        j["findings"][0], std::vector<std::string>(findingKeys.begin(), findingKeys.end()));
    // These keys sit one level down; the error for a missing one has to come out of the decoding
    // of the whole report.
    for (const char* key : {"integratedLUFS", "valid", "invalidSamples"}) {
        SCOPED_TRACE(key);
        nlohmann::json bad = j;
        bad["measurement"].erase(key);
        EXPECT_THROW(decoded<DeliveryReport>(bad), Base::JSON::DecodingError);
    }
}

TEST(DeliveryReportCoding, EnumerationsUseTheirCaseNames) {
    // These strings are the stored form. Since unknown names are refused on reading, changing a
    // spelling makes records written with the old one undecodable.
    const std::pair<DeliveryFindingKind, const char*> kinds[] = {
        {DeliveryFindingKind::quietInterval, "quietInterval"},
        {DeliveryFindingKind::editEdge, "editEdge"},
        {DeliveryFindingKind::loudness, "loudness"},
        {DeliveryFindingKind::truePeak, "truePeak"},
        {DeliveryFindingKind::clipping, "clipping"},
        {DeliveryFindingKind::invalidSamples, "invalidSamples"},
        {DeliveryFindingKind::duration, "duration"},
        {DeliveryFindingKind::format, "format"},
        {DeliveryFindingKind::hotStart, "hotStart"},
        {DeliveryFindingKind::hotEnd, "hotEnd"},
        {DeliveryFindingKind::unmeasurable, "unmeasurable"},
        {DeliveryFindingKind::eventLimit, "eventLimit"},
    };
    for (auto [kind, name] : kinds) {
        // Severity information and decision waived do not occur in fullReport, so their round trip
        // is covered here.
        DeliveryFinding f = finding(1, DeliverySeverity::information, DeliveryDecision::waived);
        f.kind = kind;
        nlohmann::json j = encoded(f);
        EXPECT_EQ(j["kind"], name);
        EXPECT_EQ(decoded<DeliveryFinding>(j), f);
    }
    EXPECT_EQ(Base::JSON::wireName(DeliverySeverity::information), "information");
    EXPECT_EQ(Base::JSON::wireName(DeliverySeverity::review), "review");

    const std::tuple<DeliveryDecision, const char*, const char*> decisions[] = {
        {DeliveryDecision::pending, "pending", "Offen"},
        {DeliveryDecision::heard, "heard", "Abgehört"},
        {DeliveryDecision::waived, "waived", "Bewusst akzeptiert"},
    };
    // Pairs the table with allDeliveryDecisions by index, so the order of that array is fixed as
    // well. The wire name is what gets stored; the German title is separate and may differ from
    // it.
    for (std::size_t i = 0; i < 3; ++i) {
        auto [decision, name, label] = decisions[i];
        EXPECT_EQ(allDeliveryDecisions[i], decision);
        EXPECT_EQ(Base::JSON::wireName(decision), name);
        EXPECT_EQ(title(decision), label);
    }

    for (const char* key : {"kind", "severity", "decision"}) {
        SCOPED_TRACE(key);
        nlohmann::json j = encoded(fullReport());
        // Changes the last of the three findings, so decoding has to check the list to its end.
        j["findings"][2][key] = "sonstiges";
        EXPECT_THROW(decoded<DeliveryReport>(j), Base::JSON::DecodingError);
    }
}

TEST(DeliveryReportCoding, NumbersOutsideTheirFormsAreRefused) {
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // single change. The file size used is 2^64 - 1: it fits an unsigned 64-bit number but exceeds
    // the signed maximum of 9,223,372,036,854,775,807. The fingerprint row appends one character
    // outside the Base64 alphabet to four valid ones.
    struct {
        const char* what;
        void (*change)(nlohmann::json&);
    } bad[] = {
        {"fractional sample rate", [](nlohmann::json& j) { j["sampleRate"] = 44100.5; }},
        {"file size beyond 64 bits", [](nlohmann::json& j) { j["fileBytes"] = 18446744073709551615ull; }},
        {"negative invalid-sample count", [](nlohmann::json& j) { j["measurement"]["invalidSamples"] = -1; }},
        {"fractional invalid-sample count",
         [](nlohmann::json& j) { j["measurement"]["invalidSamples"] = 1.5; }},
        {"fingerprint that is no Base64", [](nlohmann::json& j) { j["audioReference"] = "Zm9v!"; }},
        {"finding list as object", [](nlohmann::json& j) { j["findings"] = nlohmann::json::object(); }},
    };
    for (auto c : bad) {
        SCOPED_TRACE(c.what);
        // Encoded afresh for each row, so that a refusal can only come from that row's change.
        nlohmann::json j = encoded(fullReport());
        c.change(j);
        EXPECT_THROW(decoded<DeliveryReport>(j), Base::JSON::DecodingError);
    }
}

TEST(DeliveryReportCoding, NonFiniteMeasurementIsNotWritten) {
    DeliveryReport r = fullReport();
    // JSON has no notation for infinity, so encoding must throw instead of writing a substitute.
    r.measurement.integratedLUFS = -INFINITY;
    EXPECT_THROW(Base::JSON::encodeText(r), Base::JSON::EncodingError);
    // NaN is unequal to itself, and the report's comparison passes that on: a report holding one
    // does not even equal itself.
    r.measurement.integratedLUFS = NAN;
    EXPECT_NE(r, r);
}

TEST(DeliveryReport, CountsAndMadeValues) {
    DeliveryReport r = fullReport();
    // Open means the decision is still pending, whatever the severity: findings 2 and 3. Technical
    // failures go by severity alone: findings 1 and 3.
    EXPECT_EQ(r.openFindings(), 2u);
    EXPECT_EQ(r.technicalFailures(), 2u); // a heard failure still counts
    // With one finding waived and the other heard, the open count falls from 2 to 0 while the
    // failures stay at 2.
    r.findings[1].decision = DeliveryDecision::waived;
    r.findings[2].decision = DeliveryDecision::heard;
    EXPECT_EQ(r.openFindings(), 0u);
    EXPECT_EQ(r.technicalFailures(), 2u);
    r.findings.clear();
    EXPECT_EQ(r.openFindings(), 0u);
    EXPECT_EQ(r.technicalFailures(), 0u);

    DeliveryFinding f =
        DeliveryFinding::make(DeliveryFindingKind::loudness, DeliverySeverity::review, "Zu leise", 0, 9);
    EXPECT_EQ(f.decision, DeliveryDecision::pending);
    // Each call to make must give a new id; only the ids are compared, so the differing message
    // plays no part.
    EXPECT_NE(f.id,
              DeliveryFinding::make(DeliveryFindingKind::loudness, DeliverySeverity::review, "", 0, 9).id);

    // The creation time is bracketed by two clock readings. Both bounds are inclusive because
    // consecutive readings may be equal.
    Base::Date before = Base::Date::now();
    DeliveryReport made = DeliveryReport::make("/x.wav", std::string(64, '0'), 1, 48000, 2, 1, {}, 1, 48000,
                                               2, Base::Bytes(32, 1), {f});
    EXPECT_GE(made.created, before);
    EXPECT_LE(made.created, Base::Date::now());
    EXPECT_EQ(made.findings, std::vector<DeliveryFinding>{f});
    EXPECT_EQ(made.filePath, "/x.wav");
    EXPECT_NE(made.id, Base::UUID{});
}

TEST(DeliveryReportCoding, ReportOfAnIndependentWriterDecodes) {
    DeliveryReport r = decoded<DeliveryReport>(TranscriptFixtures::independentRecord("report"));
    EXPECT_EQ(r.created, Base::Date{-12.5});
    EXPECT_EQ(r.filePath, "/tmp/Folge ä.mp3");
    EXPECT_TRUE(r.audioReference.empty());
    EXPECT_EQ(r.measurement, (LoudnessMeasurement{-16, -1, -1.5, -70, true, 0}));
    // ASSERT stops the test here if the count is wrong, since the next lines index the first
    // finding.
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, DeliveryFindingKind::hotEnd);
    EXPECT_EQ(r.findings[0].decision, DeliveryDecision::waived);
    EXPECT_EQ(Base::JSON::decodeText<DeliveryReport>(Base::JSON::encodeText(r)), r);
}
