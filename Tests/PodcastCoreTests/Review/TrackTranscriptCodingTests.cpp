/*
 * Checks that a TrackTranscript keeps its contents through JSON, that its keys are required, and
 * that a NaN confidence affects both equality and writing. The cases start from sample(), whose
 * words are out of time order, so that sorting them anywhere on the way would be noticed.
 */
#include "PodcastCore/Review/TrackTranscript.hpp"
#include "PodcastCoreTests/Review/RecordCodingSupport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>

using namespace PodcastCore;
using namespace TranscriptFixtures;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

TrackTranscript sample() {
    // Words out of time order: the stored order is kept as delivered.
    return TrackTranscript::make(testID(1, 0xA1), "Gast", "Wolkenerkennung", "de-AT",
                                 {sampleWord(3), sampleWord(1), sampleWord(2)}, true);
}

} // namespace

TEST(TrackTranscriptCoding, RoundTripKeepsTheWordOrder) {
    TrackTranscript t = sample();
    EXPECT_EQ(t.speaker, "Gast");
    EXPECT_EQ(t.engine, "Wolkenerkennung");
    EXPECT_EQ(t.locale, "de-AT");
    EXPECT_TRUE(t.usesCloud);
    // id() gives the track's id, the first argument of make.
    EXPECT_EQ(t.id(), testID(1, 0xA1));
    TrackTranscript back = Base::JSON::decodeText<TrackTranscript>(Base::JSON::encodeText(t));
    EXPECT_EQ(back, t);
    ASSERT_EQ(back.words.size(), 3u);
    EXPECT_EQ(back.words[0], sampleWord(3));

    TrackTranscript reordered = t;
    // The same words in another order make a different transcript.
    std::swap(reordered.words[0], reordered.words[1]);
    EXPECT_NE(reordered, t);
}

TEST(TrackTranscriptCoding, AllKeysAreWrittenAndRequired) {
    nlohmann::json j = encoded(sample());
    auto keys = RecordCoding::keysOf(j);
    // Compared as sets, so the order of the keys does not matter here.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
              (std::set<std::string>{"trackID", "speaker", "engine", "usesCloud", "locale", "words"}));
    RecordCoding::expectRequired<TrackTranscript>(
        j, {"trackID", "speaker", "engine", "usesCloud", "locale", "words"});
    nlohmann::json bad = j;
    // One bad id in the last word fails the whole transcript.
    bad["words"][2]["id"] = "kein-uuid";
    EXPECT_THROW(decoded<TrackTranscript>(bad), Base::JSON::DecodingError);
}

TEST(TrackTranscriptCoding, NaNConfidenceMakesTranscriptsUnequal) {
    TrackTranscript t = sample();
    t.words[1].confidence = NAN;
    EXPECT_NE(t, t);
    // JSON has no notation for NaN, so writing has to throw.
    EXPECT_THROW(Base::JSON::encodeText(t), Base::JSON::EncodingError);
}
