/*
 * Turns the gaps of a timeline into a cursor that hands out the black frames of an export one by
 * one. The factory clips the gaps to the export range, then sorts and merges them into spans. Two
 * fields then name the next frame, and normalisation keeps that frame inside its span or marks the
 * plan as used up. Positions count samples at 48,000 per second and are compared with frames by
 * integer cross-multiplication, so no rounding creeps in.
 */
#include "PodcastCore/Video/VideoExportBlackFrames.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <utility>

namespace PodcastCore {

namespace {

constexpr std::int64_t samplesPerSecond = 48'000;

} // namespace

VideoExportBlackFrames VideoExportBlackFrames::make(const std::vector<EditRange>& blackRanges,
                                                    EditRange range, VideoFrameRate frameRate) {
    const bool gapBeyond = std::any_of(blackRanges.begin(), blackRanges.end(), [](const EditRange& g) {
        return g.upper > VideoTimeline::maximumTime;
    });
    if (range.upper == range.lower || range.upper > VideoTimeline::maximumTime || gapBeyond)
        throw PodcastError("Ungültiger Zeitbereich für den Schwarzbild-Export.");

    VideoExportBlackFrames plan;
    plan.timescale = static_cast<std::int32_t>(numerator(frameRate));
    plan.frameStep = denominator(frameRate);

    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    pieces.reserve(blackRanges.size());
    for (const auto& gap : blackRanges) {
        const std::int64_t lower = std::max(gap.lower, range.lower);
        const std::int64_t upper = std::min(gap.upper, range.upper);
        // Drops gaps that lie outside the export range or just touch its edge.
        if (lower < upper)
            pieces.emplace_back(lower, upper);
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    for (const auto& [lower, upper] : pieces) {
        // Merging keeps a frame from being handed out twice: 0 … 4000 and 3000 … 6000 become 0 …
        // 6000. The maximum matters when a gap lies wholly inside the previous one.
        if (!plan.spans.empty() && plan.spans.back().upper >= lower)
            plan.spans.back() = EditRange(plan.spans.back().lower, std::max(plan.spans.back().upper, upper));
        else
            plan.spans.emplace_back(lower, upper);
    }
    // Every span now lies within 0 … 720 hours, so no product below can overflow.
    plan.index = plan.spans.empty() ? 0 : plan.firstFrameOf(plan.spans.front());
    plan.normalize();
    return plan;
}

// Rounds up to the first frame starting at or after the span's lower edge. At 25 fps a lower edge
// of 2000 gives 50,000 / 48,000, so frame 2, because frame 1 starts at 1920.
std::int64_t VideoExportBlackFrames::firstFrameOf(const EditRange& r) const {
    const std::int64_t n = r.lower * timescale;
    const std::int64_t d = frameStep * samplesPerSecond;
    return n / d + (n % d != 0 ? 1 : 0);
}

// Loops because a short span can hold no frame start at all: at 25 fps 100 … 1900 begins with
// frame 1 at 1920, past its exclusive upper edge, and is skipped.
void VideoExportBlackFrames::normalize() {
    while (span < spans.size()) {
        if (index * frameStep * samplesPerSecond < spans[span].upper * timescale)
            return;
        ++span;
        if (span < spans.size())
            index = firstFrameOf(spans[span]);
    }
}

std::optional<std::int64_t> VideoExportBlackFrames::nextPresentationValue() const {
    if (span >= spans.size())
        return std::nullopt;
    return index * frameStep;
}

} // namespace PodcastCore
