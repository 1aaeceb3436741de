#pragma once

#include "pluginterfaces/base/ftypes.h"

#include <cstddef>
#include <string>

namespace VSTHost {

// A zero-terminated byte text in a fixed array.
std::string fixedText(const char* text, std::size_t capacity);
// UTF-16 in a fixed array (up to the first zero) as UTF-8; invalid sequences become U+FFFD.
std::string utf8(const Steinberg::char16* text, std::size_t capacity);
// UTF-8 into a fixed UTF-16 array, cut to capacity - 1 units and zero-terminated.
void utf16(const std::string& text, Steinberg::char16* out, std::size_t capacity);

} // namespace VSTHost
