/*
 * Identifies the process at the other end of a Unix socket and decides whether its executable is
 * an accepted one. peerCode takes the kernel's pid and uid and adds the start time; satisfies
 * later uses that record to open the running executable, hash it and compare. Since a pid can be
 * reused, the start time is what ties the two steps together. Failures along the way end in an
 * empty optional or a refusal. The hash cache is the only state shared between calls and is
 * guarded by a mutex.
 */
#include "CommandIPC/CodeSigning.hpp"

#include "Base/SHA256.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#ifndef SO_PEERPIDFD
// Lets the file build with system headers that lack the constant. A kernel that does not know the
// option fails the call, and peerCode then leaves pidfd at -1.
#define SO_PEERPIDFD 77 // Linux 6.5 and later
#endif

namespace CommandIPC {

IPCPeerRequirement IPCPeerRequirement::codeHashes(std::vector<CodeHash> hashes) {
    return {Kind::codeHashes, std::move(hashes), {}};
}

IPCPeerRequirement IPCPeerRequirement::teamIdentifier(std::string team) {
    return {Kind::teamIdentifier, {}, std::move(team)};
}

// The header's defaults already say sameUser, with no hashes and no team.
IPCPeerRequirement IPCPeerRequirement::sameUser() {
    return {};
}

std::string IPCPeerRequirement::title() const {
    switch (kind) {
    case Kind::codeHashes:
        return "Codesignatur des mitgelieferten Helfers";
    case Kind::teamIdentifier:
        return "Signatur des Teams " + team;
    case Kind::sameUser:
        break;
    }
    return "nur Benutzerprüfung";
}

// The source gives up its pidfd; otherwise both destructors would close the same number, the
// second time perhaps a descriptor opened since.
PeerCode::PeerCode(PeerCode&& other) noexcept
    : pid(other.pid), uid(other.uid), startTime(other.startTime), pidfd(other.pidfd) {
    other.pidfd = -1;
}

PeerCode& PeerCode::operator=(PeerCode&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it by setting it to
    // -1.
    if (this != &other) {
        if (pidfd >= 0)
            ::close(pidfd);
        pid = other.pid;
        uid = other.uid;
        startTime = other.startTime;
        pidfd = other.pidfd;
        other.pidfd = -1;
    }
    return *this;
}

PeerCode::~PeerCode() {
    if (pidfd >= 0)
        ::close(pidfd);
}

namespace CodeSigning {

namespace {

// Closes the descriptor on every return path. Pass it by reference only: a copy would close the
// same number a second time.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Field 22 of /proc/<pid>/stat; the command name in field 2 may hold blanks and parentheses.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    // Read by hand: a peer that exits while its entry is read fails the read with ESRCH, which std::filebuf
    // throws through an istreambuf_iterator.
    Descriptor in(::open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    // Searched from the end because the name may contain parentheses itself: in "42 (a) b) S 1"
    // the last one closes the name, and the fields after it are free of them.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // The first word after the name is field 3, so counting starts there; after 20 words the
    // variable holds field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return std::nullopt;
    // stoull throws on text that is not a number and on overflow; both become "no start time".
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<CodeHash> hashOfOpenFile(int fd, bool requireELF) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (requireELF) {
        // pread leaves the file offset alone, so the hashing that follows starts where it would
        // have without this check.
        unsigned char magic[4];
        if (::pread(fd, magic, 4, 0) != 4 || magic[0] != 0x7F || magic[1] != 'E' || magic[2] != 'L' ||
            magic[3] != 'F')
            return std::nullopt;
    }
    auto digest = Base::SHA256::ofDescriptor(fd);
    if (!digest)
        return std::nullopt;
    return CodeHash(digest->begin(), digest->end());
}

// Hashing a whole executable on every connection costs a flood of reconnecting peers seconds of CPU. A file
// keeps its bytes while its device, inode, size and change time stay (every write moves the change time).
using FileKey = std::tuple<dev_t, ino_t, off_t, long long, long>;

// Looks up the file's identity first and hashes only on a miss. The ELF check is left out here,
// unlike in codeHash.
std::optional<CodeHash> cachedHashOfOpenFile(int fd) {
    static std::mutex lock;
    static std::map<FileKey, CodeHash> cache;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileKey key{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_ctim.tv_sec),
                st.st_ctim.tv_nsec};
    {
        // Held for the lookup only, not during the hashing, so a large file does not block other
        // peers. Two threads may then hash the same file; emplace keeps the first entry.
        std::lock_guard guard(lock);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    auto hash = hashOfOpenFile(fd, false);
    struct stat after {};
    // Changed while it was read: the hash is of no one version, so it is not kept.
    if (!hash || ::fstat(fd, &after) != 0 || after.st_ctim.tv_sec != st.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != st.st_ctim.tv_nsec || after.st_size != st.st_size)
        return hash;
    std::lock_guard guard(lock);
    // Bounds the memory: at 64 entries everything is dropped and the new hash becomes the only
    // one.
    if (cache.size() >= 64)
        cache.clear();
    cache.emplace(key, *hash);
    return hash;
}

// stat follows the /proc link to the file the process really runs, even when its name is gone or
// belongs to a new file. A failed stat counts as false, so "not replaced" may also mean "could not
// be read".
bool linkCountIsZero(const std::string& exe) {
    struct stat st {};
    return ::stat(exe.c_str(), &st) == 0 && st.st_nlink == 0;
}

} // namespace

std::optional<CodeHash> codeHash(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return std::nullopt;
    return hashOfOpenFile(file.fd, true);
}

std::vector<CodeHash> codeHashes(const std::string& path) {
    std::vector<CodeHash> out;
    if (auto hash = codeHash(path))
        out.push_back(std::move(*hash));
    return out;
}

// Opens the running file itself, so an update that put another file at the same path does not
// change the answer.
std::optional<CodeHash> ownCodeHash() {
    return codeHash("/proc/self/exe");
}

std::optional<std::string> ownTeamIdentifier() {
    return std::nullopt;
}

bool ownFileReplaced() {
    return linkCountIsZero("/proc/self/exe");
}

// Fails when the kernel names no usable pid or the process is already gone. The pidfd is an extra:
// its absence does not reject the peer.
std::optional<PeerCode> peerCode(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;
    auto start = startTimeOf(credentials.pid);
    if (!start)
        return std::nullopt;
    PeerCode code;
    code.pid = credentials.pid;
    code.uid = credentials.uid;
    code.startTime = *start;
    int pidfd = -1;
    // The kernel overwrote the length with the size of the credentials, so it has to be set again
    // for the int.
    length = sizeof pidfd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) {
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        code.pidfd = pidfd;
    }
    return code;
}

std::optional<std::string> path(const PeerCode& code) {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(procPath(code.pid, "exe").c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a completely filled buffer is treated as
    // truncated.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    // The kernel adds this to the link of a removed file: "/opt/x (deleted)" becomes "/opt/x". The
    // result may then name another file or none.
    const std::string deleted = " (deleted)";
    if (buffer.ends_with(deleted))
        buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

bool satisfies(const PeerCode& code, const IPCPeerRequirement& requirement) {
    switch (requirement.kind) {
    case IPCPeerRequirement::Kind::sameUser:
        return true;
    case IPCPeerRequirement::Kind::teamIdentifier:
        return false; // no team signatures on this platform: fail closed
    case IPCPeerRequirement::Kind::codeHashes:
        break;
    }
    const auto& hashes = requirement.hashes;
    // One empty hash in the list refuses the whole requirement, so a hash that was never filled in
    // cannot take part in a comparison.
    if (hashes.empty() ||
        std::any_of(hashes.begin(), hashes.end(), [](const CodeHash& h) { return h.empty(); }))
        return false;
    Descriptor exe(::open(procPath(code.pid, "exe").c_str(), O_RDONLY | O_CLOEXEC));
    if (exe.fd < 0)
        return false;
    // Checked after opening: the file we hash belongs to the process we were told about, not to a later one
    // that got its number.
    if (startTimeOf(code.pid) != code.startTime)
        return false;
    std::optional<CodeHash> hash;
    // Hashing throws when SHA-256 is not available; caught here, that becomes a refusal.
    try {
        hash = cachedHashOfOpenFile(exe.fd);
    } catch (const std::exception&) {
        return false;
    }
    // Asked again because hashing takes time. A peer that has exited yields no start time, which
    // is unequal to the stored number and fails as well.
    if (!hash || startTimeOf(code.pid) != code.startTime)
        return false;
    return std::find(hashes.begin(), hashes.end(), *hash) != hashes.end();
}

bool fileReplaced(const PeerCode& code) {
    return linkCountIsZero(procPath(code.pid, "exe"));
}

} // namespace CodeSigning

} // namespace CommandIPC
