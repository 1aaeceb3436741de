/*
 * Merges one increment into the lane's peaks, making every check before the first change so that a
 * refusal alters nothing.
 */
#include "PodcastCore/Storage/RecordingWaveform.hpp"

namespace PodcastCore {

bool RecordingWaveformState::apply(const RecordingWaveformUpdate& update) {
    if (update.frames <= frames_ || update.framesPerPeak == 0 || update.first < 0)
        return false;
    const auto first = static_cast<std::uint64_t>(update.first);
    const std::uint64_t end = first + update.peaks.size();
    if (first > capacity || end > capacity)
        return false;
    // The peaks must end at the rounded-up bin count: 1,000 frames at 256 per peak need 999 / 256
    // + 1 = 4, so an update from 2 carries two.
    if (end != (update.frames - 1) / update.framesPerPeak + 1)
        return false;
    if (update.framesPerPeak == framesPerPeak_) {
        if (first > peaks_.size())
            return false;
        peaks_.resize(first);
        peaks_.insert(peaks_.end(), update.peaks.begin(), update.peaks.end());
    } else {
        if (first != 0 || update.framesPerPeak < framesPerPeak_)
            return false;
        peaks_.assign(update.peaks.begin(), update.peaks.end());
    }
    frames_ = update.frames;
    framesPerPeak_ = update.framesPerPeak;
    return true;
}

} // namespace PodcastCore
