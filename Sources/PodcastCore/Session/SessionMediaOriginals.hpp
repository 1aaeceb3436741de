#pragma once

// Names of the kept originals of imported audio in a folder session's audio files folder.

#include "PodcastCore/Session/AudioTimeline.hpp"

#include <string>
#include <string_view>

namespace PodcastCore::SessionMediaOriginals {

// The asset's name without control characters, "/", "\" and ":", cut to 40 scalars ("Audio" when nothing
// is left), then "-", the first 8 characters of the id text, "." and the lower-cased extension ("audio"
// when the extension is longer than 12 bytes).
std::string name(const AudioAsset& asset, std::string_view extension);

} // namespace PodcastCore::SessionMediaOriginals
