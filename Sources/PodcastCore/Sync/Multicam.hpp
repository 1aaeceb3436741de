#pragma once

#include "Base/JSONCoding.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace PodcastCore {

struct VideoTrack;

// One camera switch: from `frame` on, the video track `trackID` is on screen.
struct CameraCut {
    // Absent, false and true are distinct (speaker following marks its cuts with true).
    std::optional<bool> automatic;
    Base::UUID id;
    std::int64_t frame = 0;
    std::int64_t trackID = 0;

    bool operator==(const CameraCut&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static CameraCut fromJSON(const Base::JSON::Value& in);
};

// The camera-switching program of a video timeline: up to three camera tracks and a cut list in
// ascending frame order.
struct MulticamProgram {
    bool enabled = false;
    std::vector<std::int64_t> cameraTracks;
    std::vector<CameraCut> cuts;

    bool operator==(const MulticamProgram&) const = default;

    // Throws PodcastError "Ungültige Multicam-Zuordnung.", "Ungültige Multicam-Schnittliste." or
    // "Multicam benötigt eine Anfangskamera bei 0.", checked in that order.
    void validate(const std::vector<VideoTrack>& tracks) const;
    // The same check against the ids of the timeline's video tracks.
    void validateTrackIDs(const std::vector<std::int64_t>& videoTrackIDs) const;

    // The camera of the last cut at or before the frame; absent before the first cut. Ignores `enabled`.
    std::optional<std::int64_t> camera(std::int64_t at) const;

    void toJSON(Base::JSON::Value& out) const;
    static MulticamProgram fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
