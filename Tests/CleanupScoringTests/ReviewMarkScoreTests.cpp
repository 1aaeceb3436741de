// pocketsphinx's word confidence on the review's scale, scored on held-out speech: the sentences of
// Tests/RealSpeechTests/Fixtures/english-review.txt (not those the calibration was fitted on), spoken by two
// espeak-ng voices over room noise (speak.py), heard through the local speech engine and judged word by
// word against the script by word_marks.py (difflib's alignment: a substitution or an insertion is
// misheard). The review marks a word when the preset's lowWordConfidence is above its confidence.

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string realSpeech(const std::string& name) {
    return std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/RealSpeechTests/" + name;
}

} // namespace

// Measured on the day the calibration came (the default preset's 0.65; 301 words heard, 124 misheard, in
// 1.75 minutes): 207 marked, 103 of them misheard (precision 0.50, recall 0.83), 119 a minute, the same
// words as with the raw posterior, which already splits near its share right there. What the calibration
// mends is the rest of the scale: the raw posterior's quarters by score held 0.05, 0.23, 0.55 and 0.91
// against 0.32, 0.53, 0.72 and 0.78 heard right.
TEST(ReviewMarkScore, PocketsphinxConfidenceIsTheShareOfWordsHeardRight) {
    TestSupport::TempFolder folder("review-marks");
    const auto spoken = TestSupport::runPythonFile(
        realSpeech("speak.py"),
        {realSpeech("Fixtures/english-review.txt"), "en-us", "en-us+f2", folder.path});
    ASSERT_EQ(spoken.exitCode, 0) << spoken.output;
    const int parts = std::stoi(spoken.output);

    Platform::LocalSpeechEngine::Options options;
    options.recognizer = Platform::LocalSpeechEngine::Recognizer::pocketsphinx;
    TestSupport::TempFolder temp("review-marks-engine");
    options.temporaryFolder = temp.path;
    Platform::LocalSpeechEngine engine(options);
    AutopilotCore::PipelineCancellation cancel;
    std::string heard;
    for (int n = 0; n < parts; ++n) {
        const fs::path file = folder / ("part-" + std::to_string(n) + ".f32");
        const auto frames = static_cast<std::int64_t>(fs::file_size(file) / 4);
        const auto result = engine.transcribeWithReport({{}, "A", file, "en-US", frames}, cancel, {});
        for (const auto& w : result.words)
            heard += std::to_string(n) + "\t" + std::to_string(static_cast<double>(w.start) / 48000.0) + "\t" +
                     std::to_string(static_cast<double>(w.end) / 48000.0) + "\t" +
                     std::to_string(w.confidence) + "\t" + w.text + "\n";
    }
    TestSupport::writeFile(folder / "words.tsv", heard);
    const auto judged = TestSupport::runPythonFile(realSpeech("word_marks.py"),
                                                   {"en", folder.path, folder / "words.tsv", "0.65"});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    const auto f = nlohmann::json::parse(judged.output);
    std::printf("review marks at 0.65: %d words, %d misheard, %d marked (%d misheard), precision %.3f, "
                "recall %.3f, %.1f a minute\n",
                f["words"].get<int>(), f["misheard"].get<int>(), f["marked"].get<int>(),
                f["marked_misheard"].get<int>(), f["precision"].get<double>(), f["recall"].get<double>(),
                f["per_minute"].get<double>());
    ASSERT_GT(f["words"].get<int>(), 200) << heard;

    // Each quarter of the words by confidence: its mean confidence near the share of them heard right.
    for (const auto& bin : f["reliability"])
        EXPECT_NEAR(bin[0].get<double>(), bin[1].get<double>(), 0.15) << bin.dump();
    // The threshold splits the words where it says: the marked ones are right less often than it, the others
    // more often.
    EXPECT_LT(1 - f["precision"].get<double>(), 0.65);
    EXPECT_GE(f["unmarked_right"].get<double>(), 0.65);
}
