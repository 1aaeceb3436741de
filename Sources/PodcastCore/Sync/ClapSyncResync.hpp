#pragma once

// Drift resync: a drifting camera clip is cut into pieces, preferably at camera changes or speech pauses, and
// each piece is moved by whole frames against the drift at its middle; the picture is never time-stretched.
//
// The cut grid is laid from the clap, half a segment to either side: the clap's segment stays unshifted.

#include "Base/UUID.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PodcastCore {

struct Session;

struct MediaSyncResync {
    std::vector<std::int64_t> cuts;   // timeline positions, increasing
    std::vector<std::int64_t> shifts; // one per piece
    double maximumErrorMilliseconds = 0;
    double segmentSeconds = 0;

    std::string summary() const;
    bool operator==(const MediaSyncResync&) const = default;
};

struct ResyncPiece {
    std::int64_t start = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator==(const ResyncPiece&) const = default;
};

struct ResyncEdges {
    std::set<Base::UUID> left;  // pieces with a right neighbour
    std::set<Base::UUID> right; // pieces with a left neighbour
};

namespace ClapSyncResync {
inline constexpr std::int64_t edgeFade = 240;

inline double segmentDriftMilliseconds(double fps) {
    return 500.0 / std::max(fps, 1.0);
}

std::optional<MediaSyncResync> plan(const ClapSyncDrift& drift, std::int64_t clipStart,
                                    std::int64_t clipLength, std::int64_t referenceStart,
                                    std::int64_t referenceOffset, double fps,
                                    const std::vector<std::int64_t>& preferredCuts,
                                    const std::vector<ClapSyncPause>& pauses);

// Checks everything before it changes the session: on error the session is unchanged.
ResyncEdges apply(const MediaSyncResync& resync, const Base::UUID& videoClipID, std::int64_t timelineShift,
                  Session& session);

void fadeEdges(const std::set<Base::UUID>& left, const std::set<Base::UUID>& right, Session& session);

// One clip split at the cuts, each piece moved by its shift; overlaps are cut from the next piece's head,
// gaps filled from this piece's source reserve.
std::vector<ResyncPiece> pieces(std::int64_t start, std::int64_t offset, std::int64_t length,
                                const std::vector<std::int64_t>& cuts,
                                const std::vector<std::int64_t>& shifts, std::int64_t sourceFrames);
} // namespace ClapSyncResync

} // namespace PodcastCore
