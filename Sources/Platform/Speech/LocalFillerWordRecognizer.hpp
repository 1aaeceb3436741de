#pragma once

// Word timing for filler-word removal over the local recognisers: whisper.cpp (through the helper, in every language
// its model speaks) and pocketsphinx ("en-US" without a usable whisper model). The 16 kHz work file is fed in
// buffers of at most ten seconds, each with a second of context on either side, to reader threads that recognise
// them: one for pocketsphinx and a scripted recogniser, for whisper as many as the transcription would run side by
// side (at most four, each with its own helper); a word belongs to the buffer that holds its midpoint, and the words
// come back in the buffers' order. At most four buffers wait, and the feed holds back while it is more than two
// minutes ahead of the last heard word, so audio without speech is never queued whole. Longer buffers did not pay:
// with the prompt of fillers whisper-base repeated a filler to the end of most 27-second windows.
//
// unavailable only checks files (whisper: node, the helper script, its node_modules/@fugood binding and a
// whisper.cpp model; pocketsphinx: its model; else none); one that cannot run throws FillerRecognizerUnavailable,
// and the measurement protects every track's words from the transcript or not at all, with that text as the reason.
// words checks the count against the file; buffers are upsampled to the recognisers' 48 kHz chunk files in a private
// "zb-local-speech-" folder, digital silence is not recognised, and the held feed checks the token at each wait.
// PlatformBenchmarks runs it over two hours of sound without speech for its memory.
//
// whisper's prompt is fillerPrompt(locale), the language's fillers as said before the window: without it whisper
// leaves most fillers out and lays its words over them. pocketsphinx gives 0 to a word heard in a filler's
// pronunciation ("i'm(2)" has the phones of "um"). Low-scored words and all fillers become the track's doubts (span,
// core): over a steady sound a doubt protects nothing and the flux drops its most changing fifth (the vowel-to-hum
// of "um", like a word's "-am"); elsewhere it protects its core.

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

namespace SpeechRecognizers {
struct WhisperPass;
}

class LocalFillerWordRecognizer final : public AutopilotCore::FillerWordRecognizing {
  public:
    struct Options {
        std::filesystem::path modelFolder = LocalSpeechEngine::defaultModelFolder();
        std::optional<std::filesystem::path> whisperModel;
        std::vector<std::string> helper = LocalSpeechEngine::defaultHelper();
        std::filesystem::path pocketsphinxModel = "/usr/share/pocketsphinx/model/en-us";
        double deadline = 90;
        std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path();
        // Makes the recogniser of one call (tests script it); the engine's own when empty.
        std::function<std::unique_ptr<ChunkRecognizer>(const std::string& locale)> recognizer;
    };

    static constexpr std::int64_t rate = 16'000;
    static constexpr std::int64_t bufferSamples = 160'000;
    static constexpr std::int64_t contextSamples = 16'000;
    static constexpr double leadSeconds = 120;
    static constexpr int waitMilliseconds = 50;
    static constexpr int waitsPerBuffer = 20;
    static constexpr std::size_t queuedBuffers = 4;
    static constexpr unsigned tokensPerSecond = 8;

    LocalFillerWordRecognizer();
    explicit LocalFillerWordRecognizer(Options options);

    // Only inspects files: an unsupported locale, a missing helper, binding or Node.js, a missing model.
    std::optional<std::string> unavailable(const std::string& locale) override;
    // Throws FillerRecognizerUnavailable with unavailable()'s text, "Puffer für die Spracherkennung fehlt."
    // when samples is negative or beyond the file, the work file's and the recogniser's errors and the
    // cancellation error.
    std::vector<AutopilotCore::FillerRecognizedWord>
    words(const std::filesystem::path& file, std::int64_t samples, const std::string& locale,
          const AutopilotCore::PipelineCancellation& cancel,
          const std::function<void(double)>& progress) override;

    // What whisper is told was said before each window: fillers of the language, so that it writes the ones it
    // hears instead of leaving them out, its words then lying over them. Empty for other languages.
    static std::string fillerPrompt(const std::string& locale);

    // How whisper hears a buffer: at most `tokensPerSecond` tokens a second of it (speech takes about four), and,
    // but for English, encoding its own 12 s instead of 30; the prompt of fillers can set whisper repeating one of
    // them to the window's end, which whisper.cpp then decodes again at each fallback temperature with five
    // decoders.
    static SpeechRecognizers::WhisperPass whisperPass(const std::string& locale);

    // The chunk a buffer becomes: its 16 kHz samples at 48 kHz (linear), non-finite samples as silence.
    static std::vector<float> upsampled(const float* samples, std::int64_t count);

  private:
    LocalSpeechEngine::Options engineOptions(const std::string& locale) const;
    Options options_;
};

} // namespace Platform
