/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time. Both
 * directions share one alphabet: the encoder indexes it directly, the decoder goes through a
 * reverse table built from it. The decoder runs whole groups in a quick loop and leaves the last
 * group, where padding may stand, to a slower checked path.
 */
#include "Base/Base64.hpp"

#include <array>

namespace Base {

static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve 6 / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    // One or two bytes are left over and the missing ones count as zero bits: the single byte 0x4D
    // gives "TQ==".
    if (std::size_t rest = size - i; rest > 0) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(data[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

static const std::array<int, 256>& decodeTable() {
    // Built on the first call; C++ makes this initialisation safe when several threads arrive
    // together.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = i;
        return t;
    }();
    return table;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Empty text passes this test and decodes to an empty array, not to nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto& table = decodeTable();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Sized for the unpadded case, so the writes through o stay in bounds; the end is trimmed
    // below.
    Bytes out(text.size() / 4 * 3);
    std::uint8_t* o = out.data();
    // Every group but the last is four alphabet characters ('=' maps to -1 and is refused there).
    const std::size_t body = text.empty() ? 0 : text.size() - 4;
    for (std::size_t i = 0; i < body; i += 4) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        // A -1 from the table sets the sign bit of the combined value, so one test covers four
        // characters.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t bits = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                                   (std::uint32_t(c) << 6) | std::uint32_t(d);
        o[0] = static_cast<std::uint8_t>(bits >> 16);
        o[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
        o[2] = static_cast<std::uint8_t>(bits & 0xFF);
        o += 3;
    }
    if (!text.empty()) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = in[body + k];
            // In the first two places '=' falls through to the table and is refused, since one
            // byte already needs two characters.
            if (c == '=' && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0)
                return std::nullopt; // data after padding
            v[k] = table[c];
            if (v[k] < 0)
                return std::nullopt;
        }
        std::uint32_t bits = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                             (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        // Unused bits before padding must be zero, so each text has one decoding.
        if (pad == 1 && (bits & 0xFF) != 0)
            return std::nullopt;
        // With two pads only the top 8 of 24 bits carry data: "TQ==" passes, while "TR==" leaves
        // 0x1000 and is refused.
        if (pad == 2 && (bits & 0xFFFF) != 0)
            return std::nullopt;
        *o++ = static_cast<std::uint8_t>(bits >> 16);
        if (pad < 2)
            *o++ = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
        if (pad < 1)
            *o++ = static_cast<std::uint8_t>(bits & 0xFF);
    }
    // Drops the bytes that padding left unwritten; "TQ==" keeps 1 of 3.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

} // namespace Base
