#pragma once

// Who is at the other end of the socket. On this platform a program proves itself by what it is: the peer's
// user and process come from SO_PEERCRED, its code hash is the SHA-256 of the executable the kernel runs for
// it (read through /proc/<pid>/exe), and the process start time guards against a reused process id. Team
// signatures do not exist here, so that requirement fails closed.
//
// The start time is field 22 of /proc/<pid>/stat, read with read(2): a peer that exits mid-read fails it with ESRCH,
// which std::filebuf would throw through an istreambuf_iterator; SO_PEERPIDFD is used where the kernel has it.
// satisfies hashes the file opened through /proc/<pid>/exe and re-checks the start time, so a reused pid cannot
// pass; "replaced" is a link count of 0. The hash is cached per (device, inode, size, change time), so a flood of
// reconnecting peers costs no hashing; what CPU such a flood still costs is the kernel's accept and close.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace CommandIPC {

using CodeHash = std::vector<std::uint8_t>;

struct IPCPeerRequirement {
    enum class Kind { codeHashes, teamIdentifier, sameUser };

    Kind kind = Kind::sameUser;
    std::vector<CodeHash> hashes; // codeHashes, in order
    std::string team;             // teamIdentifier

    static IPCPeerRequirement codeHashes(std::vector<CodeHash> hashes);
    static IPCPeerRequirement teamIdentifier(std::string team);
    static IPCPeerRequirement sameUser();

    std::string title() const;
    bool operator==(const IPCPeerRequirement&) const = default;
};

// The process at the other end of a Unix socket, as the kernel reported it when asked.
struct PeerCode {
    pid_t pid = 0;
    uid_t uid = 0;
    unsigned long long startTime = 0; // clock ticks since boot, field 22 of /proc/<pid>/stat
    int pidfd = -1;                   // SO_PEERPIDFD where the kernel has it; owned
    PeerCode() = default;
    PeerCode(const PeerCode&) = delete;
    PeerCode& operator=(const PeerCode&) = delete;
    PeerCode(PeerCode&& other) noexcept;
    PeerCode& operator=(PeerCode&& other) noexcept;
    ~PeerCode();
};

namespace CodeSigning {

// The SHA-256 of an ELF executable file; nothing for another kind of file or an unreadable one. Throws the
// German cause (std::runtime_error) when SHA-256 is not available: no hash is no answer then.
std::optional<CodeHash> codeHash(const std::string& path);
// The same as a list (this platform's executables have one slice): empty or one hash.
std::vector<CodeHash> codeHashes(const std::string& path);
std::optional<CodeHash> ownCodeHash();
std::optional<std::string> ownTeamIdentifier(); // always nothing here
// The program's file was deleted or replaced by another since it started (its link count is 0).
bool ownFileReplaced();

std::optional<PeerCode> peerCode(int socket);
std::optional<std::string> path(const PeerCode& code);
// The peer's running executable has one of the required hashes, and it is still the same process; a peer
// that cannot be hashed fails.
bool satisfies(const PeerCode& code, const IPCPeerRequirement& requirement);
// The peer's executable file was deleted or replaced after the peer started.
bool fileReplaced(const PeerCode& code);

} // namespace CodeSigning

} // namespace CommandIPC
