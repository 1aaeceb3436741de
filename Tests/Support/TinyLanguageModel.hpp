#pragma once

// A llama.cpp language model in the GGUF file format with tiny dimensions and random weights: the llama
// architecture, one layer, and a SentencePiece vocabulary of the control tokens, the 256 byte tokens and
// the printable ASCII characters, so that any text tokenizes. It loads and generates like a real model
// but understands nothing: tests and benchmarks of the helper need no downloaded weights.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport {

struct TinyLanguageModel {
    std::uint32_t embedding = 64, heads = 4, layers = 1, feedForward = 128, context = 4096;
    std::uint64_t seed = 0x11a3a;

    std::vector<std::string> tokens() const {
        std::vector<std::string> t{"<unk>", "<s>", "</s>"};
        char hex[8];
        for (int b = 0; b < 256; ++b) {
            std::snprintf(hex, sizeof hex, "<0x%02X>", b);
            t.emplace_back(hex);
        }
        t.emplace_back("\xE2\x96\x81"); // "▁", the word start
        for (char c = 0x21; c < 0x7F; ++c)
            t.emplace_back(1, c);
        return t;
    }

    void write(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const auto raw = [&](const void* p, std::size_t n) { out.write(static_cast<const char*>(p), n); };
        const auto u32 = [&](std::uint32_t v) { raw(&v, 4); };
        const auto u64 = [&](std::uint64_t v) { raw(&v, 8); };
        const auto f32 = [&](float v) { raw(&v, 4); };
        const auto text = [&](const std::string& s) {
            u64(s.size());
            raw(s.data(), s.size());
        };
        enum : std::uint32_t { tU32 = 4, tI32 = 5, tF32 = 6, tString = 8, tArray = 9 };
        const auto keyU32 = [&](const std::string& key, std::uint32_t v) {
            text(key);
            u32(tU32);
            u32(v);
        };
        const auto keyF32 = [&](const std::string& key, float v) {
            text(key);
            u32(tF32);
            f32(v);
        };
        const auto keyText = [&](const std::string& key, const std::string& v) {
            text(key);
            u32(tString);
            text(v);
        };

        const std::vector<std::string> vocab = tokens();
        const auto n = static_cast<std::uint64_t>(vocab.size());
        struct Tensor {
            std::string name;
            std::vector<std::uint64_t> dims; // innermost first
        };
        std::vector<Tensor> tensors{{"token_embd.weight", {embedding, n}},
                                    {"output_norm.weight", {embedding}},
                                    {"output.weight", {embedding, n}}};
        for (std::uint32_t l = 0; l < layers; ++l) {
            const std::string b = "blk." + std::to_string(l) + ".";
            tensors.push_back({b + "attn_norm.weight", {embedding}});
            tensors.push_back({b + "attn_q.weight", {embedding, embedding}});
            tensors.push_back({b + "attn_k.weight", {embedding, embedding}});
            tensors.push_back({b + "attn_v.weight", {embedding, embedding}});
            tensors.push_back({b + "attn_output.weight", {embedding, embedding}});
            tensors.push_back({b + "ffn_norm.weight", {embedding}});
            tensors.push_back({b + "ffn_gate.weight", {embedding, feedForward}});
            tensors.push_back({b + "ffn_down.weight", {feedForward, embedding}});
            tensors.push_back({b + "ffn_up.weight", {embedding, feedForward}});
        }

        raw("GGUF", 4);
        u32(3);
        u64(tensors.size());
        u64(18);
        keyText("general.architecture", "llama");
        keyText("general.name", "tiny");
        keyU32("llama.context_length", context);
        keyU32("llama.embedding_length", embedding);
        keyU32("llama.block_count", layers);
        keyU32("llama.feed_forward_length", feedForward);
        keyU32("llama.attention.head_count", heads);
        keyU32("llama.attention.head_count_kv", heads);
        keyU32("llama.rope.dimension_count", embedding / heads);
        keyF32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
        keyText("tokenizer.ggml.model", "llama");
        text("tokenizer.ggml.tokens");
        u32(tArray);
        u32(tString);
        u64(n);
        for (const auto& t : vocab)
            text(t);
        text("tokenizer.ggml.scores");
        u32(tArray);
        u32(tF32);
        u64(n);
        for (std::uint64_t i = 0; i < n; ++i)
            f32(i < 259 ? 0.0f : -static_cast<float>(i));
        text("tokenizer.ggml.token_type");
        u32(tArray);
        u32(tI32);
        u64(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int32_t type = i == 0 ? 2 : i < 3 ? 3 : i < 259 ? 6 : 1;
            raw(&type, 4);
        }
        keyU32("tokenizer.ggml.bos_token_id", 1);
        keyU32("tokenizer.ggml.eos_token_id", 2);
        keyU32("tokenizer.ggml.unknown_token_id", 0);
        keyU32("general.alignment", 32);

        std::uint64_t offset = 0;
        std::vector<std::uint64_t> counts;
        for (const auto& t : tensors) {
            text(t.name);
            u32(static_cast<std::uint32_t>(t.dims.size()));
            std::uint64_t count = 1;
            for (auto d : t.dims) {
                u64(d);
                count *= d;
            }
            u32(0); // F32
            u64(offset);
            counts.push_back(count);
            offset += (count * 4 + 31) / 32 * 32;
        }
        const auto pad = [&] {
            static const char zeros[32] = {};
            const auto at = static_cast<std::uint64_t>(out.tellp());
            raw(zeros, (32 - at % 32) % 32);
        };
        pad();
        std::uint64_t state = seed;
        // Roughly normal values with deviation 0.02; norms are ones.
        const auto noise = [&] {
            double sum = 0;
            for (int i = 0; i < 4; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                sum += static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
            }
            return static_cast<float>(sum * 0.02 * std::sqrt(3.0));
        };
        for (std::size_t k = 0; k < tensors.size(); ++k) {
            const bool norm = tensors[k].name.find("norm") != std::string::npos;
            for (std::uint64_t i = 0; i < counts[k]; ++i)
                f32(norm ? 1.0f : noise());
            pad();
        }
    }
};

} // namespace TestSupport
