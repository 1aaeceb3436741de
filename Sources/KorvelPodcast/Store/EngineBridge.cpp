/*
 * Hands a changed session's mix to the active playback state, throwing when there is none; stop
 * drops that state and its limits.
 */
#include "KorvelPodcast/Store/EngineBridge.hpp"

#include "PodcastCore/PodcastError.hpp"

namespace KorvelPodcast {

void NativeAudio::replaceArrangement(const PodcastCore::Session& session, const std::string& /*root*/) {
    if (!state_)
        throw PodcastCore::PodcastError("Keine aktive Audiowiedergabe.");
    state_->updateMix(session);
}

void NativeAudio::stop() {
    state_.reset();
    playbackLimit_ = 0;
    rangeEnd_.reset();
}

} // namespace KorvelPodcast
