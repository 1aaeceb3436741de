#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>

namespace PodcastCore {

namespace {

// 30 days at 48 kHz: far beyond any timeline, and well inside the range of a signed 64-bit frame count.
constexpr double largestMappedFrame = 124416000000.0;

// Rounds half away from zero and clamps into 0...largestMappedFrame before converting, so that a
// degenerate sync edit (a ratio near zero, a huge offset) cannot produce an unrepresentable value.
std::int64_t mapped(std::int64_t position, const SyncEdit& edit) {
    double value = std::round((static_cast<double>(position) - edit.offsetSamples) / edit.rateRatio);
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= largestMappedFrame)
        return static_cast<std::int64_t>(largestMappedFrame);
    return static_cast<std::int64_t>(value);
}

} // namespace

EditRange Session::transcriptRange(const TranscriptWord& word, const Base::UUID& trackID) const {
    if (autopilot && autopilot->enabled.count(AutopilotStageKind::sync) != 0) {
        for (const auto& edit : autopilot->syncEdits) {
            if (edit.trackID == trackID && edit.accepted && edit.enabled)
                return EditRange(mapped(word.start, edit), mapped(word.end, edit));
        }
    }
    return EditRange(word.start, word.end);
}

} // namespace PodcastCore
