#pragma once

// Review markers for passages the speech engine could not recognise reliably, and the lookup of where a
// marker lies now. Both are members of Session (sourceTranscriptionReviewMarkers, resolvedReviewRange);
// this header brings in what their callers need.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Session/Session.hpp"

namespace PodcastCore {

// The prefix of the messages of sync markers, which are anchored to their clip.
inline constexpr const char* audioSyncMarkerPrefix = "Audio Sync · ";

} // namespace PodcastCore
