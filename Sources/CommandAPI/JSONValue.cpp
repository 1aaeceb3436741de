/*
 * Stores JSON objects under Unicode-aware keys, writes and reads JSON text, and decodes JSON
 * values into plain C++ values. Reading runs through one Reader whose cursor is handed from parse
 * method to parse method; writing recurses over the value and appends to a single string. Both
 * directions share one UTF-8 check, so malformed bytes are refused on input and replaced on
 * output. Failures are thrown as JSONCodingError with an empty path, and the rethrow helpers
 * prepend keys and indexes as the exception travels outwards. Object keys count as the same when
 * their NFC forms match, and lookup, duplicate handling and equality all rest on that.
 */
#include "CommandAPI/JSONValue.hpp"

#include "Base/JSONGrammar.hpp"
#include "Base/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace CommandAPI {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Cheapest test first: identical bytes are equal, and two different ASCII strings can never be
// equivalent because ASCII is unchanged by NFC. Normalisation is paid for only when at least one
// side has a non-ASCII byte. One ASCII side is not enough to stop early, since the Kelvin sign
// normalises to a plain "K".
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (isASCII(a) && isASCII(b))
        return false;
    return Base::Unicode::nfc(a) == Base::Unicode::nfc(b);
}

// ---- JSONObject ----

JSONObject::JSONObject(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    for (const auto& [k, v] : members)
        set(k, v);
}

// Finds a member by canonical equivalence. members_ is keyed by the spelling first stored, and
// unnormalised_ maps the NFC form to that spelling for keys that were not stored in NFC. The
// lookup therefore tries the exact bytes, then the NFC spelling, then the alias.
JSONObject::Map::const_iterator JSONObject::locate(std::string_view key) const {
    auto it = members_.find(key);
    if (it != members_.end())
        return it;
    // An ASCII key is already its own NFC form, so nothing needs normalising. If no alias is
    // recorded either, the miss is final.
    if (isASCII(key)) {
        if (unnormalised_.empty())
            return members_.end();
        auto alias = unnormalised_.find(key); // for example the Kelvin sign stored for "K"
        return alias == unnormalised_.end() ? members_.end() : members_.find(alias->second);
    }
    // Example: "e" plus a combining acute normalises to the single letter "é". If "é" is stored,
    // the second find hits it; if another unnormalised spelling is stored, the alias map leads to
    // it.
    std::string normal = Base::Unicode::nfc(key);
    if (normal != key) {
        it = members_.find(normal);
        if (it != members_.end())
            return it;
    }
    auto alias = unnormalised_.find(normal);
    return alias == unnormalised_.end() ? members_.end() : members_.find(alias->second);
}

// Keeps the invariant that no two members have equivalent keys: an equivalent key replaces the
// value, while the spelling stored first stays. New keys that are not in NFC also get an alias,
// without which locate could not find them under any other spelling.
void JSONObject::set(std::string key, JSONValue value) {
    auto it = locate(key);
    if (it != members_.end()) {
        // locate yields a const iterator, so the member is looked up again by its stored spelling
        // to get write access.
        members_.find(it->first)->second = std::move(value);
        return;
    }
    if (!isASCII(key)) {
        std::string normal = Base::Unicode::nfc(key);
        if (normal != key)
            unnormalised_.emplace(std::move(normal), key);
    }
    // The key is moved only here, after the alias above has taken its copy.
    members_.emplace(std::move(key), std::move(value));
}

const JSONValue* JSONObject::find(std::string_view key) const {
    auto it = locate(key);
    return it == members_.end() ? nullptr : &it->second;
}

JSONValue* JSONObject::find(std::string_view key) {
    auto it = locate(key);
    return it == members_.end() ? nullptr : &members_.find(it->first)->second;
}

bool JSONObject::erase(std::string_view key) {
    auto it = locate(key);
    if (it == members_.end())
        return false;
    // The alias must go with its member. Left behind, it would make a later emplace for the same
    // NFC form do nothing, and a new spelling of the key would then not be reachable through it.
    // It is removed first because it->first is still needed to compute it.
    if (!isASCII(it->first)) {
        std::string normal = Base::Unicode::nfc(it->first);
        if (normal != it->first)
            unnormalised_.erase(normal);
    }
    members_.erase(it);
    return true;
}

// Equal sizes plus a match in b for each key of a are enough, because keys within one object are
// unique up to equivalence. Spelling differences between the two objects do not matter.
bool operator==(const JSONObject& a, const JSONObject& b) {
    if (a.size() != b.size())
        return false;
    for (const auto& [k, v] : a) {
        const JSONValue* other = b.find(k);
        if (other == nullptr || !(*other == v))
            return false;
    }
    return true;
}

// ---- JSONValue ----

std::string_view JSONValue::typeName() const {
    switch (kind()) {
    case Kind::boolean:
        return "boolean";
    case Kind::number:
        return "number";
    case Kind::string:
        return "string";
    case Kind::array:
        return "array";
    case Kind::object:
        return "object";
    case Kind::null:
        break;
    }
    return "null";
}

// Returns a copy of the member. A missing key and a value that is not an object both give nullopt,
// whereas a member that holds null gives a JSONValue of kind null.
std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
    if (const JSONObject* object = objectValue())
        if (const JSONValue* v = object->find(key))
            return *v;
    return std::nullopt;
}

// The kinds are compared first, so the dereferences below find the matching alternative on both
// sides. Numbers compare as doubles: 0 equals -0, and NaN does not equal itself.
bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::number:
        return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::string:
        return canonicallyEqual(*a.stringValue(), *b.stringValue());
    case JSONValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::object:
        return *a.objectValue() == *b.objectValue();
    case JSONValue::Kind::null:
        break;
    }
    return true;
}

// The message is built from both parameters before they are moved, since the base class is
// initialised ahead of the members.
JSONCodingError::JSONCodingError(std::string path_, std::string reason_)
    : std::runtime_error(path_.empty() ? reason_ : path_ + ": " + reason_), path(std::move(path_)),
      reason(std::move(reason_)) {}

// ---- writer ----

namespace {

// Below this bound every integer has an exact double, so the cast to a 64-bit integer in
// appendNumber loses nothing.
constexpr double twoTo53 = 9007199254740992.0;

// Integral values below 2^53 as integers; every other finite value in the shortest text that reads back as
// the same double, fixed for decimal exponents -4 to 15 and scientific otherwise (the form Python uses).
void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v))
        throw JSONCodingError("", "Zahl ist nicht endlich");
    char buffer[40];
    // Negative zero also takes this branch and is written as 0.
    if (std::floor(v) == v && std::fabs(v) < twoTo53) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(v));
        out.append(buffer, r.ptr);
        return;
    }
    // With no precision given, to_chars produces the shortest digits that read back as the same
    // double. The scientific form puts exactly one digit before the point, so digits and exponent
    // can be picked apart and laid out again below.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
    std::size_t e = text.find('e');
    int exponent = 0;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    if (exponent < -4 || exponent >= 16) {
        out.append(text);
        return;
    }
    bool negative = text[0] == '-';
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9')
            digits += c;
    if (negative)
        out += '-';
    // 0.00015 arrives as 1.5e-04: exponent -4 gives three zeros after "0.", then the digits 15.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    // 123.45 arrives as 1.2345e+02: exponent 2 means three integer digits, so 12345 is split into
    // 123 and 45.
    auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    // Only integral values from 2^53 up to below 10^16 get here, because smaller ones were written
    // as integers above. 2^53 itself has 16 digits and exponent 15, so it needs no padding and
    // becomes 9007199254740992.0.
    if (digits.size() <= integerDigits) {
        out += digits;
        out.append(integerDigits - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, integerDigits);
        out += '.';
        out.append(digits, integerDigits);
    }
}

// Length of the well-formed UTF-8 sequence at i (no overlong forms, no surrogates, at most U+10FFFF), or 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, char32_t* codePoint = nullptr) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t n;
    char32_t c;
    if (b0 < 0x80) {
        if (codePoint)
            *codePoint = b0;
        // The lead byte fixes the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could
        // only start overlong forms, and anything above 0xF4 would exceed U+10FFFF, so all of
        // these yield 0.
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and ends as
    // 0x20AC.
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The lead byte alone does not exclude these: E0 80 80 is an overlong form, ED A0 80 is the
    // surrogate U+D800, and F4 90 80 80 lies past U+10FFFF.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = c;
    return n;
}

// Escapes what JSON requires and nothing else; ill-formed UTF-8 (possible only in values built in code)
// becomes U+FFFD so that the text stays readable by every peer.
void appendString(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8SequenceLength(s, i);
            if (n == 0) {
                // Only one byte is skipped, so that a valid sequence directly after the bad byte
                // is still recognised. A truncated E2 82 therefore yields two replacement
                // characters.
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s, i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

// Breaks and indents by two spaces per level in pretty mode and does nothing in compact mode,
// which lets appendValue call it unconditionally.
void newline(std::string& out, bool pretty, std::size_t depth) {
    if (pretty) {
        out += '\n';
        out.append(depth * 2, ' ');
    }
}

// depth is the level of the value itself; its elements are written one deeper and its closing
// bracket at its own level. Empty containers stay on one line as [] or {} even in pretty mode. A
// non-finite number throws from here, with out already partly filled.
void appendValue(std::string& out, const JSONValue& v, bool pretty, std::size_t depth) {
    switch (v.kind()) {
    case JSONValue::Kind::boolean:
        out += *v.boolValue() ? "true" : "false";
        return;
    case JSONValue::Kind::number:
        appendNumber(out, *v.numberValue());
        return;
    case JSONValue::Kind::string:
        appendString(out, *v.stringValue());
        return;
    case JSONValue::Kind::array: {
        const JSONArray& array = *v.arrayValue();
        out += '[';
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            newline(out, pretty, depth + 1);
            appendValue(out, array[i], pretty, depth + 1);
        }
        if (!array.empty())
            newline(out, pretty, depth);
        out += ']';
        return;
    }
    case JSONValue::Kind::object: {
        const JSONObject& object = *v.objectValue();
        out += '{';
        bool first = true;
        for (const auto& [k, member] : object) { // the map is ordered by code points
            if (!first)
                out += ',';
            first = false;
            newline(out, pretty, depth + 1);
            appendString(out, k);
            out += pretty ? ": " : ":";
            appendValue(out, member, pretty, depth + 1);
        }
        if (!object.empty())
            newline(out, pretty, depth);
        out += '}';
        return;
    }
    case JSONValue::Kind::null:
        out += "null";
        return;
    }
}

// ---- reader ----

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    JSONValue document() {
        skipSpace();
        JSONValue v = parseValue(0);
        skipSpace();
        // Anything but white space after the first value is an error, so "1 2" is refused instead
        // of being read as 1.
        if (pos_ != text_.size())
            fail("Text nach dem Wert");
        return v;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw JSONCodingError("", "kein JSON-Wert (" + what + " an Byte " + std::to_string(pos_) + ")");
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    // The '\0' returned at the end matches none of the characters the parse methods look for, so
    // truncated text runs into their error branches without a separate end check.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void skipSpace() {
        while (!atEnd()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++pos_;
        }
    }

    void expectLiteral(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) != literal)
            fail("unbekanntes Wort");
        pos_ += literal.size();
    }

    // Entered with the cursor on the first character of the value, which alone decides the kind.
    // depth counts the containers already open, so the outermost array or object is parsed at
    // depth 1. Whatever is not recognised, the end of the text included, goes to parseNumber and
    // is reported there.
    JSONValue parseValue(std::size_t depth) {
        switch (peek()) {
        case 'n':
            expectLiteral("null");
            return nullptr;
        case 't':
            expectLiteral("true");
            return true;
        case 'f':
            expectLiteral("false");
            return false;
        case '"':
            return parseString();
        case '[':
            return parseArray(depth + 1);
        case '{':
            return parseObject(depth + 1);
        default:
            return parseNumber();
        }
    }

    JSONValue parseArray(std::size_t depth) {
        // Checked before any element is read, so hostile or accidental deep nesting ends in an
        // error and the recursion stays bounded.
        if (depth > JSONCoding::maximumDepth)
            fail("zu tief verschachtelt");
        ++pos_;
        JSONArray array;
        skipSpace();
        // The empty array is handled ahead of the loop because the loop demands a value on each
        // round. For the same reason a trailing comma, as in "[1,]", is not accepted.
        if (peek() == ']') {
            ++pos_;
            return array;
        }
        for (;;) {
            skipSpace();
            array.push_back(parseValue(depth));
            skipSpace();
            char c = peek();
            // The cursor moves on before the character is judged, so a wrong separator is reported
            // at the byte after it.
            ++pos_;
            if (c == ']')
                return array;
            if (c != ',')
                fail("',' oder ']' erwartet");
        }
    }

    JSONValue parseObject(std::size_t depth) {
        if (depth > JSONCoding::maximumDepth)
            fail("zu tief verschachtelt");
        ++pos_;
        JSONObject object;
        skipSpace();
        if (peek() == '}') {
            ++pos_;
            return object;
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail("Schlüssel erwartet");
            std::string key = parseString();
            skipSpace();
            if (peek() != ':')
                fail("':' erwartet");
            ++pos_;
            skipSpace();
            // set makes the last of several duplicate keys win, and keys that differ only in
            // normalisation count as duplicates too.
            object.set(std::move(key), parseValue(depth));
            skipSpace();
            char c = peek();
            ++pos_;
            if (c == '}')
                return object;
            if (c != ',')
                fail("',' oder '}' erwartet");
        }
    }

    unsigned hex4() {
        // Checked once for all four digits, so the loop can index the text directly.
        if (pos_ + 4 > text_.size())
            fail("unvollständiges \\u");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text_[pos_++];
            // Makes room for the next four bits; "20AC" grows through 0x2, 0x20 and 0x20A to
            // 0x20AC.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("ungültiges \\u");
        }
        return value;
    }

    // Expects the cursor on the opening quote, which the callers have already seen, and leaves it
    // behind the closing one. The result is valid UTF-8, because raw sequences are checked and
    // lone surrogates in escapes are refused.
    std::string parseString() {
        ++pos_; // opening quote
        std::string out;
        for (;;) {
            if (atEnd())
                fail("Text endet in einer Zeichenkette");
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20)
                fail("Steuerzeichen in einer Zeichenkette");
            if (c >= 0x80) {
                std::size_t n = utf8SequenceLength(text_, pos_);
                if (n == 0)
                    fail("ungültiges UTF-8");
                out.append(text_, pos_, n);
                pos_ += n;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            ++pos_;
            char e = peek();
            ++pos_;
            if (e == 'u') {
                unsigned unit = hex4();
                char32_t codePoint = unit;
                // A low surrogate may only come second, and the pair branch below consumes it
                // there; meeting one here means it has no partner.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    fail("einzelnes Ersatzzeichen");
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u")
                        fail("einzelnes Ersatzzeichen");
                    pos_ += 2;
                    unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("einzelnes Ersatzzeichen");
                    // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                Base::Unicode::appendUTF8(out, codePoint);
            } else if (const char byte = Base::JSON::Grammar::escapedByte(e)) {
                out += byte;
            } else {
                fail("ungültige Escape-Folge");
            }
        }
    }

    // The grammar scan comes first because from_chars alone also takes text that JSON forbids,
    // such as "inf" or leading zeros. The scan marks the span and from_chars then converts exactly
    // that span.
    JSONValue parseNumber() {
        using Base::JSON::Grammar::NumberScan;
        const std::size_t start = pos_;
        const char* const base = text_.data();
        const NumberScan scan = Base::JSON::Grammar::scanNumber(base + pos_, base + text_.size());
        // Set before the faults are examined, so the error names the byte where the scan stopped.
        pos_ = static_cast<std::size_t>(scan.stop - base);
        if (scan.fault == NumberScan::Fault::integer)
            fail("kein Wert");
        if (scan.fault != NumberScan::Fault::none)
            fail("Ziffer erwartet");
        std::string_view number = text_.substr(start, pos_ - start);
        double value = 0;
        auto r = std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars reports overflow and underflow with the same code and leaves value untouched,
        // so the text has to tell them apart: 1e400 fails, while 1e-400 becomes 0 and -1e-400
        // becomes -0.
        if (r.ec == std::errc::result_out_of_range) {
            if (!isTiny(number))
                fail("Zahl außerhalb des Zahlbereichs");
            value = number[0] == '-' ? -0.0 : 0.0; // the nearest double of a vanishing magnitude
        } else if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
            fail("ungültige Zahl");
        }
        return value;
    }

    // Whether an out-of-range number lies below 1 in magnitude (an underflow, not an overflow).
    static bool isTiny(std::string_view number) {
        // Expects text that passed the grammar scan, hence the unchecked reads of the first
        // character and of the one after "e". The answer is the sign of the decimal exponent of
        // the first significant digit plus the written exponent. For 0.00012e-400 that is -4 - 400
        // = -404, so tiny; for 123e400 it is 2 + 400 = 402, so not.
        std::size_t i = number[0] == '-' ? 1 : 0;
        long long leading = 0; // decimal exponent of the first significant digit, once there is one
        bool significant = false;
        long long integerDigits = 0;
        long long fractionZeros = 0;
        bool fraction = false;
        for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
            char c = number[i];
            if (c == '.') {
                fraction = true;
            } else if (!fraction) {
                // Leading zeros do not count, so "0.5" has no integer digits and is placed by its
                // fraction.
                if (integerDigits > 0 || c != '0')
                    ++integerDigits;
            } else if (integerDigits == 0 && !significant) {
                if (c == '0') {
                    ++fractionZeros;
                } else {
                    leading = -fractionZeros - 1;
                    significant = true;
                }
            }
        }
        if (integerDigits > 0)
            leading = integerDigits - 1;
        else if (!significant)
            return true; // all zeros
        long long exponent = 0;
        if (i < number.size()) {
            ++i;
            bool negative = number[i] == '-';
            if (number[i] == '+' || number[i] == '-')
                ++i;
            for (; i < number.size(); ++i)
                exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000'000'000LL);
            if (negative)
                exponent = -exponent;
        }
        return leading + exponent < 0;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Visits the tree depth first and throws at the first infinity or NaN, neither of which JSON can
// express. Strings, booleans and null match no branch and pass.
void walkFinite(const JSONValue& v) {
    if (const double* n = v.numberValue()) {
        if (!std::isfinite(*n))
            throw JSONCodingError("", "Zahl ist nicht endlich");
    } else if (const JSONArray* a = v.arrayValue()) {
        for (const auto& e : *a)
            walkFinite(e);
    } else if (const JSONObject* o = v.objectValue()) {
        for (const auto& [k, e] : *o)
            walkFinite(e);
    }
}

} // namespace

namespace JSONCoding {

std::string data(const JSONValue& value, bool pretty) {
    std::string out;
    appendValue(out, value, pretty, 0);
    return out;
}

JSONValue value(std::string_view text) {
    return Reader(text).document();
}

void requireFinite(const JSONValue& value) {
    walkFinite(value);
}

// Leaves the path empty because a scalar decoder does not know where its value sits; the rethrow
// helpers add that on the way out.
void fail(std::string reason) {
    throw JSONCodingError("", std::move(reason));
}

namespace {
// Must be called from within a catch handler: the bare throw picks up the exception in flight, and
// without one the program terminates. Exceptions of other types pass through unchanged.
[[noreturn]] void rethrowWithPrefix(const std::string& prefix) {
    try {
        throw;
    } catch (const JSONCodingError& e) {
        std::string path = prefix;
        if (!e.path.empty())
            path += e.path[0] == '[' ? e.path : "." + e.path;
        throw JSONCodingError(std::move(path), e.reason);
    }
}
} // namespace

void rethrowWithKey(std::string_view key) {
    rethrowWithPrefix(std::string(key));
}

void rethrowWithIndex(std::size_t index) {
    rethrowWithPrefix("[" + std::to_string(index) + "]");
}

// The result is a reference into value, not a copy, so value must outlive it. fail throws, so a
// null pointer is never dereferenced.
const JSONObject& requireObject(const JSONValue& value) {
    const JSONObject* object = value.objectValue();
    if (object == nullptr)
        fail("Objekt erwartet, " + std::string(value.typeName()) + " erhalten");
    return *object;
}

} // namespace JSONCoding

// ---- scalar coders ----

bool JSONCoder<bool>::decode(const JSONValue& v) {
    const bool* b = v.boolValue();
    if (b == nullptr)
        JSONCoding::fail("Wahrheitswert erwartet, " + std::string(v.typeName()) + " erhalten");
    return *b;
}

// Stops a non-finite number while the value is being built, before it can reach the writer, which
// would throw as well.
JSONValue JSONCoder<double>::encode(double v) {
    if (!std::isfinite(v))
        JSONCoding::fail("Zahl ist nicht endlich");
    return v;
}

double JSONCoder<double>::decode(const JSONValue& v) {
    const double* n = v.numberValue();
    if (n == nullptr)
        JSONCoding::fail("Zahl erwartet, " + std::string(v.typeName()) + " erhalten");
    return *n;
}

// Yields a whole number within a half-open range, still as a double. The upper limit is exclusive
// because a bound such as 2^63 is an exact double while 2^63 - 1 is not. 3.0 passes and 3.5 does
// not.
double integralNumber(const JSONValue& v, double lowest, double highestExclusive) {
    double n = JSONCoder<double>::decode(v);
    // The finiteness test is needed since the floor of infinity equals infinity and would pass as
    // a whole number.
    if (!std::isfinite(n) || std::floor(n) != n)
        JSONCoding::fail("ganze Zahl erwartet");
    if (n < lowest || n >= highestExclusive)
        JSONCoding::fail("Zahl außerhalb des Bereichs");
    return n;
}

std::string JSONCoder<std::string>::decode(const JSONValue& v) {
    const std::string* s = v.stringValue();
    if (s == nullptr)
        JSONCoding::fail("Text erwartet, " + std::string(v.typeName()) + " erhalten");
    return *s;
}

Base::UUID JSONCoder<Base::UUID>::decode(const JSONValue& v) {
    // Going through the string decoder first gives a value of the wrong kind the message about
    // expected text; only a string that does not parse is reported as an invalid UUID.
    auto id = Base::UUID::parse(JSONCoder<std::string>::decode(v));
    if (!id)
        JSONCoding::fail("keine gültige UUID");
    return *id;
}

} // namespace CommandAPI
