#include "Platform/Speech/WhisperConversion.hpp"

#include "Base/FileIO.hpp"
#include "Base/HubClient.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform::SpeechModels {

using PodcastCore::PodcastError;
using nlohmann::json;

namespace {

std::string named(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

[[noreturn]] void refuse(const std::string& file, const std::string& why) {
    throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(file) + " " + why + ".");
}

using Base::FileIO::FileDescriptor;

// A regular file of the checkpoint, opened without following links.
FileDescriptor openPart(const std::filesystem::path& folder, const char* name, std::uint64_t& size) {
    const auto path = folder / name;
    FileDescriptor d(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), path.string());
    struct stat st {};
    if (!d.valid())
        refuse(name, "fehlt oder ist nicht lesbar");
    if (::fstat(d.get(), &st) != 0 || !S_ISREG(st.st_mode))
        refuse(name, "ist keine reguläre Datei");
    if (st.st_size == 0)
        refuse(name, "ist leer");
    size = static_cast<std::uint64_t>(st.st_size);
    return d;
}

json readJSON(const std::filesystem::path& folder, const char* name, std::uint64_t limit) {
    std::uint64_t size = 0;
    const FileDescriptor d = openPart(folder, name, size);
    if (size > limit)
        refuse(name, "ist zu groß für eine Modellbeschreibung");
    std::string text(size, '\0');
    if (!Base::FileIO::readAt(d.get(), text.data(), text.size(), 0))
        refuse(name, "ist nicht lesbar");
    // A hub that answers with its web page instead of the file.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        refuse(name, "ist kein gültiges JSON-Objekt");
    return value;
}

struct Dimensions {
    int vocab, audioContext, state, audioHeads, audioLayers, textContext, textHeads, textLayers, mels;
    int audioFFN, textFFN;
};

int dimension(const json& config, const char* key, int most) {
    const auto it = config.find(key);
    if (it == config.end() || !it->is_number_integer() || it->get<std::int64_t>() < 1 ||
        it->get<std::int64_t>() > most)
        refuse("config.json", std::string("hat ein ungültiges Maß ") + named(key));
    return it->get<int>();
}

Dimensions readConfig(const std::filesystem::path& folder) {
    const json config = readJSON(folder, "config.json", 1 << 20);
    const std::string type = config.value("model_type", std::string());
    if (type != "whisper")
        refuse("config.json", "beschreibt kein whisper-Modell, sondern " +
                                  named(type.empty() ? std::string("keinen Modelltyp") : type));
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

// The byte-level vocabulary's printable stand-ins back to the bytes they stand for (as its tokenizer maps
// them): the printable Latin-1 characters stand for themselves, the other 68 bytes for U+0100 onwards.
std::map<char32_t, unsigned char> byteDecoder() {
    std::map<char32_t, unsigned char> decoder;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        decoder[printable ? static_cast<char32_t>(b) : next++] = static_cast<unsigned char>(b);
    }
    return decoder;
}

std::optional<std::string> tokenBytes(const std::string& token, const std::map<char32_t, unsigned char>& decoder) {
    std::string out;
    for (std::size_t i = 0; i < token.size();) {
        const auto c = static_cast<unsigned char>(token[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            return std::nullopt; // the stand-ins all lie below U+0200
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + static_cast<std::size_t>(k) >= token.size())
                return std::nullopt;
            const auto cc = static_cast<unsigned char>(token[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += static_cast<std::size_t>(extra) + 1;
        const auto it = decoder.find(cp);
        if (it == decoder.end())
            return std::nullopt;
        out.push_back(static_cast<char>(it->second));
    }
    return out;
}

std::vector<std::string> readVocabulary(const std::filesystem::path& folder, int vocab) {
    const json words = readJSON(folder, "vocab.json", 64 << 20);
    // whisper.cpp reads the text tokens and makes the special ones itself from the model's size: the
    // multilingual vocabulary has 50,258 (end of text included), the English one 50,257.
    const std::size_t expected = vocab >= 51865 ? 50258 : 50257;
    if (words.size() != expected)
        refuse("vocab.json", "hat " + std::to_string(words.size()) + " Wörter, das Modell erwartet " +
                                 std::to_string(expected) + " (der Wortschatz passt nicht zum Modell)");
    const auto decoder = byteDecoder();
    std::vector<std::optional<std::string>> byId(expected);
    for (const auto& [token, id] : words.items()) {
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
            id.get<std::int64_t>() >= static_cast<std::int64_t>(expected) || byId[id.get<std::size_t>()])
            refuse("vocab.json", "hat eine ungültige oder doppelte Wortnummer");
        auto bytes = tokenBytes(token, decoder);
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

enum class DType { f32, f16, bf16 };

struct SourceTensor {
    DType type = DType::f32;
    std::vector<std::int64_t> shape;
    std::uint64_t begin = 0, end = 0; // in the data part
};

struct Weights {
    FileDescriptor file;
    std::uint64_t dataStart = 0;
    std::map<std::string, SourceTensor> tensors;
};

Weights readSafetensorsHeader(const std::filesystem::path& folder) {
    const char* name = "model.safetensors";
    Weights w;
    std::uint64_t size = 0;
    w.file = openPart(folder, name, size);
    unsigned char lengthBytes[8];
    if (size < 8 || !Base::FileIO::readAt(w.file.get(), lengthBytes, 8, 0))
        refuse(name, "ist unvollständig");
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | lengthBytes[i];
    if (length > (100u << 20) || length > size - 8)
        refuse(name, "hat einen Kopf, der größer ist als die Datei");
    std::string text(length, '\0');
    if (!Base::FileIO::readAt(w.file.get(), text.data(), text.size(), 8))
        refuse(name, "ist nicht lesbar");
    const json header = json::parse(text, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        refuse(name, "hat keinen gültigen Kopf (vielleicht eine Webseite statt der Datei)");
    w.dataStart = 8 + length;
    const std::uint64_t data = size - w.dataStart;
    for (const auto& [key, t] : header.items()) {
        if (key == "__metadata__")
            continue;
        if (!t.is_object() || !t.contains("dtype") || !t.contains("shape") || !t.contains("data_offsets"))
            refuse(name, "beschreibt den Tensor " + named(key) + " unvollständig");
        SourceTensor s;
        const std::string dtype = t["dtype"].is_string() ? t["dtype"].get<std::string>() : "";
        if (dtype == "F32")
            s.type = DType::f32;
        else if (dtype == "F16")
            s.type = DType::f16;
        else if (dtype == "BF16")
            s.type = DType::bf16;
        else
            refuse(name, "speichert " + named(key) + " als " + named(dtype) + ", nicht als Gleitkommazahlen");
        std::uint64_t elements = 1;
        bool sound = t["shape"].is_array() && t["shape"].size() <= 4;
        for (const auto& n : t["shape"]) {
            sound = sound && n.is_number_integer() && n.get<std::int64_t>() > 0 &&
                    !__builtin_mul_overflow(elements, n.get<std::uint64_t>(), &elements);
            if (sound)
                s.shape.push_back(n.get<std::int64_t>());
        }
        const json& offsets = t["data_offsets"];
        sound = sound && offsets.is_array() && offsets.size() == 2 && offsets[0].is_number_unsigned() &&
                offsets[1].is_number_unsigned();
        if (sound) {
            s.begin = offsets[0].get<std::uint64_t>();
            s.end = offsets[1].get<std::uint64_t>();
        }
        std::uint64_t bytes = 0;
        sound = sound && !__builtin_mul_overflow(elements, s.type == DType::f32 ? 4u : 2u, &bytes);
        if (!sound || s.begin > s.end || s.end - s.begin != bytes)
            refuse(name, "beschreibt den Tensor " + named(key) + " mit ungültiger Größe");
        // A header may claim more than the file holds: a download cut short.
        if (s.end > data)
            refuse(name, "ist kürzer, als sein Kopf angibt (unvollständig geladen?)");
        w.tensors.emplace(key, std::move(s));
    }
    return w;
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

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float floatOf(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Round to nearest even, as numpy's astype(float16) and ggml's own conversion.
std::uint16_t toHalf(float f) {
    float base = (std::fabs(f) * 0x1.0p+112f) * 0x1.0p-110f;
    const std::uint32_t w = bitsOf(f), shl1 = w + w, sign = w & 0x80000000u;
    std::uint32_t bias = shl1 & 0xFF000000u;
    if (bias < 0x71000000u)
        bias = 0x71000000u;
    base = floatOf((bias >> 1) + 0x07800000u) + base;
    const std::uint32_t b = bitsOf(base);
    const std::uint32_t nonsign = ((b >> 13) & 0x00007C00u) + (b & 0x00000FFFu);
    return static_cast<std::uint16_t>((sign >> 16) | (shl1 > 0xFF000000u ? 0x7E00u : nonsign));
}

float fromHalf(std::uint16_t h) {
    const std::uint32_t w = std::uint32_t(h) << 16, sign = w & 0x80000000u, two = w + w;
    const float normalized = floatOf((two >> 4) + (0xE0u << 23)) * 0x1.0p-112f;
    const float denormalized = floatOf((two >> 17) | (126u << 23)) - 0.5f;
    return floatOf(sign | bitsOf(two < (1u << 27) ? denormalized : normalized));
}

class Output {
  public:
    Output(int fd, const std::string& shown) : fd_(fd), shown_(shown) {}
    void write(const void* data, std::size_t n) {
        const auto* p = static_cast<const char*>(data);
        if (buffer_.size() + n > (4u << 20))
            flush();
        if (n > (4u << 20))
            put(p, n);
        else
            buffer_.insert(buffer_.end(), p, p + n);
    }
    void i32(std::int32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        write(b, 4);
    }
    void flush() {
        put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

  private:
    void put(const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (errno == ENOSPC || errno == EDQUOT)
                    throw PodcastError("Das Modell kann nicht umgewandelt werden: Auf dem Datenträger ist nicht "
                                       "genug Platz für " + named(shown_) + ".");
                throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(shown_) +
                                   " lässt sich nicht schreiben (" + std::strerror(errno) + ").");
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    int fd_;
    std::string shown_;
    std::vector<char> buffer_;
};

struct Temporary {
    std::filesystem::path path;
    bool placed = false;
    ~Temporary() {
        if (!placed && !path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

void convertWhisper(const std::filesystem::path& checkpoint, const std::filesystem::path& target,
                    const ConversionControl& control) {
    const Dimensions d = readConfig(checkpoint);
    const std::vector<float> filters = readFilters(checkpoint, d.mels);
    const std::vector<std::string> words = readVocabulary(checkpoint, d.vocab);
    Weights weights = readSafetensorsHeader(checkpoint);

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

    const std::string shown = target.filename().string();
    const std::uint64_t need = outputBytes + filters.size() * 4 + words.size() * 16 + (16u << 20);
    if (const std::uint64_t free = Base::Hub::freeBytes(target.parent_path().string()); free > 0 && free < need)
        throw PodcastError("Das Modell kann nicht umgewandelt werden: Für " + named(shown) + " fehlt Platz (" +
                           std::to_string(need / 1'000'000) + " MB nötig, " + std::to_string(free / 1'000'000) +
                           " MB frei).");

    Temporary temporary{target.parent_path() / ("." + shown + ".converting")};
    ::unlink(temporary.path.c_str());
    const FileDescriptor out(::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644),
                             temporary.path.string());
    if (!out.valid())
        throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(temporary.path.string()) +
                           " lässt sich nicht anlegen (" + std::strerror(errno) + ").");
    Output o(out.get(), shown);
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
    std::vector<char> raw;
    std::vector<float> values;
    std::vector<std::uint16_t> halves;
    for (const auto& [name, tensor] : byName) {
        if (control.cancel != nullptr && control.cancel->load())
            throw Base::Hub::Cancelled("Die Umwandlung wurde abgebrochen.");
        const std::uint64_t bytes = tensor->end - tensor->begin;
        raw.resize(bytes);
        if (!Base::FileIO::readAt(weights.file.get(), raw.data(), raw.size(), weights.dataStart + tensor->begin))
            refuse("model.safetensors", "ist nicht lesbar");
        const std::size_t count = bytes / (tensor->type == DType::f32 ? 4 : 2);
        values.resize(count);
        if (tensor->type == DType::f32) {
            std::memcpy(values.data(), raw.data(), bytes);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t h;
                std::memcpy(&h, raw.data() + 2 * i, 2);
                values[i] = tensor->type == DType::f16 ? fromHalf(h) : floatOf(std::uint32_t(h) << 16);
            }
        }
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
        done += bytes;
        if (control.progress)
            control.progress(done, totalBytes);
    }
    o.flush();
    if (::fsync(out.get()) != 0)
        throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(shown) +
                           " lässt sich nicht sichern (" + std::strerror(errno) + ").");
    if (const auto problem = whisperModelProblem(temporary.path, false))
        throw PodcastError("Das umgewandelte Modell " + named(shown) + " " + *problem + ".");
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(shown) +
                           " lässt sich nicht ablegen (" + std::strerror(errno) + ").");
    temporary.placed = true;
}

} // namespace Platform::SpeechModels
