#pragma once

// The session time base: every position and length counts frames at 48 kHz.

#include <cstdint>
#include <string>

namespace PodcastCore {

inline constexpr double sessionRate = 48000.0;
inline constexpr double maximumSpanSeconds = 2592000.0;         // 30 days
inline constexpr std::int64_t maximumSpanFrames = 124416000000; // 30 days at 48 kHz

// Seconds to frames: not finite gives 0, negative counts as 0, beyond 30 days gives the bound;
// rounded to the nearest frame, halves away from zero.
std::int64_t frames(double seconds);
double seconds(std::int64_t frames);
// "MM:SS.mmm" with at least two minute digits; minutes are not wrapped into hours.
std::string clock(std::int64_t frames);
// Decibels to a linear factor, computed in double precision.
float gain(double decibels);

} // namespace PodcastCore
