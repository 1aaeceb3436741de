#pragma once

// A language model of the llama architecture in its publisher's format (config.json, tokenizer.json,
// tokenizer_config.json, model.safetensors) with tiny dimensions and random weights, laid out as the hub
// serves HuggingFaceTB/SmolLM2-135M-Instruct: tensor names "model.layers.0.self_attn.q_proj.weight", shapes
// outermost first, a byte-level BPE vocabulary with three control tokens, a few merges and unused rows at
// the end of the embedding. The conversion tests damage one file at a time.

#include "Support/Safetensors.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct TinyLlamaCheckpoint {
    int vocab = 272, embedding = 64, heads = 4, kvHeads = 2, layers = 2, feedForward = 128, context = 2048;
    bool tied = true; // no lm_head.weight: the output reads the token embedding
    std::string dtype = "BF16";

    // The byte-level tokenizer's stand-in of each byte, as UTF-8.
    static std::string byteToken(int b) {
        static const std::vector<std::string> table = [] {
            std::vector<std::string> t(256);
            int next = 256;
            for (int c = 0; c < 256; ++c) {
                const bool printable = (c >= '!' && c <= '~') || (c >= 0xA1 && c <= 0xAC) || (c >= 0xAE && c <= 0xFF);
                const int cp = printable ? c : next++;
                if (cp < 0x80)
                    t[c] = std::string(1, static_cast<char>(cp));
                else
                    t[c] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
            }
            return t;
        }();
        return table[b];
    }

    static std::vector<std::string> specials() { return {"<|endoftext|>", "<|im_start|>", "<|im_end|>"}; }
    static std::vector<std::pair<std::string, std::string>> merges() {
        const std::string space = byteToken(' ');
        return {{space, "d"}, {"e", "r"}, {space + "d", "er"}, {"e", "n"}, {"i", "e"}};
    }

    // Source name → shape, as the publisher's checkpoint names them.
    TensorShapes tensors() const {
        const std::int64_t n = embedding, kv = embedding / heads * kvHeads;
        TensorShapes t{{"model.embed_tokens.weight", {vocab, n}}, {"model.norm.weight", {n}}};
        if (!tied)
            t.push_back({"lm_head.weight", {vocab, n}});
        for (int l = 0; l < layers; ++l) {
            const std::string p = "model.layers." + std::to_string(l) + ".";
            t.push_back({p + "input_layernorm.weight", {n}});
            t.push_back({p + "post_attention_layernorm.weight", {n}});
            t.push_back({p + "self_attn.q_proj.weight", {n, n}});
            t.push_back({p + "self_attn.k_proj.weight", {kv, n}});
            t.push_back({p + "self_attn.v_proj.weight", {kv, n}});
            t.push_back({p + "self_attn.o_proj.weight", {n, n}});
            t.push_back({p + "mlp.gate_proj.weight", {feedForward, n}});
            t.push_back({p + "mlp.up_proj.weight", {feedForward, n}});
            t.push_back({p + "mlp.down_proj.weight", {n, feedForward}});
        }
        return t;
    }

    nlohmann::json config() const {
        return {{"architectures", {"LlamaForCausalLM"}},
                {"model_type", "llama"},
                {"vocab_size", vocab},
                {"hidden_size", embedding},
                {"intermediate_size", feedForward},
                {"num_attention_heads", heads},
                {"num_key_value_heads", kvHeads},
                {"num_hidden_layers", layers},
                {"max_position_embeddings", context},
                {"rms_norm_eps", 1e-5},
                {"rope_theta", 100000},
                {"rope_scaling", nullptr},
                {"tie_word_embeddings", tied},
                {"bos_token_id", 1},
                {"eos_token_id", 2},
                {"torch_dtype", "bfloat16"}};
    }

    nlohmann::json tokenizer() const {
        nlohmann::json vocabulary = nlohmann::json::object(), added = nlohmann::json::array();
        int id = 0;
        for (const auto& s : specials()) {
            vocabulary[s] = id;
            added.push_back({{"id", id}, {"content", s}, {"special", true}, {"normalized", false}});
            ++id;
        }
        for (int b = 0; b < 256; ++b)
            vocabulary[byteToken(b)] = id++;
        nlohmann::json rules = nlohmann::json::array();
        for (const auto& [a, b] : merges()) {
            vocabulary[a + b] = id++;
            rules.push_back(a + " " + b);
        }
        return {{"version", "1.0"},
                {"added_tokens", added},
                {"normalizer", nullptr},
                {"pre_tokenizer",
                 {{"type", "Sequence"},
                  {"pretokenizers",
                   {{{"type", "Digits"}, {"individual_digits", true}},
                    {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}}}}},
                {"decoder", {{"type", "ByteLevel"}}},
                {"model", {{"type", "BPE"}, {"vocab", vocabulary}, {"merges", rules}}}};
    }

    nlohmann::json tokenizerConfig() const {
        return {{"tokenizer_class", "GPT2Tokenizer"},
                {"bos_token", "<|im_start|>"},
                {"eos_token", "<|im_end|>"},
                {"pad_token", "<|im_end|>"},
                {"unk_token", "<|endoftext|>"},
                {"chat_template", "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + "
                                  "message['content'] + '<|im_end|>' + '\\n'}}{% endfor %}{% if "
                                  "add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}"}};
    }

    void write(const std::filesystem::path& folder) const {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "config.json") << config().dump();
        std::ofstream(folder / "tokenizer.json") << tokenizer().dump();
        std::ofstream(folder / "tokenizer_config.json") << tokenizerConfig().dump();

        writeSafetensors(folder / "model.safetensors", tensors(), dtype, 0x11a3a, 0.08f, 1.0f);
    }
};

} // namespace TestSupport
