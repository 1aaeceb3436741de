// whisper's word confidence on the review's scale, scored on held-out speech (voices and, in English,
// sentences the calibration was not fitted on), spoken by espeak-ng over room noise (speak.py), heard
// through the local speech engine with whisper-tiny and judged word by word against the script by
// word_marks.py. The review marks a word when the preset's lowWordConfidence is above its confidence.

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/Python.hpp"
#include "Support/RealModels.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string realSpeech(const std::string& name) {
    return std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/RealSpeechTests/" + name;
}

struct Speech {
    std::string script, language, locale, first, second;
};

// word_marks.py's figures of the speech heard through the engine, at the default preset's 0.65.
nlohmann::json marks(const Speech& s) {
    TestSupport::TempFolder folder(("review-marks-" + s.language).c_str());
    const auto spoken = TestSupport::runPythonFile(
        realSpeech("speak.py"), {realSpeech("Fixtures/" + s.script), s.first, s.second, folder.path});
    if (spoken.exitCode != 0)
        return {{"error", spoken.output}};
    Platform::LocalSpeechEngine::Options options;
    options.recognizer = Platform::LocalSpeechEngine::Recognizer::whisper;
    options.whisperModel = TestSupport::realWhisperModel("tiny");
    options.deadline = 600;
    TestSupport::TempFolder temp(("review-marks-engine-" + s.language).c_str());
    options.temporaryFolder = temp.path;
    Platform::LocalSpeechEngine engine(options);
    AutopilotCore::PipelineCancellation cancel;
    std::string heard;
    for (int n = 0, parts = std::stoi(spoken.output); n < parts; ++n) {
        const fs::path file = folder / ("part-" + std::to_string(n) + ".f32");
        const auto frames = static_cast<std::int64_t>(fs::file_size(file) / 4);
        for (const auto& w : engine.transcribeWithReport({{}, "A", file, s.locale, frames}, cancel, {}).words)
            heard += std::to_string(n) + "\t" + std::to_string(static_cast<double>(w.start) / 48000.0) + "\t" +
                     std::to_string(static_cast<double>(w.end) / 48000.0) + "\t" +
                     std::to_string(w.confidence) + "\t" + w.text + "\n";
    }
    TestSupport::writeFile(folder / "words.tsv", heard);
    const auto judged = TestSupport::runPythonFile(realSpeech("word_marks.py"),
                                                   {s.language, folder.path, folder / "words.tsv", "0.65"});
    if (judged.exitCode != 0)
        return {{"error", judged.output}};
    return nlohmann::json::parse(judged.output);
}

} // namespace

// Measured on the day the calibration came (before it, whisper's words counted as certain and none was
// marked): German 479 words, 248 misheard, 256 marked, 174 of them misheard (precision 0.68, recall 0.70),
// the unmarked right 0.67 of the time; English 282, 64, 72, 41 (0.57, 0.64), 0.89.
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
