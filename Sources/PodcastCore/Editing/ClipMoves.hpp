#pragma once

// Shared pieces of the cross-track moves: shifting automation points so that points pushed before frame 0
// collapse onto one, and shifting a camera cut list by an offset.

#include "PodcastCore/Review/GainPoint.hpp"
#include "PodcastCore/Sync/Multicam.hpp"

#include <cstdint>
#include <vector>

namespace PodcastCore::ClipMoves {

// Every point moves by `offset`, at the earliest to frame 0; of the points that land on 0 from before
// it only the last stays, so a leftward move never leaves several gains on one frame.
std::vector<GainPoint> shifted(const std::vector<GainPoint>& points, std::int64_t offset);

// The cuts moved by `offset`: a cut at 0 stays, others land at max(0, frame + offset) and replace a cut
// already at that frame; then repeats are dropped. The list keeps its order.
std::vector<CameraCut> shiftedCuts(const std::vector<CameraCut>& cuts, std::int64_t offset);

} // namespace PodcastCore::ClipMoves
