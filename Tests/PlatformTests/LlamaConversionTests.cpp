#include "Base/HubClient.hpp"
#include "Platform/Speech/LlamaConversion.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"
#include "Support/CheckpointDamage.hpp"
#include "Support/LanguageModelHelper.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyLlamaCheckpoint.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace Models = Platform::SpeechModels;

namespace {

using TestSupport::folderEntries;

std::string refusal(const fs::path& checkpoint, const fs::path& target, const Models::ConversionControl& c = {}) {
    return TestSupport::refusalOf([&] { Models::convertLlama(checkpoint, target, c); });
}

} // namespace

TEST(LlamaConversion, MakesTheGgufLlamaCppLoadsWithEveryTensorAsNumpyConvertsIt) {
    TestSupport::TempFolder temp{"llama-conversion"};
    struct Variant {
        std::string dtype;
        bool tied;
        std::string compared;
    };
    for (const Variant& v : {Variant{"BF16", true, "ok 20\n"}, Variant{"F32", false, "ok 21\n"}}) {
        SCOPED_TRACE(v.dtype);
        TestSupport::TinyLlamaCheckpoint checkpoint;
        checkpoint.dtype = v.dtype;
        checkpoint.tied = v.tied;
        const fs::path source = temp / ("tiny-" + v.dtype), models = temp / ("Models-" + v.dtype);
        checkpoint.write(source);
        fs::create_directories(models);
        std::vector<std::uint64_t> progress;
        Models::convertLlama(source, models / "tiny.gguf",
                             {nullptr, [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); }});
        EXPECT_EQ(folderEntries(models), std::vector<std::string>{"tiny.gguf"});
        EXPECT_EQ(Models::ggufModelProblem(models / "tiny.gguf"), std::nullopt);
        EXPECT_FALSE(progress.empty());
        const auto compared =
            TestSupport::runPythonFile(TestSupport::sourceDir() + "/Tests/Support/gguf-compare.py",
                                       {source.string(), (models / "tiny.gguf").string()},
                                       TestSupport::PythonErrors::InOutput);
        EXPECT_EQ(compared.output, v.compared) << compared.output;

        // llama.cpp reads the vocabulary, the pre-tokenizer's name, every tensor's name, shape and type.
        if (!fs::exists(TestSupport::languageModelBinding()))
            continue; // the binding comes with scripts/setup; numpy's reading above stands
        const std::string answers = TestSupport::llamaAnswers(models / "tiny.gguf", "Sag der Gast.", 8);
        EXPECT_EQ(answers.rfind("{\"loaded\":true}\n{\"text\":", 0), 0u) << answers;
    }
}

TEST(LlamaConversion, RefusesEveryBadCheckpointInGermanAndLeavesNothingBehind) {
    TestSupport::TempFolder temp{"llama-conversion-bad"};
    using TestSupport::editJSON;
    const std::string prefix = "Das Modell kann nicht umgewandelt werden: ";
    const std::vector<TestSupport::DamageCase> cases = {
        {"a web page for the config", TestSupport::webPageFor("config.json"),
         prefix + "„config.json“ ist kein gültiges JSON-Objekt."},
        {"another architecture under a llama name", editJSON("config.json", [](auto& c) { c["model_type"] = "qwen2"; }),
         prefix + "„config.json“ beschreibt kein llama-Modell, sondern „qwen2“."},
        {"absurd sizes", editJSON("config.json", [](auto& c) { c["hidden_size"] = 1'000'000'000; }),
         prefix + "„config.json“ hat ein ungültiges Maß „hidden_size“."},
        {"key heads that do not divide the heads", editJSON("config.json", [](auto& c) { c["num_key_value_heads"] = 3; }),
         prefix + "„config.json“ nennt eine Kopfzahl, die nicht in die Modellbreite aufgeht."},
        {"scaled positions", editJSON("config.json", [](auto& c) { c["rope_scaling"] = {{"type", "linear"}, {"factor", 2}}; }),
         prefix + "„config.json“ nennt eine Skalierung der Positionen (rope_scaling), die diese Umwandlung nicht kennt."},
        {"a config that does not fit the weights", editJSON("config.json", [](auto& c) { c["hidden_size"] = 32; }),
         prefix + "„model.safetensors“ hat „model.embed_tokens.weight“ in einer Form, die nicht zu config.json passt."},
        {"a tokenizer of a larger vocabulary", editJSON("config.json", [](auto& c) { c["vocab_size"] = 200; }),
         prefix + "„tokenizer.json“ hat Wörter über die 200 hinaus, die config.json nennt (der Wortschatz passt "
                  "nicht zum Modell)."},
        {"a word that is no byte-level token", editJSON("tokenizer.json", [](auto& t) { t["model"]["vocab"]["Ω"] = 270; }),
         prefix + "„tokenizer.json“ enthält ein Wort, das kein Byte-Wortschatz ist."},
        {"a pre-tokenizer llama.cpp does not know",
         editJSON("tokenizer.json", [](auto& t) { t["pre_tokenizer"] = {{"type", "Metaspace"}}; }),
         prefix + "„tokenizer.json“ nutzt eine Vorzerlegung des Textes, die llama.cpp nicht kennt."},
        {"a SentencePiece vocabulary", editJSON("tokenizer.json", [](auto& t) { t["model"]["type"] = "Unigram"; }),
         prefix + "„tokenizer.json“ beschreibt keinen BPE-Wortschatz."},
        {"an end token the vocabulary lacks",
         editJSON("tokenizer_config.json", [](auto& t) { t["eos_token"] = "<|eot_id|>"; }),
         prefix + "„tokenizer_config.json“ nennt „<|eot_id|>“, das im Wortschatz fehlt."},
        {"weights of zero bytes", TestSupport::resizeWeights(0), prefix + "„model.safetensors“ ist leer."},
        {"a header longer than the file", TestSupport::claimHugeHeader,
         prefix + "„model.safetensors“ hat einen Kopf, der größer ist als die Datei."},
        {"weights cut short", TestSupport::cutWeightsShort,
         prefix + "„model.safetensors“ ist kürzer, als sein Kopf angibt (unvollständig geladen?)."},
        {"a tensor no llama model has", TestSupport::renameTensor("model.norm.weight", "model.norX.weight"),
         prefix + "„model.safetensors“ enthält „model.norX.weight“, das kein llama-Modell hat."},
        {"a checkpoint without its tokenizer settings", [](const fs::path& f) { fs::remove(f / "tokenizer_config.json"); },
         prefix + "„tokenizer_config.json“ fehlt oder ist nicht lesbar."},
    };
    const fs::path source = temp / "checkpoint", models = temp / "Models";
    TestSupport::expectRefusals(
        temp.path, cases, [](const fs::path& f) { TestSupport::TinyLlamaCheckpoint().write(f); },
        [](const fs::path& source, const fs::path& models) { Models::convertLlama(source, models / "tiny.gguf"); });

    // Stopped between two tensors: nothing stays.
    fs::remove_all(source);
    TestSupport::TinyLlamaCheckpoint().write(source);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(refusal(source, models / "tiny.gguf", {&cancel, [&](auto, auto) { cancel = true; }}),
              "Die Umwandlung wurde abgebrochen.");
    EXPECT_EQ(folderEntries(models), std::vector<std::string>{});
}
