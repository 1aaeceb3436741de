/*
 * Computes with rational times by bringing both operands to one timescale in 128-bit integers and
 * narrowing the result to 64 bits at the end. Sums and differences go through common(), which
 * needs positive timescales, so the callers test numeric() first. Comparison skips that step, and
 * the range intersection is built from these operators.
 */
#include "Platform/Media/MediaTime.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace Platform::Media {

namespace {

using Wide = __int128;

// n / d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d) {
    if (n >= 0)
        return (2 * n + d) / (2 * d);
    return -((-2 * n + d) / (2 * d));
}

// Out-of-range results stick at the int64 limits instead of wrapping round to the other sign.
std::int64_t clamp64(Wide v) {
    constexpr Wide high = std::numeric_limits<std::int64_t>::max();
    constexpr Wide low = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::clamp(v, low, high));
}

// The two values at one timescale: their least common multiple when it stays small, else the finer one.
struct Common {
    Wide a, b;
    std::int64_t timescale;
};

// Timescales 600 and 44100 have gcd 300, so they meet at 88200, with the values multiplied by 147
// and 2.
Common common(const MediaTime& x, const MediaTime& y) {
    const std::int64_t g = std::gcd(x.timescale, y.timescale);
    const Wide l = static_cast<Wide>(x.timescale / g) * y.timescale;
    if (l <= (static_cast<Wide>(1) << 40))
        return {static_cast<Wide>(x.value) * (l / x.timescale),
                static_cast<Wide>(y.value) * (l / y.timescale), static_cast<std::int64_t>(l)};
    // Only the value at the coarser timescale can be rounded here; the other one divides out
    // exactly.
    const std::int64_t scale = std::max(x.timescale, y.timescale);
    return {divideRounded(static_cast<Wide>(x.value) * scale, x.timescale),
            divideRounded(static_cast<Wide>(y.value) * scale, y.timescale), scale};
}

} // namespace

// 1001/30000 s at rate 48000 is 1601.6 and gives 1602. An invalid time gives 0, just as time zero
// does.
std::int64_t MediaTime::frames(std::int64_t rate) const {
    if (!numeric() || rate <= 0)
        return 0;
    return clamp64(divideRounded(static_cast<Wide>(value) * rate, timescale));
}

MediaTime MediaTime::operator+(const MediaTime& other) const {
    if (!numeric() || !other.numeric())
        return invalid();
    const Common c = common(*this, other);
    return {clamp64(c.a + c.b), c.timescale};
}

MediaTime MediaTime::operator-(const MediaTime& other) const {
    if (!numeric() || !other.numeric())
        return invalid();
    const Common c = common(*this, other);
    return {clamp64(c.a - c.b), c.timescale};
}

// Cross-multiplying positive timescales keeps the order without any rounding, so 1/2 equals 2/4.
int MediaTime::compare(const MediaTime& other) const {
    const Wide left = static_cast<Wide>(value) * other.timescale;
    const Wide right = static_cast<Wide>(other.value) * timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

std::optional<MediaTimeRange> MediaTimeRange::intersection(const MediaTimeRange& other) const {
    if (!start.numeric() || !duration.numeric() || !other.start.numeric() || !other.duration.numeric())
        return std::nullopt;
    const MediaTime lower = start < other.start ? other.start : start;
    const MediaTime upper = end() < other.end() ? end() : other.end();
    // Ends are exclusive, so ranges that merely touch give nothing.
    if (!(lower < upper))
        return std::nullopt;
    return MediaTimeRange{lower, upper - lower};
}

} // namespace Platform::Media
