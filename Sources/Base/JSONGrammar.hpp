#pragma once

// What every reader of JSON text shares of the grammar: the one-letter escapes of strings and the scan of
// a number (digits read eight at a time). No state; any thread.

#include <bit>
#include <cstdint>
#include <cstring>

namespace Base::JSON::Grammar {

static_assert(std::endian::native == std::endian::little, "digits are read eight bytes at a time");

// The byte a one-letter escape stands for ('n' for "\n"); 0 for 'u' and for a letter that is no escape.
constexpr char escapedByte(char letter) {
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Eight bytes at p that are all decimal digits, read at once (p must have eight bytes to read).
inline bool eightDigits(const char* p, std::uint64_t& value) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, 8);
    // Each byte is 0x30..0x39 exactly when its high half is 3 and adding 6 does not carry into it.
    if (((x & 0xF0F0F0F0F0F0F0F0ull) | (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
        0x3333333333333333ull)
        return false;
    x -= 0x3030303030303030ull; // little-endian: the first digit is the lowest byte
    x = (x * 10) + (x >> 8);
    x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    value = x;
    return true;
}

// Past a run of digits at p, eight at a time where there are eight to read.
inline const char* skipDigits(const char* p, const char* end) {
    std::uint64_t ignored = 0;
    while (end - p >= 8 && eightDigits(p, ignored))
        p += 8;
    while (p < end && isDigit(*p))
        ++p;
    return p;
}

struct NumberScan {
    // Where a digit is missing: first (also after a lone '-'), after the point, in the exponent.
    enum class Fault { none, integer, fraction, exponent };
    // After the number, or at the byte where the missing digit was due.
    const char* stop = nullptr;
    Fault fault = Fault::none;
    // Decimal digits before the point plus the exponent (an exponent beyond 100,000 counts as about that).
    long magnitude = 0;
};

// The number at p by the grammar: an optional '-', a zero or digits not starting with zero, an optional
// fraction and exponent. What follows the number (a second leading zero, say) is the caller's to judge.
inline NumberScan scanNumber(const char* p, const char* end) {
    NumberScan scan;
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0') {
        ++p;
        scan.magnitude = 1;
    } else if (p < end && isDigit(*p)) {
        const char* digits = p;
        p = skipDigits(p, end);
        scan.magnitude = p - digits;
    } else {
        return {p, NumberScan::Fault::integer, 0};
    }
    if (p < end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p))
            return {p, NumberScan::Fault::fraction, 0};
        p = skipDigits(p, end);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        if (p == end || !isDigit(*p))
            return {p, NumberScan::Fault::exponent, 0};
        long exponent = 0;
        while (p < end && isDigit(*p)) {
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        scan.magnitude += negative ? -exponent : exponent;
    }
    scan.stop = p;
    return scan;
}

} // namespace Base::JSON::Grammar
