#include "PodcastCore/Session/TimeBase.hpp"

#include <cmath>
#include <cstdio>

namespace PodcastCore {

std::int64_t frames(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    if (seconds > maximumSpanSeconds)
        return maximumSpanFrames;
    if (seconds < 0)
        seconds = 0;
    return std::llround(seconds * sessionRate);
}

double seconds(std::int64_t frames) {
    return static_cast<double>(frames) / sessionRate;
}

std::string clock(std::int64_t frames) {
    if (frames < 0)
        frames = 0;
    // Round to whole milliseconds before splitting, so that 59.9996 s reads "01:00.000", never "00:60.000".
    // 48 frames make one millisecond; a half millisecond rounds up.
    std::int64_t millis = frames / 48 + (frames % 48 >= 24 ? 1 : 0);
    long long minutes = millis / 60000;
    long long rest = millis % 60000;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", minutes, rest / 1000, rest % 1000);
    return text;
}

float gain(double decibels) {
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

} // namespace PodcastCore
