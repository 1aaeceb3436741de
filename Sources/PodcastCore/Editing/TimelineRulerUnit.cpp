/*
 * Converts a ruler unit to and from its stored name and formats a frame position in that unit.
 * Both name functions go through the same name table, so a stored value reads back as the same
 * unit.
 */
#include "PodcastCore/Editing/TimelineRulerUnit.hpp"

#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace PodcastCore {

std::string_view rawValue(TimelineRulerUnit unit) {
    return Base::JSON::wireName(unit);
}

std::optional<TimelineRulerUnit> timelineRulerUnitFromRawValue(std::string_view raw) {
    return Base::JSON::fromWireName<TimelineRulerUnit>(raw);
}

std::string_view title(TimelineRulerUnit unit) {
    switch (unit) {
    case TimelineRulerUnit::minutesSeconds:
        return "Min:Sek";
    case TimelineRulerUnit::timecode:
        return "Timecode";
    case TimelineRulerUnit::samples:
        return "Samples";
    }
    return {};
}

std::string label(TimelineRulerUnit unit, std::int64_t frame, VideoFrameRate rate) {
    // Timecode and sample labels show negative positions as 0; clock receives the frame as it
    // came.
    const std::int64_t f = std::max<std::int64_t>(frame, 0);
    switch (unit) {
    case TimelineRulerUnit::minutesSeconds:
        return clock(frame);
    case TimelineRulerUnit::timecode: {
        const double num = static_cast<double>(numerator(rate));
        const double den = static_cast<double>(denominator(rate));
        // At most about 1.2e16 video frames for the largest frame position: within range of int64.
        const auto n = static_cast<long long>(std::floor(static_cast<double>(f) * num / (den * 48000.0)));
        const auto r = static_cast<long long>(std::llround(num / den));
        const long long s = n / r;
        char text[64];
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60,
                      n % r);
        return text;
    }
    case TimelineRulerUnit::samples:
        return std::to_string(f);
    }
    return {};
}

} // namespace PodcastCore
