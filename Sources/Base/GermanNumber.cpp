/*
 * Writes doubles as German text: std::to_chars makes the digits whatever the locale, and german
 * then sets sign, grouping and comma. Both entry points turn away non-finite values first, so
 * german sees only plain fixed notation.
 */
#include "Base/GermanNumber.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Base::GermanNumber {

namespace {

// The C library's digits with the German marks. A plain scan, not a pattern: the faders' readouts are
// formatted on every paint of the track headers.
std::string german(const char* first, const char* last, Form form) {
    // The range must not be empty, since its first character is read.
    bool negative = *first == '-';
    if (negative)
        ++first;
    const char* point = std::find(first, last, '.');
    // "2.500" becomes "2.5" and "2.000" becomes "2"; zeros of a whole number like "100" stay.
    if (form.trimZeros && point != last) {
        while (last > point + 1 && last[-1] == '0')
            --last;
        if (last == point + 1)
            last = point;
    }
    // Judged on the rounded digits: -0.04 with one decimal arrives as "-0.0" and is written "0,0".
    const bool zero = std::none_of(first, last, [](char c) { return c >= '1' && c <= '9'; });
    std::string text;
    text.reserve(static_cast<std::size_t>(last - first) + 12);
    if (negative && !zero)
        text += "\u2212";
    else if (form.plus && !zero)
        text += '+';
    const auto wholeDigits = point - first;
    for (const char* c = first; c != point; ++c) {
        // In 1234567 a point goes in where 6 and 3 digits remain: "1.234.567".
        if (form.grouped && c != first && (wholeDigits - (c - first)) % 3 == 0)
            text += '.';
        text += *c;
    }
    if (point != last) {
        text += ',';
        text.append(point + 1, last);
    }
    return text;
}

} // namespace

std::string fixed(double value, int decimals, Form form) {
    if (!std::isfinite(value))
        return "\u2013";
    // The largest double has 309 whole digits; with sign, point and 17 decimals that makes 328
    // characters.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   std::clamp(decimals, 0, 17));
    if (end.ec != std::errc())
        return "\u2013";
    return german(buffer, end.ptr, form);
}

std::string shortest(double value, Form form) {
    if (!std::isfinite(value))
        return "\u2013";
    // Small values need the room here: 5e-324 takes 326 characters in fixed notation.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (end.ec != std::errc())
        return "\u2013";
    form.trimZeros = false;
    return german(buffer, end.ptr, form);
}

} // namespace Base::GermanNumber
