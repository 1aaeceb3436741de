#pragma once

// When the studio sweeps the work entries of PodcastCore::WorkFiles: at start for the recent sessions'
// folders and the export and save-as folders used last (remembered in the settings), and when a session
// opens for its folders. Jobs still running here or in another studio hold theirs and keep them.
//
// The start's sweep runs on a pool thread and also covers the earlier work folders; a folder is remembered when its
// job starts.

#include <string>
#include <vector>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast::WorkFileSweep {

inline constexpr const char* foldersKey = "workFileFolders.v1";
// How many folders outside the sessions (export folders, the folders a save as wrote into) are remembered,
// the newest first.
inline constexpr std::size_t rememberedCount = 8;

// Puts `folder` first in the remembered folders. Main thread (the settings store's thread).
void rememberFolder(Platform::SettingsStore& settings, const std::string& folder);
std::vector<std::string> rememberedFolders(const Platform::SettingsStore& settings);

// Sweeps a session's folders; blocking, on any thread.
void sweepSession(const std::string& root);
// Sweeps the given sessions' folders and the other folders on a pool thread, so the start does not wait for the disk.
void sweepAtStart(std::vector<std::string> sessionRoots, std::vector<std::string> otherFolders);

} // namespace KorvelPodcast::WorkFileSweep
