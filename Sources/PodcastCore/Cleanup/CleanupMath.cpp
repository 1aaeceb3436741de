/*
 * Does 64-bit frame arithmetic by widening to 128 bits first and narrowing at the end, and formats
 * doubles as text without regard to the locale.
 */
#include "PodcastCore/Cleanup/CleanupMath.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace PodcastCore::CleanupMath {

namespace {
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

// Expects an exact 128-bit result and limits it to the 64-bit range, so largest + 1 stays at
// largest instead of wrapping to a negative position.
std::int64_t clamped(__int128 value) {
    if (value > largest)
        return largest;
    if (value < smallest)
        return smallest;
    return static_cast<std::int64_t>(value);
}
} // namespace

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return clamped(static_cast<__int128>(a) + b);
}
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    return clamped(static_cast<__int128>(a) - b);
}

std::int64_t blockStart(std::int64_t origin, std::int64_t k, std::int64_t blockFrames) {
    return clamped(static_cast<__int128>(origin) + static_cast<__int128>(k) * blockFrames);
}

// The mean lies between a and b, so the cast loses nothing; -3 and 0 give -1.
std::int64_t midpoint(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>((static_cast<__int128>(a) + b) / 2);
}

// Unsigned 128 bits because the two ends of the range lie 2^64 - 1 apart.
unsigned __int128 distance(std::int64_t a, std::int64_t b) {
    const __int128 d = static_cast<__int128>(a) - b;
    return static_cast<unsigned __int128>(d < 0 ? -d : d);
}

std::string fixedText(double value, int decimals) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "∞" : "-∞";
    // The largest double has 309 digits before the point, which leaves room for 89 decimals; text
    // that does not fit comes back as "NaN".
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "NaN";
    return std::string(buffer, end);
}

std::string roundedText(double value) {
    if (!std::isfinite(value))
        return fixedText(value, 0);
    const double r = std::round(value);
    return fixedText(r == 0 ? 0.0 : r, 0); // no "-0"
}

} // namespace PodcastCore::CleanupMath
