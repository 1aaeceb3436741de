#pragma once

// The app's side of the session exchange XML: export of the session as a cut-list document for an outside
// editor, import of a returned one into the preview sheet, and applying the checked result as one undo
// step. Reading, checking and writing run on a worker over copies; the store is busy meanwhile. Every
// fingerprint comparison of an import goes to the system log and the session's "XML-Import.log".

#include "PodcastCore/Exchange/SessionXMLIdentity.hpp"

#include <cstddef>
#include <string>

namespace KorvelPodcast {

class StudioStore;

namespace SessionXMLUI {

// Main thread; each returns at once when editing is not allowed.
void exportSessionXML(StudioStore& store);
void importSessionXML(StudioStore& store);
void applySessionXML(StudioStore& store);

// The title and "-KI-Schnittliste.xml", made a single file name: "/" and NUL become "-", leading dots
// go, and the title is cut on a character boundary so that the name fits 255 bytes.
std::string proposedName(const std::string& title);

inline constexpr std::size_t logLimit = 1'048'576;
inline constexpr std::size_t nameLimit = 255;

// Opens the file once and reads it only when it is a regular file of at most the document limit; a FIFO,
// device or folder, and a file that grows past the limit while it is read, give "XML ist größer als 32 MB.".
std::string readDocument(const std::string& path);

} // namespace SessionXMLUI

namespace SessionXMLDebug {

// The comparison to the system log and as one line to "Diagnostics/XML-Import.log" in the backups
// folder of the session folder `root`; never throws, a failure is only logged.
void record(const PodcastCore::SessionXMLDiagnostic& diagnostic, const std::string& root);

} // namespace SessionXMLDebug

} // namespace KorvelPodcast
