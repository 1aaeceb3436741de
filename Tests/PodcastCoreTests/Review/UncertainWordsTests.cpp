#include "PodcastCore/Review/UncertainWords.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

namespace {

struct W {
    std::int64_t start, end;
    std::string text;
};

std::vector<std::string> messages(const std::vector<UncertainWords::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.message);
    return out;
}

} // namespace

// The engine text stored with a transcript names the model; the table is found by language and model, with the
// default for an engine or language it has no entry for.
TEST(UncertainWords, ThresholdByLanguageAndModel) {
    EXPECT_EQ(UncertainWords::model("whisper.cpp · base · On-Device"), "whisper-base");
    EXPECT_EQ(UncertainWords::model("whisper.cpp · tiny · On-Device"), "whisper-tiny");
    EXPECT_EQ(UncertainWords::model("pocketsphinx · On-Device"), "pocketsphinx");
    for (const char* unknown : {"whisper.cpp · On-Device", "Skript", ""})
        EXPECT_EQ(UncertainWords::model(unknown), "") << unknown;

    const double german = UncertainWords::below("de-DE", "whisper-tiny");
    EXPECT_EQ(UncertainWords::below("de_DE", "whisper-tiny"), german);
    EXPECT_EQ(UncertainWords::below("DE-at", "whisper-tiny"), german);
    EXPECT_NE(UncertainWords::below("en-US", "whisper-tiny"), german);
    for (const auto& [locale, model] : std::vector<std::pair<std::string, std::string>>{
             {"de-DE", ""}, {"fr-FR", "whisper-tiny"}, {"", ""}, {"de-DE", "whisper-large"}})
        EXPECT_EQ(UncertainWords::below(locale, model), 0.65) << locale << " " << model;
}

// A token finds its own transcript's threshold: its asset's source transcript on its track, else the track's.
TEST(UncertainWords, ATokenTakesItsTranscriptsThreshold) {
    Session session;
    const auto track = Base::UUID::random(), asset = Base::UUID::random(), other = Base::UUID::random();
    session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(asset, "whisper.cpp · tiny · On-Device", "en-US", {}, false, {}, track)};
    session.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(other, "B", "whisper.cpp · tiny · On-Device", "de-DE", {}, false)};
    TranscriptToken token;
    token.trackID = track;
    token.assetID = asset;
    EXPECT_EQ(UncertainWords::below(session, token), UncertainWords::below("en-US", "whisper-tiny"));
    token.trackID = other;
    token.assetID.reset();
    EXPECT_EQ(UncertainWords::below(session, token), UncertainWords::below("de-DE", "whisper-tiny"));
    token.trackID = Base::UUID::random();
    EXPECT_EQ(UncertainWords::below(session, token), 0.65);
}

// Uncertain words up to 30 s apart share a row (by time, whatever order they came in), certain words between
// them or not; a longer gap starts the next; a row names eight words, then "…".
TEST(UncertainWords, CloseUncertainWordsShareARow) {
    const std::int64_t s = 48000;
    const std::vector<W> words = {{0, s, "eins"},           {2 * s, 3 * s, "klar"},      {31 * s, 32 * s, "zwei"},
                                  {62 * s + 1, 63 * s, "drei"}, {10 * s, 11 * s, "vorher"}, {63 * s, 64 * s, "vier"}};
    const std::vector<bool> uncertain = {true, false, true, true, true, true};
    const auto rows = UncertainWords::rows(words, uncertain);
    EXPECT_EQ(messages(rows), (std::vector<std::string>{"Unsicher erkannt: eins vorher zwei",
                                                        "Unsicher erkannt: drei vier"}));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].first, 0U);
    EXPECT_EQ(rows[0].start, 0);
    EXPECT_EQ(rows[0].end, 32 * s);
    EXPECT_EQ(rows[1].first, 3U);
    EXPECT_EQ(rows[1].end, 64 * s);

    std::vector<W> many;
    for (int k = 0; k < 10; ++k)
        many.push_back({k * s, k * s + 100, "w" + std::to_string(k)});
    EXPECT_EQ(messages(UncertainWords::rows(many, std::vector<bool>(10, true))),
              std::vector<std::string>{"Unsicher erkannt: w0 w1 w2 w3 w4 w5 w6 w7 …"});
    EXPECT_TRUE(UncertainWords::rows(many, std::vector<bool>(10, false)).empty());
}
