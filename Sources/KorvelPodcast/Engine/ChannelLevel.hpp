#pragma once

// The value of one level meter: linear peaks of both sides and their overload flags. Playback reads one per
// meter, the capture writer one per recorded track.

namespace KorvelPodcast {

struct ChannelLevel {
    float left = 0;
    float right = 0;
    bool leftOverload = false;
    bool rightOverload = false;

    bool operator==(const ChannelLevel&) const = default;
};

} // namespace KorvelPodcast
