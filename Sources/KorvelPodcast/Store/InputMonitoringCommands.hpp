#pragma once

// The tracks' monitoring commands: the header's "I" with its microphone gate and the extra output pairs.

#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>

namespace KorvelPodcast {

class StudioStore;

// The header's "I": asks for the microphone when needed; one undo step per second and track.
void toggleInputMonitoring(StudioStore& store, const Base::UUID& trackID);

// Sets or (none) clears the track's extra output pair, one undo step; reports in `status`.
void setTrackHardwareOutput(StudioStore& store, const Base::UUID& trackID, std::optional<std::int64_t> pair);

} // namespace KorvelPodcast
