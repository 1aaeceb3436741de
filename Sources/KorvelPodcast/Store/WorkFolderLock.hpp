#pragma once

// An advisory lock (flock) on a lock file inside a work folder, held while this process works in the
// folder, so that a second instance never offers that live folder as earlier unsaved work. The kernel
// drops the lock when the process ends, also after a crash.
//
// The lock file is .instance.lock; recoveryURL skips others' locked folders.

#include <optional>
#include <string>

namespace KorvelPodcast {

class WorkFolderLock {
  public:
    static constexpr const char* fileName = ".instance.lock";

    // Locks the folder's lock file, creating it; nothing when the folder is missing or another holder has
    // it.
    static std::optional<WorkFolderLock> acquire(const std::string& folder);
    // Whether another open lock file holds the folder right now (another process, or another holder in
    // this one).
    static bool isHeldElsewhere(const std::string& folder);

    WorkFolderLock(WorkFolderLock&& other) noexcept;
    WorkFolderLock& operator=(WorkFolderLock&& other) noexcept;
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;
    ~WorkFolderLock();

  private:
    explicit WorkFolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace KorvelPodcast
