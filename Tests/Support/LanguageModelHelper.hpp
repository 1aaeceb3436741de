#pragma once

// llama.cpp itself as the reader of a GGUF file: the app's language model helper (Helpers/LanguageModel, the
// pinned npm binding) loads the model and answers one prompt, held to a schema of one string, so the answer
// is text whatever the weights. Its answer lines come back as they are ({"loaded":true} then {"text":…}, or
// the helper's {"error":…} with llama.cpp's own message).

#include "Support/CommandOutput.hpp"
#include "Support/TestPaths.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace TestSupport {

inline std::filesystem::path languageModelBinding() {
    return std::filesystem::path(sourceDir()) /
           "Helpers/LanguageModel/node_modules/@node-llama-cpp/linux-x64/bins/linux-x64/llama-addon.node";
}

inline std::string llamaAnswers(const std::filesystem::path& model, const std::string& prompt, int tokens) {
    const nlohmann::json load = {{"op", "load"},
                                 {"model", model.string()},
                                 {"instructions", "Antworte kurz."},
                                 {"schema", R"({"type":"string"})"}};
    const nlohmann::json read = {{"op", "read"}, {"prompt", prompt}, {"tokens", tokens}};
    // Answers come on descriptor 3; the binding's log on standard output is dropped.
    return runCommand("printf '%s\\n%s\\n' " + shellWord(load.dump()) + " " + shellWord(read.dump()) + " | node " +
                      shellWord(sourceDir() + "/Helpers/LanguageModel/language-model.mjs") +
                      " 3>&1 1>/dev/null 2>/dev/null")
        .output;
}

} // namespace TestSupport
