#pragma once

// Saving the transcript as a document: a Word reading transcript, the Word edit file the customer marks
// up for audio editing, or plain text, of one track or of all tracks. The document is made and written
// atomically on a worker from a snapshot of the session; the outcome goes to the status line. Main thread.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif

#include <optional>

namespace KorvelPodcast {

class StudioStore;

namespace TranscriptDocumentExport {

// Asks for the destination, then writes; returns at once, the store busy until the file is written.
void exportTranscriptWord(StudioStore& store, std::optional<Base::UUID> trackID, bool forAudioEditing);
void exportTranscriptText(StudioStore& store, std::optional<Base::UUID> trackID);
// Whether at least one track of the session has transcript words.
bool hasTranscriptForWord(const StudioStore& store);

} // namespace TranscriptDocumentExport

} // namespace KorvelPodcast
