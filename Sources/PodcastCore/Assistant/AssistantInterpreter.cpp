#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include "Base/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

namespace PodcastCore {

namespace {

constexpr char32_t replacement = 0xFFFD;

// The code point at offset and its length; a malformed byte reads as U+FFFD of length 1.
char32_t decodeAt(std::string_view text, std::size_t offset, std::size_t& length) {
    char32_t c = 0;
    length = Base::Unicode::decodeUTF8(text, offset, c);
    if (length == 0) {
        length = 1;
        return replacement;
    }
    return c;
}

// Base::Unicode::decodeUTF8 with the two- and three-byte sequences decoded inline: the tokenizer asks
// for one per umlaut, quote and dash, and the call shows there.
inline std::size_t decodeUTF8Inline(std::string_view text, std::size_t i, char32_t& out) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    if (lead >= 0xC2 && lead < 0xE0 && i + 1 < text.size() && (b(i + 1) & 0xC0) == 0x80) {
        out = static_cast<char32_t>(lead & 0x1F) << 6 | (b(i + 1) & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead < 0xF0 && i + 2 < text.size() && (b(i + 1) & 0xC0) == 0x80 &&
        (b(i + 2) & 0xC0) == 0x80) {
        const char32_t c =
            static_cast<char32_t>(lead & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            out = c;
            return 3;
        }
        return 0;
    }
    return Base::Unicode::decodeUTF8(text, i, out);
}

const icu::Normalizer2* nfdNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

const icu::Normalizer2* nfcNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

const icu::Normalizer2* nfkdNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

// The one fold of keys: full- and half-width forms to their ordinary forms, root lower case, "ß" as
// "ss", canonical decomposition with the combining marks dropped, recomposed. No locale and no other
// compatibility mapping, so "ﬁ" or "²" stay as they are.
std::string icuFold(std::string_view text) {
    icu::UnicodeString widths;
    const icu::Normalizer2* nfkd = nfkdNormalizer();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 0;
        char32_t c = decodeAt(text, i, n);
        i += n;
        auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapped;
        if (nfkd && (type == U_DT_WIDE || type == U_DT_NARROW) &&
            nfkd->getRawDecomposition(static_cast<UChar32>(c), mapped))
            widths.append(mapped);
        else
            widths.append(static_cast<UChar32>(c));
    }
    widths.toLower(icu::Locale::getRoot());
    widths.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x00DF)), icu::UnicodeString(u"ss"));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfdNormalizer() ? nfdNormalizer()->normalize(widths, status) : widths;
    if (U_FAILURE(status))
        decomposed = widths;
    icu::UnicodeString bare;
    for (int32_t k = 0; k < decomposed.length();) {
        UChar32 c = decomposed.char32At(k);
        k += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
    }
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfcNormalizer() ? nfcNormalizer()->normalize(bare, status) : bare;
    if (U_FAILURE(status))
        composed = bare;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool isRemovedMark(char32_t c) {
    return c == '-' || c == '\'' || c == 0x2019 || c == 0x2010;
}

// The fold of one code point, short enough to live in a table.
struct Folded {
    std::uint8_t size = 0;
    char bytes[15] = {};
};

// Blocks whose code points fold without context, beside everything below U+0300: no combining marks,
// no context-dependent lower case (Greek's final sigma is outside them), nothing that composes with a
// neighbour. They hold what orders are typed with: typographic quotes and dashes, the minus sign,
// Vietnamese letters and the full-width forms.
struct FoldBlock {
    char32_t first;
    char32_t last;
};
constexpr std::array<FoldBlock, 5> foldBlocks{{{0x0000, 0x02FF},
                                              {0x1E00, 0x1EFF},
                                              {0x2000, 0x206F},
                                              {0x2200, 0x22FF},
                                              {0xFF01, 0xFF5E}}};

// What the tokenizer asks of a code point of those blocks: its fold, its key fold (the removed marks
// dropped), and the properties, all taken from ICU once.
struct CodePointFacts {
    Folded fold;
    Folded key;
    bool letter = false;
    bool space = false;
    bool ownCharacter = false; // a cluster-break class no rule joins to a neighbour (Other, Control, CR, LF)
};

class FoldTables {
  public:
    FoldTables() {
        for (std::size_t b = 0; b < foldBlocks.size(); ++b) {
            offsets_[b] = facts_.size();
            for (char32_t c = foldBlocks[b].first; c <= foldBlocks[b].last; ++c)
                facts_.push_back(factsOf(c));
        }
    }

    // None outside the blocks.
    const CodePointFacts* find(char32_t c) const {
        if (c <= foldBlocks[0].last)
            return &facts_[c];
        for (std::size_t b = 1; b < foldBlocks.size(); ++b)
            if (c >= foldBlocks[b].first && c <= foldBlocks[b].last)
                return &facts_[offsets_[b] + (c - foldBlocks[b].first)];
        return nullptr;
    }

  private:
    static CodePointFacts factsOf(char32_t c) {
        std::string one;
        Base::Unicode::appendUTF8(one, c);
        const std::string folded = icuFold(one);
        std::string key;
        for (std::size_t i = 0; i < folded.size();) {
            std::size_t n = 0;
            if (!isRemovedMark(decodeAt(folded, i, n)))
                key.append(folded, i, n);
            i += n;
        }
        CodePointFacts f;
        // No fold of these blocks is this long; one that were would read through the full fold.
        if (folded.size() <= sizeof f.fold.bytes) {
            f.fold.size = static_cast<std::uint8_t>(folded.size());
            folded.copy(f.fold.bytes, folded.size());
            f.key.size = static_cast<std::uint8_t>(key.size());
            key.copy(f.key.bytes, key.size());
        } else {
            f.fold.size = f.key.size = unfolded;
        }
        const auto u = static_cast<UChar32>(c);
        f.letter = u_hasBinaryProperty(u, UCHAR_ALPHABETIC) != 0;
        f.space = u_hasBinaryProperty(u, UCHAR_WHITE_SPACE) != 0;
        const auto type = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
        f.ownCharacter =
            type == U_GCB_OTHER || type == U_GCB_CONTROL || type == U_GCB_CR || type == U_GCB_LF;
        return f;
    }

  public:
    static constexpr std::uint8_t unfolded = 0xFF;

  private:
    std::vector<CodePointFacts> facts_;
    std::array<std::size_t, foldBlocks.size()> offsets_{};
};

const FoldTables& foldTables() {
    static const FoldTables tables;
    return tables;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Code point by code point through the tables into out; ASCII bytes without a lookup. keys: the
// removed marks are dropped too. False when some code point needs the full fold of the text.
bool tableFold(std::string_view text, bool keys, std::string& out, const FoldTables& tables) {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char byte = text[i];
        if (static_cast<unsigned char>(byte) < 0x80) {
            if (!keys || (byte != '-' && byte != '\''))
                out.push_back(asciiLower(byte));
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t n = decodeUTF8Inline(text, i, c);
        if (n == 0) {
            c = replacement;
            n = 1;
        }
        const CodePointFacts* f = tables.find(c);
        const Folded* folded = f ? (keys ? &f->key : &f->fold) : nullptr;
        if (!folded || folded->size == FoldTables::unfolded)
            return false;
        out.append(folded->bytes, folded->size);
        i += n;
    }
    return true;
}

bool isAscii(std::string_view text) {
    unsigned char high = 0;
    for (char c : text)
        high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// The key of plain ASCII text into out, which is empty: lower case without the removed marks.
void asciiKey(std::string_view text, std::string& out) {
    // The marks dropped on the way: no second pass to erase them. A short key is written byte by byte
    // into the string's own buffer, which is cheaper than a call to copy a few bytes.
    if (text.size() < 16) {
        for (char c : text)
            if (c != '-' && c != '\'')
                out.push_back(asciiLower(c));
        return;
    }
    out.resize(text.size());
    std::size_t size = 0;
    for (char c : text) {
        out[size] = asciiLower(c);
        size += c != '-' && c != '\'';
    }
    out.resize(size);
}

// The comparison key of text appended to out, which is empty.
void appendKey(std::string_view text, std::string& out, const FoldTables& tables = foldTables()) {
    if (tableFold(text, true, out, tables))
        return;
    out.clear();
    std::string folded = icuFold(text);
    out.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t n = 0;
        char32_t c = decodeAt(folded, i, n);
        if (!isRemovedMark(c))
            out.append(folded, i, n);
        i += n;
    }
}

std::string fold(std::string_view text) {
    std::string out;
    if (tableFold(text, false, out, foldTables()))
        return out;
    return icuFold(text);
}

bool isKeyLetterOrDigit(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// ---- the tokenizer's view of the text: one entry per user-perceived character ----

// Kept small: long orders make many of them. A character ends where the next begins.
struct Character {
    std::size_t begin = 0;
    char32_t first = 0; // the first code point
    bool single = true; // one code point only
};

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

const icu::BreakIterator* characterPrototype() {
    static const icu::BreakIterator* prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::BreakIterator* it = icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            delete it;
            return static_cast<icu::BreakIterator*>(nullptr);
        }
        return it;
    }();
    return prototype;
}

// Fills `out` (kept by the caller, so that its storage is reused from order to order).
void characters(std::string_view text, std::vector<Character>& out) {
    out.clear();
    out.reserve(text.size() / 2 + 1);
    const auto add = [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        char32_t first = decodeAt(text, begin, n);
        out.push_back({begin, first, begin + n >= end});
    };
    // Valid text whose code points all have the cluster-break class Other, Control, CR or LF: no rule of
    // the character iterator joins two of them except CR LF, so each code point is one character.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 && byte != '\n') {
            out.push_back({i, byte, true});
            if (++i == text.size())
                return;
            continue;
        }
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0) {
            out.clear();
            break;
        }
        if (c >= 0x80) {
            auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (type != U_GCB_OTHER && type != U_GCB_CONTROL && type != U_GCB_CR && type != U_GCB_LF) {
                out.clear();
                break;
            }
        }
        if (c == '\n' && !out.empty() && out.back().first == '\r' && out.back().begin + 1 == i)
            out.back().single = false; // CR LF
        else
            out.push_back({i, c, true});
        i += n;
        if (i == text.size())
            return;
    }
    if (text.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    const icu::BreakIterator* prototype = characterPrototype();
    std::unique_ptr<icu::BreakIterator> it(prototype && U_SUCCESS(status) ? prototype->clone() : nullptr);
    if (it)
        it->setText(ut.get(), status);
    if (!it || U_FAILURE(status)) {
        // Without ICU's rules every code point counts as a character.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 0;
            decodeAt(text, i, n);
            add(i, i + n);
            i += n;
        }
        return;
    }
    std::size_t begin = 0;
    for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) {
        // With a UTF-8 UText the boundaries are byte offsets.
        auto end = static_cast<std::size_t>(pos);
        if (end <= begin || end > text.size())
            continue;
        add(begin, end);
        begin = end;
    }
    if (begin < text.size())
        add(begin, text.size());
}

bool isOpeningQuote(char32_t c) {
    switch (c) {
    case 0x22:
    case 0x201E:
    case 0x201C:
    case 0x201A:
    case 0x2018:
    case 0xBB:
    case 0xAB:
    case 0x27:
        return true;
    default:
        return false;
    }
}

bool isClosingQuote(char32_t c) {
    switch (c) {
    case 0x22:
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0xAB:
    case 0xBB:
    case 0x27:
        return true;
    default:
        return false;
    }
}

// The digits from_chars reads, with a decimal comma taken as a point; none when they are no valid, finite
// number.
std::optional<double> parsedDecimal(std::string_view digits) {
    std::string text(digits);
    for (char& c : text)
        if (c == ',')
            c = '.';
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads digits with at most one decimal point; none when it is no valid, finite number. Inlined: an
// optional returned through the stack stalls on its two halves.
[[gnu::always_inline]] inline std::optional<double> decimal(std::string_view digits) {
    // Up to 15 digits the value is one correctly rounded division of two exact doubles, as from_chars
    // would give it.
    static constexpr std::array<double, 16> powers{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t whole = 0;
    std::size_t count = 0, fraction = 0;
    bool point = false, plain = !digits.empty();
    for (char c : digits) {
        if (c >= '0' && c <= '9') {
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            ++count;
            fraction += point ? 1 : 0;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            plain = false;
        }
    }
    if (plain && count <= 15 && digits.back() != '.' && digits.back() != ',' && digits.front() != '.' &&
        digits.front() != ',') {
        // Below 10^15, so the signed conversion is exact and a single instruction.
        const auto exact = static_cast<double>(static_cast<std::int64_t>(whole));
        return fraction == 0 ? exact : exact / powers[fraction];
    }
    return parsedDecimal(digits);
}

// The collected number characters: its value and whether it was a clock time.
std::pair<std::optional<double>, bool> numberValue(std::string_view collected) {
    if (collected.find(':') == std::string_view::npos)
        return {decimal(collected), false};
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t colon = collected.find(':', start);
        parts.push_back(collected.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() > 3)
        return {std::nullopt, false};
    double value = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        auto part = decimal(parts[k]);
        if (!part || (k > 0 && *part >= 60))
            return {std::nullopt, false};
        value = value * 60 + *part;
    }
    if (!std::isfinite(value))
        return {std::nullopt, false};
    return {value, true};
}

std::string trimSpacesAndTabs(std::string text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Positions in a text where every code point is one character (the common case): byte offsets.
struct CodePointView {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    std::size_t begin(std::size_t i) const { return i; }
    std::size_t next(std::size_t i) const {
        const auto byte = static_cast<unsigned char>(text[i]);
        return i + (byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4);
    }
    std::size_t previous(std::size_t i) const {
        do
            --i;
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80);
        return i;
    }
    char32_t first(std::size_t i) const {
        const auto lead = static_cast<unsigned char>(text[i]);
        return lead < 0x80 ? lead : decoded(i);
    }
    bool single(std::size_t) const { return true; }

  private:
    // The text was checked valid, so the sequence is complete.
    char32_t decoded(std::size_t i) const {
        const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
        const char32_t lead = b(i);
        if (lead < 0xE0)
            return (lead & 0x1F) << 6 | (b(i + 1) & 0x3F);
        if (lead < 0xF0)
            return (lead & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
        return (lead & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
    }
};

// Positions in the character list of any other text.
struct CharacterView {
    std::string_view text;
    const std::vector<Character>& chars;
    std::size_t size() const { return chars.size(); }
    std::size_t begin(std::size_t i) const { return i < chars.size() ? chars[i].begin : text.size(); }
    std::size_t next(std::size_t i) const { return i + 1; }
    std::size_t previous(std::size_t i) const { return i - 1; }
    char32_t first(std::size_t i) const { return chars[i].first; }
    bool single(std::size_t i) const { return chars[i].single; }
};

// Valid text whose code points all have the cluster-break class Other, Control, CR or LF, without a
// CR LF: no rule of the character iterator joins two of them, so each code point is one character.
bool singleCodePoints(std::string_view text, const FoldTables& tables) {
    for (std::size_t i = 0; i < text.size();) {
        // Eight ASCII bytes without a CR at a time.
        if (i + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
            const std::uint64_t cr = word ^ (ones * '\r');
            const std::uint64_t stops = (word | ((cr - ones) & ~cr)) & highs;
            if (stops == 0) {
                i += 8;
                continue;
            }
            // The lowest flag is exact (a byte from 0x80 or a CR); the bytes below it are plain ASCII.
            i += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                return false;
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t n = decodeUTF8Inline(text, i, c);
        if (n == 0)
            return false;
        if (const CodePointFacts* f = tables.find(c)) {
            if (!f->ownCharacter)
                return false;
        } else {
            auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (type != U_GCB_OTHER && type != U_GCB_CONTROL && type != U_GCB_CR && type != U_GCB_LF)
                return false;
        }
        i += n;
    }
    return true;
}

constexpr char32_t none = 0x110000; // no code point: past the end, or a character of several

bool isSpace(char32_t c, const FoldTables& tables) {
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (c == none)
        return false;
    if (const CodePointFacts* f = tables.find(c))
        return f->space;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool isLetter(char32_t c, const FoldTables& tables) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == none)
        return false;
    if (const CodePointFacts* f = tables.find(c))
        return f->letter;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The one reading of tokens over either view: a single pass, each token built in place.
template <class View>
std::vector<AssistantInterpreter::Token> readTokens(std::string_view text, const View& v, bool valid) {
    using AssistantInterpreter::Token;
    const FoldTables& tables = foldTables();
    const std::size_t n = v.size();
    const auto cut = [&](std::string& out, std::size_t begin, std::size_t end) {
        if (end <= begin)
            return;
        std::string_view piece = text.substr(begin, end - begin);
        if (valid)
            out.append(piece);
        else
            out = Base::Unicode::repairedUTF8(piece);
    };
    // A character's first code point, and the code point of a character that is exactly one.
    const auto first = [&](std::size_t i) { return i < n ? v.first(i) : none; };
    const auto only = [&](std::size_t i) { return i < n && v.single(i) ? v.first(i) : none; };
    const auto space = [&](char32_t c) {
        return c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r') : isSpace(c, tables);
    };
    const auto letter = [&](char32_t c) {
        return c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') : isLetter(c, tables);
    };

    // The first closing quote at or after a position. Positions only grow, so the last answer serves
    // until it is passed and a run of unclosed quotes stays linear.
    std::size_t searchedFrom = n, closing = n;
    const auto nextClosing = [&](std::size_t from) {
        if (from >= searchedFrom && from <= closing)
            return closing;
        searchedFrom = from;
        closing = from;
        while (closing < n && !isClosingQuote(only(closing)))
            closing = v.next(closing);
        return closing;
    };

    std::vector<Token> out;
    out.reserve(text.size() / 4 + 8);
    // Built straight in the vector's storage: a temporary token would be zeroed whole and then moved,
    // a cost that shows here.
    struct NewToken {
        Token::Kind kind;
        operator Token() const {
            Token t; // default-initialized: members only, no zeroing of the whole
            t.kind = kind;
            return t;
        }
    };
    const auto add = [&](Token::Kind kind) -> Token& { return out.emplace_back(NewToken{kind}); };
    std::size_t i = 0;
    while (true) {
        while (i < n && space(first(i)))
            i = v.next(i);
        if (i >= n)
            break;
        const std::size_t begin = v.begin(i);
        const char32_t c = first(i);
        const char32_t exact = only(i);

        if (isOpeningQuote(exact) && (exact != '\'' || i == 0 || space(first(v.previous(i))))) {
            std::size_t j = nextClosing(v.next(i));
            if (j < n) {
                Token& t = add(Token::Kind::quoted);
                std::string inner;
                cut(inner, v.begin(v.next(i)), v.begin(j));
                t.text = trimSpacesAndTabs(std::move(inner));
                appendKey(t.text, t.key, tables);
                t.range = {begin, v.begin(v.next(j))};
                i = v.next(j);
                continue;
            }
        }

        const bool signAllowed = out.empty() || out.back().kind != Token::Kind::number ||
                                 (i > 0 && space(first(v.previous(i))));
        const bool signed_ = exact == '-' || exact == 0x2212 || exact == '+';
        if (isDigit(exact) || (signed_ && signAllowed && isDigit(only(v.next(i))))) {
            std::size_t k = isDigit(exact) ? i : v.next(i);
            const std::size_t start = k;
            bool colon = false;
            while (k < n) {
                const char32_t d = only(k);
                if (!isDigit(d) && !((d == '.' || d == ',' || d == ':') && k > start && isDigit(only(v.next(k)))))
                    break;
                colon = colon || d == ':';
                k = v.next(k);
            }
            // Digits and their marks are single ASCII characters, so they stand together in the text.
            const std::size_t digitsBegin = v.begin(start);
            const std::string_view collected = text.substr(digitsBegin, v.begin(k) - digitsBegin);
            bool clock = false;
            std::optional<double> value;
            if (colon)
                std::tie(value, clock) = numberValue(collected);
            else
                value = decimal(collected);
            Token& t = add(Token::Kind::number);
            cut(t.text, begin, v.begin(k));
            if (exact < 0x80)
                asciiKey(t.text, t.key);
            else
                appendKey(t.text, t.key, tables);
            t.range = {begin, v.begin(k)};
            // Set member by member: a whole optional copied through the stack stalls on its two halves.
            if (value)
                t.value.emplace(exact == '-' || exact == 0x2212 ? -*value : *value);
            t.isClock = clock;
            if (only(k) == '-' && letter(first(v.next(k)))) {
                t.range.upper = v.begin(v.next(k)); // "3-fach": the hyphen belongs to the number
                k = v.next(k);
            }
            i = k;
            continue;
        }

        if (letter(c)) {
            std::size_t k = v.next(i);
            while (k < n) {
                if (!letter(first(k)) && !isDigit(only(k))) {
                    const char32_t mark = only(k);
                    if (!(mark == '-' || mark == '\'' || mark == 0x2019))
                        break;
                    const std::size_t after = v.next(k);
                    if (!letter(first(after)) && !isDigit(only(after)))
                        break;
                }
                k = v.next(k);
            }
            Token& t = add(Token::Kind::word);
            cut(t.text, begin, v.begin(k));
            // Asked of the bytes after the loop, not kept in it: that flag lived on the stack. Only a CR LF
            // is a character of several ASCII code points, and no word holds one.
            if (isAscii(t.text))
                asciiKey(t.text, t.key);
            else
                appendKey(t.text, t.key, tables);
            t.range = {begin, v.begin(k)};
            i = k;
            continue;
        }

        Token& t = add(Token::Kind::symbol);
        const std::size_t end = v.begin(v.next(i));
        cut(t.text, begin, end);
        t.range = {begin, end};
        if (exact == ',' || exact == ';' || exact == '!' || exact == '?' || exact == '.') {
            t.kind = Token::Kind::separator;
            t.key = t.text;
        } else if (exact == '&') {
            t.kind = Token::Kind::word;
            t.key = "und";
        } else {
            t.kind = Token::Kind::symbol;
            t.key = (exact == 0x2013 || exact == 0x2014) ? "-" : t.text;
        }
        i = v.next(i);
    }
    return out;
}

} // namespace

namespace AssistantInterpreter {

std::string_view wireName(Token::Kind kind) {
    switch (kind) {
    case Token::Kind::word:
        return "word";
    case Token::Kind::number:
        return "number";
    case Token::Kind::quoted:
        return "quoted";
    case Token::Kind::separator:
        return "separator";
    case Token::Kind::symbol:
        break;
    }
    return "symbol";
}

std::string norm(std::string_view text) {
    std::string out;
    appendKey(text, out);
    return out;
}

std::vector<Token> tokens(std::string_view text) {
    if (singleCodePoints(text, foldTables()))
        return readTokens(text, CodePointView{text}, true);
    // The per-character view is scratch space of this thread, reused from call to call.
    thread_local std::vector<Character> chars;
    characters(text, chars);
    return readTokens(text, CharacterView{text, chars}, Base::Unicode::isValidUTF8(text));
}

namespace Words {

namespace {
// "ä", "ö", "ü" written as "ae", "oe", "ue".
std::string spelledOut(const std::string& lower) {
    std::string out;
    out.reserve(lower.size() + 4);
    for (std::size_t i = 0; i < lower.size();) {
        std::size_t n = 0;
        char32_t c = decodeAt(lower, i, n);
        if (c == 0xE4)
            out += "ae";
        else if (c == 0xF6)
            out += "oe";
        else if (c == 0xFC)
            out += "ue";
        else
            out.append(lower, i, n);
        i += n;
    }
    return out;
}

std::string lowerNFC(std::string_view word) {
    // Composed first, so that a decomposed "ä" is spelled out like a composed one.
    return Base::Unicode::nfc(Base::Unicode::lowercased(Base::Unicode::repairedUTF8(word)));
}
} // namespace

KeySet keys(const std::vector<std::string_view>& words) {
    KeySet out;
    for (std::string_view w : words) {
        std::string lower = lowerNFC(w);
        out.insert(norm(lower));
        out.insert(norm(spelledOut(lower)));
    }
    return out;
}

std::vector<std::string> stems(const std::vector<std::string_view>& words) {
    std::vector<std::string> out;
    for (std::string_view w : words) {
        std::string lower = lowerNFC(w);
        std::string plain = norm(lower), spelled = norm(spelledOut(lower));
        out.push_back(plain);
        if (spelled != plain)
            out.push_back(std::move(spelled));
    }
    return out;
}

} // namespace Words

} // namespace AssistantInterpreter

std::string assistantKeyForm(std::string_view text) {
    std::string folded = fold(text);
    std::string out;
    out.reserve(folded.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t n = 0;
        char32_t c = decodeAt(folded, i, n);
        if (isKeyLetterOrDigit(c)) {
            if (pendingSpace && !out.empty())
                out.push_back(' ');
            pendingSpace = false;
            out.append(folded, i, n);
        } else {
            pendingSpace = true;
        }
        i += n;
    }
    return out;
}

} // namespace PodcastCore
