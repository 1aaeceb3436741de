/*
 * Wraps the system calls that inspect, create, sync and read files, and turns their failures into
 * exceptions or, where the caller can go on, into an empty result, false or a notice. No state is
 * kept between calls. ownAttributes looks at the entry itself rather than at a link's target, and
 * makeFolders and syncTree build on that. resolvedComponents yields lists of names of the kind
 * beginsWith compares.
 */
#include "PodcastCore/Storage/StorageSupport.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace PodcastCore::StorageSupport {

// The save already stands when this runs, so a failed sync must not reach the caller as an
// exception. With a null notices the failure is dropped silently.
void syncAfterCommit(const std::string& folder, std::vector<std::string>* notices) {
    try {
        Base::FileIO::syncFolder(folder);
    } catch (const std::exception& error) {
        if (notices != nullptr)
            notices->push_back(std::string("Gesichert, aber noch nicht dauerhaft bestätigt: ") +
                               error.what());
    }
}

using Base::FileIO::throwErrno;

struct stat ownAttributes(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throwErrno(errno, "Dateiattribute nicht lesbar:", path);
    return st;
}

std::optional<struct stat> ownAttributesIfPresent(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOENT alone means missing. Other errors, such as denied access, throw, so that they are
        // not mistaken for an absent file.
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(errno, "Dateiattribute nicht lesbar:", path);
    }
    return st;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool anythingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> resolvedComponents(const std::string& path) {
    std::string normal = SessionPaths::lexicallyNormal(path);
    // Resolve the longest prefix that exists; the missing rest is appended as written.
    std::string head = normal;
    std::string tail;
    // Each failed realpath moves one name from head to tail. For /link/new/a.brx with /link
    // leading to /data, the tail grows to "a.brx" and then "new/a.brx", /link resolves, and the
    // result is data, new, a.brx.
    while (true) {
        char buffer[PATH_MAX];
        if (::realpath(head.c_str(), buffer) != nullptr) {
            std::string joined = std::string(buffer) + (tail.empty() ? "" : "/" + tail);
            return SessionPaths::components(joined);
        }
        if (head == "/" || head.empty() || head == ".")
            return SessionPaths::components(normal);
        std::string last = Base::FileIO::lastComponent(head);
        tail = tail.empty() ? last : last + "/" + tail;
        head = Base::FileIO::parentFolder(head);
    }
}

bool beginsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

void makeFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        throwErrno(error.value(), "Ordner konnte nicht angelegt werden:", path);
    // create_directories accepts a link to an existing folder, but ownAttributes sees the link
    // itself, so such a path is refused here.
    struct stat st = ownAttributes(path);
    if (!S_ISDIR(st.st_mode))
        throwErrno(ENOTDIR, "Ordner konnte nicht angelegt werden:", path);
}

void makeFolder(const std::string& path) {
    // Unlike makeFolders, this fails with EEXIST if something is already there, so success means
    // the folder is new.
    if (::mkdir(path.c_str(), 0755) != 0)
        throwErrno(errno, "Ordner konnte nicht angelegt werden:", path);
}

void removeTreeIgnoringErrors(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

void syncTree(const std::string& path) {
    struct stat st = ownAttributes(path);
    if (!S_ISDIR(st.st_mode))
        return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        throwErrno(errno, "Ordner nicht lesbar:", path);
    // The subfolders are collected first and the handle is closed before the recursion, so a deep
    // tree does not hold one open directory per level.
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string child = SessionPaths::join(path, name);
        struct stat cs {};
        if (::lstat(child.c_str(), &cs) == 0 && S_ISDIR(cs.st_mode))
            folders.push_back(child);
    }
    ::closedir(dir);
    for (const auto& folder : folders)
        syncTree(folder);
    Base::FileIO::syncFolder(path);
}

std::string readBounded(const std::string& path, std::int64_t limit, const char* notRegular,
                        const char* tooLarge) {
    if (int e = Base::FileIO::injectedFault(Base::FileIO::Operation::open, path))
        throwErrno(e, "Lesen fehlgeschlagen:", path);
    // The type first: opening a socket fails with a device error, and a FIFO or device is no document.
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
        throw PodcastError(notRegular);
    // O_NONBLOCK: a FIFO swapped in after the attribute test must not block the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // O_NOFOLLOW turns a link into ELOOP, and opening a socket gives ENXIO; both mean the
        // wrong kind of item, not a read error.
        if (errno == ELOOP || errno == ENXIO)
            throw PodcastError(notRegular);
        throwErrno(errno, "Lesen fehlgeschlagen:", path);
    }
    Base::FileIO::FileDescriptor file(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size >= limit)
        throw PodcastError(notRegular);
    // Reads at most `limit` bytes, so that a file that grew since the test is refused without reading it
    // whole.
    std::string bytes;
    // The spare byte lets an unchanged file finish in one pass: 100 bytes are read into 101, and
    // the unfilled byte marks the end. As the size is below limit, the buffer starts no larger
    // than limit.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            // A full buffer means the file grew. It is doubled up to limit at most, and filling it
            // even then is what the tooLarge test below detects.
            if (bytes.size() >= static_cast<std::size_t>(limit))
                break;
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, static_cast<std::size_t>(limit)));
        }
        const std::int64_t n = Base::FileIO::readAll(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0)
            throwErrno(errno, "Lesen fehlgeschlagen:", path);
        got += static_cast<std::size_t>(n);
        if (got < bytes.size())
            break; // the end of the file
    }
    if (got >= static_cast<std::size_t>(limit))
        throw PodcastError(tooLarge);
    bytes.resize(got);
    return bytes;
}

} // namespace PodcastCore::StorageSupport
