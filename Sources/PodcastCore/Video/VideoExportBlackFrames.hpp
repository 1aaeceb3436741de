#pragma once

// The black frames an export fills the timeline's gaps with: the presentation values of the export rate's
// frames that fall into the gaps, handed out one by one in ascending order.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace PodcastCore {

struct VideoExportBlackFrames {
    std::int32_t timescale = 25;  // the rate's numerator: presentation values count 1/timescale seconds
    std::int64_t frameStep = 1;   // the rate's denominator: frame k presents at k × frameStep
    std::vector<EditRange> spans; // clipped to the export range, sorted, neither overlapping nor touching
    std::size_t span = 0;         // the span of the next black frame; spans.size() when used up
    std::int64_t index = 0;       // the next black frame's number at the export rate

    // Throws PodcastError "Ungültiger Zeitbereich für den Schwarzbild-Export." for an empty export range, or
    // an export range or gap ending beyond 720 hours.
    static VideoExportBlackFrames make(const std::vector<EditRange>& blackRanges, EditRange range,
                                       VideoFrameRate frameRate);

    // The next black frame's presentation value, or nothing when the plan is used up.
    std::optional<std::int64_t> nextPresentationValue() const;
    // The same value, moving on to the following black frame. Inline: an export calls it for every frame.
    std::optional<std::int64_t> take() {
        if (span >= spans.size())
            return std::nullopt;
        const std::int64_t value = index * frameStep;
        ++index;
        // Only a frame past the span's end needs the walk to the next span.
        if (index * frameStep * 48'000 >= spans[span].upper * timescale)
            normalize();
        return value;
    }

    bool operator==(const VideoExportBlackFrames&) const = default;

  private:
    void normalize();
    std::int64_t firstFrameOf(const EditRange& r) const;
};

} // namespace PodcastCore
