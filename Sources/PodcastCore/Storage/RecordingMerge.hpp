#pragma once

// Puts recorded or recovered takes into a session as pool assets and clips, re-creating a deleted track.
// Values only: reads no files and never throws; a take that cannot be placed becomes an issue.
//
// A take whose asset (same id, file, frames, channels) is already present is acknowledged again instead of
// colliding, so a restore after a crash between the working-copy write and the acknowledgement closes the journal.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include <vector>

namespace PodcastCore {

struct RecordedAssetImport {
    RecordedTakeSource source;
    AudioAsset asset; // carries the take's id
    RecordedAssetImport(RecordedTakeSource s, AudioAsset a) : source(std::move(s)), asset(std::move(a)) {}
};

struct RecordingMergeResult {
    Session session;
    std::vector<RecordedTakeSource> acknowledged; // inserted ones and those already present
    std::vector<Base::UUID> inserted;             // clip ids (= take ids) of the new clips
    std::vector<RecordingIssue> issues;
};

namespace RecordingMerge {
RecordingMergeResult apply(const std::vector<RecordedAssetImport>& imports, const Session& session);
} // namespace RecordingMerge

} // namespace PodcastCore
