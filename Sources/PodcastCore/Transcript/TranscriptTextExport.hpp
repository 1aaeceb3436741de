#pragma once

// The transcript of one track or of all tracks as plain UTF-8 text: title, selection line, then one
// block per paragraph headed by its timestamp and speaker.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <optional>
#include <string>

namespace PodcastCore::TranscriptTextExport {

// The bytes of the text (UTF-8, line feeds, no byte order mark). All tracks when trackID is absent.
// Throws PodcastError "Für diese Auswahl ist kein Transkript vorhanden." when the selection has no words.
std::string document(const Session& project, const std::optional<Base::UUID>& trackID);

} // namespace PodcastCore::TranscriptTextExport
