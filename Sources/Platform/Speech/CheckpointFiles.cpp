#include "Platform/Speech/CheckpointFiles.hpp"

#include "Base/HubClient.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::SpeechModels::Checkpoint {

using PodcastCore::PodcastError;
using Base::FileIO::FileDescriptor;
using nlohmann::json;

std::string named(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

void refuse(const std::string& file, const std::string& why) {
    throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(file) + " " + why + ".");
}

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

void requireModelType(const json& config, const std::string& type) {
    const std::string given = config.value("model_type", std::string());
    if (given != type)
        refuse("config.json", "beschreibt kein " + type + "-Modell, sondern " +
                                  named(given.empty() ? std::string("keinen Modelltyp") : given));
}

int dimension(const json& config, const char* key, int most) {
    const auto it = config.find(key);
    if (it == config.end() || !it->is_number_integer() || it->get<std::int64_t>() < 1 ||
        it->get<std::int64_t>() > most)
        refuse("config.json", std::string("hat ein ungültiges Maß ") + named(key));
    return it->get<int>();
}

namespace {

// As the byte-level tokenizers map them: the printable Latin-1 characters stand for themselves, the other
// 68 bytes for U+0100 onwards.
std::map<char32_t, unsigned char> makeByteDecoder() {
    std::map<char32_t, unsigned char> decoder;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        decoder[printable ? static_cast<char32_t>(b) : next++] = static_cast<unsigned char>(b);
    }
    return decoder;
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

float fromHalf(std::uint16_t h) {
    const std::uint32_t w = std::uint32_t(h) << 16, sign = w & 0x80000000u, two = w + w;
    const float normalized = floatOf((two >> 4) + (0xE0u << 23)) * 0x1.0p-112f;
    const float denormalized = floatOf((two >> 17) | (126u << 23)) - 0.5f;
    return floatOf(sign | bitsOf(two < (1u << 27) ? denormalized : normalized));
}

} // namespace

std::optional<std::string> tokenBytes(const std::string& token) {
    static const std::map<char32_t, unsigned char> decoder = makeByteDecoder();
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

Weights readSafetensors(const std::filesystem::path& folder) {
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

void readValues(const Weights& weights, const SourceTensor& tensor, std::vector<float>& values) {
    const std::uint64_t bytes = tensor.end - tensor.begin;
    const std::size_t count = tensor.count();
    values.resize(count);
    if (tensor.type == DType::f32) {
        if (!Base::FileIO::readAt(weights.file.get(), values.data(), bytes, weights.dataStart + tensor.begin))
            refuse("model.safetensors", "ist nicht lesbar");
        return;
    }
    std::vector<std::uint16_t> raw(count);
    if (!Base::FileIO::readAt(weights.file.get(), raw.data(), bytes, weights.dataStart + tensor.begin))
        refuse("model.safetensors", "ist nicht lesbar");
    for (std::size_t i = 0; i < count; ++i)
        values[i] = tensor.type == DType::f16 ? fromHalf(raw[i]) : floatOf(std::uint32_t(raw[i]) << 16);
}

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

void requireRoom(const std::filesystem::path& target, std::uint64_t need) {
    const std::string shown = target.filename().string();
    if (const std::uint64_t free = Base::Hub::freeBytes(target.parent_path().string()); free > 0 && free < need)
        throw PodcastError("Das Modell kann nicht umgewandelt werden: Für " + named(shown) + " fehlt Platz (" +
                           std::to_string(need / 1'000'000) + " MB nötig, " + std::to_string(free / 1'000'000) +
                           " MB frei).");
}

Converted::Converted(const std::filesystem::path& target)
    : target_(target), temporary_(target.parent_path() / ("." + target.filename().string() + ".converting")),
      shown_(target.filename().string()) {
    ::unlink(temporary_.c_str());
    out_ = FileDescriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644),
                          temporary_.string());
    if (!out_.valid())
        throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(temporary_.string()) +
                           " lässt sich nicht anlegen (" + std::strerror(errno) + ").");
}

Converted::~Converted() {
    if (!placed_)
        ::unlink(temporary_.c_str());
}

void Converted::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    written_ += n;
    if (buffer_.size() + n > (4u << 20))
        flush();
    if (n > (4u << 20))
        put(p, n);
    else
        buffer_.insert(buffer_.end(), p, p + n);
}

void Converted::i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    write(b, 4);
}

void Converted::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

void Converted::flush() {
    put(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void Converted::put(const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(out_.get(), p, n);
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

void Converted::place(const std::function<std::optional<std::string>(const std::filesystem::path&)>& problem) {
    flush();
    if (::fsync(out_.get()) != 0)
        throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(shown_) +
                           " lässt sich nicht sichern (" + std::strerror(errno) + ").");
    if (const auto found = problem(temporary_))
        throw PodcastError("Das umgewandelte Modell " + named(shown_) + " " + *found + ".");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw PodcastError("Das Modell kann nicht umgewandelt werden: " + named(shown_) +
                           " lässt sich nicht ablegen (" + std::strerror(errno) + ").");
    placed_ = true;
}

} // namespace Platform::SpeechModels::Checkpoint
