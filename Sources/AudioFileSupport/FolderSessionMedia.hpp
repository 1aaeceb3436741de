#pragma once

// Saving a session as a session folder, with an interchange WAV copy (48 kHz, 32-bit float BWF) of every
// source in its "Audio Files" folder, named after the asset's id.

#include "PodcastCore/Session/Session.hpp"

#include <string>
#include <utility>

namespace AudioFileSupport::FolderSessionMedia {

// Saves through project storage, then writes the missing interchange files and saves the updated session
// in place. Returns the written document and the session as saved. On a failure after the first save it
// removes what it created (the whole new folder when it is not the current one) and passes the error on.
std::pair<std::string, PodcastCore::Session> save(const PodcastCore::Session& session,
                                                  const std::string& from, const std::string& to);

} // namespace AudioFileSupport::FolderSessionMedia
