#pragma once

// What the assistant's display knows of each edit preview: its panel flag and the marker refresh. The
// previews not built yet only count the refreshes.

#include <cstdint>

namespace KorvelPodcast {

struct AssistantPreviewDisplay {
    virtual ~AssistantPreviewDisplay() = default;
    bool panelVisible = false;
    std::int64_t markerUpdates = 0;
    virtual void updateMarkers() { ++markerUpdates; }
};

} // namespace KorvelPodcast
