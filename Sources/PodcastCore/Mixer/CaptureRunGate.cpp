/*
 * Remembers the token and input format of the current recording run and compares later readings
 * with them.
 */
#include "PodcastCore/Mixer/CaptureRunGate.hpp"

namespace PodcastCore {

Base::UUID CaptureRunGate::begin(double sampleRate, std::int64_t channels) {
    active_ = Base::UUID::random();
    sampleRate_ = sampleRate;
    channels_ = channels;
    return *active_;
}

void CaptureRunGate::end() {
    active_.reset();
}

bool CaptureRunGate::shouldAbort(const Base::UUID& token, double sampleRate, std::int64_t channels,
                                 bool engineRunning) const {
    // Comes first so that a late notification from an earlier run cannot abort its successor.
    if (!active_ || *active_ != token)
        return false;
    if (!engineRunning)
        return true;
    if (!(sampleRate == sampleRate_))
        return true;
    return channels != channels_;
}

} // namespace PodcastCore
