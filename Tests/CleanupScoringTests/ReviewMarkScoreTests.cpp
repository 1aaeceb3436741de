// pocketsphinx's word confidence on the review's scale, scored on held-out speech: the sentences of
// Tests/RealSpeechTests/Fixtures/english-review.txt (not those the calibration was fitted on), spoken by two
// espeak-ng voices over room noise (speak.py), heard through the local speech engine and judged word by
// word against the script by word_marks.py (difflib's alignment: a substitution or an insertion is
// misheard). The review marks a word when the preset's lowWordConfidence is above its confidence.

#include "Support/ReviewMarks.hpp"

#include <gtest/gtest.h>

#include <cstdio>

// Measured on the day the calibration came (the default preset's 0.65; 301 words heard, 124 misheard, in
// 1.75 minutes): 207 marked, 103 of them misheard (precision 0.50, recall 0.83), 119 a minute, the same
// words as with the raw posterior, which already splits near its share right there. What the calibration
// mends is the rest of the scale: the raw posterior's quarters by score held 0.05, 0.23, 0.55 and 0.91
// against 0.32, 0.53, 0.72 and 0.78 heard right.
TEST(ReviewMarkScore, PocketsphinxConfidenceIsTheShareOfWordsHeardRight) {
    Platform::LocalSpeechEngine::Options options;
    options.recognizer = Platform::LocalSpeechEngine::Recognizer::pocketsphinx;
    const auto f = TestSupport::reviewMarks(options, "english-review.txt", "en-us", "en-us+f2", "en", "en-US");
    ASSERT_FALSE(f.contains("error")) << f["error"];
    std::printf("review marks at 0.65: %d words, %d misheard, %d marked (%d misheard), precision %.3f, "
                "recall %.3f, %.1f a minute\n",
                f["words"].get<int>(), f["misheard"].get<int>(), f["marked"].get<int>(),
                f["marked_misheard"].get<int>(), f["precision"].get<double>(), f["recall"].get<double>(),
                f["per_minute"].get<double>());
    ASSERT_GT(f["words"].get<int>(), 200) << f["heard"];

    // Each quarter of the words by confidence: its mean confidence near the share of them heard right.
    for (const auto& bin : f["reliability"])
        EXPECT_NEAR(bin[0].get<double>(), bin[1].get<double>(), 0.15) << bin.dump();
    // The threshold splits the words where it says: the marked ones are right less often than it, the others
    // more often.
    EXPECT_LT(1 - f["precision"].get<double>(), 0.65);
    EXPECT_GE(f["unmarked_right"].get<double>(), 0.65);
}
