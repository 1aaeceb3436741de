// whisper's word confidence on the review's scale, scored on held-out speech (voices and, in English,
// sentences the calibration was not fitted on), spoken by espeak-ng over room noise (speak.py), heard
// through the local speech engine with whisper-tiny and judged word by word against the script by
// word_marks.py. The review marks a word when the preset's lowWordConfidence is above its confidence.

#include "Support/RealModels.hpp"
#include "Support/ReviewMarks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace {

struct Speech {
    std::string script, language, locale, first, second;
};

nlohmann::json marks(const Speech& s) {
    Platform::LocalSpeechEngine::Options options;
    options.recognizer = Platform::LocalSpeechEngine::Recognizer::whisper;
    options.whisperModel = TestSupport::realWhisperModel("tiny");
    options.deadline = 600;
    return TestSupport::reviewMarks(options, s.script, s.first, s.second, s.language, s.locale);
}

} // namespace

// Measured on the day the calibration came (before it, whisper's words counted as certain and none was
// marked): German 479 words, 248 misheard, 256 marked, 174 of them misheard (precision 0.68, recall 0.70),
// the unmarked right 0.67 of the time; English 282, 64, 72, 41 (0.57, 0.64), 0.89. whisper hearing up to 7.8 kHz
// (it had heard up to 7.2) left the German's unmarked right 0.631; with the runs whisper repeated marked:
// German 518, 280, 316, 225 (0.71, 0.80), 0.73; English 283, 63, 70, 40 (0.57, 0.63), 0.89.
TEST(RealReviewMarks, WhisperConfidenceMarksTheMisheardWords) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    const std::vector<Speech> sets = {{"german-podcast.txt", "de", "de-DE", "de+m3", "de+f4"},
                                      {"english-review.txt", "en", "en-US", "en-gb-x-rp", "en-us+f4"}};
    std::vector<std::future<nlohmann::json>> running;
    for (const auto& s : sets)
        running.push_back(std::async(std::launch::async, marks, s));
    for (std::size_t k = 0; k < sets.size(); ++k) {
        SCOPED_TRACE(sets[k].script + " " + sets[k].first + "/" + sets[k].second);
        const auto f = running[k].get();
        ASSERT_FALSE(f.contains("error")) << f.dump();
        std::printf("%s: %d words, %d misheard, %d marked (%d misheard), precision %.3f, recall %.3f, unmarked "
                    "right %.3f, %.1f a minute\n",
                    sets[k].language.c_str(), f["words"].get<int>(), f["misheard"].get<int>(),
                    f["marked"].get<int>(), f["marked_misheard"].get<int>(), f["precision"].get<double>(),
                    f["recall"].get<double>(), f["unmarked_right"].get<double>(), f["per_minute"].get<double>());
        ASSERT_GT(f["words"].get<int>(), 200);
        // Most misheard words are marked, and the threshold splits the words where it says: the marked ones
        // are right less often than it, the others more often.
        EXPECT_GE(f["recall"].get<double>(), 0.5);
        EXPECT_LT(1 - f["precision"].get<double>(), 0.65);
        EXPECT_GE(f["unmarked_right"].get<double>(), 0.65);
    }
}
