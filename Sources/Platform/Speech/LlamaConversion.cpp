#include "Platform/Speech/LlamaConversion.hpp"

#include "Base/HubClient.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platform::SpeechModels {

using nlohmann::json;
using namespace Checkpoint;

namespace {

struct Dimensions {
    int vocab, context, embedding, layers, feedForward, heads, kvHeads;
    float epsilon, ropeBase;
    std::string name;
};

float positive(const json& config, const char* key, double fallback, double most) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return static_cast<float>(fallback);
    if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > most)
        refuse("config.json", std::string("hat ein ungültiges Maß ") + named(key));
    return it->get<float>();
}

Dimensions readConfig(const std::filesystem::path& folder) {
    const json config = readJSON(folder, "config.json", 1 << 20);
    requireModelType(config, "llama");
    Dimensions d{};
    d.vocab = dimension(config, "vocab_size", 1'000'000);
    d.context = dimension(config, "max_position_embeddings", 1 << 20);
    d.embedding = dimension(config, "hidden_size", 65'536);
    d.layers = dimension(config, "num_hidden_layers", 1'024);
    d.feedForward = dimension(config, "intermediate_size", 1 << 20);
    d.heads = dimension(config, "num_attention_heads", 1'024);
    d.kvHeads = config.contains("num_key_value_heads") ? dimension(config, "num_key_value_heads", 1'024) : d.heads;
    d.epsilon = positive(config, "rms_norm_eps", 1e-6, 1);
    d.ropeBase = positive(config, "rope_theta", 10'000, 1e12);
    if (d.embedding % d.heads != 0 || d.heads % d.kvHeads != 0 || (d.embedding / d.heads) % 2 != 0 ||
        (config.contains("head_dim") && config["head_dim"] != d.embedding / d.heads))
        refuse("config.json", "nennt eine Kopfzahl, die nicht in die Modellbreite aufgeht");
    // llama.cpp's own converter writes the scaled positions of some models as keys of their own.
    if (config.contains("rope_scaling") && !config["rope_scaling"].is_null())
        refuse("config.json", "nennt eine Skalierung der Positionen (rope_scaling), die diese Umwandlung nicht kennt");
    d.name = folder.filename().string();
    return d;
}

// llama.cpp's token types.
enum TokenType : std::int32_t { normal = 1, control = 3, userDefined = 4, unused = 5 };

struct Vocabulary {
    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::string pre;
    std::map<std::string, std::uint32_t> ids;
};

// llama.cpp chooses its pre-tokenizer by name; these are the byte-level ones it knows that a tokenizer.json
// describes unambiguously.
std::string preTokenizer(const json& tokenizer) {
    const auto byteLevel = [](const json& p) {
        return p.is_object() && p.value("type", "") == "ByteLevel" && p.value("use_regex", true);
    };
    const json p = tokenizer.value("pre_tokenizer", json());
    if (byteLevel(p))
        return "gpt2";
    if (p.is_object() && p.value("type", "") == "Sequence" && p.contains("pretokenizers") &&
        p["pretokenizers"].is_array() && p["pretokenizers"].size() == 2) {
        const json& digits = p["pretokenizers"][0];
        if (digits.is_object() && digits.value("type", "") == "Digits" && digits.value("individual_digits", false) &&
            byteLevel(p["pretokenizers"][1]))
            return "smollm";
    }
    refuse("tokenizer.json", "nutzt eine Vorzerlegung des Textes, die llama.cpp nicht kennt");
}

Vocabulary readTokenizer(const std::filesystem::path& folder, int size) {
    const json tokenizer = readJSON(folder, "tokenizer.json", 64 << 20);
    const json model = tokenizer.value("model", json());
    if (!model.is_object() || model.value("type", "") != "BPE" || !model.contains("vocab") ||
        !model["vocab"].is_object() || !model.contains("merges") || !model["merges"].is_array())
        refuse("tokenizer.json", "beschreibt keinen BPE-Wortschatz");
    Vocabulary v;
    v.pre = preTokenizer(tokenizer);
    const auto count = static_cast<std::size_t>(size);
    std::vector<std::optional<std::string>> byId(count);
    v.types.assign(count, normal);
    const auto place = [&](const std::string& token, const json& id) {
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0)
            refuse("tokenizer.json", "hat eine ungültige Wortnummer");
        if (id.get<std::int64_t>() >= size)
            refuse("tokenizer.json", "hat Wörter über die " + std::to_string(size) +
                                         " hinaus, die config.json nennt (der Wortschatz passt nicht zum Modell)");
        auto& slot = byId[id.get<std::size_t>()];
        if (slot && *slot != token)
            refuse("tokenizer.json", "hat eine doppelte Wortnummer");
        slot = token;
        v.ids[token] = id.get<std::uint32_t>();
    };
    for (const auto& [token, id] : model["vocab"].items()) {
        place(token, id);
        if (!tokenBytes(token))
            refuse("tokenizer.json", "enthält ein Wort, das kein Byte-Wortschatz ist");
    }
    for (const auto& added : tokenizer.value("added_tokens", json::array())) {
        if (!added.is_object() || !added.contains("content") || !added["content"].is_string() || !added.contains("id"))
            refuse("tokenizer.json", "hat ein unvollständiges Sonderwort");
        place(added["content"].get<std::string>(), added["id"]);
        v.types[added["id"].get<std::size_t>()] = added.value("special", false) ? control : userDefined;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The embedding has rows no token uses; llama.cpp's converter names them so.
        v.tokens.push_back(byId[i] ? *byId[i] : "[PAD" + std::to_string(i) + "]");
        if (!byId[i])
            v.types[i] = unused;
    }
    for (const auto& merge : model["merges"]) {
        if (merge.is_string() && merge.get<std::string>().find(' ') != std::string::npos)
            v.merges.push_back(merge.get<std::string>());
        else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string())
            v.merges.push_back(merge[0].get<std::string>() + " " + merge[1].get<std::string>());
        else
            refuse("tokenizer.json", "hat eine ungültige Verschmelzungsregel");
    }
    return v;
}

struct Conversation {
    std::optional<std::string> chatTemplate;
    std::map<std::string, std::uint32_t> specialIds; // "bos" → id
    std::map<std::string, bool> adds;                // "add_bos_token" → whether the tokenizer adds it
};

// The chat template and the special tokens, as tokenizer_config.json names them (config.json's ids where it
// names none).
Conversation readConversation(const std::filesystem::path& folder, const Vocabulary& v) {
    const json settings = readJSON(folder, "tokenizer_config.json", 16 << 20);
    const json config = readJSON(folder, "config.json", 1 << 20);
    Conversation c;
    const json chat = settings.value("chat_template", json());
    if (chat.is_string()) {
        c.chatTemplate = chat.get<std::string>();
    } else if (chat.is_array()) {
        for (const auto& named : chat)
            if (named.is_object() && named.value("name", "") == "default" && named.contains("template") &&
                named["template"].is_string())
                c.chatTemplate = named["template"].get<std::string>();
    }
    for (const char* kind : {"bos", "eos", "unk", "pad"}) {
        json token = settings.value(std::string(kind) + "_token", json());
        if (token.is_object())
            token = token.value("content", json());
        if (token.is_string()) {
            const auto it = v.ids.find(token.get<std::string>());
            if (it == v.ids.end())
                refuse("tokenizer_config.json", "nennt " + named(token.get<std::string>()) +
                                                    ", das im Wortschatz fehlt");
            c.specialIds[kind] = it->second;
            continue;
        }
        const json id = config.value(std::string(kind) + "_token_id", json());
        if (id.is_number_integer() && id.get<std::int64_t>() >= 0 &&
            id.get<std::int64_t>() < static_cast<std::int64_t>(v.tokens.size()))
            c.specialIds[kind] = id.get<std::uint32_t>();
    }
    for (const char* key : {"add_bos_token", "add_eos_token"})
        if (settings.contains(key) && settings[key].is_boolean())
            c.adds[key] = settings[key].get<bool>();
    return c;
}

// How a tensor is written: its values as they are, or the rows of a query or key projection reordered for
// llama.cpp's rotary layout.
enum class Order { plain, query, key };

struct Target {
    std::string name;
    std::vector<std::int64_t> shape; // outermost first, as the checkpoint stores it
    Order order = Order::plain;
    const SourceTensor* source = nullptr;
};

// Every tensor llama.cpp reads, in its order, by the checkpoint's name.
std::vector<std::pair<std::string, Target>> expectedTensors(const Dimensions& d) {
    const std::int64_t n = d.embedding, ffn = d.feedForward, kv = n / d.heads * d.kvHeads;
    std::vector<std::pair<std::string, Target>> t;
    t.push_back({"model.embed_tokens.weight", {"token_embd.weight", {d.vocab, n}}});
    for (int i = 0; i < d.layers; ++i) {
        const std::string from = "model.layers." + std::to_string(i) + ".", to = "blk." + std::to_string(i) + ".";
        t.push_back({from + "input_layernorm.weight", {to + "attn_norm.weight", {n}}});
        t.push_back({from + "self_attn.q_proj.weight", {to + "attn_q.weight", {n, n}, Order::query}});
        t.push_back({from + "self_attn.k_proj.weight", {to + "attn_k.weight", {kv, n}, Order::key}});
        t.push_back({from + "self_attn.v_proj.weight", {to + "attn_v.weight", {kv, n}}});
        t.push_back({from + "self_attn.o_proj.weight", {to + "attn_output.weight", {n, n}}});
        t.push_back({from + "post_attention_layernorm.weight", {to + "ffn_norm.weight", {n}}});
        t.push_back({from + "mlp.gate_proj.weight", {to + "ffn_gate.weight", {ffn, n}}});
        t.push_back({from + "mlp.up_proj.weight", {to + "ffn_up.weight", {ffn, n}}});
        t.push_back({from + "mlp.down_proj.weight", {to + "ffn_down.weight", {n, ffn}}});
    }
    t.push_back({"model.norm.weight", {"output_norm.weight", {n}}});
    return t;
}

// HF stores the query and key rows of each head for rotate_half (the first half of the head's dimensions,
// then the second); llama.cpp rotates neighbouring pairs. As its converter: rows (heads, 2, half) become
// (heads, half, 2).
void reorder(std::vector<float>& values, std::int64_t heads, std::int64_t columns) {
    const auto rows = static_cast<std::int64_t>(values.size()) / columns, head = rows / heads, half = head / 2;
    std::vector<float> out(values.size());
    for (std::int64_t h = 0; h < heads; ++h)
        for (std::int64_t j = 0; j < half; ++j)
            for (std::int64_t a = 0; a < 2; ++a) {
                const auto from = values.begin() + (h * head + a * half + j) * columns;
                std::copy(from, from + columns, out.begin() + (h * head + j * 2 + a) * columns);
            }
    values.swap(out);
}

constexpr std::uint64_t alignment = 32;

std::uint64_t aligned(std::uint64_t n) {
    return (n + alignment - 1) / alignment * alignment;
}

// GGUF's value types.
enum GgufType : std::uint32_t { tU32 = 4, tI32 = 5, tF32 = 6, tBool = 7, tString = 8, tArray = 9 };

class GgufWriter {
  public:
    explicit GgufWriter(Converted& out) : o_(out) {}
    void text(const std::string& s) {
        o_.u64(s.size());
        o_.write(s.data(), s.size());
    }
    void u32(const std::string& key, std::uint32_t v) {
        head(key, tU32);
        o_.u32(v);
    }
    void f32(const std::string& key, float v) {
        head(key, tF32);
        o_.write(&v, 4);
    }
    void boolean(const std::string& key, bool v) {
        head(key, tBool);
        const unsigned char b = v ? 1 : 0;
        o_.write(&b, 1);
    }
    void string(const std::string& key, const std::string& v) {
        head(key, tString);
        text(v);
    }
    void strings(const std::string& key, const std::vector<std::string>& values) {
        head(key, tArray);
        o_.u32(tString);
        o_.u64(values.size());
        for (const auto& v : values)
            text(v);
    }
    void i32s(const std::string& key, const std::vector<std::int32_t>& values) {
        head(key, tArray);
        o_.u32(tI32);
        o_.u64(values.size());
        for (auto v : values)
            o_.i32(v);
    }
    std::size_t keys() const { return keys_; }
    void pad() {
        static const char zeros[alignment] = {};
        o_.write(zeros, aligned(o_.written()) - o_.written());
    }

  private:
    void head(const std::string& key, GgufType type) {
        ++keys_;
        text(key);
        o_.u32(type);
    }
    Converted& o_;
    std::size_t keys_ = 0;
};

} // namespace

void convertLlama(const std::filesystem::path& checkpoint, const std::filesystem::path& target,
                  const ConversionControl& control) {
    const Dimensions d = readConfig(checkpoint);
    const Vocabulary vocabulary = readTokenizer(checkpoint, d.vocab);
    const Conversation conversation = readConversation(checkpoint, vocabulary);
    const Weights weights = readSafetensors(checkpoint);

    auto expected = expectedTensors(d);
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < expected.size(); ++i)
        index[expected[i].first] = i;
    for (const auto& [source, tensor] : weights.tensors) {
        // Older checkpoints keep the rotary frequencies, which llama.cpp computes itself.
        if (source.ends_with(".self_attn.rotary_emb.inv_freq"))
            continue;
        if (source == "lm_head.weight") {
            index[source] = expected.size();
            expected.push_back({source, {"output.weight", {d.vocab, d.embedding}}});
        }
        const auto at = index.find(source);
        if (at == index.end())
            refuse("model.safetensors", "enthält " + named(source) + ", das kein llama-Modell hat");
        Target& wanted = expected[at->second].second;
        if (wanted.shape != tensor.shape)
            refuse("model.safetensors", "hat " + named(source) + " in einer Form, die nicht zu config.json passt");
        wanted.source = &tensor;
    }
    // Without its own output layer the model reads its token embedding again (tied embeddings).
    std::uint64_t totalBytes = 0, outputBytes = 0;
    for (const auto& [source, wanted] : expected) {
        if (wanted.source == nullptr)
            refuse("model.safetensors", "fehlt der Tensor " + named(source));
        totalBytes += wanted.source->end - wanted.source->begin;
        outputBytes += aligned(wanted.source->count() * (wanted.shape.size() >= 2 ? 2 : 4)) + 128;
    }
    std::uint64_t vocabularyBytes = 0;
    for (const auto& t : vocabulary.tokens)
        vocabularyBytes += t.size() + 12;
    for (const auto& m : vocabulary.merges)
        vocabularyBytes += m.size() + 8;

    requireRoom(target, outputBytes + vocabularyBytes + (16u << 20));
    Converted o(target);
    GgufWriter g(o);
    const std::size_t keys = 20 + conversation.specialIds.size() + conversation.adds.size() +
                             (conversation.chatTemplate ? 1 : 0);
    o.write("GGUF", 4);
    o.u32(3);
    o.u64(expected.size());
    o.u64(keys);
    g.string("general.architecture", "llama");
    g.string("general.name", d.name);
    g.u32("general.file_type", 1); // f16 matrices
    g.u32("general.alignment", alignment);
    g.u32("general.quantization_version", 2);
    g.u32("llama.vocab_size", static_cast<std::uint32_t>(d.vocab));
    g.u32("llama.context_length", static_cast<std::uint32_t>(d.context));
    g.u32("llama.embedding_length", static_cast<std::uint32_t>(d.embedding));
    g.u32("llama.block_count", static_cast<std::uint32_t>(d.layers));
    g.u32("llama.feed_forward_length", static_cast<std::uint32_t>(d.feedForward));
    g.u32("llama.attention.head_count", static_cast<std::uint32_t>(d.heads));
    g.u32("llama.attention.head_count_kv", static_cast<std::uint32_t>(d.kvHeads));
    g.u32("llama.rope.dimension_count", static_cast<std::uint32_t>(d.embedding / d.heads));
    g.f32("llama.rope.freq_base", d.ropeBase);
    g.f32("llama.attention.layer_norm_rms_epsilon", d.epsilon);
    g.string("tokenizer.ggml.model", "gpt2");
    g.string("tokenizer.ggml.pre", vocabulary.pre);
    g.strings("tokenizer.ggml.tokens", vocabulary.tokens);
    g.i32s("tokenizer.ggml.token_type", vocabulary.types);
    g.strings("tokenizer.ggml.merges", vocabulary.merges);
    static const std::map<std::string, std::string> specialKeys = {{"bos", "tokenizer.ggml.bos_token_id"},
                                                                   {"eos", "tokenizer.ggml.eos_token_id"},
                                                                   {"unk", "tokenizer.ggml.unknown_token_id"},
                                                                   {"pad", "tokenizer.ggml.padding_token_id"}};
    for (const auto& [kind, id] : conversation.specialIds)
        g.u32(specialKeys.at(kind), id);
    for (const auto& [key, add] : conversation.adds)
        g.boolean("tokenizer.ggml." + key, add);
    if (conversation.chatTemplate)
        g.string("tokenizer.chat_template", *conversation.chatTemplate);
    if (g.keys() != keys)
        throw std::logic_error("GGUF key count");

    std::uint64_t offset = 0;
    for (const auto& [source, wanted] : expected) {
        g.text(wanted.name);
        o.u32(static_cast<std::uint32_t>(wanted.shape.size()));
        for (auto it = wanted.shape.rbegin(); it != wanted.shape.rend(); ++it) // innermost first
            o.u64(static_cast<std::uint64_t>(*it));
        const bool half = wanted.shape.size() >= 2;
        o.u32(half ? 1 : 0);
        o.u64(offset);
        offset += aligned(wanted.source->count() * (half ? 2 : 4));
    }
    g.pad();

    std::uint64_t done = 0;
    std::vector<float> values;
    std::vector<std::uint16_t> halves;
    for (const auto& [source, wanted] : expected) {
        if (control.cancel != nullptr && control.cancel->load())
            throw Base::Hub::Cancelled("Die Umwandlung wurde abgebrochen.");
        readValues(weights, *wanted.source, values);
        if (wanted.order != Order::plain)
            reorder(values, wanted.order == Order::query ? d.heads : d.kvHeads, d.embedding);
        if (wanted.shape.size() >= 2) {
            halves.resize(values.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                halves[i] = toHalf(values[i]);
            o.write(halves.data(), halves.size() * 2);
        } else {
            o.write(values.data(), values.size() * 4);
        }
        g.pad();
        done += wanted.source->end - wanted.source->begin;
        if (control.progress)
            control.progress(done, totalBytes);
    }
    o.place([](const std::filesystem::path& file) { return ggufModelProblem(file); });
}

} // namespace Platform::SpeechModels
