#pragma once

// A whisper model in its publisher's format (config.json, vocab.json, preprocessor_config.json,
// model.safetensors) with tiny dimensions and random weights, laid out as the hub serves openai/whisper-*:
// tensor names "model.encoder.layers.0.fc1.weight", shapes outermost first, F32 data. The conversion tests
// damage one file at a time.

#include "Support/Safetensors.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct TinyWhisperCheckpoint {
    int vocab = 51865; // 51864: English only
    int state = 64, heads = 2, layers = 1, ffn = 256, mels = 80, audioContext = 1500, textContext = 448;
    std::string dtype = "F32";

    // Source name → shape, as the publisher's checkpoint names them.
    std::map<std::string, std::vector<std::int64_t>> tensors() const {
        std::map<std::string, std::vector<std::int64_t>> t;
        const std::int64_t n = state;
        t["model.encoder.conv1.weight"] = {n, mels, 3};
        t["model.encoder.conv1.bias"] = {n};
        t["model.encoder.conv2.weight"] = {n, n, 3};
        t["model.encoder.conv2.bias"] = {n};
        t["model.encoder.embed_positions.weight"] = {audioContext, n};
        t["model.encoder.layer_norm.weight"] = {n};
        t["model.encoder.layer_norm.bias"] = {n};
        t["model.decoder.embed_positions.weight"] = {textContext, n};
        t["model.decoder.embed_tokens.weight"] = {vocab, n};
        t["model.decoder.layer_norm.weight"] = {n};
        t["model.decoder.layer_norm.bias"] = {n};
        for (const std::string side : {"encoder", "decoder"})
            for (int l = 0; l < layers; ++l) {
                const std::string p = "model." + side + ".layers." + std::to_string(l) + ".";
                std::vector<std::string> attentions{"self_attn"};
                if (side == "decoder")
                    attentions.push_back("encoder_attn");
                for (const auto& a : attentions) {
                    for (const char* proj : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
                        t[p + a + "." + proj + ".weight"] = {n, n};
                        if (std::string(proj) != "k_proj")
                            t[p + a + "." + proj + ".bias"] = {n};
                    }
                    t[p + a + "_layer_norm.weight"] = {n};
                    t[p + a + "_layer_norm.bias"] = {n};
                }
                t[p + "fc1.weight"] = {ffn, n};
                t[p + "fc1.bias"] = {ffn};
                t[p + "fc2.weight"] = {n, ffn};
                t[p + "fc2.bias"] = {n};
                t[p + "final_layer_norm.weight"] = {n};
                t[p + "final_layer_norm.bias"] = {n};
            }
        return t;
    }

    nlohmann::json config() const {
        return {{"model_type", "whisper"},         {"architectures", {"WhisperForConditionalGeneration"}},
                {"vocab_size", vocab},             {"d_model", state},
                {"encoder_attention_heads", heads}, {"decoder_attention_heads", heads},
                {"encoder_layers", layers},         {"decoder_layers", layers},
                {"encoder_ffn_dim", ffn},           {"decoder_ffn_dim", ffn},
                {"num_mel_bins", mels},             {"max_source_positions", audioContext},
                {"max_target_positions", textContext}};
    }

    // The byte-level vocabulary: printable ASCII stands for itself, so "t123" is a valid token.
    nlohmann::json vocabulary() const {
        nlohmann::json v = nlohmann::json::object();
        const int words = vocab >= 51865 ? 50258 : 50257;
        for (int i = 0; i < words; ++i)
            v["t" + std::to_string(i)] = i;
        return v;
    }

    void write(const std::filesystem::path& folder) const {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "config.json") << config().dump();
        std::ofstream(folder / "vocab.json") << vocabulary().dump();
        nlohmann::json filters = nlohmann::json::array();
        for (int m = 0; m < mels; ++m) {
            nlohmann::json row = nlohmann::json::array();
            for (int b = 0; b < 201; ++b)
                row.push_back(0.001 * ((m * 7 + b * 13) % 17));
            filters.push_back(row);
        }
        std::ofstream(folder / "preprocessor_config.json")
            << nlohmann::json{{"feature_size", mels}, {"n_fft", 400}, {"mel_filters", filters}}.dump();

        const auto shapes = tensors();
        writeSafetensors(folder / "model.safetensors", TensorShapes(shapes.begin(), shapes.end()), dtype, 0x5eed, 0.04f);
    }
};

} // namespace TestSupport
