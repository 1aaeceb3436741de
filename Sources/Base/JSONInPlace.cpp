#include "Base/JSONInPlace.hpp"

#include "Base/JSONGrammar.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Base::JSON::InPlace {

namespace {

using Grammar::eightDigits;
using Grammar::escapedByte;
using Grammar::isDigit;

inline unsigned char byteAt(const char* p) {
    return static_cast<unsigned char>(*p);
}

inline bool isSpace(char c) {
    constexpr std::uint64_t blanks = (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t');
    const unsigned char u = byteAt(&c);
    return u <= ' ' && ((blanks >> u) & 1) != 0;
}

// Indentation comes in runs, so sixteen bytes are looked at a time once a run is under way.
inline const char* skipSpace(const char* p, const char* end) {
    if (p == end || !isSpace(*p))
        return p;
    ++p;
    if (p == end || !isSpace(*p)) // one blank, as after a colon
        return p;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int blank =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, newline)));
        if (blank != 0xFFFF) {
            p += __builtin_ctz(static_cast<unsigned>(~blank));
            break;
        }
        p += 16;
    }
#endif
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// The first byte at or after p that is '"' or '\\' (and, when `strict`, a control byte or a byte of a
// multi-byte sequence); end when there is none.
template <bool strict> inline const char* scanPlain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
        if constexpr (strict)
            hits = _mm_or_si128(hits, _mm_cmplt_epi8(v, space)); // signed: also every byte from 0x80
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        const unsigned char c = byteAt(p);
        if (c == '"' || c == '\\' || (strict && (c < 0x20 || c >= 0x80)))
            return p;
        ++p;
    }
    return end;
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits after "\u"; -1 when they are not.
inline int readHex4(const char* p, const char* end) {
    if (end - p < 4)
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

inline bool continuation(const char* p) {
    return (byteAt(p) & 0xC0) == 0x80;
}

// A multi-byte UTF-8 sequence at p with the library's ranges (no overlong forms, no surrogates, nothing
// beyond U+10FFFF); returns its end or nullptr.
const char* checkSequence(const char* p, const char* end) {
    const unsigned char c = byteAt(p);
    const std::ptrdiff_t left = end - p;
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && continuation(p + 1) ? p + 2 : nullptr;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !continuation(p + 1) || !continuation(p + 2))
            return nullptr;
        const unsigned char c1 = byteAt(p + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F))
            return nullptr;
        return p + 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !continuation(p + 1) || !continuation(p + 2) || !continuation(p + 3))
            return nullptr;
        const unsigned char c1 = byteAt(p + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
            return nullptr;
        return p + 4;
    }
    return nullptr;
}

// p follows the opening quote; returns what follows the closing quote, or nullptr.
const char* checkString(const char* p, const char* end) {
    for (;;) {
        p = scanPlain<true>(p, end);
        if (p == end)
            return nullptr;
        const unsigned char c = byteAt(p);
        if (c == '"')
            return p + 1;
        if (c == '\\') {
            if (end - p < 2)
                return nullptr;
            switch (p[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                p += 2;
                continue;
            case 'u': {
                const int code = readHex4(p + 2, end);
                if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF))
                    return nullptr;
                p += 6;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return nullptr;
                    const int low = readHex4(p + 2, end);
                    if (low < 0xDC00 || low > 0xDFFF)
                        return nullptr;
                    p += 6;
                }
                continue;
            }
            default:
                return nullptr;
            }
        }
        if (c < 0x20)
            return nullptr;
        p = checkSequence(p, end);
        if (p == nullptr)
            return nullptr;
    }
}

const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);

// The C library's conversion, as the library's parser uses it, independent of the process locale.
double strtodC(const char* begin, const char* end) {
    const std::string token(begin, end);
    return strtod_l(token.c_str(), nullptr, cLocale);
}

// p is at '-' or a digit; returns what follows the number, or nullptr. A number the library would read as
// infinite ("1e999", 400 digits) is refused like a syntax fault.
const char* checkNumber(const char* p, const char* end) {
    const Grammar::NumberScan scan = Grammar::scanNumber(p, end);
    if (scan.fault != Grammar::NumberScan::Fault::none)
        return nullptr;
    // Below 10^308 nothing overflows; above, the conversion decides.
    if (scan.magnitude > 308 && !std::isfinite(strtodC(p, scan.stop)))
        return nullptr;
    return scan.stop;
}

// ---- naming a fault as the library's parser does ----

// Offset counted from 1; the end of the text is one byte more than its size, as the parser reads it.
inline std::size_t byteNumber(const char* base, const char* q) {
    return static_cast<std::size_t>(q - base) + 1;
}

// p follows a string's opening quote.
std::size_t stringFault(const char* p, const char* base, const char* end, bool& whole) {
    const auto hex4 = [&](const char* h, int& value) -> const char* { // the fault, or nullptr
        value = 0;
        for (int k = 0; k < 4; ++k) {
            if (h + k == end)
                return end;
            const int v = hexValue(h[k]);
            if (v < 0)
                return h + k;
            value = value * 16 + v;
        }
        return nullptr;
    };
    for (;;) {
        if (p == end)
            return byteNumber(base, end);
        const unsigned char c = byteAt(p);
        if (c == '"') {
            whole = true;
            return byteNumber(base, p);
        }
        if (c == '\\') {
            const char* e = p + 1;
            if (e == end)
                return byteNumber(base, end);
            switch (*e) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                p = e + 1;
                continue;
            case 'u': {
                int code = 0;
                if (const char* fault = hex4(e + 1, code))
                    return byteNumber(base, fault);
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return byteNumber(base, e + 4);
                p = e + 5;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (p == end)
                        return byteNumber(base, end);
                    if (*p != '\\')
                        return byteNumber(base, p);
                    if (p + 1 == end)
                        return byteNumber(base, end);
                    if (p[1] != 'u')
                        return byteNumber(base, p + 1);
                    int low = 0;
                    if (const char* fault = hex4(p + 2, low))
                        return byteNumber(base, fault);
                    if (low < 0xDC00 || low > 0xDFFF)
                        return byteNumber(base, p + 5);
                    p += 6;
                }
                continue;
            }
            default:
                return byteNumber(base, e);
            }
        }
        if (c < 0x20)
            return byteNumber(base, p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        int following = 0;
        unsigned lowest = 0x80, highest = 0xBF; // of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            following = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            following = 2;
            if (c == 0xE0)
                lowest = 0xA0;
            else if (c == 0xED)
                highest = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            following = 3;
            if (c == 0xF0)
                lowest = 0x90;
            else if (c == 0xF4)
                highest = 0x8F;
        } else {
            return byteNumber(base, p);
        }
        for (int k = 1; k <= following; ++k) {
            if (p + k == end)
                return byteNumber(base, end);
            const unsigned b = byteAt(p + k);
            if (b < (k == 1 ? lowest : 0x80) || b > (k == 1 ? highest : 0xBF))
                return byteNumber(base, p + k);
        }
        p += following + 1;
    }
}

// p is at '-' or a digit.
std::size_t numberFault(const char* p, const char* base, const char* end, bool& whole) {
    const Grammar::NumberScan scan = Grammar::scanNumber(p, end);
    if (scan.fault != Grammar::NumberScan::Fault::none)
        return byteNumber(base, scan.stop);
    whole = true;
    return static_cast<std::size_t>(scan.stop - base); // the byte after the number is read and given back
}

// The byte the parser names for a fault at the token that starts at p (after white space). `whole` is set
// when that token is well-formed by itself, so that the fault is the place where it stands.
std::size_t tokenFault(const char* p, const char* base, const char* end, bool& whole) {
    whole = false;
    if (p == end)
        return byteNumber(base, end);
    switch (*p) {
    case '\0': // the parser's end of the text
    case '[':
    case ']':
    case '{':
    case '}':
    case ':':
    case ',':
        whole = true;
        return byteNumber(base, p);
    case 't':
    case 'f':
    case 'n': {
        const std::string_view literal = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
        for (std::size_t i = 1; i < literal.size(); ++i)
            if (p + i == end || p[i] != literal[i])
                return byteNumber(base, p + i);
        whole = true;
        return byteNumber(base, p + literal.size() - 1);
    }
    case '"':
        return stringFault(p + 1, base, end, whole);
    default:
        if (*p == '-' || isDigit(*p))
            return numberFault(p, base, end, whole);
        return byteNumber(base, p);
    }
}

struct Frame {
    const char* start;
    std::uint32_t covered; // bytes inside recorded descendants
    std::uint32_t count;
    bool object;
};

} // namespace

void SkipTable::insert(std::uint32_t offset, Span span) {
    if ((size_ + 1) * 2 > keys_.size())
        grow();
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = hash(offset) & mask;
    while (keys_[i] != 0)
        i = (i + 1) & mask;
    keys_[i] = offset + 1;
    spans_[i] = span;
    ++size_;
}

void SkipTable::grow() {
    std::vector<std::uint32_t> keys(std::max<std::size_t>(64, keys_.size() * 2), 0);
    std::vector<Span> spans(keys.size());
    const std::size_t mask = keys.size() - 1;
    for (std::size_t j = 0; j < keys_.size(); ++j) {
        if (keys_[j] == 0)
            continue;
        std::size_t i = hash(keys_[j] - 1) & mask;
        while (keys[i] != 0)
            i = (i + 1) & mask;
        keys[i] = keys_[j];
        spans[i] = spans_[j];
    }
    keys_ = std::move(keys);
    spans_ = std::move(spans);
}

bool check(std::string_view text, std::size_t maxDepth, SkipTable& table, Refusal* refusal) {
    Refusal ignored;
    Refusal& why = refusal != nullptr ? *refusal : ignored;
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        why.unnamed = true;
        return false;
    }
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char* p = base;
    bool whole = false;
    // The token at p is where the parser stops.
    const auto refuseAt = [&](const char* at) {
        why.byte = tokenFault(at, base, end, whole);
        return false;
    };
    if (p < end && byteAt(p) == 0xEF) {
        for (std::size_t i = 1; i < 3; ++i)
            if (p + i == end || byteAt(p + i) != (i == 1 ? 0xBB : 0xBF)) {
                why.byte = byteNumber(base, p + i);
                return false;
            }
        p += 3;
    }
    std::vector<Frame> frames;
    frames.reserve(std::min<std::size_t>(maxDepth, 64));
    bool object = false;
    const char* token = nullptr;

value:
    p = skipSpace(p, end);
    if (p == end)
        return refuseAt(p);
    if (!frames.empty())
        ++frames.back().count;
    token = p;
    switch (*p) {
    case '{':
    case '[':
        if (frames.size() >= maxDepth) {
            why.tooDeep = true;
            return false;
        }
        object = *p == '{';
        frames.push_back({p, 0, 0, object});
        p = skipSpace(p + 1, end);
        if (p == end)
            return refuseAt(p);
        if (*p == (object ? '}' : ']'))
            goto close;
        if (object)
            goto key;
        goto value;
    case '"':
        p = checkString(p + 1, end);
        break;
    case 't':
        p = end - p >= 4 && std::memcmp(p, "true", 4) == 0 ? p + 4 : nullptr;
        break;
    case 'f':
        p = end - p >= 5 && std::memcmp(p, "false", 5) == 0 ? p + 5 : nullptr;
        break;
    case 'n':
        p = end - p >= 4 && std::memcmp(p, "null", 4) == 0 ? p + 4 : nullptr;
        break;
    default:
        p = *p == '-' || isDigit(*p) ? checkNumber(p, end) : nullptr;
        break;
    }
    if (p == nullptr) {
        refuseAt(token);
        if (whole && (*token == '-' || isDigit(*token)))
            why.outOfRange = true; // well-formed, but beyond the range of a double
        else if (whole && *token == '"')
            why.unnamed = true;
        return false;
    }

after:
    p = skipSpace(p, end);
    if (frames.empty())
        return p == end || *p == '\0' || refuseAt(p); // the parser takes a zero byte for the end of the text
    if (p == end)
        return refuseAt(p);
    object = frames.back().object;
    if (*p == ',') {
        p = skipSpace(p + 1, end);
        if (object)
            goto key;
        goto value;
    }
    if (*p != (object ? '}' : ']'))
        return refuseAt(p);

close : {
    const Frame frame = frames.back();
    frames.pop_back();
    const auto size = static_cast<std::uint32_t>(p + 1 - frame.start);
    std::uint32_t propagated = frame.covered;
    if (size - frame.covered >= recordedOwnBytes) {
        table.insert(static_cast<std::uint32_t>(frame.start - base),
                     {static_cast<std::uint32_t>(p - base), frame.count});
        propagated = size;
    }
    if (!frames.empty())
        frames.back().covered += propagated;
    ++p;
    goto after;
}

key:
    if (p == end || *p != '"')
        return refuseAt(p);
    token = p;
    p = checkString(p + 1, end);
    if (p == nullptr) {
        refuseAt(token);
        why.unnamed = whole;
        return false;
    }
    p = skipSpace(p, end);
    if (p == end || *p != ':')
        return refuseAt(p);
    ++p;
    goto value;
}

// ---- reading a checked text ----

namespace {

const char* skipString(const char* p, const char* end) {
    ++p;
    for (;;) {
        p = scanPlain<false>(p, end);
        if (*p == '"')
            return p + 1;
        p += 2;
    }
}

void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// p is at a checked string's opening quote; leaves p after the closing one. Returns false when the string has
// no escapes, with [begin, stop) its bytes; otherwise `out` holds the decoded text.
bool readText(const char*& p, const char* end, const char*& begin, const char*& stop, std::string& out) {
    begin = p + 1;
    const char* q = scanPlain<false>(begin, end);
    if (*q == '"') {
        stop = q;
        p = q + 1;
        return false;
    }
    out.assign(begin, q);
    for (;;) {
        if (*q == '"') {
            p = q + 1;
            return true;
        }
        // An escape (checked already).
        const char e = q[1];
        if (e == 'u') {
            auto code = static_cast<std::uint32_t>(readHex4(q + 2, end));
            if (code >= 0xD800 && code <= 0xDBFF) {
                const auto low = static_cast<std::uint32_t>(readHex4(q + 8, end));
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                q += 6;
            }
            appendUTF8(out, code);
            q += 4;
        } else {
            out += escapedByte(e);
        }
        q += 2;
        const char* next = scanPlain<false>(q, end);
        out.append(q, next);
        q = next;
    }
}

// Exact powers of ten: a double holds them up to 10^22.
constexpr double exactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The node's value set without building a new library value where it already has the type (recycled nodes
// mostly hold the same member as before).
inline void setUnsigned(Value& v, std::uint64_t u) {
    if (auto* slot = v.get_ptr<Value::number_unsigned_t*>())
        *slot = u;
    else
        v = u;
}
inline void setSigned(Value& v, std::int64_t i) {
    // The library's pointer to a signed integer is also given for an unsigned one.
    if (v.type() == Value::value_t::number_integer)
        *v.get_ptr<Value::number_integer_t*>() = i;
    else
        v = i;
}
inline void setFloating(Value& v, double d) {
    if (auto* slot = v.get_ptr<Value::number_float_t*>())
        *slot = d;
    else
        v = d;
}
inline void setBoolean(Value& v, bool b) {
    if (auto* slot = v.get_ptr<Value::boolean_t*>())
        *slot = b;
    else
        v = b;
}
inline void setNull(Value& v) {
    if (!v.is_null())
        v = nullptr;
}
inline void setDiscarded(Value& v) {
    if (!v.is_discarded())
        v = Value(Value::value_t::discarded);
}

// Continues `value` by the digits at p (at most 19 in all keep it exact); returns what follows them.
inline const char* readDigits(const char* p, const char* end, std::uint64_t& value) {
    std::uint64_t chunk = 0;
    while (end - p >= 8 && eightDigits(p, chunk)) {
        value = value * 100000000u + chunk;
        p += 8;
    }
    while (p < end && isDigit(*p)) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

// A checked number as the library reads it: an integer without fraction or exponent when it fits 64 bits
// (signed when negative), otherwise a double.
void readNumber(const char*& p, const char* end, Value& out) {
    const char* const begin = p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    bool overflow = false;
    const char* const digits = p;
    p = readDigits(p, end, mantissa);
    if (p - digits > 19) {
        // Only up to 19 digits are sure to fit; beyond, each step is checked.
        mantissa = 0;
        for (const char* q = digits; q != p; ++q) {
            const auto digit = static_cast<std::uint64_t>(*q - '0');
            if (mantissa > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                overflow = true;
            else
                mantissa = mantissa * 10 + digit;
        }
    }
    if (p == end || (*p != '.' && *p != 'e' && *p != 'E')) {
        if (!overflow) {
            if (!negative) {
                setUnsigned(out, mantissa);
                return;
            }
            if (mantissa <= (std::uint64_t{1} << 63)) {
                setSigned(out,
                          mantissa == 0 ? std::int64_t{0} : -static_cast<std::int64_t>(mantissa - 1) - 1);
                return;
            }
        }
    } else {
        // The digits of the fraction continue the mantissa; `scale` is the power of ten it is taken to.
        long scale = 0;
        if (*p == '.') {
            const char* const fraction = ++p;
            p = readDigits(p, end, mantissa);
            scale = fraction - p;
            // The fast conversion below needs the mantissa whole; longer ones take the full conversion.
            if ((fraction - 1 - digits) + (p - fraction) > 19)
                overflow = true;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negativeExponent = false;
            if (*p == '+' || *p == '-')
                negativeExponent = *p++ == '-';
            long exponent = 0;
            while (p < end && isDigit(*p)) {
                if (exponent < 100000)
                    exponent = exponent * 10 + (*p - '0');
                ++p;
            }
            scale += negativeExponent ? -exponent : exponent;
        }
        // Both the mantissa and the power of ten are exact doubles, so one multiplication or division rounds
        // correctly, as the full conversion below does.
        if (!overflow && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
            double d = static_cast<double>(mantissa);
            d = scale < 0 ? d / exactPowers[-scale] : d * exactPowers[scale];
            setFloating(out, negative ? -d : d);
            return;
        }
    }
    double d = 0;
    const auto result = std::from_chars(begin, p, d);
    if (result.ec != std::errc() || result.ptr != p || !std::isfinite(d))
        d = strtodC(begin, p);
    setFloating(out, d);
}

} // namespace

Reader::Reader(std::string_view t) : text(t.data()), end(t.data() + t.size()) {}

Node* Reader::newNode() {
    if (used == chunks.size() * chunkSize) {
        chunks.push_back(std::make_unique<Node[]>(chunkSize));
        for (std::size_t i = 0; i < chunkSize; ++i)
            chunks.back()[i].reader = this;
    }
    Node* n = &chunks[used / chunkSize][used % chunkSize];
    ++used;
    // What is read only once set (the index, first and count) keeps its old value.
    n->begin = nullptr;
    n->cursor = nullptr;
    n->pending = false;
    n->listed = false;
    n->counted = false;
    n->decoded = false;
    return n;
}

Node* Reader::read(const char*& p, bool pass) {
    Node* n = newNode();
    switch (*p) {
    case '{':
    case '[':
        setDiscarded(n->value);
        n->begin = p;
        if (pass)
            p = skipContainer(p);
        break;
    case '"': {
        setDiscarded(n->value);
        n->begin = p;
        // A text without escapes keeps its end, so reading it needs no second scan.
        const char* q = scanPlain<false>(p + 1, end);
        if (*q == '"') {
            n->cursor = q;
            p = q + 1;
        } else {
            p = skipString(p, end);
        }
        break;
    }
    case 't':
        setBoolean(n->value, true);
        p += 4;
        break;
    case 'f':
        setBoolean(n->value, false);
        p += 5;
        break;
    case 'n':
        setNull(n->value);
        p += 4;
        break;
    default:
        readNumber(p, end, n->value);
        break;
    }
    return n;
}

namespace {
// Keys are short: comparing them in line costs less than calling memcmp. Bytes compare unsigned, as
// std::string_view's comparison does.
template <class Word> inline Word wordAt(const char* p) {
    Word w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline bool sameKey(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) { // eight bytes at a time, the last eight overlapping what came before
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (wordAt<std::uint64_t>(x + i) != wordAt<std::uint64_t>(y + i))
                return false;
        return wordAt<std::uint64_t>(x + n - 8) == wordAt<std::uint64_t>(y + n - 8);
    }
    if (n >= 4)
        return wordAt<std::uint32_t>(x) == wordAt<std::uint32_t>(y) &&
               wordAt<std::uint32_t>(x + n - 4) == wordAt<std::uint32_t>(y + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}
inline bool keyBefore(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

inline std::size_t endSlot(const char* begin) {
    return (reinterpret_cast<std::uintptr_t>(begin) >> 1) % 64;
}
} // namespace

const char* Reader::skipContainer(const char* p) const {
    if (const End& e = ends[endSlot(p)]; e.begin == p)
        return e.end;
    if (const auto* span = skips.find(static_cast<std::uint32_t>(p - text)))
        return text + span->end + 1;
    std::size_t depth = 0;
    for (;;) {
        const char c = *p;
        if (c == '"') {
            p = skipString(p, end);
        } else if (c == '{' || c == '[') {
            if (depth > 0) {
                if (const auto* span = skips.find(static_cast<std::uint32_t>(p - text))) {
                    p = text + span->end + 1;
                    continue;
                }
            }
            ++depth;
            ++p;
        } else if (c == '}' || c == ']') {
            ++p;
            if (--depth == 0)
                return p;
        } else {
            ++p;
        }
    }
}

const char* Reader::skip(const char* p) const {
    switch (*p) {
    case '"':
        return skipString(p, end);
    case '{':
    case '[':
        return skipContainer(p);
    case 't':
    case 'n':
        return p + 4;
    case 'f':
        return p + 5;
    default:
        while (p < end && (*p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-' || isDigit(*p)))
            ++p;
        return p;
    }
}

void Reader::list(Node& n) {
    const std::size_t first = entries.size();
    const bool object = *n.begin == '{';
    const char close = object ? '}' : ']';
    const char* p = skipSpace(n.begin + 1, end);
    while (*p != close) {
        std::string_view key;
        if (object) {
            const char* begin = nullptr;
            const char* stop = nullptr;
            std::string decoded;
            if (readText(p, end, begin, stop, decoded))
                key = unescapedKeys.emplace_back(std::move(decoded));
            else
                key = std::string_view(begin, static_cast<std::size_t>(stop - begin));
            p = skipSpace(p, end) + 1; // ':'
            p = skipSpace(p, end);
        }
        Node* v = read(p);
        entries.push_back({key, v});
        p = skipSpace(p, end);
        if (*p == ',')
            p = skipSpace(p + 1, end);
    }
    std::size_t count = entries.size() - first;
    if (object) {
        // Members in key order; of equal keys the last one counts, as with the library's parser.
        auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
        const bool ordered = std::adjacent_find(begin, entries.end(), [](const Entry& a, const Entry& b) {
                                 return !keyBefore(a.key, b.key);
                             }) == entries.end();
        if (!ordered) {
            std::stable_sort(begin, entries.end(),
                             [](const Entry& a, const Entry& b) { return keyBefore(a.key, b.key); });
            std::size_t kept = first;
            for (std::size_t i = first; i < entries.size(); ++i) {
                if (i + 1 < entries.size() && sameKey(entries[i + 1].key, entries[i].key))
                    continue;
                entries[kept++] = entries[i];
            }
            entries.resize(kept);
            count = kept - first;
        }
    }
    ends[endSlot(n.begin)] = {n.begin, p + 1};
    n.first = static_cast<std::uint32_t>(first);
    n.count = static_cast<std::uint32_t>(count);
    n.listed = true;
    n.counted = true;
    listings.push_back(&n);
}

const Value* Reader::find(Node& object, std::string_view key) {
    if (!object.listed)
        list(object);
    const Entry* begin = entries.data() + object.first;
    const Entry* stop = begin + object.count;
    if (object.count <= 8) {
        for (const Entry* e = begin; e != stop; ++e)
            if (sameKey(e->key, key))
                return &e->node->value;
        return nullptr;
    }
    const Entry* e = std::lower_bound(begin, stop, key,
                                      [](const Entry& a, std::string_view k) { return keyBefore(a.key, k); });
    return e != stop && sameKey(e->key, key) ? &e->node->value : nullptr;
}

std::size_t Reader::size(Node& array) {
    if (array.counted)
        return array.count;
    std::uint32_t count = 0;
    if (const auto* span = skips.find(static_cast<std::uint32_t>(array.begin - text))) {
        count = span->count;
    } else {
        const char* p = skipSpace(array.begin + 1, end);
        while (*p != ']') {
            p = skipSpace(skip(p), end);
            ++count;
            if (*p == ',')
                p = skipSpace(p + 1, end);
        }
    }
    array.count = count;
    array.counted = true;
    return count;
}

const Value& Reader::element(Node& array, std::size_t index) {
    if (!array.listed) {
        if (array.cursor == nullptr) {
            array.cursor = skipSpace(array.begin + 1, end);
            array.cursorIndex = 0;
        }
        // Elements are read in order: each is made where the previous one ended. A container element is
        // passed only when the next one is asked for, by then usually listed with its end known.
        if (index == array.cursorIndex) {
            const char* p = array.cursor;
            if (array.pending) {
                p = skipSpace(skipContainer(p), end);
                if (*p == ',')
                    p = skipSpace(p + 1, end);
                array.pending = false;
            }
            if (*p != ']') {
                Node* v = read(p, false);
                array.pending = v->begin != nullptr && *v->begin != '"';
                if (!array.pending) {
                    p = skipSpace(p, end);
                    if (*p == ',')
                        p = skipSpace(p + 1, end);
                }
                array.cursor = p;
                ++array.cursorIndex;
                return v->value;
            }
            array.cursor = p;
        }
        list(array);
    }
    if (index >= array.count)
        throw DecodingError("[" + std::to_string(index) + "]", "fehlt");
    return entries[array.first + index].node->value;
}

const std::string& textOf(const Node& node) {
    auto& n = const_cast<Node&>(node);
    if (!n.decoded) {
        if (n.cursor != nullptr) {
            n.text.assign(n.begin + 1, n.cursor);
        } else {
            const char* p = n.begin;
            const char* begin = nullptr;
            const char* stop = nullptr;
            if (!readText(p, n.reader->end, begin, stop, n.text))
                n.text.assign(begin, stop);
        }
        n.decoded = true;
    }
    return n.text;
}

std::string_view textViewOf(const Node& node) {
    if (node.cursor != nullptr && !node.decoded)
        return {node.begin + 1, static_cast<std::size_t>(node.cursor - node.begin - 1)};
    return textOf(node);
}

void Reader::release(const Mark& m) {
    for (std::size_t i = m.listings; i < listings.size(); ++i)
        listings[i]->listed = false;
    listings.resize(m.listings);
    entries.resize(m.entries);
    used = m.nodes;
}

} // namespace Base::JSON::InPlace
