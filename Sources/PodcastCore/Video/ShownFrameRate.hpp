#pragma once

// A frame rate's title as the German interface shows it, apart from `title` (whose point the command
// API and the files keep) so that the headers the whole program reads stay as they are.

#include "PodcastCore/Video/VideoFormats.hpp"

#include <string>

namespace PodcastCore {

// "25 fps", "29,970 fps".
std::string shownTitle(VideoFrameRate rate);

} // namespace PodcastCore
