#pragma once

// Frame arithmetic and number texts shared by the cleanup planners. Positions come from analyses of
// sessions and stay far inside 64 bits; the saturating forms keep hostile values from overflowing.

#include <cstdint>
#include <string>

namespace PodcastCore::CleanupMath {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSub(std::int64_t a, std::int64_t b);
// origin + k · blockFrames, saturating.
std::int64_t blockStart(std::int64_t origin, std::int64_t k, std::int64_t blockFrames);
// (a + b) / 2 rounded toward zero, without overflow.
std::int64_t midpoint(std::int64_t a, std::int64_t b);
// |a − b| without overflow.
unsigned __int128 distance(std::int64_t a, std::int64_t b);
// The value rounded to a whole number (halves away from zero) in decimal digits, "-" for negative values;
// "NaN", "∞" or "-∞" for values that are not finite.
std::string roundedText(double value);
// The value with `decimals` fraction digits, locale-independent ("0.05"); the texts above when not finite.
std::string fixedText(double value, int decimals);

} // namespace PodcastCore::CleanupMath
