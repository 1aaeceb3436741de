#pragma once

// The preferences that shape how the editor behaves while it plays (ruler unit, insertion after playback,
// scrolling along with the playhead, display refresh rate), and the small pure functions acting on them.
// The store keeps the record under "workflowPreferences.v1" as the JSON text of encodeText().

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Editing/TimelineRulerUnit.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore {

enum class TimelineScrollMode { off, page, continuous };

inline constexpr std::array<TimelineScrollMode, 3> allTimelineScrollModes = {
    TimelineScrollMode::off, TimelineScrollMode::page, TimelineScrollMode::continuous};

std::string_view rawValue(TimelineScrollMode mode); // also its id
std::optional<TimelineScrollMode> timelineScrollModeFromRawValue(std::string_view raw);
std::string_view title(TimelineScrollMode mode); // "Aus", "Seitenweise", "Fortlaufend"

struct WorkflowPreferences {
    // Absent: the ruler shows minutes and seconds and labels ticks with TimelineZoom::tickLabel.
    std::optional<TimelineRulerUnit> rulerUnit;
    bool insertionFollowsPlayback = false;
    TimelineScrollMode scrollMode = TimelineScrollMode::page;
    std::int64_t displayFPS = 60;

    // A displayFPS other than 30 or 60 becomes 60. Decoding does not normalise; the store does after reading.
    void normalize();

    bool operator==(const WorkflowPreferences&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static WorkflowPreferences fromJSON(const Base::JSON::Value& in);
    // Compact JSON text with the keys in the record's order; decodeText throws Base::JSON::DecodingError.
    std::string encodeText() const;
    static WorkflowPreferences decodeText(std::string_view text);
};

// Where the insertion point goes when playback stops.
struct PlaybackInsertion {
    std::int64_t position = 0;
    bool clearRange = false;

    PlaybackInsertion() = default;
    PlaybackInsertion(std::int64_t start, std::int64_t stoppedAt, bool followsPlayback);

    bool operator==(const PlaybackInsertion&) const = default;
};

// The scrollable width of the timeline and the scroll offset that follows the playhead. Points throughout.
namespace TimelineNavigation {
// Half a viewport (at least 256 points) past the session's end, never narrower than the viewport or 780.
double documentWidth(std::int64_t duration, double scale, double viewport);
double offset(double playhead, double current, double viewport, double document, TimelineScrollMode mode);
double centeredOffset(std::int64_t frame, double scale, double viewport, double document);
} // namespace TimelineNavigation

// The selection readout: ordered and clamped at 0.
struct SelectionCounter {
    std::int64_t start = 0;
    std::int64_t end = 0;

    SelectionCounter() = default;
    SelectionCounter(std::int64_t start, std::int64_t end);

    std::int64_t length() const { return end - start; }
    // "HH:MM:SS.mmm" of a position or length; hours are not wrapped.
    static std::string formatted(std::int64_t frames);

    bool operator==(const SelectionCounter&) const = default;
};

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::TimelineScrollMode> {
    using E = PodcastCore::TimelineScrollMode;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::off, "off"}, {E::page, "page"}, {E::continuous, "continuous"}};
};
