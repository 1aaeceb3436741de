#pragma once

// Transcribes a mono work file by handing a recogniser one short overlapping window at a time: silent
// stretches are skipped, each window is trimmed to its audible part and scaled, answers are validated,
// each word is kept once, where the words kept before it end (a seam's word is placed a little apart by the
// two windows hearing it), and a failed chunk is retried once in 10 s pieces. The mixed track and each
// microphone of the autopilot go through these same windows.

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace AutopilotCore {

struct SpeechChunk {
    std::int64_t first = 0, last = 0;             // read towards the recogniser, last exclusive
    std::int64_t acceptFirst = 0, acceptLast = 0; // whose words this chunk keeps

    // Whether the word's midpoint lies in this chunk's own part (which chunk must hear something).
    bool accepts(std::int64_t start, std::int64_t end) const;
    bool operator==(const SpeechChunk&) const = default;
};

struct SpeechChunkPlan {
    static constexpr std::int64_t stepFrames = 1'200'000; // 25 s
    // Context on each side: a word near a seam is heard with the words around it by both windows (25 + 2 x 2 s
    // still fits whisper's 30 s pass, which pads every window to 30 s anyway).
    static constexpr std::int64_t overlapFrames = 96'000; // 2 s
    static constexpr std::int64_t maximumFrames = 124'416'000'000;

    std::int64_t frameCount = 0;
    std::int64_t step = stepFrames;
    std::int64_t overlap = overlapFrames;

    explicit SpeechChunkPlan(std::int64_t frameCount);
    std::int64_t count() const;
    // Defined for 0 <= index < count().
    SpeechChunk operator[](std::int64_t index) const;
};

struct SpeechAudioWindow {
    std::int64_t first = 0, last = 0;
    double gain = 1; // 0 < gain <= 10
    bool operator==(const SpeechAudioWindow&) const = default;
};

struct SpeechSignal {
    double peak = 0, rms = 0;
    std::int64_t firstActive = 0, lastActive = 0;
    bool isNearDigitalSilence() const { return lastActive == 0; }
    bool operator==(const SpeechSignal&) const = default;
};

// Level summary of frames first ..< last of a mono work file. Throws the cancellation error,
// "Ungültiges Mono-Analysefenster.", "Signalprüfung abgebrochen." or "Ungültige Audiowerte in der
// Sprachquelle bei mm:ss.mmm.".
SpeechSignal speechSignal(const FloatAudio& audio, std::int64_t first, std::int64_t last,
                          const PipelineCancellation& cancel);

// A recogniser's own error with its domain, code and the error that caused it, so that classification can
// read the whole chain.
struct SpeechPlatformError : std::runtime_error {
    SpeechPlatformError(std::string domain, int code, const std::string& description,
                        std::exception_ptr underlying = nullptr)
        : std::runtime_error(description), domain(std::move(domain)), code(code),
          underlying(std::move(underlying)) {}
    std::string domain;
    int code = 0;
    std::exception_ptr underlying;
};

struct SpeechFailure : std::exception {
    enum class Kind { noSpeech, retryable, fatal };

    SpeechFailure(Kind kind, std::string domain, int code, std::string detail);
    Kind kind;
    std::string domain;
    int code = 0;
    std::string detail;

    // The German detail alone: domain and code are for classification and diagnostics, never for the texts a
    // user reads (a "[KorvelSpeech/0]" behind a sentence tells a user nothing).
    std::string errorDescription() const { return detail; }
    const char* what() const noexcept override { return detail.c_str(); }

    // Any error as a classified failure; a SpeechFailure comes back unchanged.
    static SpeechFailure classify(const std::exception_ptr& error);
};

using SpeechRecognizer = std::function<std::vector<PodcastCore::TranscriptWord>(const SpeechAudioWindow&)>;

class ChunkedSpeechTranscriber final {
  public:
    // Throws PodcastError with the German message of the failure, or Base::CancellationError. Up to `width`
    // chunks are heard side by side, `recognize` then called from that many threads at once; the result is
    // that of one chunk after the other.
    PodcastCore::TranscriptionResult run(const FloatAudio& audio, const PipelineCancellation& cancel,
                                         const SpeechRecognizer& recognize, const FractionCallback& progress,
                                         unsigned width = 1) const;

    static constexpr std::int64_t subWindowFrames = 480'000; // 10 s
    static constexpr std::int64_t marginFrames = 12'000;     // 0.25 s around the audible part
    static constexpr size_t maximumWords = 200'000;
    static constexpr size_t maximumTextBytes = 1'000;
};

} // namespace AutopilotCore
