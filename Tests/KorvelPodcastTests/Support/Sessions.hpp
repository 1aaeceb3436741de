#pragma once

// Small valid sessions for the store tests: the standard podcast layout with one mono asset of one
// second and clips on the first and third tracks.

#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"

#include <cstdint>
#include <string>

namespace AppTest {

inline constexpr std::int64_t sourceFrames = 48000;

inline PodcastCore::AudioAsset monoAsset() {
    PodcastCore::AudioAsset a;
    a.id = TestSupport::fixedID(1, 0xA0);
    a.filename = a.id.text() + ".f32";
    a.name = "Sprecher";
    a.frames = sourceFrames;
    a.channels = 1;
    a.waveform.assign(64, 0.25f);
    return a;
}

inline Base::UUID clipID(std::uint8_t n) {
    return TestSupport::fixedID(n, 0xC0);
}

// Clips 1 and 2 on track 0, clip 3 on track 2; each half a second of the asset.
inline PodcastCore::Session sessionWithClips() {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    s.assets.push_back(monoAsset());
    auto clip = [](std::uint8_t n, std::int64_t start) {
        return PodcastCore::Clip::make(clipID(n), monoAsset().id, "Clip " + std::to_string(n), start, 0,
                                       24000, 0, 0, 0);
    };
    s.tracks[0].clips.push_back(clip(1, 0));
    s.tracks[0].clips.push_back(clip(2, 48000));
    s.tracks[2].clips.push_back(clip(3, 0));
    return s;
}

} // namespace AppTest
