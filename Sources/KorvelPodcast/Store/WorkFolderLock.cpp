#include "KorvelPodcast/Store/WorkFolderLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

std::string lockPath(const std::string& folder) {
    return folder + "/" + WorkFolderLock::fileName;
}

} // namespace

std::optional<WorkFolderLock> WorkFolderLock::acquire(const std::string& folder) {
    // Read-only: flock needs no write access, and a descriptor open for writing would keep the session's
    // file system from being remounted read-only (a disk that turns read-only under the studio).
    int fd = ::open(lockPath(folder).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return WorkFolderLock(fd);
}

bool WorkFolderLock::isHeldElsewhere(const std::string& folder) {
    int fd = ::open(lockPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // no lock file: nobody ever locked it
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    ::close(fd); // also releases the probe's own lock
    return held;
}

WorkFolderLock::WorkFolderLock(WorkFolderLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

WorkFolderLock& WorkFolderLock::operator=(WorkFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

WorkFolderLock::~WorkFolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace KorvelPodcast
