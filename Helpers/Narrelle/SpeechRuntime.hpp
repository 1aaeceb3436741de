#pragma once

// What the voice service needs of a text-to-speech runtime: load a model from its store folder, stream
// generated audio in chunks, read a reference recording, download a model and release cached memory.

#include "Narrelle/Command.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Narrelle {

inline constexpr int sampleRate = 24000;

// The helper's own error; its message is what a "failed" event carries.
struct HelperError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GenerationParameters {
    int maxTokens = 0;
    std::optional<int> maxKVSize;
    std::optional<int> kvBits;
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    float temperature = defaultTemperature;
    float topP = 1.0f;
    int topK = 50;
    float minP = 0.0f;
    std::optional<std::uint64_t> seed;
    float repetitionPenalty = 1.05f;
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
};

struct GenerationRequest {
    std::string text;
    std::optional<std::string> speaker;
    std::shared_ptr<const std::vector<float>> referenceAudio; // clone voice only
    std::optional<std::string> referenceText;
    std::string language = "German";
    GenerationParameters parameters;
    double streamingInterval = 0.32;
};

// Chunks of mono samples at 24 kHz in playing order. Destroying the stream before its end stops the
// generation.
class SpeechStream {
  public:
    virtual ~SpeechStream() = default;
    // The next chunk, or none at the end; throws when the generation fails.
    virtual std::optional<std::vector<float>> next() = 0;
};

class LoadedModel {
  public:
    virtual ~LoadedModel() = default;
    virtual int outputRate() const = 0;
    virtual std::unique_ptr<SpeechStream> generate(const GenerationRequest& request) = 0;
};

using DownloadProgress = std::function<void(double fraction)>;

class SpeechRuntime {
  public:
    virtual ~SpeechRuntime() = default;
    // Runs off the service; may block.
    virtual std::shared_ptr<LoadedModel> load(VoiceModel model, const std::string& folder) = 0;
    virtual std::vector<float> readAudio(const std::string& path, int rate) = 0;
    // Fetches the repository's files into `folder` and writes the completion marker last.
    virtual void download(const std::string& repository, const std::string& folder,
                          const DownloadProgress& progress) = 0;
    virtual void releaseCaches() = 0;
};

} // namespace Narrelle
