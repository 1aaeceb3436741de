#pragma once

// Unicode helpers over ICU. All text is UTF-8 std::string unless a name says UTF-16.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Base::Unicode {

bool isValidUTF8(std::string_view text);
// The text with every malformed byte replaced by U+FFFD; valid text unchanged.
std::string repairedUTF8(std::string_view text);

// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string_view truncateUTF8(std::string_view text, std::size_t maxBytes);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
std::string prefixGraphemes(std::string_view text, std::size_t count);

// Canonical composition.
std::string nfc(std::string_view text);

// White space and line breaks: Unicode general categories Zs, Zl, Zp, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
std::string_view trimWhitespace(std::string_view text);
bool isBlank(std::string_view text); // empty or white space only

// UTF-16 code units of a UTF-8 text, and conversions between UTF-8 byte offsets and UTF-16 offsets.
std::size_t utf16Length(std::string_view text);
std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view text);
// Byte offset of the UTF-16 offset; npos when it is past the end or inside a surrogate pair.
std::size_t utf8OffsetOfUTF16(std::string_view text, std::size_t utf16Offset);
std::size_t utf16OffsetOfUTF8(std::string_view text, std::size_t utf8Offset);

std::string lowercased(std::string_view text); // full Unicode lower-casing, locale-independent

// Decodes one code point at offset; returns its byte length (0 on malformed input).
std::size_t decodeUTF8(std::string_view text, std::size_t offset, char32_t& out);
void appendUTF8(std::string& out, char32_t c);

} // namespace Base::Unicode
