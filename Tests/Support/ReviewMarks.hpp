#pragma once

// The review's marks of a recogniser, scored on espeak-ng speech: speak.py speaks a script of
// Tests/RealSpeechTests/Fixtures in two voices over room noise, the local speech engine hears each part and
// word_marks.py judges every heard word against the script (the figures it prints, as JSON, at the default
// preset's lowWordConfidence 0.65). An "error" member says what failed.

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace TestSupport {

inline nlohmann::json reviewMarks(Platform::LocalSpeechEngine::Options options, const std::string& script,
                                  const std::string& firstVoice, const std::string& secondVoice,
                                  const std::string& language, const std::string& locale) {
    const auto realSpeech = [](const std::string& name) {
        return std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/RealSpeechTests/" + name;
    };
    TempFolder folder(("review-marks-" + language).c_str());
    const auto spoken = runPythonFile(realSpeech("speak.py"),
                                      {realSpeech("Fixtures/" + script), firstVoice, secondVoice, folder.path});
    if (spoken.exitCode != 0)
        return {{"error", spoken.output}};
    TempFolder temp(("review-marks-engine-" + language).c_str());
    options.temporaryFolder = temp.path;
    Platform::LocalSpeechEngine engine(options);
    AutopilotCore::PipelineCancellation cancel;
    std::string heard;
    for (int n = 0, parts = std::stoi(spoken.output); n < parts; ++n) {
        const std::filesystem::path file = folder / ("part-" + std::to_string(n) + ".f32");
        const auto frames = static_cast<std::int64_t>(std::filesystem::file_size(file) / 4);
        for (const auto& w : engine.transcribeWithReport({{}, "A", file, locale, frames}, cancel, {}).words)
            heard += std::to_string(n) + "\t" + std::to_string(static_cast<double>(w.start) / 48000.0) + "\t" +
                     std::to_string(static_cast<double>(w.end) / 48000.0) + "\t" +
                     std::to_string(w.confidence) + "\t" + w.text + "\n";
    }
    writeFile(folder / "words.tsv", heard);
    const auto judged =
        runPythonFile(realSpeech("word_marks.py"), {language, folder.path, folder / "words.tsv", "0.65"});
    if (judged.exitCode != 0)
        return {{"error", judged.output}};
    auto figures = nlohmann::json::parse(judged.output);
    figures["heard"] = heard;
    return figures;
}

} // namespace TestSupport
