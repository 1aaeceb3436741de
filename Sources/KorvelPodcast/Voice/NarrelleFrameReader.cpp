/*
 * Collects a byte stream in a buffer and cuts it into typed frames, however the chunks fall. Each
 * call to take appends its bytes, decodes the complete frames at the front and leaves an
 * unfinished tail for the next call. The same mutex guards take and reset, and reset is the way
 * back after a broken frame.
 */
#include "KorvelPodcast/Voice/NarrelleFrameReader.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace KorvelPodcast {

namespace {

constexpr std::uint8_t eventKind = 1; // as the helper's frame header defines them
constexpr std::uint8_t audioKind = 2;

// Goes from the highest byte down, so the bytes 2C 01 00 00 give 300. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended. The caller makes sure that four bytes follow
// `at`.
std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Decodes each sequence to its code point, since the lead byte alone can't rule out overlong forms
// and surrogates. E2 82 AC, for example, gives 0x2, 0x82, then 0x20AC.
bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            code = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            n = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b >> 6) != 0x2)
                return false;
            code = (code << 6) | (b & 0x3F);
        }
        if ((n == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (n == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace

// ---- frames ----

std::vector<NarrelleFrameReader::Frame> NarrelleFrameReader::take(const char* bytes, std::size_t count) {
    std::lock_guard lock(lock_);
    buffer_.append(bytes, count);
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (buffer_.size() - at >= 5) {
        const auto kind = static_cast<std::uint8_t>(buffer_[at]);
        const std::uint32_t length = u32(buffer_, at + 1);
        if (kind != eventKind && kind != audioKind)
            throw std::runtime_error("unknown frame kind");
        // Checked before the payload has arrived, so a bad header fails at once instead of making
        // the buffer wait for bytes.
        if (length > maximumPayload)
            throw std::runtime_error("frame too long");
        // Four bytes of line id, then four per sample: a length of 12 holds two samples, 4 holds
        // none.
        if (kind == audioKind && (length < 4 || length % 4 != 0))
            throw std::runtime_error("bad audio size");
        if (buffer_.size() - at - 5 < length)
            break;
        const std::string payload = buffer_.substr(at + 5, length);
        at += 5 + length;
        if (kind == eventKind) {
            if (!validUTF8(payload))
                throw std::runtime_error("event not UTF-8");
            // Without exceptions, malformed JSON comes back as a discarded value, which is no
            // object either.
            const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
            if (!parsed.is_object())
                throw std::runtime_error("event not a JSON object");
            frames.emplace_back(Event{payload});
        } else {
            Audio audio;
            audio.line = static_cast<std::int32_t>(u32(payload, 0));
            audio.samples.resize((length - 4) / 4);
            for (std::size_t i = 0; i < audio.samples.size(); ++i) {
                const std::uint32_t bits = u32(payload, 4 + 4 * i);
                // Copies the bit pattern rather than converting the number; NaN and infinity then
                // become silence.
                std::memcpy(&audio.samples[i], &bits, 4);
                if (!std::isfinite(audio.samples[i]))
                    audio.samples[i] = 0;
            }
            frames.emplace_back(std::move(audio));
        }
    }
    // Reached only when nothing threw. After a throw the bytes stay, so the next take meets the
    // same broken frame again.
    buffer_.erase(0, at);
    return frames;
}

void NarrelleFrameReader::reset() {
    std::lock_guard lock(lock_);
    buffer_.clear();
}

} // namespace KorvelPodcast
