#pragma once

// The one table of the work files and folders the studio writes (hidden but for an import's float file), the
// lock that tells a live one from a leftover, and the sweep that removes leftovers.
//
// Liveness is an exclusive flock on the work file or folder itself, taken by its writer when it makes it and
// held until the job ends: the kernel drops it when the process dies (also after kill -9), it holds across
// every studio instance of the machine, and it needs no process id that could be reused. The sweep removes an
// entry only when it can take that lock itself, so a job still running here or in another studio is never
// touched. A writer that finds its fresh entry gone once it holds the lock (a sweep got it in between) makes
// another one.
//
// The sweep removes only what the studio wrote: a name of the table with an upper-case UUID, the kind the
// table says, owned by this user, never through a symbolic link. A failure to remove is logged and leaves the
// entry; nothing here throws except making a new entry.
//
// The writer's lock: Held::folder, or lockFresh for a file the writer creates itself, kept over its close up to the
// rename by a second descriptor; a fresh entry found removed has st_nlink 0. The sweep opens with O_NOFOLLOW,
// compares the opened entry with the listed one and removes a tree by unlinkat below descriptors; a failure is
// logged ("Arbeitsdatei nicht entfernt: …") and returned. .zb-stage- is never removed: after the swap it holds the
// old target. WorkFilesSweepBenchmark sets a sweep against a bare listing.

#include "Base/FileIO.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::WorkFiles {

enum class Kind { file, folder };

struct Entry {
    std::string_view prefix;
    std::string_view suffix;
    Kind kind;
    // Whether the sweep removes a leftover. Those it keeps may hold the user's own data and are named instead.
    bool removed;
    // The writer and where it puts the entry, for the reader of this table.
    std::string_view writer;
};

// Every name is the prefix, an upper-case UUID and the suffix.
inline constexpr Entry table[] = {
    {".zb-write-", "", Kind::file, true, "AtomicFile::write: beside every document it replaces"},
    {".zb-session-", "", Kind::folder, true,
     "ProjectFiles (save as, new session folder): beside the new session folder until its move"},
    {".zb-stage-", "", Kind::folder, false,
     "ProjectFiles::saveCopy: beside a replaced target; after the swap it holds the old target"},
    {".audio-", "", Kind::folder, true,
     "FolderSessionMedia::save (first save): Audio Files, the WAV inside until its move"},
    {".audio-", ".wav", Kind::file, true, "FolderSessionMedia::save of older builds: Audio Files"},
    {".korvel-export-", "", Kind::folder, true, "audio export: the export's destination folder"},
    {".zb-video-export-", "", Kind::folder, true, "video export: the export's destination folder"},
    {".zb-audio-sync-", "", Kind::folder, true, "media sync: the session folder"},
    {".zb-import-", "", Kind::folder, true, "movie import: the session's Video folder"},
    {".zb-consolidate-", "", Kind::folder, true, "clip consolidation: the session folder"},
    {".zb-export-", "", Kind::file, true, "autopilot export of text files (chapters, captions): their folder"},
    {".building-", "", Kind::folder, true, "waveform index build: the session's waveform folder"},
    {".zb-autopilot-", "", Kind::folder, true, "autopilot run: the session's AutopilotWork folder"},
    {".zb-transcription-", "", Kind::folder, true, "source transcription: the session's TranscriptionWork folder"},
    {".zb-original-", "", Kind::folder, true,
     "SessionMediaOriginals (an import's original, a camera's sound): Audio Files, the copy inside until its move"},
    {"import-", ".f32", Kind::file, true, "audio import and camera sound decoding: the session's Media folder"},
};

// The entry a name belongs to, or nothing.
const Entry* entryFor(std::string_view name);

// The table's folder entry with this prefix.
const Entry& folderEntry(std::string_view prefix);

// Takes the writer's lock on a work entry it has just made (open descriptor `fd`): true when held, false
// when a sweep removed the entry in between (the caller makes another).
bool lockFresh(int fd);

// A new work file at the path `name` gives, made exclusively and locked before the caller writes it; `name` is
// asked again for another path when a sweep took the fresh file in between. Throws the creation's refusal.
Base::FileIO::FileDescriptor createLocked(const std::function<std::string()>& name);

// A new work folder named by `entry`, locked before the caller sees it. The destructor removes it with
// everything in it unless `keep` was called, e.g. after the caller moved it to its final name.
class Held {
  public:
    // Throws the errno refusal when it cannot be made.
    static Held folder(const std::string& parent, const Entry& entry, unsigned mode = 0700);
    static Held folder(const std::string& parent, std::string_view prefix, unsigned mode = 0700) {
        return folder(parent, folderEntry(prefix), mode);
    }
    Held() = default;
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

    const std::string& path() const { return path_; }
    int descriptor() const { return descriptor_; }
    // Ends the hold without removing anything.
    void keep();
    // Removes the entry now; a failure is logged.
    void remove();

  private:
    Held(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
    std::string path_;
    int descriptor_ = -1;
};

struct SweepOutcome {
    int removed = 0;
    // Entries held by a running job.
    int live = 0;
    // Leftovers the table keeps (their paths), for the caller to name.
    std::vector<std::string> kept;
    // Leftovers that could not be removed ("path: reason"); already logged.
    std::vector<std::string> failures;
};

// Sweeps the entries of the table directly in `folder` (not below). A missing folder is an empty outcome.
SweepOutcome sweep(const std::string& folder);

// The folders of a session (the folder, its media, video, audio, bounces, backups, waveform and run folders
// and the folder it stands in) where the studio's writers put their work entries.
std::vector<std::string> sessionFolders(const std::string& root);

// Sweeps each folder; returns the summed outcome.
SweepOutcome sweepAll(std::span<const std::string> folders);

} // namespace PodcastCore::WorkFiles
