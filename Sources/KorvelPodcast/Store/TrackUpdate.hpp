#pragma once

// One track's field changed as one undo step: the mixer's faders, the inspector's fields, the routing and
// the monitoring's outputs. Main thread only.

#include "Base/UUID.hpp"

#include <functional>
#include <string>

namespace PodcastCore {
struct Track;
}

namespace KorvelPodcast {

class StudioStore;

// What the store says of a name that JSON cannot write.
inline constexpr const char* invalidTextMessage =
    "Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden.";

// The key joins the track id as the coalescing key ("color" leaves the audio alone). Levels past a
// control's end are kept at the end; a header value the session check refuses changes nothing.
void updateTrack(StudioStore& store, const Base::UUID& trackID, const std::string& key,
                 const std::function<void(PodcastCore::Track&)>& change);

} // namespace KorvelPodcast
