#pragma once

// The real models of the hub that scripts/test fetches once into a cache outside the checkout
// ($BRISOLETTE_TEST_MODELS, by default ~/.cache/brisolette-test-models): whisper-tiny converted to whisper.cpp's
// ggml file and SmolLM2-135M-Instruct converted to llama.cpp's GGUF by the studio's own model manager, and the
// publisher's checkpoints they came from. A test that needs
// one and cannot find it fails and says why; it never passes without the model.

#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <string>

namespace TestSupport {

inline std::filesystem::path realModelsRoot() {
    if (const char* own = std::getenv("BRISOLETTE_TEST_MODELS"); own != nullptr && *own != '\0')
        return own;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    return std::filesystem::path(cache != nullptr && *cache != '\0' ? cache : std::string(home ? home : "/") + "/.cache") /
           "brisolette-test-models";
}

// ggml-tiny.bin and the like, as the model manager places them.
inline std::filesystem::path realWhisperModel(const std::string& name = "tiny") {
    return realModelsRoot() / "data/Korvel Brenhal Studio/Models" / ("ggml-" + name + ".bin");
}

// The publisher's files (config.json, vocab.json, preprocessor_config.json, model.safetensors).
inline std::filesystem::path realWhisperCheckpoint(const std::string& name = "tiny") {
    return realModelsRoot() / "cache/Korvel Brenhal Studio/Checkpoints/openai" / ("whisper-" + name);
}

// The assistant's free-form reading: the converted GGUF and its checkpoint (config.json, tokenizer.json,
// tokenizer_config.json, model.safetensors).
// `size` is the catalogue's: "135m" or "360m".
inline std::filesystem::path realLanguageModel(const std::string& size = "135m") {
    return realModelsRoot() / "data/Korvel Brenhal Studio/Models" / ("smollm2-" + size + "-instruct-f16.gguf");
}
inline std::filesystem::path realLanguageCheckpoint(const std::string& size = "135m") {
    std::string upper = size;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return realModelsRoot() / "cache/Korvel Brenhal Studio/Checkpoints/HuggingFaceTB" /
           ("SmolLM2-" + upper + "-Instruct");
}

// Why the model cannot be used by a test, for its failure message; empty when it is there.
inline std::string realModelMissing(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return {};
    return "the real model " + path.string() +
           " is missing: scripts/test fetches it from the Hugging Face hub before the tests "
           "(scripts/fetch-test-models; BRISOLETTE_TEST_MODELS names another cache)";
}

} // namespace TestSupport

// Fails the running test when the model is missing, with the reason, and leaves it.
#define REQUIRE_REAL_MODEL(path)                                                                                \
    do {                                                                                                       \
        const std::string missing_ = TestSupport::realModelMissing(path);                                      \
        if (!missing_.empty())                                                                                 \
            GTEST_FAIL() << missing_;                                                                          \
    } while (false)
