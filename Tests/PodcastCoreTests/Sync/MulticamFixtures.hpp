/*
 * Builds one fully populated session in memory and offers two checks on it, so that tests share
 * the same cameras, gap and microphones. studio() returns a new value on each call, which a test
 * may change freely. expectSound() then asks whether a session still validates and survives
 * storage, and messageOf() turns a thrown PodcastError into text to compare.
 */
#pragma once

// A studio session for the multicam and speaker-follow tests: three cameras with movie clips, a
// graphics track with stills only, a hidden camera, and two microphones with clips.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace MulticamFixtures {

using namespace PodcastCore;
using TestSupport::fixedID;

// 600 seconds at 48'000 frames per second, the unit of the starts and lengths below.
inline constexpr std::int64_t tenMinutes = 28'800'000;
// Camera 3 shows nothing in [gapStart, gapEnd).
inline constexpr std::int64_t gapStart = 200'000;
inline constexpr std::int64_t gapEnd = 400'000;
inline constexpr std::int64_t graphicsTrack = 4;
inline constexpr std::int64_t hiddenTrack = 5;

// length must exceed gapEnd, as camera 3's second clip gets length - gapEnd frames: 28'400'000
// with the default.
inline Session studio(VideoFrameRate rate = VideoFrameRate::fps25, std::int64_t length = tenMinutes) {
    Session s = Session::podcast();
    VideoTimeline& v = s.video;
    v.enabled = true;
    v.frameRate = rate;
    // Only tracks 4 and 5 are added here, so the clips on 1 to 3 rely on tracks that
    // Session::podcast() brings.
    v.tracks.push_back(VideoTrack::make(graphicsTrack, "Grafik"));
    v.tracks.push_back(VideoTrack::make(hiddenTrack, "Reserve", false));
    for (std::uint8_t n = 1; n <= 5; ++n)
        v.assets.push_back(VideoAsset::make(fixedID(n, 0xB5), "Kamera_" + std::to_string(n) + ".mov",
                                            "Kamera " + std::to_string(n), length, 1'000'000, 1920, 1080,
                                            25));
    v.assets[3].stillImage = true;
    v.assets[3].filename = "Grafik.png";
    const auto place = [&](std::uint8_t n, std::uint8_t asset, std::int64_t start, std::int64_t len,
                           std::int64_t track) {
        // start fills two arguments, so camera 3's second clip has 400'000 in both instead of
        // starting over from 0.
        v.clips.push_back(
            VideoClip::make(fixedID(n, 0xB7), fixedID(asset, 0xB5), "Clip", start, start, len, track));
    };
    place(1, 1, 0, length, 1);
    place(2, 2, 0, length, 2);
    place(3, 3, 0, gapStart, 3);
    place(4, 3, gapEnd, length - gapEnd, 3);
    place(5, 4, 0, length, graphicsTrack);
    place(6, 5, 0, length, hiddenTrack);

    for (std::uint8_t n = 0; n < 2; ++n) {
        s.assets.push_back(AudioAsset::make(fixedID(n, 0xA5), "mic" + std::to_string(n) + ".f32",
                                            "Mikrofon " + std::to_string(n), length, 1, {}));
        s.tracks[n].clips.push_back(
            Clip::make(fixedID(n, 0xC1), fixedID(n, 0xA5), "Mikrofon", 0, 0, length, 0, 0, 0));
    }
    return s;
}

// Both validations pass and the stored document reads back to the same value.
inline void expectSound(const Session& s) {
    EXPECT_NO_THROW(s.video.validate());
    EXPECT_NO_THROW(s.validate());
    EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(s)), s);
}

// An empty result means that f did not throw; an exception of another type passes through to the
// test.
template <class F> std::string messageOf(F&& f) {
    try {
        f();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

} // namespace MulticamFixtures
