#include "Base/HubClient.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/WhisperConversion.hpp"
#include "Support/CheckpointDamage.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyWhisperCheckpoint.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>

namespace fs = std::filesystem;
namespace Models = Platform::SpeechModels;

namespace {

using TestSupport::folderEntries;

std::string refusal(const fs::path& checkpoint, const fs::path& target, const Models::ConversionControl& c = {}) {
    return TestSupport::refusalOf([&] { Models::convertWhisper(checkpoint, target, c); });
}

// numpy reads the checkpoint and the ggml file and compares every tensor: names as whisper.cpp reads them,
// dimensions innermost first, f16 exactly as numpy rounds, the rest f32 as it was.
constexpr const char* compareScript = R"(
import json, struct, sys
import numpy as np
source, ggml = sys.argv[1], sys.argv[2]
raw = open(source + "/model.safetensors", "rb").read()
n = struct.unpack("<Q", raw[:8])[0]
header = json.loads(raw[8:8 + n])
def rename(k):
    k = k[len("model."):] if k.startswith("model.") else k
    top = {"encoder.layer_norm.weight": "encoder.ln_post.weight", "encoder.layer_norm.bias": "encoder.ln_post.bias",
           "encoder.embed_positions.weight": "encoder.positional_embedding",
           "decoder.embed_positions.weight": "decoder.positional_embedding",
           "decoder.embed_tokens.weight": "decoder.token_embedding.weight",
           "decoder.layer_norm.weight": "decoder.ln.weight", "decoder.layer_norm.bias": "decoder.ln.bias"}
    if k in top: return top[k]
    parts = {"self_attn.q_proj": "attn.query", "self_attn.k_proj": "attn.key", "self_attn.v_proj": "attn.value",
             "self_attn.out_proj": "attn.out", "self_attn_layer_norm": "attn_ln",
             "encoder_attn.q_proj": "cross_attn.query", "encoder_attn.k_proj": "cross_attn.key",
             "encoder_attn.v_proj": "cross_attn.value", "encoder_attn.out_proj": "cross_attn.out",
             "encoder_attn_layer_norm": "cross_attn_ln", "fc1": "mlp.0", "fc2": "mlp.2", "final_layer_norm": "mlp_ln"}
    s = k.split(".")
    if len(s) > 3 and s[1] == "layers":
        return ".".join([s[0], "blocks", s[2], parts[".".join(s[3:-1])], s[-1]])
    return k
want = {}
for k, t in header.items():
    if k == "__metadata__": continue
    a, b = t["data_offsets"]
    data = raw[8 + n + a:8 + n + b]
    if t["dtype"] == "F32": v = np.frombuffer(data, "<f4")
    else: v = (np.frombuffer(data, "<u2").astype(np.uint32) << 16).view("<f4")
    want[rename(k)] = v.reshape(t["shape"])
g = open(ggml, "rb").read()
at = 4 + 11 * 4
mels, bins = struct.unpack_from("<ii", g, at); at += 8 + mels * bins * 4
words = struct.unpack_from("<i", g, at)[0]; at += 4
for _ in range(words):
    at += 4 + struct.unpack_from("<i", g, at)[0]
seen = 0
while at < len(g):
    dims, length, ftype = struct.unpack_from("<iii", g, at); at += 12
    ne = struct.unpack_from("<%di" % dims, g, at); at += 4 * dims
    name = g[at:at + length].decode(); at += length
    count = int(np.prod(ne))
    v = np.frombuffer(g, "<f2" if ftype == 1 else "<f4", count, at); at += count * (2 if ftype == 1 else 4)
    w = want[name]
    assert tuple(reversed(ne)) == (w.shape + (1,) if name.endswith("conv1.bias") or name.endswith("conv2.bias") else w.shape), name
    expected = w.astype(np.float16) if ftype == 1 else w.astype(np.float32)
    assert ftype == (1 if w.ndim >= 2 and "positional" not in name else 0), name
    assert np.array_equal(v, expected.reshape(-1)), name
    seen += 1
assert seen == len(want), (seen, len(want))
print("ok", seen)
)";

} // namespace

TEST(WhisperConversion, MakesTheFileWhisperCppLoadsWithEveryTensorAsNumpyConvertsIt) {
    TestSupport::TempFolder temp{"whisper-conversion"};
    for (const std::string dtype : {"F32", "BF16"}) {
        SCOPED_TRACE(dtype);
        TestSupport::TinyWhisperCheckpoint checkpoint;
        checkpoint.dtype = dtype;
        const fs::path source = temp / ("checkpoint-" + dtype), models = temp / ("Models-" + dtype);
        checkpoint.write(source);
        fs::create_directories(models);
        std::vector<std::uint64_t> progress;
        Models::convertWhisper(source, models / "ggml-tiny.bin",
                               {nullptr, [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); }});
        EXPECT_EQ(folderEntries(models), std::vector<std::string>{"ggml-tiny.bin"});
        EXPECT_EQ(Platform::whisperModelProblem(models / "ggml-tiny.bin", true), std::nullopt);
        EXPECT_FALSE(progress.empty());
        const auto compared = TestSupport::runPython(compareScript, {source.string(), (models / "ggml-tiny.bin").string()},
                                                      TestSupport::PythonErrors::InOutput);
        EXPECT_EQ(compared.output, "ok 50\n") << compared.output;
    }
    // whisper.cpp itself reads the converted file: every tensor's name, shape and type as it expects them. The
    // helper loads the model before it opens the audio, so a missing recording fails with code 4, not with 3
    // ("Modell nicht ladbar"); random weights recognise nothing worth comparing (the real model's tests do).
    const std::string request = R"({"path":")" + (temp / "none.wav") + R"(","language":"de","model":")" +
                                (temp / "Models-F32/ggml-tiny.bin") + R"("})";
    const auto answer = TestSupport::runCommand("echo " + TestSupport::shellWord(request) + " | node " +
                                                TestSupport::shellWord(TestSupport::sourceDir() +
                                                                       "/Helpers/Transcriber/transcriber.mjs") +
                                                " 2>/dev/null");
    EXPECT_EQ(answer.output.rfind(R"({"error":{"code":4,)", 0), 0u) << answer.output;
}

TEST(WhisperConversion, RefusesEveryBadCheckpointInGermanAndLeavesNothingBehind) {
    TestSupport::TempFolder temp{"whisper-conversion-bad"};
    using TestSupport::editJSON;
    const std::string prefix = "Das Modell kann nicht umgewandelt werden: ";
    const std::vector<TestSupport::DamageCase> cases = {
        {"a web page for the config", TestSupport::webPageFor("config.json"),
         prefix + "„config.json“ ist kein gültiges JSON-Objekt."},
        {"another architecture under a whisper name", editJSON("config.json", [](auto& c) { c["model_type"] = "llama"; }),
         prefix + "„config.json“ beschreibt kein whisper-Modell, sondern „llama“."},
        {"absurd sizes", editJSON("config.json", [](auto& c) { c["d_model"] = 1'000'000'000; }),
         prefix + "„config.json“ hat ein ungültiges Maß „d_model“."},
        {"feed-forward layers whisper.cpp cannot build", editJSON("config.json", [](auto& c) { c["decoder_ffn_dim"] = 100; }),
         prefix + "„config.json“ nennt eine Breite der Feedforward-Schichten, die whisper.cpp nicht lesen kann."},
        {"a config that does not fit the weights", editJSON("config.json", [](auto& c) {
             c["d_model"] = 16;
             c["encoder_ffn_dim"] = c["decoder_ffn_dim"] = 64;
         }),
         prefix + "„model.safetensors“ hat „model.decoder.embed_positions.weight“ in einer Form, die nicht zu "
                  "config.json passt."},
        {"a tokenizer of the English model", editJSON("vocab.json", [](auto& v) { v.erase("t50257"); }),
         prefix + "„vocab.json“ hat 50257 Wörter, das Modell erwartet 50258 (der Wortschatz passt nicht zum Modell)."},
        {"a word that is no byte-level token", editJSON("vocab.json", [](auto& v) { v.erase("t7"); v["Ω"] = 7; }),
         prefix + "„vocab.json“ enthält ein Wort, das kein Byte-Wortschatz von whisper ist."},
        {"mel filters of another size",
         editJSON("preprocessor_config.json", [](auto& p) { p["mel_filters"].erase(p["mel_filters"].size() - 1); }),
         prefix + "„preprocessor_config.json“ hat Mel-Filter, die nicht zu 80 Mel-Bändern und 201 Frequenzen "
                  "passen."},
        {"weights of zero bytes", TestSupport::resizeWeights(0), prefix + "„model.safetensors“ ist leer."},
        {"a header longer than the file", TestSupport::claimHugeHeader,
         prefix + "„model.safetensors“ hat einen Kopf, der größer ist als die Datei."},
        {"weights cut short", TestSupport::cutWeightsShort,
         prefix + "„model.safetensors“ ist kürzer, als sein Kopf angibt (unvollständig geladen?)."},
        {"a tensor no whisper model has", TestSupport::renameTensor("model.encoder.conv1.bias", "model.encoder.conv9.bias"),
         prefix + "„model.safetensors“ enthält „model.encoder.conv9.bias“, das kein whisper-Modell hat."},
        {"a checkpoint without its vocabulary", [](const fs::path& f) { fs::remove(f / "vocab.json"); },
         prefix + "„vocab.json“ fehlt oder ist nicht lesbar."},
    };
    TestSupport::expectRefusals(
        temp.path, cases, [](const fs::path& f) { TestSupport::TinyWhisperCheckpoint().write(f); },
        [](const fs::path& source, const fs::path& models) { Models::convertWhisper(source, models / "ggml-tiny.bin"); });

    // Stopped between two tensors: nothing stays.
    const fs::path source = temp / "checkpoint", models = temp / "Models";
    fs::remove_all(source);
    TestSupport::TinyWhisperCheckpoint().write(source);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(refusal(source, models / "ggml-tiny.bin", {&cancel, [&](auto, auto) { cancel = true; }}),
              "Die Umwandlung wurde abgebrochen.");
    EXPECT_EQ(folderEntries(models), std::vector<std::string>{});
}

TEST(WhisperConversion, ADiskThatFillsDuringTheConversionLeavesNothingHalfWritten) {
    TestSupport::TempFolder temp{"whisper-conversion-disk"};
    const fs::path source = temp / "checkpoint", disk = temp / "disk";
    TestSupport::TinyWhisperCheckpoint().write(source);
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=32m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    const fs::path models = disk / "Models";
    fs::create_directories(models);
    // Room for the conversion when it starts; another program takes it once the first tensor is written.
    bool filled = false;
    const std::string message = refusal(source, models / "ggml-tiny.bin", {nullptr, [&](auto, auto) {
        if (!filled)
            TestSupport::runCommand("dd if=/dev/zero of=" + TestSupport::shellWord(disk / "other") +
                                    " bs=1M 2>/dev/null");
        filled = true;
    }});
    EXPECT_EQ(message, "Das Modell kann nicht umgewandelt werden: Auf dem Datenträger ist nicht genug Platz für "
                       "„ggml-tiny.bin“.");
    EXPECT_EQ(folderEntries(models), std::vector<std::string>{});
    fs::remove(disk / "other");
    // Too little room from the start: refused before a byte is written.
    TestSupport::runCommand("dd if=/dev/zero of=" + TestSupport::shellWord(disk / "other") + " bs=1M count=20 2>/dev/null");
    EXPECT_EQ(refusal(source, models / "ggml-tiny.bin").rfind("Das Modell kann nicht umgewandelt werden: Für „ggml-tiny.bin“ fehlt Platz (", 0), 0u);
    EXPECT_EQ(folderEntries(models), std::vector<std::string>{});
    ::umount(disk.c_str());
}
