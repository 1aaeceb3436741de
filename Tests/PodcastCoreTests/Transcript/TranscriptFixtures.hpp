/*
 * Builds transcript and cut-plan records from a small number n, with no clock or random source, so
 * a test can call the same builder twice and compare the results. Larger records nest smaller
 * ones: the plan holds a manifest, and both hold sample tokens. Track and asset ids keep the
 * families 0xA1 and 0xA3 throughout, so track 1 and asset 1 of the manifest are those of
 * sampleToken(1). The last function reads expected JSON from disk instead.
 */
#pragma once

// Records with every field away from its default, for the coding tests of transcripts, Word plans and
// customer rounds.

#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace TranscriptFixtures {

// Distinct identifiers whose text has letters, so that the written case shows.
inline Base::UUID testID(std::uint8_t n, std::uint8_t family = 0xA0) {
    // The family becomes the first byte, n the last, and 0xBC fills the rest: testID(1, 0xA1)
    // reads A1BCBCBC-BCBC-BCBC-BCBC-BCBCBCBCBC01.
    return TestSupport::fixedID(n, family, 0xBC);
}

inline PodcastCore::TranscriptToken sampleToken(std::uint8_t n) {
    PodcastCore::TranscriptToken t;
    t.trackID = testID(n, 0xA1);
    t.clipID = testID(n, 0xA2);
    t.assetID = testID(n, 0xA3);
    t.wordID = testID(n, 0xA4);
    t.text = "Wörter" + std::to_string(n);
    t.start = 48000 * n + 7;
    t.end = 48000 * n + 9000;
    t.confidence = 0.625;
    t.partial = true;
    return t;
}

inline PodcastCore::TranscriptWord sampleWord(std::uint8_t n) {
    return {testID(n, 0xB1), "Straße" + std::to_string(n), 1000 * n + 3, 1000 * n + 500, 0.875};
}

inline PodcastCore::WordManifest sampleManifest(std::int64_t version = 1) {
    using namespace PodcastCore;
    WordManifest m;
    m.version = version;
    m.exportID = testID(1, 0xC1);
    WordClipReference clip{testID(1, 0xC2), testID(1, 0xA3), 480, 96000, 44100};
    m.reference.tracks = {WordTrackReference{testID(1, 0xA1), 2, {clip}}};
    m.reference.assets = {WordAssetReference{testID(1, 0xA3), "ABC.f32", 1234567, 2}};
    m.reference.tokens = {sampleToken(1), sampleToken(2)};
    // The anchors name the tokens in reverse order, so a reader that pairs the two lists by
    // position ends up with a different record.
    m.anchors = {WordAnchor{testID(1, 0xC3), sampleToken(2)}, WordAnchor{testID(2, 0xC3), sampleToken(1)}};
    return m;
}

// n reaches only the ids of the proposal, issue and comment and the two track ids beside them.
// Tokens, exportID and manifest stay the same, so plans for different n belong to one export.
inline PodcastCore::WordCutPlan samplePlan(std::uint8_t n = 1) {
    using namespace PodcastCore;
    WordCutPlan p;
    WordCutProposal proposal;
    proposal.id = testID(n, 0xD1);
    proposal.trackID = testID(n, 0xA1);
    proposal.start = 55;
    proposal.end = 9055;
    proposal.text = "Wörter1 Wörter2";
    proposal.warning = "Unsichere Wortgrenze: vor dem Schnitt vorhören";
    proposal.tokens = {sampleToken(1), sampleToken(2)};
    p.proposals = {proposal};
    WordImportIssue issue;
    issue.id = testID(n, 0xD2);
    issue.trackID = testID(n, 0xA1);
    issue.start = 100;
    issue.end = 200;
    issue.message = "Text verändert, Audio bleibt erhalten: a → b";
    issue.token = sampleToken(3);
    p.issues = {issue};
    p.exportID = testID(1, 0xC1);
    p.comments = {WordCustomerComment{testID(n, 0xD3), "Kundin", "Bitte kürzen", {sampleToken(4)}}};
    p.changeAuthors = {"Anna", "Bert"};
    p.manifest = sampleManifest();
    return p;
}

// One member of the fixture written by Review/Fixtures/make_review_records.py (an independent writer).
inline nlohmann::json independentRecord(const char* member) {
    // A file that cannot be opened leaves the text empty and parse throws; at throws for an
    // unknown member.
    std::ifstream in(std::string(BRISOLETTE_TEST_DIR) + "/Review/Fixtures/review-records.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str()).at(member);
}

} // namespace TranscriptFixtures
