#pragma once

// The recording journals of one session folder: created when a recording starts, saved when its state
// changes, measured for import, scanned for takes awaiting import and closed once the takes are part of a
// saved session. Stateless; every call works on the folder as it finds it. Journals are never deleted.
//
// One folder per recording in the session's recovery-takes folder: "recording.json" plus one raw take file per take.
// Names are written in upper case, but scans and look-ups also find lower-case folders and take files and then use
// the name found. A folder holding nothing but an atomic-write temporary (a create that stopped before its first
// manifest) is skipped by the scan, not reported. decodeManifest (RecordingJournalText.cpp) reads the plain form the
// journal writes; the scan checks the session folder once for all journals.

#include "PodcastCore/Storage/RecordingJournal.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

struct Track;

struct RecordingIssue {
    std::optional<Base::UUID> takeID; // absent when the whole journal is concerned
    std::string message;
    bool operator==(const RecordingIssue&) const = default;
};

struct RecordingArchiveScan {
    std::vector<RecordingManifest> manifests;
    std::vector<RecordingIssue> issues;
};

// A take whose raw file was found and measured.
struct RecordedTakeSource {
    Base::UUID manifestID;
    RecordingTake take;
    double sampleRate = 48000;
    std::int64_t start = 0;
    std::string url; // the raw take file, by the name it has on disk
    std::int64_t sourceFrames = 0;
    std::int64_t trailingBytes = 0;

    const Base::UUID& trackID() const { return take.trackID; }
    bool operator==(const RecordedTakeSource&) const = default;
};

struct RecordingSources {
    std::vector<RecordedTakeSource> takes;
    std::vector<RecordingIssue> issues;
};

namespace RecordingArchive {

inline constexpr const char* manifestName = "recording.json";
inline constexpr std::int64_t manifestLimit = 100'000; // bytes; the largest manifest read is one less
inline constexpr double maximumTakeSeconds = 2'592'000;

// The journal folder by its upper-case name; touches nothing.
std::string directory(const std::string& root, const Base::UUID& id);
std::string fileURL(const std::string& root, const RecordingManifest& manifest, const RecordingTake& take);

// Validates, then creates the recovery-takes folder (not its parents) when missing, the journal folder and
// the manifest. A failed manifest write leaves the empty journal folder.
RecordingManifest create(const std::vector<Track>& tracks, std::int64_t start, double sampleRate,
                         const std::string& root);
// Replaces the manifest atomically; never creates folders.
void save(const RecordingManifest& manifest, const std::string& root);
RecordingManifest load(const std::string& root, const Base::UUID& id);
// Every journal folder (named by UUID text in either case), oldest first; unreadable ones become issues.
RecordingArchiveScan scan(const std::string& root, bool pendingOnly);
// As scan, but the first issue is thrown.
std::vector<RecordingManifest> manifests(const std::string& root, bool pendingOnly);
// Measures a take file by its size; never reads samples.
RecordedTakeSource source(const std::string& root, const RecordingManifest& manifest,
                          const RecordingTake& take);
RecordingSources pendingSources(const std::string& root);
// Marks the takes imported once the session on disk holds each as an asset with its id and channel count;
// changes nothing when one is missing.
void acknowledge(const std::vector<RecordedTakeSource>& sources, const std::string& root);
// Copies the recovery-takes folder whole into a target that has none yet.
void copy(const std::string& from, const std::string& to);

} // namespace RecordingArchive

} // namespace PodcastCore
