#pragma once

// The transcript of one track or of all tracks as a Word document: readable, or as an edit file whose
// words carry their anchors and whose round-trip manifest travels inside. Pure; any thread.
//
// Its part texts are fixed strings. An edit file is refused when its finished word/document.xml or
// customXml/item1.xml would exceed what the reader accepts, so every edit file written can be read back.

#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore::TranscriptWordExport {

// The DOCX bytes. All tracks when trackID is absent. Throws PodcastError; nothing is written by it.
std::string document(const Session& project, const std::optional<Base::UUID>& trackID, Base::Date date,
                     bool forAudioEditing);

// XML character data: scalars XML 1.0 forbids dropped, then & < > " ' escaped in that order.
std::string xml(std::string_view text);
// hh:mm:ss of a frame position (negative as 0; hours not wrapped).
std::string time(std::int64_t frames);

} // namespace PodcastCore::TranscriptWordExport
