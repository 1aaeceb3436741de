/*
 * Creates work files and folders under an exclusive lock and later clears away those whose writer
 * is gone. Writers go through createLocked or Held::folder, which lock straight after creation and
 * start again under a new name if a sweep was quicker; Held then removes its folder on destruction
 * unless keep came first. sweepAll adds up sweep over several folders, and sweep takes the same
 * lock without waiting, so that a busy entry is counted and left alone. Both removal paths end in
 * removeTreeAt, which reports errno values instead of throwing.
 */
#include "PodcastCore/Storage/WorkFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PodcastCore::WorkFiles {

namespace {

constexpr std::size_t uuidLength = 36;

// The length must fit exactly, which keeps entries with a shared prefix apart: ".audio-" plus a
// UUID has 43 characters, the ".wav" variant 47.
bool named(std::string_view name, const Entry& entry) {
    if (name.size() != entry.prefix.size() + uuidLength + entry.suffix.size() || !name.starts_with(entry.prefix) ||
        !name.ends_with(entry.suffix))
        return false;
    const std::string_view id = name.substr(entry.prefix.size(), uuidLength);
    const auto parsed = Base::UUID::parse(id);
    // Comparing with the parsed UUID's own text lets only that one spelling through, so another
    // letter case is not taken for a work entry.
    return parsed && parsed->text() == id;
}

void logFailure(const std::string& path, int error) {
    std::fprintf(stderr, "Arbeitsdatei nicht entfernt: %s (%s)\n", path.c_str(), std::strerror(error));
}

// Removes `name` below the folder `at` without following any link: 0 or the first errno met.
int removeTreeAt(int at, const char* name) {
    struct stat st {};
    // An entry that is already gone is the wanted result and counts as success, here and at both
    // unlink calls below.
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    // A symbolic link ends up here as well: the link itself is unlinked, never its target.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(at, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // The names are collected before anything is deleted, since readdir gives no firm promise
    // about a folder that changes while it is read.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    int first = 0;
    // A failure does not stop the loop, so as much as possible is removed; the first error is the
    // one reported.
    for (const auto& inner : names)
        if (const int error = removeTreeAt(::dirfd(dir), inner.c_str()); error != 0 && first == 0)
            first = error;
    ::closedir(dir);
    // After a failed child this call fails too, because the folder is not empty; the earlier error
    // is kept since it names the cause.
    if (::unlinkat(at, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0)
        first = errno;
    return first;
}

int removePath(const std::string& path) {
    const std::string parent = Base::FileIO::parentFolder(path);
    const std::string name = Base::FileIO::lastComponent(path);
    const int at = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return errno;
    const int error = removeTreeAt(at, name.c_str());
    ::close(at);
    return error;
}

} // namespace

const Entry* entryFor(std::string_view name) {
    for (const Entry& entry : table)
        if (named(name, entry))
            return &entry;
    return nullptr;
}

const Entry& folderEntry(std::string_view prefix) {
    for (const Entry& entry : table)
        if (entry.prefix == prefix && entry.kind == Kind::folder)
            return entry;
    throw std::logic_error("unknown work folder prefix");
}

bool lockFresh(int fd) {
    // Waits if a sweep holds the lock at this moment; once it lets go, the link count below tells
    // whether the entry survived. A signal only restarts the wait.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return true; // a file system without locks: the writer goes on unguarded, as before
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

Base::FileIO::FileDescriptor createLocked(const std::function<std::string()>& name) {
    for (;;) {
        Base::FileIO::FileDescriptor file = Base::FileIO::createExclusive(name());
        if (lockFresh(file.get()))
            return file;
    }
}

Held Held::folder(const std::string& parent, const Entry& entry, unsigned mode) {
    // Each round draws a new UUID, so a folder lost to a sweep is replaced under another name.
    for (;;) {
        const std::string path =
            SessionPaths::join(parent, std::string(entry.prefix) + Base::UUID::random().text() +
                                           std::string(entry.suffix));
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
            Base::FileIO::throwErrno(errno, "Ordner konnte nicht angelegt werden:", path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            ::rmdir(path.c_str());
            Base::FileIO::throwErrno(error, "Ordner konnte nicht angelegt werden:", path);
        }
        if (lockFresh(fd))
            return Held(path, fd);
        ::close(fd);
    }
}

// The source is left with descriptor -1, which remove takes as holding nothing, so one object
// alone deletes the folder.
Held::Held(Held&& other) noexcept : path_(std::move(other.path_)), descriptor_(other.descriptor_) {
    other.path_.clear();
    other.descriptor_ = -1;
}

Held& Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        // The folder held so far is deleted before the new one is taken over.
        remove();
        path_ = std::move(other.path_);
        descriptor_ = other.descriptor_;
        other.path_.clear();
        other.descriptor_ = -1;
    }
    return *this;
}

Held::~Held() {
    remove();
}

void Held::keep() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    path_.clear();
}

void Held::remove() {
    // Makes a second call, and the destructor after keep or a move, do nothing.
    if (descriptor_ < 0)
        return;
    // Removed while still locked, so that no sweep meets it half gone.
    if (const int error = removePath(path_); error != 0)
        logFailure(path_, error);
    keep();
}

SweepOutcome sweep(const std::string& folder) {
    SweepOutcome outcome;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return outcome;
    DIR* dir = ::fdopendir(at);
    if (dir == nullptr) {
        ::close(at);
        return outcome;
    }
    const uid_t self = ::geteuid();
    // Collected first for the same reason as in removeTreeAt: the loop below deletes from this
    // folder.
    std::vector<std::pair<std::string, const Entry*>> found;
    while (dirent* e = ::readdir(dir)) {
        if (const Entry* entry = entryFor(e->d_name))
            found.emplace_back(e->d_name, entry);
    }
    for (const auto& [name, entry] : found) {
        const std::string path = SessionPaths::join(folder, name);
        struct stat st {};
        // Only what this user made, of the kind the writer makes; a link in its place is not followed.
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != self ||
            (entry->kind == Kind::folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
            continue;
        // O_NONBLOCK keeps the open from hanging should a pipe have taken the file's place since
        // the check.
        const int fd = ::openat(at, name.c_str(),
                                (entry->kind == Kind::folder ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY) | O_RDONLY |
                                    O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            outcome.failures.push_back(path + ": " + std::strerror(errno));
            logFailure(path, errno);
            continue;
        }
        struct stat opened {};
        // The name may have been given to something else between fstatat and openat; device and
        // inode must still agree, otherwise the entry is passed over without being counted.
        if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ++outcome.live;
            ::close(fd);
            continue;
        }
        // The lock was free, so this is a leftover, but one the table wants named and not deleted.
        if (!entry->removed) {
            outcome.kept.push_back(path);
        } else if (const int error = removeTreeAt(at, name.c_str()); error != 0) {
            outcome.failures.push_back(path + ": " + std::strerror(error));
            logFailure(path, error);
        } else {
            ++outcome.removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return outcome;
}

std::vector<std::string> sessionFolders(const std::string& root) {
    // The parent folder is included because some entries, such as ".zb-session-" and ".zb-stage-",
    // are made beside the session folder and not in it.
    return {root,
            SessionPaths::media(root),
            SessionPaths::video(root),
            SessionPaths::audioFiles(root),
            SessionPaths::bounces(root),
            SessionPaths::backups(root),
            SessionPaths::waveforms(root),
            SessionPaths::join(root, "AutopilotWork"),
            SessionPaths::join(root, "TranscriptionWork"),
            Base::FileIO::parentFolder(SessionPaths::lexicallyNormal(root))};
}

SweepOutcome sweepAll(std::span<const std::string> folders) {
    SweepOutcome all;
    for (const auto& folder : folders) {
        SweepOutcome one = sweep(folder);
        all.removed += one.removed;
        all.live += one.live;
        all.kept.insert(all.kept.end(), one.kept.begin(), one.kept.end());
        all.failures.insert(all.failures.end(), one.failures.begin(), one.failures.end());
    }
    return all;
}

} // namespace PodcastCore::WorkFiles
