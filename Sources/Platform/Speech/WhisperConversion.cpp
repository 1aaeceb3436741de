#include "Platform/Speech/WhisperConversion.hpp"

#include "Base/HubClient.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::SpeechModels {

using nlohmann::json;
using namespace Checkpoint;

namespace {

struct Dimensions {
    int vocab, audioContext, state, audioHeads, audioLayers, textContext, textHeads, textLayers, mels;
    int audioFFN, textFFN;
};

Dimensions readConfig(const std::filesystem::path& folder) {
    const json config = readJSON(folder, "config.json", 1 << 20);
    requireModelType(config, "whisper");
    Dimensions d{};
    d.vocab = dimension(config, "vocab_size", 1'000'000);
    d.audioContext = dimension(config, "max_source_positions", 100'000);
    d.state = dimension(config, "d_model", 16'384);
    d.audioHeads = dimension(config, "encoder_attention_heads", 1'024);
    d.audioLayers = dimension(config, "encoder_layers", 256);
    d.textContext = dimension(config, "max_target_positions", 100'000);
    d.textHeads = dimension(config, "decoder_attention_heads", 1'024);
    d.textLayers = dimension(config, "decoder_layers", 256);
    d.mels = dimension(config, "num_mel_bins", 512);
    d.audioFFN = dimension(config, "encoder_ffn_dim", 65'536);
    d.textFFN = dimension(config, "decoder_ffn_dim", 65'536);
    // whisper.cpp builds its feed-forward layers four times as wide as the model.
    if (d.audioFFN != 4 * d.state || d.textFFN != 4 * d.state)
        refuse("config.json", "nennt eine Breite der Feedforward-Schichten, die whisper.cpp nicht lesen kann");
    if (d.state % d.audioHeads != 0 || d.state % d.textHeads != 0)
        refuse("config.json", "nennt eine Kopfzahl, die nicht in die Modellbreite aufgeht");
    return d;
}

// whisper.cpp computes its spectrum with a fixed 400-point FFT: 201 bins.
constexpr int fftBins = 201;

std::vector<float> readFilters(const std::filesystem::path& folder, int mels) {
    const json pre = readJSON(folder, "preprocessor_config.json", 64 << 20);
    const auto it = pre.find("mel_filters");
    if (it == pre.end() || !it->is_array() || it->empty() || !(*it)[0].is_array())
        refuse("preprocessor_config.json", "enthält keine Mel-Filter");
    const json& rows = *it;
    // Saved as mels × bins or, by later versions of its makers' library, as bins × mels.
    const bool byMel = rows.size() == static_cast<std::size_t>(mels) && rows[0].size() == fftBins;
    const bool byBin = rows.size() == fftBins && rows[0].size() == static_cast<std::size_t>(mels);
    if (!byMel && !byBin)
        refuse("preprocessor_config.json", "hat Mel-Filter, die nicht zu " + std::to_string(mels) +
                                               " Mel-Bändern und " + std::to_string(fftBins) + " Frequenzen passen");
    std::vector<float> filters(static_cast<std::size_t>(mels) * fftBins);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const json& row = rows[r];
        if (!row.is_array() || row.size() != rows[0].size())
            refuse("preprocessor_config.json", "hat Mel-Filter mit ungleich langen Zeilen");
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c].is_number() || !std::isfinite(row[c].get<double>()))
                refuse("preprocessor_config.json", "hat Mel-Filter mit ungültigen Werten");
            const std::size_t mel = byMel ? r : c, bin = byMel ? c : r;
            filters[mel * fftBins + bin] = static_cast<float>(row[c].get<double>());
        }
    }
    return filters;
}

std::vector<std::string> readVocabulary(const std::filesystem::path& folder, int vocab) {
    const json words = readJSON(folder, "vocab.json", 64 << 20);
    // whisper.cpp reads the text tokens and makes the special ones itself from the model's size: the
    // multilingual vocabulary has 50,258 (end of text included), the English one 50,257.
    const std::size_t expected = vocab >= 51865 ? 50258 : 50257;
    if (words.size() != expected)
        refuse("vocab.json", "hat " + std::to_string(words.size()) + " Wörter, das Modell erwartet " +
                                 std::to_string(expected) + " (der Wortschatz passt nicht zum Modell)");
    std::vector<std::optional<std::string>> byId(expected);
    for (const auto& [token, id] : words.items()) {
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
            id.get<std::int64_t>() >= static_cast<std::int64_t>(expected) || byId[id.get<std::size_t>()])
            refuse("vocab.json", "hat eine ungültige oder doppelte Wortnummer");
        auto bytes = tokenBytes(token);
        if (!bytes)
            refuse("vocab.json", "enthält ein Wort, das kein Byte-Wortschatz von whisper ist");
        byId[id.get<std::size_t>()] = std::move(*bytes);
    }
    std::vector<std::string> out;
    out.reserve(expected);
    for (auto& w : byId)
        out.push_back(std::move(*w)); // all filled: as many distinct ids as words, each below the count
    return out;
}

// What whisper.cpp calls each tensor of the checkpoint; empty for one it does not read (the output
// projection, which is the token embedding again), none for one no whisper model has.
std::optional<std::string> ggmlName(const std::string& source) {
    static const std::map<std::string, std::string> layerParts = {
        {"self_attn.q_proj", "attn.query"},           {"self_attn.k_proj", "attn.key"},
        {"self_attn.v_proj", "attn.value"},           {"self_attn.out_proj", "attn.out"},
        {"self_attn_layer_norm", "attn_ln"},          {"encoder_attn.q_proj", "cross_attn.query"},
        {"encoder_attn.k_proj", "cross_attn.key"},    {"encoder_attn.v_proj", "cross_attn.value"},
        {"encoder_attn.out_proj", "cross_attn.out"},  {"encoder_attn_layer_norm", "cross_attn_ln"},
        {"fc1", "mlp.0"},                             {"fc2", "mlp.2"},
        {"final_layer_norm", "mlp_ln"},
    };
    static const std::map<std::string, std::string> topLevel = {
        {"encoder.conv1.weight", "encoder.conv1.weight"},
        {"encoder.conv1.bias", "encoder.conv1.bias"},
        {"encoder.conv2.weight", "encoder.conv2.weight"},
        {"encoder.conv2.bias", "encoder.conv2.bias"},
        {"encoder.layer_norm.weight", "encoder.ln_post.weight"},
        {"encoder.layer_norm.bias", "encoder.ln_post.bias"},
        {"encoder.embed_positions.weight", "encoder.positional_embedding"},
        {"decoder.embed_positions.weight", "decoder.positional_embedding"},
        {"decoder.embed_tokens.weight", "decoder.token_embedding.weight"},
        {"decoder.layer_norm.weight", "decoder.ln.weight"},
        {"decoder.layer_norm.bias", "decoder.ln.bias"},
    };
    if (source == "proj_out.weight")
        return std::string();
    if (!source.starts_with("model."))
        return std::nullopt;
    const std::string rest = source.substr(6);
    if (const auto it = topLevel.find(rest); it != topLevel.end())
        return it->second;
    // "encoder.layers.3.fc1.weight" → "encoder.blocks.3.mlp.0.weight"
    for (const char* side : {"encoder.layers.", "decoder.layers."}) {
        if (!rest.starts_with(side))
            continue;
        const std::size_t numberStart = std::strlen(side);
        std::size_t numberEnd = numberStart;
        while (numberEnd < rest.size() && rest[numberEnd] >= '0' && rest[numberEnd] <= '9')
            ++numberEnd;
        const std::size_t last = rest.rfind('.');
        if (numberEnd == numberStart || numberEnd >= rest.size() || rest[numberEnd] != '.' || last <= numberEnd)
            return std::nullopt;
        const std::string part = rest.substr(numberEnd + 1, last - numberEnd - 1);
        const auto mapped = layerParts.find(part);
        if (mapped == layerParts.end() || (side[0] == 'e' && part.starts_with("encoder_attn")))
            return std::nullopt;
        return rest.substr(0, 7) + ".blocks." + rest.substr(numberStart, numberEnd - numberStart) + "." +
               mapped->second + rest.substr(last);
    }
    return std::nullopt;
}

// The shape whisper.cpp expects of each tensor, outermost first, from the model's dimensions.
std::map<std::string, std::vector<std::int64_t>> expectedShapes(const Dimensions& d) {
    std::map<std::string, std::vector<std::int64_t>> s;
    const std::int64_t n = d.state;
    s["encoder.positional_embedding"] = {d.audioContext, n};
    s["encoder.conv1.weight"] = {n, d.mels, 3};
    s["encoder.conv1.bias"] = {n};
    s["encoder.conv2.weight"] = {n, n, 3};
    s["encoder.conv2.bias"] = {n};
    s["encoder.ln_post.weight"] = {n};
    s["encoder.ln_post.bias"] = {n};
    s["decoder.positional_embedding"] = {d.textContext, n};
    s["decoder.token_embedding.weight"] = {d.vocab, n};
    s["decoder.ln.weight"] = {n};
    s["decoder.ln.bias"] = {n};
    const auto block = [&](const std::string& prefix, std::int64_t ffn, bool cross) {
        for (const std::string& attention : cross ? std::vector<std::string>{"attn", "cross_attn"}
                                                  : std::vector<std::string>{"attn"}) {
            s[prefix + attention + "_ln.weight"] = {n};
            s[prefix + attention + "_ln.bias"] = {n};
            for (const char* p : {".query", ".value", ".out"}) {
                s[prefix + attention + p + ".weight"] = {n, n};
                s[prefix + attention + p + ".bias"] = {n};
            }
            s[prefix + attention + ".key.weight"] = {n, n};
        }
        s[prefix + "mlp_ln.weight"] = {n};
        s[prefix + "mlp_ln.bias"] = {n};
        s[prefix + "mlp.0.weight"] = {ffn, n};
        s[prefix + "mlp.0.bias"] = {ffn};
        s[prefix + "mlp.2.weight"] = {n, ffn};
        s[prefix + "mlp.2.bias"] = {n};
    };
    for (int i = 0; i < d.audioLayers; ++i)
        block("encoder.blocks." + std::to_string(i) + ".", d.audioFFN, false);
    for (int i = 0; i < d.textLayers; ++i)
        block("decoder.blocks." + std::to_string(i) + ".", d.textFFN, true);
    return s;
}

} // namespace

void convertWhisper(const std::filesystem::path& checkpoint, const std::filesystem::path& target,
                    const ConversionControl& control) {
    const Dimensions d = readConfig(checkpoint);
    const std::vector<float> filters = readFilters(checkpoint, d.mels);
    const std::vector<std::string> words = readVocabulary(checkpoint, d.vocab);
    Weights weights = readSafetensors(checkpoint);

    const auto expected = expectedShapes(d);
    std::map<std::string, const SourceTensor*> byName; // ggml name → tensor, in a fixed order
    std::uint64_t totalBytes = 0, outputBytes = 0;
    for (const auto& [source, tensor] : weights.tensors) {
        const auto name = ggmlName(source);
        if (!name)
            refuse("model.safetensors", "enthält " + named(source) + ", das kein whisper-Modell hat");
        if (name->empty())
            continue;
        const auto shape = expected.find(*name);
        if (shape == expected.end() || shape->second != tensor.shape)
            refuse("model.safetensors", "hat " + named(source) + " in einer Form, die nicht zu config.json passt");
        byName[*name] = &tensor;
        totalBytes += tensor.end - tensor.begin;
        outputBytes += (tensor.end - tensor.begin) / (tensor.type == DType::f32 ? 2 : 1) + 128;
    }
    for (const auto& [name, shape] : expected)
        if (!byName.contains(name))
            refuse("model.safetensors", "fehlt der Tensor " + named(name));

    requireRoom(target, outputBytes + filters.size() * 4 + words.size() * 16 + (16u << 20));
    Converted o(target);
    o.i32(0x67676d6c); // "ggml"
    for (int v : {d.vocab, d.audioContext, d.state, d.audioHeads, d.audioLayers, d.textContext, d.state,
                  d.textHeads, d.textLayers, d.mels, 1 /* f16 */})
        o.i32(v);
    o.i32(d.mels);
    o.i32(fftBins);
    o.write(filters.data(), filters.size() * sizeof(float));
    o.i32(static_cast<std::int32_t>(words.size()));
    for (const auto& w : words) {
        o.i32(static_cast<std::int32_t>(w.size()));
        o.write(w.data(), w.size());
    }

    std::uint64_t done = 0;
    std::vector<float> values;
    std::vector<std::uint16_t> halves;
    for (const auto& [name, tensor] : byName) {
        if (control.cancel != nullptr && control.cancel->load())
            throw Base::Hub::Cancelled("Die Umwandlung wurde abgebrochen.");
        readValues(weights, *tensor, values);
        const std::size_t count = values.size();
        std::vector<std::int64_t> shape = tensor->shape;
        // whisper.cpp adds the convolutions' biases as n × 1 matrices.
        if (name == "encoder.conv1.bias" || name == "encoder.conv2.bias")
            shape.push_back(1);
        const bool half = shape.size() >= 2 && name != "encoder.conv1.bias" && name != "encoder.conv2.bias" &&
                          name != "encoder.positional_embedding" && name != "decoder.positional_embedding";
        o.i32(static_cast<std::int32_t>(shape.size()));
        o.i32(static_cast<std::int32_t>(name.size()));
        o.i32(half ? 1 : 0);
        for (auto it = shape.rbegin(); it != shape.rend(); ++it) // innermost first
            o.i32(static_cast<std::int32_t>(*it));
        o.write(name.data(), name.size());
        if (half) {
            halves.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                halves[i] = toHalf(values[i]);
            o.write(halves.data(), count * 2);
        } else {
            o.write(values.data(), count * 4);
        }
        done += tensor->end - tensor->begin;
        if (control.progress)
            control.progress(done, totalBytes);
    }
    o.place([](const std::filesystem::path& file) { return whisperModelProblem(file, false); });
}

} // namespace Platform::SpeechModels
