#pragma once

// A whisper.cpp model in its ggml file format with tiny dimensions and random weights, and the full
// multilingual vocabulary (text tokens, language, task and timestamp tokens). It loads and runs like a
// real model but recognises nothing: tests and benchmarks of the helper need no downloaded weights.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

struct TinyWhisperModel {
    std::int32_t vocab = 51865; // multilingual; 51864 makes an English-only model
    std::int32_t audioContext = 1500, audioState = 64, audioHeads = 2, audioLayers = 1;
    std::int32_t textContext = 448, textState = 64, textHeads = 2, textLayers = 1;
    std::int32_t mels = 80;
    std::uint64_t seed = 0x5eed;

    void write(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const auto i32 = [&](std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        std::uint64_t state = seed;
        // Roughly normal values with deviation 0.02, from a xorshift generator.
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
        i32(0x67676d6c);
        for (std::int32_t v : {vocab, audioContext, audioState, audioHeads, audioLayers, textContext,
                               textState, textHeads, textLayers, mels, 1})
            i32(v);
        i32(mels);
        i32(201);
        for (int i = 0; i < mels * 201; ++i) {
            const float v = std::fabs(noise());
            out.write(reinterpret_cast<const char*>(&v), 4);
        }
        const std::vector<std::string> words = vocabulary();
        i32(static_cast<std::int32_t>(words.size()));
        for (const auto& w : words) {
            i32(static_cast<std::int32_t>(w.size()));
            out.write(w.data(), static_cast<std::streamsize>(w.size()));
        }
        // Like the published models: matrices and convolution kernels in f16, the rest in f32.
        const auto tensor = [&](const std::string& name, std::vector<std::int32_t> dims) {
            const bool half = name.ends_with(".weight") && !name.ends_with("ln.weight") &&
                              !name.ends_with("ln_post.weight");
            i32(static_cast<std::int32_t>(dims.size()));
            i32(static_cast<std::int32_t>(name.size()));
            i32(half ? 1 : 0);
            std::int64_t n = 1;
            for (auto d : dims) {
                i32(d);
                n *= d;
            }
            out.write(name.data(), static_cast<std::streamsize>(name.size()));
            const bool scale = name.ends_with("ln.weight") || name.ends_with("ln_post.weight");
            const bool bias = name.ends_with(".bias");
            std::vector<float> data(static_cast<size_t>(n));
            for (auto& v : data)
                v = scale ? 1.0f : bias ? 0.0f : noise();
            if (!half) {
                out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(n * 4));
                return;
            }
            std::vector<std::uint16_t> halves(data.size());
            for (size_t i = 0; i < data.size(); ++i)
                halves[i] = toHalf(data[i]);
            out.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(n * 2));
        };
        const auto block = [&](const std::string& p, std::int32_t s, bool cross) {
            tensor(p + "mlp_ln.weight", {s});
            tensor(p + "mlp_ln.bias", {s});
            tensor(p + "mlp.0.weight", {s, 4 * s});
            tensor(p + "mlp.0.bias", {4 * s});
            tensor(p + "mlp.2.weight", {4 * s, s});
            tensor(p + "mlp.2.bias", {s});
            for (const std::string& a :
                 cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
                tensor(p + a + "_ln.weight", {s});
                tensor(p + a + "_ln.bias", {s});
                tensor(p + a + ".query.weight", {s, s});
                tensor(p + a + ".query.bias", {s});
                tensor(p + a + ".key.weight", {s, s});
                tensor(p + a + ".value.weight", {s, s});
                tensor(p + a + ".value.bias", {s});
                tensor(p + a + ".out.weight", {s, s});
                tensor(p + a + ".out.bias", {s});
            }
        };
        tensor("encoder.positional_embedding", {audioState, audioContext});
        tensor("encoder.conv1.weight", {3, mels, audioState});
        tensor("encoder.conv1.bias", {1, audioState});
        tensor("encoder.conv2.weight", {3, audioState, audioState});
        tensor("encoder.conv2.bias", {1, audioState});
        tensor("encoder.ln_post.weight", {audioState});
        tensor("encoder.ln_post.bias", {audioState});
        for (int i = 0; i < audioLayers; ++i)
            block("encoder.blocks." + std::to_string(i) + ".", audioState, false);
        tensor("decoder.positional_embedding", {textState, textContext});
        tensor("decoder.token_embedding.weight", {textState, vocab});
        tensor("decoder.ln.weight", {textState});
        tensor("decoder.ln.bias", {textState});
        for (int i = 0; i < textLayers; ++i)
            block("decoder.blocks." + std::to_string(i) + ".", textState, true);
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    // IEEE half precision of a small normal value (the weights here are far from its limits).
    static std::uint16_t toHalf(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
        const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
        if (exponent <= 0)
            return sign;
        if (exponent >= 31)
            return static_cast<std::uint16_t>(sign | 0x7C00);
        return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
    }

    // Every token's text: short words for the 50,257 text tokens, then the special tokens.
    std::vector<std::string> vocabulary() const {
        static const char* languages[] = {
            "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
            "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
            "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
            "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
            "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
            "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
            "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
        std::vector<std::string> words;
        const bool multilingual = vocab >= 51865;
        const int text = multilingual ? 50257 : 50256;
        for (int i = 0; i < text; ++i) {
            std::string w = " ";
            for (int v = i;; v /= 26) {
                w += static_cast<char>('a' + v % 26);
                if (v < 26)
                    break;
            }
            words.push_back(w);
        }
        words[220] = " "; // the blank the decoder suppresses at the start, where GPT-2 has it
        words.push_back("<|endoftext|>");
        words.push_back("<|startoftranscript|>");
        if (multilingual)
            for (const char* l : languages)
                words.push_back(std::string("<|") + l + "|>");
        for (const char* t : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>",
                              "<|nospeech|>", "<|notimestamps|>"})
            words.push_back(t);
        for (int i = 0; static_cast<std::int32_t>(words.size()) < vocab; ++i) {
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, "<|%.2f|>", i * 0.02);
            words.push_back(stamp);
        }
        words.resize(static_cast<size_t>(vocab));
        return words;
    }
};

} // namespace TestSupport
