#pragma once

// The units of the timeline ruler and the text of one ruler label. Stored in the workflow preferences.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore {

enum class TimelineRulerUnit { minutesSeconds, timecode, samples };

inline constexpr std::array<TimelineRulerUnit, 3> allTimelineRulerUnits = {
    TimelineRulerUnit::minutesSeconds, TimelineRulerUnit::timecode, TimelineRulerUnit::samples};

std::string_view rawValue(TimelineRulerUnit unit); // also its id
std::optional<TimelineRulerUnit> timelineRulerUnitFromRawValue(std::string_view raw);
std::string_view title(TimelineRulerUnit unit); // "Min:Sek", "Timecode", "Samples"
// The label of a frame position: clock(frame), non-drop-frame timecode at the rate, or the frame count.
std::string label(TimelineRulerUnit unit, std::int64_t frame, VideoFrameRate rate);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::TimelineRulerUnit> {
    using E = PodcastCore::TimelineRulerUnit;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::minutesSeconds, "minutesSeconds"}, {E::timecode, "timecode"}, {E::samples, "samples"}};
};
