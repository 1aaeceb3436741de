#pragma once

// Gluing the selected clips of one lane (an audio track or a video track) into one clip: which lanes can
// be glued, joining pieces that were only cut apart, and swapping the clips for one clip of a rendered file.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <set>
#include <variant>
#include <vector>

namespace PodcastCore {

// An audio track by id, or a video track by number.
struct ConsolidationLane {
    std::variant<Base::UUID, std::int64_t> track;

    static ConsolidationLane audio(const Base::UUID& id) { return {id}; }
    static ConsolidationLane video(std::int64_t id) { return {id}; }
    bool isAudio() const { return track.index() == 0; }

    bool operator==(const ConsolidationLane&) const = default;
};

struct ClipConsolidationPlan {
    ConsolidationLane lane;
    std::set<Base::UUID> ids;
    EditRange range;

    bool operator==(const ClipConsolidationPlan&) const = default;
};

namespace ClipConsolidation {

// Audio lanes in track order, then video lanes; throws PodcastError for a selection that cannot be glued.
std::vector<ClipConsolidationPlan> plans(const Session& session, const std::set<Base::UUID>& selected);
// Joins pieces of one continuous take in place; false (session untouched) when rendering is needed.
bool heal(const ClipConsolidationPlan& plan, Session& session);
void replaceAudio(const ClipConsolidationPlan& plan, const AudioAsset& asset, Session& session);
void replaceVideo(const ClipConsolidationPlan& plan, const VideoAsset& asset, Session& session);

} // namespace ClipConsolidation

} // namespace PodcastCore
