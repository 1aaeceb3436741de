#pragma once

// Level windows written as a script of stretches: for so many seconds, speaker A at one level and B at
// another, one window per 0.1 s from frame 0.

#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace SpeakerFollowingFixtures {

using namespace PodcastCore;

inline constexpr double talk = -20;
inline constexpr double quiet = -70;

struct Stretch {
    double seconds;
    double a;
    double b = quiet;
};

// Speakers without an id are left out of the windows (they count -160).
inline std::vector<SpeakerLevelWindow> script(const std::vector<Stretch>& stretches, const Base::UUID& a,
                                              const Base::UUID& b) {
    std::vector<SpeakerLevelWindow> windows;
    std::int64_t frame = 0;
    for (const auto& s : stretches) {
        const auto count = static_cast<std::int64_t>(std::llround(s.seconds * 10));
        for (std::int64_t i = 0; i < count; ++i, frame += SpeakerFollowing::windowFrames)
            windows.emplace_back(frame, std::map<Base::UUID, double>{{a, s.a}, {b, s.b}});
    }
    return windows;
}

// Frame and camera of every cut.
using Cuts = std::vector<std::pair<std::int64_t, std::int64_t>>;
inline Cuts framesAndCameras(const std::vector<CameraCut>& cuts) {
    Cuts out;
    for (const auto& c : cuts)
        out.emplace_back(c.frame, c.trackID);
    return out;
}

} // namespace SpeakerFollowingFixtures
