#pragma once

// The in-memory clipboard of copied audio lanes: one lane per edit track, clips measured from the start
// of the copied span. Never saved, emptied by the editor reset.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <cstdint>
#include <vector>

namespace KorvelPodcast {

struct ClipboardLane {
    Base::UUID sourceTrack;
    std::int64_t channels = 1;
    std::vector<PodcastCore::Clip> clips;

    bool operator==(const ClipboardLane&) const = default;
};

struct EditClipboard {
    std::vector<ClipboardLane> lanes;
    std::int64_t duration = 0;

    bool operator==(const EditClipboard&) const = default;
};

} // namespace KorvelPodcast
