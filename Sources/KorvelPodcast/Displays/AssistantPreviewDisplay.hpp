#pragma once

// What the assistant's display knows of each edit preview: its panel flag and the marker refresh. The
// previews not built yet only count the refreshes. `endPreviewWork` is the previews' end with the store.

#include <cstdint>

namespace KorvelPodcast {

struct AssistantPreviewDisplay {
    virtual ~AssistantPreviewDisplay() = default;
    bool panelVisible = false;
    std::int64_t markerUpdates = 0;
    virtual void updateMarkers() { ++markerUpdates; }
};

// Cancels a preview's running job and, where it auditions, its render, and cleans the kept audition files.
template <class D> void endPreviewWork(D& d) {
    if (d.cancellation)
        d.cancellation->cancel();
    if constexpr (requires { d.auditionCancellation; }) {
        if (d.auditionCancellation)
            d.auditionCancellation->cancel();
        if (d.audition)
            d.audition->clean();
    }
}

} // namespace KorvelPodcast
