// Prints the words the local speech engine hears in work files, one line each:
// file index, start and end in seconds, the word's confidence, the word (tab-separated).
// word-scores [--raw] [--whisper MODEL] LOCALE FILE.f32 …   (--raw: the recogniser's own score)

#include "Platform/Speech/LocalSpeechEngine.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    Platform::LocalSpeechEngine::Options options;
    options.recognizer = Platform::LocalSpeechEngine::Recognizer::pocketsphinx;
    int at = 1;
    for (; at < argc && std::string(argv[at]).starts_with("--"); ++at) {
        const std::string flag = argv[at];
        if (flag == "--raw") {
            options.calibrated = false;
        } else if (flag == "--whisper" && at + 1 < argc) {
            options.recognizer = Platform::LocalSpeechEngine::Recognizer::whisper;
            options.whisperModel = argv[++at];
        } else {
            break;
        }
    }
    if (argc - at < 2) {
        std::fprintf(stderr, "usage: word-scores [--raw] [--whisper MODEL] LOCALE FILE.f32 …\n");
        return 2;
    }
    const std::string locale = argv[at++];
    try {
        Platform::LocalSpeechEngine engine(options);
        AutopilotCore::PipelineCancellation cancel;
        for (int n = 0; at + n < argc; ++n) {
            const std::filesystem::path file = argv[at + n];
            const auto frames = static_cast<std::int64_t>(std::filesystem::file_size(file) / 4);
            const auto result = engine.transcribeWithReport({{}, "A", file, locale, frames}, cancel, {});
            for (const auto& w : result.words)
                std::printf("%d\t%.3f\t%.3f\t%.6f\t%s\n", n, static_cast<double>(w.start) / 48000.0,
                            static_cast<double>(w.end) / 48000.0, w.confidence, w.text.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "word-scores: %s\n", e.what());
        return 1;
    }
    return 0;
}
