#include "Base/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace Base::Unicode {

std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t& out) {
    if (i >= s.size())
        return 0;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        out = c;
        return 1;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t n = decodeUTF8(text, i, c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string repairedUTF8(std::string_view text) {
    if (isValidUTF8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t n = decodeUTF8(text, i, c);
        if (n == 0)
            c = 0xFFFD, n = 1;
        appendUTF8(out, c);
        i += n;
    }
    return out;
}

std::string_view truncateUTF8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

namespace {
struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

// Calls f(byteOffset) for every grapheme boundary after the start, in order; stops when f returns false.
template <class F> void forEachGraphemeBoundary(std::string_view text, F f) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status))
        return;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return;
    it->setText(ut.get(), status);
    if (U_FAILURE(status))
        return;
    for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) {
        // With UTF-8 UText, native indexes are byte offsets.
        if (!f(static_cast<std::size_t>(pos)))
            return;
    }
}
} // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    forEachGraphemeBoundary(text, [&](std::size_t) {
        ++n;
        return true;
    });
    return n;
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
    if (count == 0)
        return {};
    std::size_t end = text.size();
    std::size_t n = 0;
    forEachGraphemeBoundary(text, [&](std::size_t pos) {
        if (++n == count) {
            end = pos;
            return false;
        }
        return true;
    });
    return std::string(text.substr(0, end));
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string_view trimWhitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t c;
        std::size_t n = decodeUTF8(text, start, c);
        if (n == 0 || !isWhitespaceOrNewline(c))
            break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        char32_t c;
        std::size_t n = decodeUTF8(text, begin, c);
        if (n == 0 || begin + n != end || !isWhitespaceOrNewline(c))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

bool isBlank(std::string_view text) {
    return trimWhitespace(text).empty();
}

std::size_t utf16Length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t len = decodeUTF8(text, i, c);
        if (len == 0) { // malformed byte: one replacement unit
            ++n;
            ++i;
            continue;
        }
        n += c >= 0x10000 ? 2 : 1;
        i += len;
    }
    return n;
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t len = decodeUTF8(text, i, c);
        if (len == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

std::string fromUTF16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUTF8(out, c);
    }
    return out;
}

std::size_t utf8OffsetOfUTF16(std::string_view text, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (units < utf16Offset) {
        if (i >= text.size())
            return std::string_view::npos;
        char32_t c;
        std::size_t len = decodeUTF8(text, i, c);
        if (len == 0)
            len = 1, c = 0xFFFD;
        units += c >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units == utf16Offset ? i : std::string_view::npos;
}

std::size_t utf16OffsetOfUTF8(std::string_view text, std::size_t utf8Offset) {
    return utf16Length(text.substr(0, std::min(utf8Offset, text.size())));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace Base::Unicode
