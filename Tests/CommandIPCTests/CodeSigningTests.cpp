/*
 * Checks how the process at the other end of a Unix socket is identified and matched against a
 * requirement, with the SHA-256 of its program file as the main criterion. Expected hashes come
 * partly from the sha256sum tool, independent of the code under test. Peers are either this
 * process, through a socket pair, or a real python3 started by PythonPeer that connects to a
 * Listener. The listener must exist before the peer starts, and the peer stays alive until its
 * object is destroyed. The tests need /usr/bin/python3.11.
 */
#include "CommandIPC/CodeSigning.hpp"
#include "CommandIPC/IPCConnection.hpp"

#include "Base/CryptoShim.hpp"
#include "Base/SHA256.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that the child runs with the environment of the test.
extern char** environ;

using namespace CommandIPC;

namespace {

// Expects a hash no longer than the digest; a shorter one would leave zeros at the end.
std::string hexOf(const CodeHash& hash) {
    Base::SHA256::Digest d{};
    std::copy(hash.begin(), hash.end(), d.begin());
    return Base::SHA256::hex(d);
}

// The first 64 characters are the digest, two hex digits for each of 32 bytes; the file name after
// them is cut off. Shorter output, as after a failed command, gives an empty string. The path
// stands in single quotes and must not contain one itself.
std::string sha256sum(const std::string& path) {
    const std::string line = TestSupport::commandOutput("sha256sum '" + path + "'");
    return line.size() < 64 ? "" : line.substr(0, 64);
}

// A python3 process (real, foreign to this test) that connects to the socket and waits for stdin to close.
struct PythonPeer {
    // Stays -1 when no process was started, which keeps the destructor from waiting for one.
    pid_t pid = -1;
    int input = -1;
    PythonPeer(const std::string& python, const std::string& socket) {
        int pipeFDs[2];
        // Close-on-exec keeps the write end out of the child. If python3 inherited it, its stdin
        // would never reach the end and it would not exit. The copy made on descriptor 0 does not
        // carry the flag and survives the exec.
        if (::pipe2(pipeFDs, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipeFDs[0], 0);
        std::string script = "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                             "sys.stdin.read()\n";
        const char* argv[] = {python.c_str(), "-c", script.c_str(), socket.c_str(), nullptr};
        if (::posix_spawn(&pid, python.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFDs[0]);
        // The parent holds the only write end; as long as it is open, the script blocks in its
        // read and the connection stays up.
        input = pipeFDs[1];
    }
    // The order matters: closing the pipe ends the script's read and so the process, and only then
    // can waitpid return. The other way round it would wait forever.
    ~PythonPeer() {
        ::close(input);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

struct Listener {
    int fd;
    explicit Listener(const std::string& path) : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address = IPCConnection::socketAddress(path);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), IPCConnection::socketAddressLength(address)) !=
                0 ||
            ::listen(fd, 4) != 0)
            throw std::runtime_error("listen");
    }
    // Closes the descriptor but leaves the socket file, so a second Listener on the same path
    // needs an unlink first.
    ~Listener() { ::close(fd); }
    int accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

TEST(IPCPeerRequirements, TitlesAndEquality) {
    EXPECT_EQ(IPCPeerRequirement::codeHashes({}).title(), "Codesignatur des mitgelieferten Helfers");
    EXPECT_EQ(IPCPeerRequirement::teamIdentifier("ABCDE12345").title(), "Signatur des Teams ABCDE12345");
    EXPECT_EQ(IPCPeerRequirement::sameUser().title(), "nur Benutzerprüfung");
    CodeHash a{1}, b{2};
    // The hashes are compared as a sequence: the same two in another order make a different
    // requirement.
    EXPECT_NE(IPCPeerRequirement::codeHashes({a, b}), IPCPeerRequirement::codeHashes({b, a}));
    EXPECT_EQ(IPCPeerRequirement::codeHashes({a, b}), IPCPeerRequirement::codeHashes({a, b}));
}

TEST(CodeSigningHashes, SHA256OfELFFilesOnly) {
    TestSupport::TempFolder folder("codesigning");
    std::string python = "/usr/bin/python3.11";
    auto hashes = CodeSigning::codeHashes(python);
    ASSERT_EQ(hashes.size(), 1u);
    // Compares with an outside tool, so a mistake in the hashing cannot confirm itself.
    EXPECT_EQ(hexOf(hashes[0]), sha256sum(python));

    std::string copy = folder / "renamed-helper";
    std::string content = TestSupport::readFile(python);
    TestSupport::writeFile(copy, content);
    EXPECT_EQ(CodeSigning::codeHashes(copy), hashes); // the name does not matter
    // One appended byte belongs to no part of the program the ELF headers describe, yet it changes
    // the result: the hash covers the whole file.
    TestSupport::writeFile(copy, content + "x");
    EXPECT_NE(CodeSigning::codeHashes(copy), hashes);

    TestSupport::writeFile(folder / "script.sh", "#!/bin/sh\necho\n");
    // A script, a missing path and a folder each yield an empty list, not an exception.
    EXPECT_TRUE(CodeSigning::codeHashes(folder / "script.sh").empty());
    EXPECT_TRUE(CodeSigning::codeHashes(folder / "missing").empty());
    EXPECT_TRUE(CodeSigning::codeHashes(folder.path).empty());

    ASSERT_TRUE(CodeSigning::ownCodeHash());
    EXPECT_FALSE(CodeSigning::ownTeamIdentifier());
    EXPECT_FALSE(CodeSigning::ownFileReplaced());
}

// In a child of its own (gtest's threadsafe death test starts the program anew), so libcrypto is still
// unopened: without it a file has no hash rather than an empty one, and a peer holding the required hash
// (sha256sum's of this program) fails instead of throwing out of the check.
TEST(CodeSigningPeers, WithoutLibcryptoNothingPasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestSupport::TempFolder missing("ohne-libcrypto");
    // Runs in the child process, where a failed EXPECT would not reach the parent. Each outcome is
    // therefore an exit code: 1 with the reason on stderr, or 0 at the very end.
    const auto check = [&] {
        const auto fail = [](const std::string& why) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::_Exit(1);
        };
        // The link is resolved here first, because within the sha256sum process /proc/self/exe
        // would point to sha256sum itself.
        const std::string hex = sha256sum(std::filesystem::read_symlink("/proc/self/exe"));
        CodeHash own;
        // Turns two hex digits at a time into a byte, for example "a0" into 160. Empty output
        // gives no bytes and is caught by the length check that follows.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            own.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        if (own.size() != 32)
            fail("no sha256sum of this program");
        // Has to come before the first hash in this process, since a library that is already open
        // would no longer be looked up in the empty folder.
        Base::Crypto::useFolderForTests(missing.path);
        try {
            CodeSigning::codeHash("/proc/self/exe");
            fail("a hash without libcrypto");
        } catch (const std::runtime_error& error) {
            if (error.what() != std::string(Base::Crypto::unavailableText) + ".")
                fail(std::string("codeHash: ") + error.what());
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            fail("socketpair");
        // The peer must still be identified; only the comparison has to fail, although the list
        // holds the correct hash.
        auto self = CodeSigning::peerCode(fds[0]);
        if (!self || CodeSigning::satisfies(*self, IPCPeerRequirement::codeHashes({own})))
            fail("a peer passed unhashed");
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(CodeSigningPeers, ThisProcessAndAForeignOne) {
    // Both ends are created by this process, so the peer seen through either one is the test
    // itself.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto self = CodeSigning::peerCode(fds[0]);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->uid, ::getuid());
    auto own = *CodeSigning::ownCodeHash();
    // One matching entry is enough, in whatever position; here the first does not match and the
    // second does.
    EXPECT_TRUE(CodeSigning::satisfies(*self, IPCPeerRequirement::codeHashes({CodeHash{9}, own})));
    EXPECT_FALSE(CodeSigning::satisfies(*self, IPCPeerRequirement::codeHashes({CodeHash{9}})));
    // An empty list admits nobody; it does not mean that no check is wanted.
    EXPECT_FALSE(CodeSigning::satisfies(*self, IPCPeerRequirement::codeHashes({})));
    // An empty hash in the list makes the whole requirement fail, even though the matching hash
    // stands beside it.
    EXPECT_FALSE(CodeSigning::satisfies(*self, IPCPeerRequirement::codeHashes({own, CodeHash{}})));
    // This process has no team identifier, so the well-formed name is refused as well as the ones
    // that are too short, in lower case or contain a quote.
    for (const char* team : {"ABCDE12345", "ABCDE1234", "abcde12345", "ABCDE1234\""})
        EXPECT_FALSE(CodeSigning::satisfies(*self, IPCPeerRequirement::teamIdentifier(team))) << team;
    EXPECT_TRUE(CodeSigning::satisfies(*self, IPCPeerRequirement::sameUser()));
    PeerCode stale = std::move(*self);
    // Process ids are reused, so the start time is part of the identity. The right hash does not
    // help once it differs.
    stale.startTime += 1; // as if the process id now belonged to another process
    EXPECT_FALSE(CodeSigning::satisfies(stale, IPCPeerRequirement::codeHashes({own})));
    ::close(fds[0]);
    ::close(fds[1]);

    // python3 from a copy that is deleted while it runs.
    TestSupport::TempFolder folder("codesigning-peer");
    std::string copy = folder / "python3.11";
    TestSupport::writeFile(copy, TestSupport::readFile("/usr/bin/python3.11"));
    ASSERT_EQ(::chmod(copy.c_str(), 0700), 0);
    Listener listener(folder / "app.sock");
    PythonPeer peerProcess(copy, folder / "app.sock");
    // Checked before accept(), which would block forever if no process had been started to
    // connect.
    ASSERT_GT(peerProcess.pid, 0);
    // Once a connection arrives, the child is past its exec and runs the script, so its program
    // file is the copy and no longer this test.
    int accepted = listener.accept();
    ASSERT_GE(accepted, 0);
    auto peer = CodeSigning::peerCode(accepted);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, peerProcess.pid);
    EXPECT_EQ(CodeSigning::path(*peer), copy);
    EXPECT_TRUE(CodeSigning::satisfies(*peer, IPCPeerRequirement::codeHashes(CodeSigning::codeHashes(copy))));
    EXPECT_FALSE(CodeSigning::satisfies(*peer, IPCPeerRequirement::codeHashes({own})));
    EXPECT_FALSE(CodeSigning::fileReplaced(*peer));
    // Removes only the name; the running process keeps the file's contents open.
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    EXPECT_TRUE(CodeSigning::fileReplaced(*peer));
    // Linux appends " (deleted)" to the program link of such a process; the reported path must
    // come without it.
    EXPECT_EQ(CodeSigning::path(*peer), copy);
    ::close(accepted);
}

// A peer's hash is kept per file version: the same file again answers from the cache, and the same file
// (inode and size unchanged) rewritten in place is hashed anew, so a changed copy never passes on the hash
// it had before.
TEST(CodeSigningPeers, HashKeptPerFileVersion) {
    TestSupport::TempFolder folder("codesigning-cache");
    const std::string copy = folder / "python3.11";
    std::string bytes = TestSupport::readFile("/usr/bin/python3.11");
    TestSupport::writeFile(copy, bytes);
    ASSERT_EQ(::chmod(copy.c_str(), 0700), 0);
    const auto before = IPCPeerRequirement::codeHashes(CodeSigning::codeHashes(copy));
    // Starts a new python3 for each call, so a hash remembered from an earlier call belongs to the
    // file and not to the process. On return that process has ended, which also matters below:
    // Linux refuses to open a program file for writing while it runs. Without an identified peer
    // the result is false.
    auto admittedWith = [&](const IPCPeerRequirement& requirement, double* seconds) {
        Listener listener(folder / "app.sock");
        PythonPeer peerProcess(copy, folder / "app.sock");
        int accepted = listener.accept();
        auto peer = CodeSigning::peerCode(accepted);
        bool passed = false;
        if (peer) {
            const auto start = std::chrono::steady_clock::now();
            passed = CodeSigning::satisfies(*peer, requirement);
            if (seconds)
                *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ::close(accepted);
        ::unlink((folder / "app.sock").c_str());
        // The socket file has been removed by now, so the next call can bind the same path again.
        return passed;
    };
    double first = 0, cached = 0;
    EXPECT_TRUE(admittedWith(before, &first));
    EXPECT_TRUE(admittedWith(before, &cached));
    // The times are only recorded, not compared, because they depend on the machine and its load.
    RecordProperty("first check ms", std::to_string(first * 1000));
    RecordProperty("cached check ms", std::to_string(cached * 1000));

    // The last byte lies in the section headers, which the loader does not read: python3 still runs.
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    {
        // Opening for reading and writing together does not truncate, so inode and size stay as
        // they were and only the last byte changes. With n bytes the write goes to offset n - 1.
        std::ofstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(bytes.size() - 1));
        out.put(bytes.back());
    }
    const auto after = IPCPeerRequirement::codeHashes(CodeSigning::codeHashes(copy));
    // If both requirements were equal, the two checks below would prove nothing, so the test stops
    // here.
    ASSERT_NE(before, after);
    EXPECT_FALSE(admittedWith(before, nullptr)) << "the old hash came from the cache";
    // Also shows that the altered python3 still starts and connects, so the refusal just before
    // came from the hash and not from a missing peer.
    EXPECT_TRUE(admittedWith(after, nullptr));
}

} // namespace
