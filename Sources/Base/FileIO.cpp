/*
 * Wraps the POSIX file calls so that a failure arrives as a SystemError with a German cause, and
 * so that a hook can make a chosen step fail. The throwing operations ask injectedFault first,
 * then make the system call and hand its errno to throwErrno. A new file runs from createExclusive
 * through writeAll, sync and close, after which a rename and syncFolder put it in place durably.
 * readAll and readAt take raw descriptors, report by return value and do not ask the hook. The
 * hook, its mutex and its flag are shared by the whole process.
 */
#include "Base/FileIO.hpp"

#include "Base/SystemErrorText.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Defined here for C library headers that lack the flag; the value is the kernel's.
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace Base::FileIO {

namespace {
// Guards hook. hookSet mirrors whether a hook is there, so that the usual case without one takes
// no lock.
std::mutex hookMutex;
FaultHook hook;
std::atomic<bool> hookSet{false};
} // namespace

namespace {

// The C library's texts follow the process locale and are English without one; the user reads German.
class GermanErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "Base.FileIO"; }
    std::string message(int error) const override {
        switch (error) {
        case ENOSPC:
            return "Kein Speicherplatz mehr auf dem Datenträger";
        case EDQUOT:
            return "Speicherkontingent überschritten";
        case EFBIG:
            return "Datei ist zu groß";
        case EACCES:
        case EPERM:
            return "Keine Berechtigung";
        case EROFS:
            return "Datenträger ist schreibgeschützt";
        case ENOENT:
            return "Datei oder Ordner nicht gefunden";
        case EEXIST:
            return "Datei oder Ordner existiert bereits";
        case ENOTDIR:
            return "Kein Ordner";
        case EISDIR:
            return "Ist ein Ordner";
        case ENOTEMPTY:
            return "Ordner ist nicht leer";
        case ELOOP:
            return "Symbolische Verknüpfung nicht erlaubt";
        case ENAMETOOLONG:
            return "Dateiname ist zu lang";
        case EIO:
            return "Ein- oder Ausgabefehler des Datenträgers";
        case EBUSY:
            return "Datei oder Gerät ist belegt";
        case EXDEV:
            return "Verschieben zwischen Datenträgern nicht möglich";
        case EMFILE:
        case ENFILE:
            return "Zu viele offene Dateien";
        case ENOMEM:
            return "Nicht genügend Arbeitsspeicher";
        case EINVAL:
            return "Ungültiges Argument";
        case ENXIO:
        case ENODEV:
            return "Gerät nicht verfügbar";
        case ETXTBSY:
            return "Datei wird gerade ausgeführt";
        case ESTALE:
            return "Veralteter Netzwerk-Dateiverweis";
        case ECONNREFUSED:
            return "Verbindung abgelehnt";
        case ECONNRESET:
            return "Verbindung von der Gegenseite zurückgesetzt";
        case EPIPE:
            return "Verbindung unterbrochen";
        case ENOTCONN:
            return "Keine Verbindung";
        case ETIMEDOUT:
            return "Zeitüberschreitung";
        case EAGAIN:
            return "Vorübergehend nicht verfügbar";
        case EADDRINUSE:
            return "Adresse wird bereits verwendet";
        case ENOTSOCK:
            return "Kein Socket";
        case ENOBUFS:
            return "Kein Pufferspeicher verfügbar";
        case EBADF:
            return "Ungültiger Dateideskriptor";
        case EINTR:
            return "Unterbrochen";
        case ENOSYS:
        case EOPNOTSUPP:
            return "Vom System nicht unterstützt";
        default:
            return "Systemfehler " + std::to_string(error);
        }
    }
    // Comparisons with std::errc keep working.
    std::error_condition default_error_condition(int error) const noexcept override {
        // The base class would tie the condition to this category, and then no std::errc value
        // would match it.
        return {error, std::generic_category()};
    }
};

// Error categories compare by address, so one instance must serve all errors; the local static is
// built once, even with several threads.
const std::error_category& germanCategory() {
    static const GermanErrorCategory category;
    return category;
}

} // namespace

std::string errorText(int error) {
    return germanCategory().message(error);
}

// Puts the German cause in place of the library's English one. A SystemError already carries the
// German category and comes back unchanged, as does anything that is no system_error. Example: a
// generic ENOENT with the text "config: No such file or directory" becomes "config: Datei oder
// Ordner nicht gefunden".
std::string failureText(const std::exception& error) {
    std::string text = error.what();
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (!system || (system->code().category() != std::generic_category() &&
                    system->code().category() != std::system_category()))
        return text;
    const int code = system->code().value();
    // The text of a filesystem_error has no fixed layout, so it is built anew from the code and
    // the first path; a second path is not named.
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string out = "Dateisystemfehler: " + errorText(code);
        if (!files->path1().empty())
            out += " (\xE2\x80\x9E" + files->path1().string() + "\xE2\x80\x9C)";
        return out;
    }
    // Only an exact ending is replaced; a text that ends otherwise stays as it is.
    const std::string english = system->code().message();
    if (text.ends_with(english))
        text.replace(text.size() - english.size(), english.size(), errorText(code));
    return text;
}

SystemError::SystemError(int error, const std::string& what)
    : std::system_error(error, germanCategory(), what) {}

// The error comes in by value, so building the strings here cannot overwrite the errno being
// reported.
void throwErrno(int error, const char* operation, const std::string& path) {
    throw SystemError(error, std::string(operation) + " \xE2\x80\x9E" + path + "\xE2\x80\x9C");
}

// An empty function clears the hook. The flag is set under the same lock, after the hook is in
// place.
void setFaultHook(FaultHook h) {
    std::lock_guard lock(hookMutex);
    hook = std::move(h);
    hookSet = static_cast<bool>(hook);
}

int injectedFault(Operation op, const std::string& path) {
    if (!hookSet.load(std::memory_order_acquire))
        return 0;
    // The hook is tested again, since it may have been cleared after the flag was read. It runs
    // with the mutex held, so it must not call setFaultHook or an operation that asks the hook.
    std::lock_guard lock(hookMutex);
    return hook ? hook(op, path) : 0;
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // Leaves the source without a descriptor, or both objects would close the same number.
    other.fd_ = -1;
}

// Closes the descriptor held so far, ignoring the result; the self-check keeps a move onto itself
// from closing its own file.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

// A write may take fewer bytes than offered: of 10 bytes it may take 4, and the loop goes on with
// the other 6. The hook is asked once per call, not once per write, and also for size 0. After a
// failure part of the data may already be in the file.
void FileDescriptor::writeAll(const void* data, std::size_t size) {
    if (int e = injectedFault(Operation::write, path_))
        throwErrno(e, "Schreiben fehlgeschlagen:", path_);
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, "Schreiben fehlgeschlagen:", path_);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void FileDescriptor::sync() {
    if (int e = injectedFault(Operation::sync, path_))
        throwErrno(e, "Synchronisieren fehlgeschlagen:", path_);
    while (::fsync(fd_) != 0) {
        if (errno != EINTR)
            throwErrno(errno, "Synchronisieren fehlgeschlagen:", path_);
    }
}

// The member is cleared before anything can throw, so the destructor does not close the number
// again when another file may already have it.
void FileDescriptor::close() {
    int fd = fd_;
    fd_ = -1;
    // An injected failure still closes the real descriptor, so a test does not leak it.
    if (int e = injectedFault(Operation::close, path_)) {
        ::close(fd);
        throwErrno(e, "Schließen fehlgeschlagen:", path_);
    }
    // A close interrupted by a signal has still released the descriptor on Linux: never retry it.
    if (::close(fd) != 0 && errno != EINTR)
        throwErrno(errno, "Schließen fehlgeschlagen:", path_);
}

// An existing path, even a dangling symbolic link, fails with EEXIST instead of being opened.
FileDescriptor createExclusive(const std::string& path) {
    if (int e = injectedFault(Operation::open, path))
        throwErrno(e, "Datei konnte nicht angelegt werden:", path);
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwErrno(errno, "Datei konnte nicht angelegt werden:", path);
    return FileDescriptor(fd, path);
}

// The hook and the error message get the target path, not the source.
void renameReplacing(const std::string& from, const std::string& to) {
    if (int e = injectedFault(Operation::rename, to))
        throwErrno(e, "Umbenennen fehlgeschlagen:", to);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throwErrno(errno, "Umbenennen fehlgeschlagen:", to);
}

// Called by number, so the C library needs no renameat2 wrapper. AT_FDCWD reads relative paths
// against the working folder, as rename does.
static void renameat2Flags(const std::string& from, const std::string& to, unsigned flags) {
    if (int e = injectedFault(Operation::rename, to))
        throwErrno(e, "Umbenennen fehlgeschlagen:", to);
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
        throwErrno(errno, "Umbenennen fehlgeschlagen:", to);
}

void renameNoReplace(const std::string& from, const std::string& to) {
    renameat2Flags(from, to, RENAME_NOREPLACE);
}
void renameExchange(const std::string& a, const std::string& b) {
    renameat2Flags(a, b, RENAME_EXCHANGE);
}

// A rename or a new name lasts through a crash only once its folder is synced. The hook is asked
// up to three times here: for syncFolder, then for sync and close by the handle, each with the
// folder's path.
void syncFolder(const std::string& folder) {
    if (int e = injectedFault(Operation::syncFolder, folder))
        throwErrno(e, "Ordner konnte nicht synchronisiert werden:", folder);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno, "Ordner konnte nicht synchronisiert werden:", folder);
    FileDescriptor handle(fd, folder);
    handle.sync();
    handle.close();
}

// Examples: "a.txt" gives ".", "/a" gives "/", "/x/y" gives "/x". The result is thus never empty
// and can be opened as a folder.
std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void removeIgnoringErrors(const std::string& path) {
    ::unlink(path.c_str());
}

// A count below size means the end of the file, so a caller can read block by block until it gets
// 0.
std::int64_t readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

// pread leaves the descriptor's file position alone, so it can be mixed with readAll. Size 0 gives
// true without a read.
bool readAt(int fd, void* data, std::size_t size, std::int64_t offset) {
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace Base::FileIO
