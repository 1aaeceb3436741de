#pragma once

// Carries out a filler plan on a session: in-place cuts with short fades on their own tracks, then the
// gap-closing cuts from the whole session in one ripple, then a crossfade over each closed gap.

#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <set>

namespace PodcastCore::FillerRemoval {

// The edited session; throws PodcastError and leaves the input as it was.
Session apply(const FillerPlan& plan, const std::set<std::int64_t>& excluding, const Session& session);

} // namespace PodcastCore::FillerRemoval
