#pragma once

// The track scope of an assistant step: the tracks an order named, the tracks selected in the studio, or
// every track. Resolving it into track ids is the caller's.

#include "PodcastCore/Assistant/AssistantRename.hpp"

#include <variant>
#include <vector>

namespace PodcastCore {

struct AssistantTracks {
    struct Selected {
        bool operator==(const Selected&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };
    std::variant<std::vector<AssistantTrackRef>, Selected, All> value = All{};

    static AssistantTracks list(std::vector<AssistantTrackRef> refs) { return {std::move(refs)}; }
    static AssistantTracks selected() { return {Selected{}}; }
    static AssistantTracks all() { return {All{}}; }

    bool operator==(const AssistantTracks&) const = default;
};

} // namespace PodcastCore
