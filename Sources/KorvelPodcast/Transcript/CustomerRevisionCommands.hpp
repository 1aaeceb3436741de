#pragma once

// The customer review round trip through Word documents: up to eight edited copies of the edit file read
// as one customer round, its chosen cut wishes applied as one undo step, rounds stored, reopened, decided,
// approved and removed, and single spots played. The state lives in the store's word import display; the
// Word import sheet is the interface. Main thread; reading the files and computing the cuts run on workers.
//
// The import reads each file with TranscriptWordImport::previewFile and builds CustomerRevision::make on a worker
// against a baseline copy; applying runs CustomerRevision::applying and EditGroupEdits::followingDeletions on a
// worker and commits with the playback hand-over, both only while the session still equals the baseline. Saving,
// decisions, removal and approval are keyless commits without audio. Save and apply start from the session's stored
// copy of the round, taking only the sheet's selection and a newer acoustic check from the display.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace CustomerRevisions {

// Asks for the Word files and reads them.
void importWordEdits(StudioStore& store);
// Reads the given files (in this order) into a round under review; returns at once.
void loadWordDocuments(StudioStore& store, const std::vector<std::string>& paths);
// Opens the sheet on the stored rounds.
void presentHistory(StudioStore& store);
// Applies the ticked cut wishes as one undo step; returns at once.
void applyWordEdits(StudioStore& store);
void saveCustomerRevision(StudioStore& store);
void resumeCustomerRevision(StudioStore& store, const PodcastCore::CustomerRevision& revision);
void setCustomerTask(StudioStore& store, const Base::UUID& revisionID, const Base::UUID& taskID,
                     PodcastCore::CustomerTaskState state);
void removeCustomerRevision(StudioStore& store, const Base::UUID& id);
void approveCustomerRevision(StudioStore& store, const PodcastCore::CustomerRevision& revision);
// Plays a range of a track (frames at 48 kHz) through the review preview.
void previewWordCut(StudioStore& store, const Base::UUID& trackID, std::int64_t start, std::int64_t end);
void previewCustomerTask(StudioStore& store, const PodcastCore::CustomerReviewTask& task);
// Stops the cut audition and removes its renders.
void cleanCutAudition(StudioStore& store);

} // namespace CustomerRevisions

} // namespace KorvelPodcast
