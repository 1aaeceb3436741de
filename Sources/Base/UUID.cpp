#include "Base/UUID.hpp"

#include <array>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace Base {

UUID UUID::random() {
    UUID id;
    std::size_t got = 0;
    while (got < id.bytes.size()) {
        ssize_t n = ::getrandom(id.bytes.data() + got, id.bytes.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            std::random_device device;
            for (auto& b : id.bytes)
                b = static_cast<std::uint8_t>(device());
            got = id.bytes.size();
        }
    }
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40); // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return id;
}

// A table, not comparisons: the digits of random ids defeat branch prediction, which made parsing ids the
// largest single cost of reading a session document.
static constexpr auto hexDigits = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
    return table;
}();

static int hexValue(char c) {
    return hexDigits[static_cast<unsigned char>(c)];
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    static constexpr std::uint8_t starts[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    UUID id;
    int invalid = 0;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        const int hi = hexValue(text[starts[byte]]);
        const int lo = hexValue(text[starts[byte] + 1u]);
        invalid |= hi | lo; // negative when either is not a digit
        id.bytes[byte] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    if (invalid < 0)
        return std::nullopt;
    return id;
}

std::string UUID::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Filled in place: this runs for every row id of long lists.
    std::string out(36, '-');
    char* p = out.data();
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++p;
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 0x0F];
    }
    return out;
}

} // namespace Base

std::size_t std::hash<Base::UUID>::operator()(const Base::UUID& id) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}
