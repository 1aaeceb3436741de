/*
 * Converts between the fixed text arrays of the VST3 interfaces and std::string, never reading or
 * writing past the given capacity.
 */
#include "VSTHost/Strings.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <cstring>

namespace VSTHost {

std::string fixedText(const char* text, std::size_t capacity) {
    // Without a zero in the array the whole capacity is text.
    const char* end = static_cast<const char*>(std::memchr(text, 0, capacity));
    return std::string(text, end ? end : text + capacity);
}

std::string utf8(const Steinberg::char16* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    return Base::Unicode::fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

void utf16(const std::string& text, Steinberg::char16* out, std::size_t capacity) {
    if (capacity == 0)
        return;
    const std::u16string converted = Base::Unicode::toUTF16(text);
    // With capacity 4, two letters and an emoji make 4 units; n becomes 3, which would split the
    // emoji, so it drops to 2.
    std::size_t n = std::min(converted.size(), capacity - 1);
    // Never end on the first half of a surrogate pair.
    if (n > 0 && n < converted.size() && converted[n - 1] >= 0xD800 && converted[n - 1] <= 0xDBFF)
        --n;
    std::copy_n(converted.data(), n, reinterpret_cast<char16_t*>(out));
    out[n] = 0;
}

} // namespace VSTHost
