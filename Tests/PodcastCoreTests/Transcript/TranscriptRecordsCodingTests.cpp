/*
 * Pins down the JSON form of the transcript records and the small rules they carry themselves. The
 * coding tests encode a sample record, change single keys of the resulting JSON and decode it
 * again, so a failure points at one key. The later tests work on records in memory: identity
 * strings, legacy and phrase checks, issue bounds and the overlap search of SourceWordIndex. The
 * tests share no mutable state and can run in any order.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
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

// Goes through written text, not just a JSON value, so string escapes and number formatting are
// part of the round trip.
template <class T> T throughText(const T& value) {
    return Base::JSON::decodeText<T>(Base::JSON::encodeText(value));
}

// Asset and track ids share n = 9 and differ only in the family byte, and sourceTrackID is set,
// which tests of the whole-asset form have to reset first.
AssetTranscript sampleAssetTranscript() {
    return AssetTranscript::make(testID(9, 0xA3), "Lokale Erkennung", "de-DE", {sampleWord(1), sampleWord(2)},
                                 true, {TranscriptionIssue{10, 20, "Unverständlich"}}, testID(9, 0xA1));
}

} // namespace

TEST(TranscriptRecordsCoding, EveryRecordRoundTripsWithAllFieldsSet) {
    EXPECT_EQ(throughText(sampleWord(3)), sampleWord(3));
    EXPECT_EQ(throughText(sampleToken(3)), sampleToken(3));
    // A negative start and an end beyond 32 bits must survive: coding keeps the numbers as they
    // are and leaves bounds to validate.
    TranscriptSourceRange range{testID(4), -5, 123456789012};
    EXPECT_EQ(throughText(range), range);
    TranscriptionIssue issue{3, 9, "Rauschen"};
    EXPECT_EQ(throughText(issue), issue);
    EXPECT_EQ(throughText(sampleAssetTranscript()), sampleAssetTranscript());
}

// The maker has neighbouring arguments of the same type, such as engine and locale, so swapped
// ones would still compile. Distinct sample values make a swap visible here.
TEST(TranscriptRecordsCoding, AssetTranscriptMakerTakesTheDocumentedArgumentOrder) {
    AssetTranscript t = sampleAssetTranscript();
    EXPECT_EQ(t.assetID, testID(9, 0xA3));
    EXPECT_EQ(t.engine, "Lokale Erkennung");
    EXPECT_EQ(t.locale, "de-DE");
    EXPECT_TRUE(t.usesCloud);
    EXPECT_EQ(t.words.size(), 2u);
    EXPECT_EQ(t.issues.size(), 1u);
    EXPECT_EQ(t.sourceTrackID, testID(9, 0xA1));
}

TEST(TranscriptRecordsCoding, WrittenKeysLeaveOutAbsentOptionals) {
    EXPECT_EQ(keySet(encoded(sampleWord(1))), (Keys{"id", "text", "start", "end", "confidence"}));
    EXPECT_EQ(keySet(encoded(sampleToken(1))), (Keys{"trackID", "clipID", "assetID", "wordID", "text",
                                                     "start", "end", "confidence", "partial"}));
    // An absent optional drops its key altogether; it is not written as null.
    TranscriptToken legacy = sampleToken(1);
    legacy.clipID.reset();
    legacy.assetID.reset();
    EXPECT_EQ(keySet(encoded(legacy)),
              (Keys{"trackID", "wordID", "text", "start", "end", "confidence", "partial"}));
    EXPECT_EQ(keySet(encoded(TranscriptSourceRange{})), (Keys{"assetID", "start", "end"}));
    EXPECT_EQ(keySet(encoded(TranscriptionIssue{})), (Keys{"start", "end", "message"}));

    AssetTranscript whole = sampleAssetTranscript();
    whole.sourceTrackID.reset();
    whole.issues.clear();
    nlohmann::json j = encoded(whole);
    EXPECT_EQ(keySet(j), (Keys{"assetID", "engine", "locale", "usesCloud", "words", "issues"}));
    EXPECT_EQ(j["issues"], nlohmann::json::array()); // always written, also when empty
}

// Files may hold ids in either case, but writing gives upper case, so the same id has one written
// form.
TEST(TranscriptRecordsCoding, UUIDsAreWrittenUpperCaseAndReadInEitherCase) {
    nlohmann::json j = encoded(sampleToken(1));
    std::string track = j["trackID"];
    EXPECT_EQ(track, "A1BCBCBC-BCBC-BCBC-BCBC-BCBCBCBCBC01");
    for (const char* key : {"trackID", "clipID", "assetID", "wordID"}) {
        std::string text = j[key];
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        j[key] = text;
    }
    EXPECT_EQ(decoded<TranscriptToken>(j), sampleToken(1));
    j["wordID"] = "A4BCBCBC-BCBC-BCBC-BCBC-BCBCBCBCBC0"; // one digit short
    EXPECT_THROW(decoded<TranscriptToken>(j), Base::JSON::DecodingError);
}

// The lists leave out clipID, assetID of a token, sourceTrackID and issues, which may be missing.
// Moving a key between this test and the next changes which stored files can still be read.
TEST(TranscriptRecordsCoding, RequiredKeysAreRefusedWhenMissingNullOrMistyped) {
    RecordCoding::expectRequired<TranscriptWord>(encoded(sampleWord(1)),
                                                 {"id", "text", "start", "end", "confidence"});
    RecordCoding::expectRequired<TranscriptToken>(
        encoded(sampleToken(1)), {"trackID", "wordID", "text", "start", "end", "confidence", "partial"});
    RecordCoding::expectRequired<TranscriptSourceRange>(encoded(TranscriptSourceRange{testID(1), 1, 2}),
                                                        {"assetID", "start", "end"});
    RecordCoding::expectRequired<TranscriptionIssue>(encoded(TranscriptionIssue{1, 2, "x"}),
                                                     {"start", "end", "message"});
    RecordCoding::expectRequired<AssetTranscript>(encoded(sampleAssetTranscript()),
                                                  {"assetID", "engine", "locale", "usesCloud", "words"});
    // A bad word deep inside fails the whole transcript.
    nlohmann::json j = encoded(sampleAssetTranscript());
    // The second word is damaged, not the first, so decoding has to check beyond the start of the
    // list.
    j["words"][1].erase("confidence");
    EXPECT_THROW(decoded<AssetTranscript>(j), Base::JSON::DecodingError);
}

// Each lambda turns the full record into the one expected once the key gives no value: an empty
// optional, or an empty list for issues.
TEST(TranscriptRecordsCoding, OptionalKeysReadAsAbsentOrDefault) {
    nlohmann::json token = encoded(sampleToken(1));
    RecordCoding::expectOptional(token, sampleToken(1), "clipID",
                                 [](TranscriptToken& t) { t.clipID.reset(); });
    RecordCoding::expectOptional(token, sampleToken(1), "assetID",
                                 [](TranscriptToken& t) { t.assetID.reset(); });
    nlohmann::json asset = encoded(sampleAssetTranscript());
    RecordCoding::expectOptional(asset, sampleAssetTranscript(), "sourceTrackID",
                                 [](AssetTranscript& t) { t.sourceTrackID.reset(); });
    RecordCoding::expectOptional(asset, sampleAssetTranscript(), "issues",
                                 [](AssetTranscript& t) { t.issues.clear(); });
}

TEST(TranscriptRecordsCoding, IntegerFieldsRefuseFractionsAndOutOfRangeNumbers) {
    // In turn a fraction, 2^63 (one above the largest int64), a float far out of range, and a
    // boolean, which must not pass as 1.
    for (const nlohmann::json& bad : {nlohmann::json(1.5), nlohmann::json(9223372036854775808ull),
                                      nlohmann::json(1e19), nlohmann::json(true)}) {
        SCOPED_TRACE(bad.dump());
        nlohmann::json j = encoded(sampleToken(1));
        j["start"] = bad;
        EXPECT_THROW(decoded<TranscriptToken>(j), Base::JSON::DecodingError);
    }
    nlohmann::json j = encoded(sampleToken(1));
    // Spelled as a subtraction because 9223372036854775808 does not fit a long long literal. The
    // smallest int64 is accepted although end now lies before start, since decoding does not
    // compare the two.
    j["end"] = -9223372036854775807ll - 1;
    EXPECT_EQ(decoded<TranscriptToken>(j).end, INT64_MIN);
    j["confidence"] = 1; // an integral number is a valid double
    EXPECT_EQ(decoded<TranscriptToken>(j).confidence, 1.0);
}

TEST(TranscriptRecordsCoding, UnknownKeysAreIgnoredAndNonFiniteConfidenceIsNotWritten) {
    nlohmann::json j = encoded(sampleWord(1));
    j["speaker"] = "egal";
    EXPECT_EQ(decoded<TranscriptWord>(j), sampleWord(1));

    TranscriptWord w = sampleWord(1);
    // JSON has no NaN. Throwing at the time of writing keeps a file from being stored whose
    // required confidence could not be read back.
    w.confidence = NAN;
    EXPECT_THROW(Base::JSON::encodeText(w), Base::JSON::EncodingError);
    EXPECT_NE(w, w); // NaN is equal to nothing
}

TEST(TranscriptRecordsCoding, DocumentOfAnIndependentWriterDecodes) {
    // python3 json.dumps(..., sort_keys=True, indent=2, ensure_ascii=True)
    const char* text = R"({
  "assetID": "a3bcbcbc-bcbc-bcbc-bcbc-bcbcbcbcbc09",
  "engine": "Lokale Erkennung",
  "locale": "de-DE",
  "usesCloud": false,
  "words": [
    {
      "confidence": 0.5,
      "end": 96000,
      "id": "B1BCBCBC-BCBC-BCBC-BCBC-BCBCBCBCBC01",
      "start": 48000,
      "text": "Gr\u00fc\u00dfe"
    }
  ]
})";
    auto t = Base::JSON::decodeText<AssetTranscript>(text);
    EXPECT_EQ(t.assetID, testID(9, 0xA3));
    ASSERT_EQ(t.words.size(), 1u);
    EXPECT_EQ(t.words[0].text, "Grüße");
    EXPECT_TRUE(t.issues.empty());
    EXPECT_EQ(t.id(), "A3BCBCBC-BCBC-BCBC-BCBC-BCBCBCBCBC09#source");
}

TEST(TranscriptRecords, TokenIdentityAndLegacy) {
    TranscriptToken t = sampleToken(1);
    EXPECT_EQ(t.id(), t.clipID->text() + t.wordID.text());
    // Two UUID texts of 36 characters each, with no separator between them.
    EXPECT_EQ(t.id().size(), 72u);
    EXPECT_FALSE(t.isLegacy());
    t.assetID.reset();
    EXPECT_TRUE(t.isLegacy()); // a clip without an asset is legacy too
    t.clipID.reset();
    // Without a clip the track id takes its place, so the identity keeps its length and still
    // tells tracks apart.
    EXPECT_EQ(t.id(), t.trackID.text() + t.wordID.text());
    t = sampleToken(1);
    t.clipID.reset();
    EXPECT_TRUE(t.isLegacy());
}

// No-break space U+00A0 and em space U+2003 separate pieces just like ASCII blanks. Leading,
// trailing and repeated white space adds no piece: "  a  " is one, " zwei  Wörter " is two.
TEST(TranscriptRecords, PhraseMeansMoreThanOnePieceBetweenWhiteSpace) {
    struct {
        const char* text;
        bool phrase;
    } cases[] = {
        {"a b", true},      {"a\tb", true},  {"a\nb", true},   {"a\u00A0b", true},
        {"a\u2003b", true}, {"a", false},    {"  a  ", false}, {"", false},
        {"   ", false},     {"\t\n", false}, {"Grüße", false}, {" zwei  Wörter ", true},
    };
    for (auto c : cases) {
        TranscriptToken t;
        t.text = c.text;
        EXPECT_EQ(t.isPhrase(), c.phrase) << '"' << c.text << '"';
    }
}

TEST(TranscriptRecords, AssetTranscriptIdentity) {
    AssetTranscript t = sampleAssetTranscript();
    EXPECT_EQ(t.id(), t.assetID.text() + "#" + t.sourceTrackID->text());
    t.sourceTrackID.reset();
    EXPECT_EQ(t.id(), t.assetID.text() + "#source");
}

// With 1000 frames, a valid issue has 0 <= start < end <= 1000 and a message of 1 to 2000 bytes.
// The refused cases each break one of these rules, and all give the same message.
TEST(TranscriptRecords, IssueValidationBounds) {
    struct {
        std::int64_t start, end;
        std::size_t messageBytes;
        bool valid;
    } cases[] = {
        {0, 100, 1, true}, {0, 1000, 2000, true}, // end == frames, 2,000 bytes
        {5, 5, 1, false},  {-1, 10, 1, false},    {0, 1001, 1, false},
        {0, 10, 0, false}, {0, 10, 2001, false},  {20, 10, 1, false},
    };
    for (auto c : cases) {
        TranscriptionIssue issue{c.start, c.end, std::string(c.messageBytes, 'x')};
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " " +
                     std::to_string(c.messageBytes));
        if (c.valid) {
            EXPECT_NO_THROW(issue.validate(1000));
        } else {
            try {
                issue.validate(1000);
                // Reached only if validate did not throw.
                ADD_FAILURE() << "accepted";
            } catch (const PodcastError& e) {
                EXPECT_EQ(e.message(), "Ungültige Transkript-Prüfstelle.");
            }
        }
    }
    // Two-byte letters count with both bytes and the text is not trimmed.
    std::string umlauts;
    // 1000 letters of two bytes make exactly 2000 bytes; the added space below makes 2001 and must
    // be refused.
    for (int i = 0; i < 1000; ++i)
        umlauts += "ü";
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_NO_THROW((TranscriptionIssue{0, 1, umlauts}.validate(1)));
    EXPECT_THROW((TranscriptionIssue{0, 1, umlauts + " "}.validate(1)), PodcastError);
}

TEST(TranscriptRecords, SourceWordIndexFindsEveryOverlappingWord) {
    auto word = [](std::int64_t s, std::int64_t e) { return TranscriptWord{{}, "", s, e, 1}; };
    SourceWordIndex index({word(0, 100), word(10, 500), word(200, 300)});
    // Entry i is the largest end among words 0 to i. The third word ends at 300, but the entry
    // stays 500 because the second word reaches further.
    EXPECT_EQ(index.prefixMaxEnds, (std::vector<std::int64_t>{100, 500, 500}));
    auto hit = index.intersecting(400, 450);
    // Only 10..500 overlaps 400..450. The word 200..300 comes along because the result is an
    // unbroken run of words, so callers must still test each word for overlap.
    ASSERT_EQ(hit.size(), 2u);
    EXPECT_EQ(hit[0].start, 10);
    EXPECT_EQ(hit[1].start, 200);

    // Brute force over small spans: every overlapping word is inside the run.
    std::vector<TranscriptWord> words = {word(-50, -10), word(0, 40),  word(0, 1000), word(30, 35),
                                         word(60, 70),   word(60, 60), word(90, 200)};
    SourceWordIndex big(words);
    // The first word ends at -10, yet its entry is 0.
    EXPECT_EQ(big.prefixMaxEnds.front(), 0); // the running maximum starts at 0
    for (std::int64_t lower = -60; lower <= 210; lower += 5) {
        // Starting at upper == lower includes empty spans. By the test below, 5..5 still overlaps
        // the word 0..1000, and the empty word 60..60 counts inside a span such as 50..64.
        for (std::int64_t upper = lower; upper <= 220; upper += 7) {
            auto run = big.intersecting(lower, upper);
            for (const auto& w : words) {
                if (w.start < upper && w.end > lower) {
                    bool found = false;
                    // Words are matched by position, not by value. The pointer difference is valid
                    // only because the run refers into big.words; a run holding copies would break
                    // it.
                    for (const auto& r : run)
                        found = found || (&r - big.words.data()) == (&w - words.data());
                    EXPECT_TRUE(found) << lower << ".." << upper << " misses " << w.start;
                }
            }
        }
    }
    EXPECT_TRUE(SourceWordIndex({}).intersecting(0, 10).empty());
}
