#pragma once

// Sessions for the cleanup edits: random microphone tracks over random assets, optionally with the studio's
// three cameras and their sound, and what every track plays at a frame.

#include "../Editing/TimelineFixtures.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace CleanupFixtures {

using namespace PodcastCore;
using TimelineFixtures::id;

// Every (asset, source frame) a track plays at t; overlapping clips play together.
inline std::multiset<std::pair<Base::UUID, std::int64_t>> playedAt(const Track& track, std::int64_t t) {
    std::multiset<std::pair<Base::UUID, std::int64_t>> played;
    for (const auto& c : track.clips)
        if (c.start <= t && t < c.start + c.length)
            played.emplace(c.assetID, c.offset + (t - c.start));
    return played;
}

inline std::multiset<std::pair<Base::UUID, std::int64_t>>
videoPlayedAt(const Session& s, std::int64_t trackID, std::int64_t t) {
    std::multiset<std::pair<Base::UUID, std::int64_t>> played;
    for (const auto& c : s.video.clips)
        if (c.trackID == trackID && c.start <= t && t < c.end())
            played.emplace(c.assetID, c.offset + (t - c.start));
    return played;
}

// 1 … 12 mono and stereo tracks (at most 8 mono, 4 stereo) with 1 … 6 clips each, some overlapping and
// trimmed, over assets of 20 s; with `cameras`, the studio's three cameras with their sound come first.
inline Session randomSession(std::mt19937_64& rng, bool cameras) {
    TimelineFixtures::Studio studio;
    Session s = cameras ? studio.session : Session{};
    if (!cameras) {
        s.tracks = std::vector<Track>{};
        s.assets = std::vector<AudioAsset>{};
    } else {
        // Keep only the camera sound tracks; the studio's microphones are replaced below.
        std::vector<Track> kept;
        for (const auto& t : s.tracks)
            if (t.videoTrackID)
                kept.push_back(t);
        s.tracks = kept;
    }
    auto uniform = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    const std::int64_t assetFrames = 960'000;
    const auto mono = uniform(1, 8);
    const auto stereo = uniform(0, 4);
    std::uint32_t n = 0;
    for (std::int64_t k = 0; k < mono + stereo; ++k) {
        ++n;
        const std::int64_t channels = k < mono ? 1 : 2;
        auto& assets = s.assets.mutableItems();
        assets.push_back(AudioAsset::make(id(n, 0x51), "r" + std::to_string(n) + ".f32",
                                          "Quelle " + std::to_string(n), assetFrames, channels, {}));
        std::vector<Clip> clips;
        std::int64_t cursor = uniform(0, 48'000);
        const auto count = uniform(1, 6);
        for (std::int64_t c = 0; c < count; ++c) {
            const std::int64_t length = uniform(4'800, 240'000);
            const std::int64_t offset = uniform(0, assetFrames - length);
            const std::int64_t fade = uniform(0, std::min<std::int64_t>(length / 4, 4'800));
            clips.push_back(Clip::make(id(n * 10 + static_cast<std::uint32_t>(c), 0x52), id(n, 0x51), "Clip",
                                       cursor, offset, length, fade, fade, 0));
            // Sometimes the next clip overlaps this one.
            cursor += uniform(0, 3) == 0 ? length / 2 : length + uniform(0, 96'000);
        }
        s.tracks.push_back(Track::make(id(n, 0x53), (channels == 1 ? "Mono " : "Stereo ") + std::to_string(n),
                                       0, channels, 0, 0, 0, false, false, false, 0, clips));
    }
    s.validate();
    return s;
}

inline std::int64_t uniformIn(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
}

} // namespace CleanupFixtures
