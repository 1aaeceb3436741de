#pragma once

// Session documents, working copies and media on disk. Every file that must survive a crash is replaced
// through AtomicFile; every folder that receives a new entry is synchronised after it, so that a save
// reported as done survives a power loss. Paths are absolute local paths.
//
// A save that moves its copy into place counts as done from that move on: a failure to synchronise the folder
// afterwards is a notice for the status line (ProjectFiles::Notices), not an error. Opening a session names the
// staging folders of an interrupted save as. The version listing reads each snapshot in full once and remembers the
// outcome per unchanged file (device, inode, size, times; a file changed within the last two seconds is read again);
// a capture remembers the snapshot it has just written at once, so neither its trimming nor the next listings read
// it back.

#include "PodcastCore/Session/Session.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore::ProjectFiles {

// Documents are smaller than this, when written and when read.
inline constexpr std::int64_t documentByteLimit = 50'000'000;
inline constexpr std::size_t extraFileEntryLimit = 100'000;

// Texts for the status line about an operation that did succeed: a folder that could not be synchronised
// after a save's final move, leftovers of interrupted saves found when a session is opened.
using Notices = std::vector<std::string>;

// ---- documents ----

// Validates and encodes the document: pretty-printed with two-space indentation, " : " between key and value,
// keys sorted in every object, "/" written as "\/", whole-number doubles without a fraction.
std::string sessionData(const Session& session);
// Opening also removes temporaries of the atomic writer that an interrupted save left beside the document
// and in the backups folder, once they are older than an hour; staging folders of an interrupted save as
// beside the session are only named in `notices`.
Session load(const std::string& chosen, Notices* notices = nullptr);
Session loadMetadata(const std::string& document, const std::string& root);
void saveInPlace(const Session& session, const std::string& folder);
std::string create(const Session& session, const std::string& folder);

// ---- work folders and working copies ----

// "$XDG_DATA_HOME/Korvel Brenhal Studio/Work" (XDG_DATA_HOME defaults to ~/.local/share).
std::string workFoldersLocation();
std::string createWorkDirectory();
void writeRecovery(const Session& session, const std::string& folder);
bool hasWorkingRecovery(const std::string& folder);
Session loadWorking(const std::string& folder);
// Moves the working copy out of the way, kept for the user and never read again: into the session folder as
// "Wiederherstellung beschädigt <local date and time>.json" (" 2", " 3" … on a clash). Returns the new path;
// throws when it cannot be moved (then it stays where it was).
std::string setAsideWorking(const std::string& folder);
// The newest other work folder beside `excluding` whose "session.json" was modified last; folders for
// which `skip` holds are passed over.
std::optional<std::string> latestRecovery(const std::string& excluding,
                                          const std::function<bool(const std::string&)>& skip = {});
// Every earlier unsaved work, newest first by its last write: the work folders latestRecovery considers,
// and the session folders and packages of `documents` (the sessions the app worked in) whose working copy
// is not their saved document. A session whose folder is gone is left out; so is a folder `skip` names.
std::vector<std::string> unsavedWork(const std::string& excluding, const std::vector<std::string>& documents,
                                     const std::function<bool(const std::string&)>& skip = {});

// ---- media ----

void validateMedia(const Session& session, const std::string& folder);
// Copies one file to a target that must not exist yet (created exclusively); the copy is synchronised.
// A failed copy removes the partial target it created; an existing target stays unchanged.
void copyImmutable(const std::string& from, const std::string& to);

// The copies of a folder's version snapshots and recording journals. `versions` copies the snapshot files
// and returns the sessions of the readable ones; `journals` copies the recovery-takes folder. Without a
// `versions` copier the snapshots are copied by ProjectVersions::copy; without a `journals` copier the
// journals are copied by a walk that refuses links and special files and synchronises every file.
// `carried` are the sessions that undo or redo can bring back: the media of theirs that lie intact in the
// source come along, so that a step taken back after the save finds them; one that is missing or damaged
// there is left out, since only the saved session itself must be complete.
struct HistoryCopy {
    std::function<std::vector<Session>(const std::string& from, const std::string& to)> versions;
    std::function<void(const std::string& from, const std::string& to)> journals;
    std::vector<Session> carried;
};

void copyMedia(const Session& session, const std::string& from, const std::string& to,
               const HistoryCopy& history = {});
void copyExtraFiles(const std::string& from, const std::string& to);
std::vector<std::string> relativeExtraPath(const std::string& item, const std::string& base);

// ---- saving to a new place ----

// Saves a package-style copy ("session.json") to `to`, built whole beside it first. An existing `to` is
// replaced only when it is empty, a legacy package or a session folder; it is swapped in one step, so that
// either the old or the complete new folder stands at `to`. That step is the commit point: a failure to
// synchronise the folder afterwards is reported in `notices`, never thrown, and the old content is removed
// after that.
void save(const Session& session, const std::string& from, const std::string& to,
          const HistoryCopy& history = {}, Notices* notices = nullptr);

// ---- folder sessions ----

std::string createFolderSession(const Session& session, const std::string& folder);
// The session folder that saveFolderSession puts the chosen document into: the document's folder when that
// is a session folder, else a new folder beside it named after the document.
std::string folderSessionTarget(const std::string& chosen);
// The final move into place is the commit point, as for save().
std::string saveFolderSession(const Session& session, const std::string& from, const std::string& chosen,
                              const HistoryCopy& history = {}, Notices* notices = nullptr);

} // namespace PodcastCore::ProjectFiles
