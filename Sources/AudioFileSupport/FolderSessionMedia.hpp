#pragma once

// Saving a session as a session folder, with an interchange WAV copy (48 kHz, 32-bit float BWF) of every
// source in its "Audio Files" folder, named after the asset's id.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <string>
#include <utility>

namespace AudioFileSupport::FolderSessionMedia {

// Saves through project storage so that the document never names a copy that is not in place: within the
// current folder the copies come first and the document once after them; a new folder is made by project
// storage first and gets its final document after the copies. A copy that already exists under its name
// is taken when its audio data and format are the asset's (an undone step or an older document may no
// longer name it); anything else there stays untouched and the save fails. Returns the written document
// and the session as saved. On a failure it removes what it created (the whole new folder when it is not
// the current one) and passes the error on. `history` goes to the copy into a new folder.
std::pair<std::string, PodcastCore::Session> save(const PodcastCore::Session& session,
                                                  const std::string& from, const std::string& to,
                                                  const PodcastCore::ProjectFiles::HistoryCopy& history = {});

} // namespace AudioFileSupport::FolderSessionMedia
