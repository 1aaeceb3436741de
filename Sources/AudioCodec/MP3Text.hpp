#pragma once

#include <string>

namespace AudioCodec {

// The UTF-16 text of an ID3v2 frame from a NUL-terminated UTF-8 text: 0xFEFF, the units, a final 0.
// Read tolerantly byte by byte: a byte that does not start a complete sequence stands for itself
// (a final Latin-1 0xE9 gives U+00E9). Sequences that would give a NUL, a surrogate or a code point
// beyond U+10FFFF become U+FFFD, so the frame is never cut short or made invalid.
std::u16string mp3TagText(const char* text);

} // namespace AudioCodec
