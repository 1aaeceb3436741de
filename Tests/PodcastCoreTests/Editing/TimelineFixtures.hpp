/*
 * Builds small sessions in memory and reads back what their tracks play at a given time, so that
 * edits can be judged by their result. Studio lays out assets, tracks and clips, has the camera
 * sound tracks derived from the video clips and validates the whole; GroupedStudio adds an edit
 * group and camera cuts on top. Tests then change the public session directly, and after touching
 * a video clip they must synchronize the camera sound again before validating. The lookups at the
 * end search the clips themselves and use none of the editing code.
 */
#pragma once

// A small studio session for the cross-track edits: video at 25 fps with three cameras whose sound follows
// them, two microphone tracks, and helpers to name its parts.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TimelineFixtures {

using namespace PodcastCore;

// Times count 48,000 per second, so a picture at 25 fps lasts 1,920.
inline constexpr std::int64_t minute = 2'880'000;

// The kind byte keeps the number ranges of different objects apart: microphone clip 1 and camera
// clip 1 share the number but not the id.
inline Base::UUID id(std::uint32_t n, std::uint8_t kind) {
    return TestSupport::numberedID(n, kind);
}

// Returns an empty text if f throws nothing. Exceptions other than PodcastError pass through and
// fail the test.
template <class F> std::string messageOf(F&& f) {
    try {
        f();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

struct Studio {
    Session session;

    // Microphones 1 and 2 (mono, one clip each of a one-minute asset at `micStart` … + 30 s); cameras 1 to 3
    // (one minute each with stereo sound) on video tracks 1 to 3, each one clip at 0 … 1 min.
    explicit Studio(std::int64_t micStart = 0) {
        // Starting from an empty list makes microphones 1 and 2 the tracks at index 0 and 1, which
        // the tests rely on.
        session.tracks = std::vector<Track>{};
        session.video.enabled = true;
        for (std::uint32_t n = 1; n <= 2; ++n) {
            session.assets.push_back(AudioAsset::make(id(n, 0xA1), "mic" + std::to_string(n) + ".f32",
                                                      "Mikro " + std::to_string(n), minute, 1, {}));
            // The clip plays only the first half of its one-minute source, which leaves 30 s of
            // reserve for trims.
            session.tracks.push_back(Track::make(
                id(n, 0xB1), "Mikro " + std::to_string(n), 0, 1, 0, 0, 0, false, false, false, 0,
                {Clip::make(id(n, 0xC1), id(n, 0xA1), "Mikro", micStart, 0, minute / 2, 0, 0, 0)}));
        }
        for (std::uint32_t n = 1; n <= 3; ++n) {
            session.assets.push_back(AudioAsset::make(id(n, 0xA2), "cam" + std::to_string(n) + ".f32",
                                                      "Kamera " + std::to_string(n), minute, 2, {}));
            // The last id links the camera to its sound asset, added just above.
            session.video.assets.push_back(VideoAsset::make(id(n, 0xA3), "cam" + std::to_string(n) + ".mov",
                                                            "Kamera " + std::to_string(n), minute, 1'000'000,
                                                            1920, 1080, 25, id(n, 0xA2)));
            session.video.clips.push_back(VideoClip::make(
                id(n, 0xC3), id(n, 0xA3), "Kamera " + std::to_string(n), 0, 0, minute, std::int64_t(n)));
        }
        // This creates the camera sound tracks; the loops above add none.
        session.synchronizeVideoAudio();
        session.validate();
    }

    Track& track(const Base::UUID& trackID) {
        // The id must belong to an existing track, since the search result is used without a
        // check. The reference holds only until tracks are added or removed.
        auto& all = session.tracks.mutableItems();
        return *std::find_if(all.begin(), all.end(), [&](const Track& t) { return t.id == trackID; });
    }
    Track& mic(std::uint32_t n) { return track(id(n, 0xB1)); }
    static Base::UUID micClip(std::uint32_t n) { return id(n, 0xC1); }
    static Base::UUID cameraClip(std::uint32_t n) { return id(n, 0xC3); }

    // The camera sound track of video track n.
    static const Track* cameraSound(const Session& s, std::int64_t n) {
        // Microphone tracks have no video track number, and an empty optional does not equal n, so
        // they are passed over.
        for (const auto& t : s.tracks)
            if (t.videoTrackID == n)
                return &t;
        return nullptr;
    }

    EditGroup group(const std::string& name, std::vector<std::uint32_t> mics,
                    std::vector<std::int64_t> cameras, bool locked = false) const {
        // The id comes from the number of groups already stored. Two groups built before either is
        // stored would get the same one.
        EditGroup g{id(static_cast<std::uint32_t>(session.editGroups.size() + 1), 0xE1),
                    name,
                    {},
                    cameras,
                    true,
                    locked};
        for (auto m : mics)
            g.audioTracks.push_back(id(m, 0xB1));
        return g;
    }

    void multicam(std::vector<std::pair<std::int64_t, std::int64_t>> cuts) {
        // Replaces the existing cuts and numbers the new ones from 1 in the order given. Nothing
        // is validated here; that is left to the caller.
        session.video.multicam.enabled = true;
        session.video.multicam.cameraTracks = {1, 2, 3};
        session.video.multicam.cuts.clear();
        std::uint32_t n = 1;
        for (auto [frame, camera] : cuts)
            session.video.multicam.cuts.push_back(CameraCut{std::nullopt, id(n++, 0xCC), frame, camera});
    }
};

inline const Clip* findClip(const Session& s, const Base::UUID& clipID) {
    for (const auto& t : s.tracks)
        for (const auto& c : t.clips)
            if (c.id == clipID)
                return &c;
    return nullptr;
}

inline const VideoClip* findVideo(const Session& s, const Base::UUID& clipID) {
    for (const auto& c : s.video.clips)
        if (c.id == clipID)
            return &c;
    return nullptr;
}

// Everything grouped: both microphones and all three cameras, multicam on.
struct GroupedStudio : Studio {
    Base::UUID groupID;
    explicit GroupedStudio(std::int64_t micStart = 0) : Studio(micStart) {
        session.editGroups = {group("Interview", {1, 2}, {1, 2, 3})};
        // Kept as a copy, so a test can change or remove the group and still ask for it by its old
        // id.
        groupID = session.editGroups[0].id;
        multicam({{0, 1}, {96'000, 2}, {192'000, 3}});
        session.validate();
    }
};

// What a track plays at frame t: its clip's asset and source frame, or nothing.
using Played = std::optional<std::pair<Base::UUID, std::int64_t>>;

// A clip covers its start but not its end. With start 96,000 and offset 0, time 100,000 gives
// source frame 4,000.
inline Played audioAt(const Session& s, const Base::UUID& trackID, std::int64_t t) {
    for (const auto& track : s.tracks)
        if (track.id == trackID)
            for (const auto& c : track.clips)
                if (c.start <= t && t < c.start + c.length)
                    return std::pair(c.assetID, c.offset + (t - c.start));
    return std::nullopt;
}

inline Played videoAt(const Session& s, std::int64_t trackID, std::int64_t t) {
    for (const auto& c : s.video.clips)
        if (c.trackID == trackID && c.start <= t && t < c.end())
            return std::pair(c.assetID, c.offset + (t - c.start));
    return std::nullopt;
}

// Every member track's picture or sound, in a fixed order, plus the program's camera.
struct Frame {
    // Eight entries: the two microphones, then picture and sound of cameras 1 to 3 in turn.
    std::vector<Played> tracks;
    std::optional<std::int64_t> camera;
    bool operator==(const Frame&) const = default;
};

inline Frame frameAt(const Session& s, std::int64_t t) {
    Frame f;
    for (std::uint32_t n = 1; n <= 2; ++n)
        f.tracks.push_back(audioAt(s, id(n, 0xB1), t));
    for (std::int64_t v = 1; v <= 3; ++v) {
        f.tracks.push_back(videoAt(s, v, t));
        const Track* sound = Studio::cameraSound(s, v);
        // A missing sound track still adds an empty entry, so the positions stay comparable
        // between two sessions.
        f.tracks.push_back(sound ? audioAt(s, sound->id, t) : std::nullopt);
    }
    f.camera = s.video.multicam.camera(t);
    return f;
}

} // namespace TimelineFixtures
