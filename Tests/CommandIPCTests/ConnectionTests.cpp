/*
 * Exercises IPCConnection over real Unix stream sockets, checking the frames received, the exact
 * code and German text of the errors thrown, and the state of the descriptors. All tests but the
 * connect test build a Pair, which hands one end of a socketpair to the connection and keeps the
 * other as a plain descriptor, so a test can write arbitrary bytes, stay silent or hang up.
 * receiveError turns a throwing receive into a value that can be compared. The connect test works
 * on socket files in a temporary folder instead and spawns shells to see which descriptors they
 * inherit.
 */
#include "CommandIPC/IPCConnection.hpp"

#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; the shell spawned in the connect test gets the
// test's own environment through it.
extern char** environ;

using namespace CommandIPC;

namespace CommandIPC {
// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of CommandIPCError; elsewhere a failed comparison would not print the code and text.
inline void PrintTo(const CommandIPCError& e, std::ostream* os) {
    *os << Base::JSON::wireName(e.code) << ": " << e.message;
}
} // namespace CommandIPC

namespace {

struct Pair {
    std::unique_ptr<IPCConnection> connection;
    // -1 means closed, so closePeer may run twice: once from a test and again from the destructor.
    int peer = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        connection = std::make_unique<IPCConnection>(fds[0]);
        peer = fds[1];
    }
    // The destructor body runs before the members are destroyed, so the peer end closes ahead of
    // the connection.
    ~Pair() { closePeer(); }
    void closePeer() {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
    // ASSERT_EQ needs a function returning void and, on failure, leaves just this helper; the
    // calling test goes on.
    void write(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void write(const std::string& bytes) const {
        write(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
};

// Builds the wire form by hand instead of through IPCFrame::encoded, so payloads that are no valid
// frame can be sent too. The length goes out highest byte first: a payload of 16 bytes gets the
// prefix 00 00 00 10.
std::vector<std::uint8_t> prefixed(const std::string& payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> out(payload.size() + 4);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

// A receive that succeeds comes back as transportFailed with "(kein Fehler)". None of the errors
// expected here match that, so an unexpected success fails the comparison.
CommandIPCError receiveError(IPCConnection& c, std::int64_t limit) {
    try {
        c.receive(limit);
    } catch (const CommandIPCError& e) {
        return e;
    }
    return CommandIPCError(CommandIPCErrorCode::transportFailed, "(kein Fehler)");
}

TEST(IPCConnectionReceive, LimitsEmptyAndMalformedFrames) {
    const std::string hello = R"({"kind":"hello"})";
    {
        Pair p;
        p.write(prefixed(hello));
        // The limit is inclusive: a payload of 16 bytes passes a limit of 16.
        EXPECT_EQ(p.connection->receive(static_cast<std::int64_t>(hello.size())).kind, IPCFrame::Kind::hello);
    }
    {
        Pair p;
        p.write(prefixed(hello));
        // One below the payload size. The length prefix alone decides, so the refusal comes before
        // any payload byte is read.
        EXPECT_EQ(receiveError(*p.connection, static_cast<std::int64_t>(hello.size()) - 1),
                  CommandIPCError(CommandIPCErrorCode::messageTooLarge,
                                  "Die Nachricht ist zu groß (16 Bytes, höchstens 15)."));
        char buffer[64];
        EXPECT_EQ(::recv(p.connection->fd(), buffer, sizeof buffer, MSG_DONTWAIT), 16)
            << "the payload stays unread";
    }
    struct Case {
        std::vector<std::uint8_t> bytes;
        CommandIPCError error;
    };
    const CommandIPCError notAFrame(CommandIPCErrorCode::protocolMismatch,
                                    "Die Nachricht ist kein gültiger Rahmen der Command-API-Verbindung.");
    const CommandIPCError closed(CommandIPCErrorCode::connectionClosed,
                                 "Die Gegenseite hat die Verbindung beendet.");
    const std::vector<std::uint8_t> whole = prefixed(hello);
    // Keeps the 4 prefix bytes and 5 of the 16 payload bytes.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 9); // ends inside the payload
    // The prefix counts as unsigned: FF FF FF FF is 4294967295 and too large, not negative. An end
    // of stream gives the same error inside the prefix, inside the payload and before the first
    // byte.
    const Case cases[] = {
        {{0, 0, 0, 0}, CommandIPCError(CommandIPCErrorCode::protocolMismatch, "Leere Nachricht.")},
        {{0xFF, 0xFF, 0xFF, 0xFF},
         CommandIPCError(CommandIPCErrorCode::messageTooLarge,
                         "Die Nachricht ist zu groß (4294967295 Bytes, höchstens 4096).")},
        {prefixed(R"({"id":1})"), notAFrame},
        {prefixed("[1,"), notAFrame},
        {prefixed(std::string(600, '[') + std::string(600, ']')), notAFrame},
        {{0, 0}, closed},
        {cut, closed},
        {{}, closed},
    };
    for (const auto& c : cases) {
        Pair p;
        if (!c.bytes.empty())
            p.write(c.bytes);
        // Bytes already written stay readable after the close, so receive meets them first and the
        // end of the stream after them. With the peer still open, the truncated cases would block.
        p.closePeer();
        EXPECT_EQ(receiveError(*p.connection, 4096), c.error);
    }
}

void ignoreSignal(int) {}

TEST(IPCConnectionReceive, DribbledBytesAndInterruptedReads) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal; // no SA_RESTART: reads really fail with EINTR
    struct sigaction previous {};
    ::sigaction(SIGUSR1, &action, &previous);

    Pair p;
    IPCFrame frame = IPCFrame::makeRequest(7, {"session.get_info"});
    std::vector<std::uint8_t> bytes = frame.encoded();
    // The signals have to hit the thread that sits in receive, which is this one, not the
    // dribbler.
    pthread_t reader = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread dribbler([&] {
        for (std::uint8_t b : bytes) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_EQ(::write(p.peer, &b, 1), 1);
        }
        while (!done) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    IPCFrame received = p.connection->receive(4096);
    // The order matters: the dribbler must have stopped signalling before the previous SIGUSR1
    // handling comes back, because the default action of that signal ends the process.
    done = true;
    dribbler.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(received, frame);
}

TEST(IPCConnectionSend, LargeFramesAndAClosedPeerWithoutSIGPIPE) {
    auto previous = std::signal(SIGPIPE, SIG_DFL); // a signal would end the test process
    Pair p;
    IPCFrame big = IPCFrame::makeError(CommandIPCErrorCode::timeout, std::string(3'000'000, 'x'));
    // The sender blocks once the socket buffer is full, so a second thread has to drain it while
    // send is still running.
    std::thread reader([&] {
        // A duplicate, because a connection closes the descriptor it was given and p.peer is still
        // needed. The duplicate has to be gone before closePeer: while one descriptor of that end
        // is open, the send further down would not find a closed peer.
        IPCConnection peer(::dup(p.peer));
        EXPECT_EQ(peer.receive(maxResponseBytes), big);
    });
    p.connection->send(big); // far more than the socket buffer: partial writes continue
    reader.join();
    // Sending no bytes is allowed and must not throw.
    p.connection->sendRaw({});
    p.closePeer();
    try {
        p.connection->send(IPCFrame::make(IPCFrame::Kind::hello));
        FAIL();
    } catch (const CommandIPCError& e) {
        EXPECT_EQ(e, CommandIPCError(CommandIPCErrorCode::connectionClosed,
                                     "Die Gegenseite hat die Verbindung beendet."));
    }
    std::signal(SIGPIPE, previous);
}

timeval option(int fd, int name) {
    timeval tv{};
    socklen_t length = sizeof tv;
    ::getsockopt(fd, SOL_SOCKET, name, &tv, &length);
    return tv;
}

TEST(IPCConnectionTimeouts, OptionsAndExpiry) {
    Pair p;
    int fd = p.connection->fd();
    p.connection->setTimeouts(1.5, 2.9999999);
    EXPECT_EQ(option(fd, SO_RCVTIMEO).tv_sec, 1);
    EXPECT_EQ(option(fd, SO_RCVTIMEO).tv_usec, 500000);
    EXPECT_EQ(option(fd, SO_SNDTIMEO).tv_sec, 3); // a million microseconds carry into the seconds
    EXPECT_EQ(option(fd, SO_SNDTIMEO).tv_usec, 0);
    // An absent and a negative value both end up as a zero timeval, which the socket options take
    // as no timeout at all.
    p.connection->setTimeouts(std::nullopt, -1.0);
    EXPECT_EQ(option(fd, SO_RCVTIMEO).tv_sec + option(fd, SO_RCVTIMEO).tv_usec, 0);
    EXPECT_EQ(option(fd, SO_SNDTIMEO).tv_sec + option(fd, SO_SNDTIMEO).tv_usec, 0);

    p.connection->setTimeouts(0.05, std::nullopt);
    EXPECT_EQ(
        receiveError(*p.connection, 4096),
        CommandIPCError(CommandIPCErrorCode::timeout, "Die Gegenseite hat nicht rechtzeitig geantwortet."));

    p.connection->setTimeouts(std::nullopt, 0.05);
    try {
        // The 10000 rounds of 64 KiB are an upper bound of about 655 MB, so sends that keep
        // succeeding end in FAIL instead of looping forever.
        for (int i = 0; i < 10000; ++i) // nobody reads: the buffer fills and the send times out
            p.connection->sendRaw(std::vector<std::uint8_t>(65536, 1));
        FAIL();
    } catch (const CommandIPCError& e) {
        EXPECT_EQ(e,
                  CommandIPCError(CommandIPCErrorCode::timeout, "Senden an die Gegenseite dauert zu lange."));
    }
}

TEST(IPCConnectionState, AliveCloseAndShutdown) {
    {
        Pair p;
        EXPECT_TRUE(p.connection->isAlive());
        p.write("x");
        EXPECT_TRUE(p.connection->isAlive()); // unread data counts as alive
        char byte;
        // The pending byte has to be read first, since unread data counts as alive and the next
        // check is about the end of the stream.
        ASSERT_EQ(::read(p.connection->fd(), &byte, 1), 1);
        p.closePeer();
        EXPECT_FALSE(p.connection->isAlive());
        p.connection->close();
        // The second close must do nothing, because the descriptor number may belong to something
        // else by then.
        p.connection->close();
        EXPECT_FALSE(p.connection->isAlive());
        EXPECT_EQ(::fcntl(p.connection->fd(), F_GETFD), -1) << "closed once, and for good";
    }
    {
        Pair p;
        std::thread stopper([&] {
            // Gives the main thread time to block in receive, which a shutdown from another thread
            // has to wake.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p.connection->shutdown();
        });
        EXPECT_EQ(receiveError(*p.connection, 4096).code, CommandIPCErrorCode::connectionClosed);
        stopper.join();
    }
}

TEST(IPCConnectionConnect, AddressesAndRefusals) {
    TestSupport::TempFolder folder("ipc");
    const std::string unavailable = "Brisolette Pro läuft nicht, oder der externe Zugriff ist ausgeschaltet "
                                    "(Einstellungen › KI & Integrationen › Externe KI über MCP).";
    // A connect that works returns the "(kein Fehler)" value, which differs from each error
    // expected below.
    auto connectError = [](const std::string& path) {
        try {
            IPCConnection::connect(path);
        } catch (const CommandIPCError& e) {
            return e;
        }
        return CommandIPCError(CommandIPCErrorCode::transportFailed, "(kein Fehler)");
    };
    EXPECT_EQ(connectError(folder / "missing.sock"),
              CommandIPCError(CommandIPCErrorCode::appUnavailable, unavailable));

    // A socket file without a listener.
    std::string stale = folder / "stale.sock";
    // Closing a bound socket leaves its file in place, so connect finds the path but nobody
    // listening. The user has to get the same message as for a missing file.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = IPCConnection::socketAddress(stale);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), IPCConnection::socketAddressLength(address)),
              0);
    ::close(s);
    EXPECT_EQ(connectError(stale), CommandIPCError(CommandIPCErrorCode::appUnavailable, unavailable));

    // The boundary from both sides: 103 bytes are accepted, 104 are refused with both numbers in
    // the message.
    std::string longest(103, 'a');
    EXPECT_NO_THROW(IPCConnection::socketAddress(longest));
    EXPECT_EQ(connectError(longest + "b"),
              CommandIPCError(CommandIPCErrorCode::transportFailed,
                              "Der Socketpfad ist zu lang (104 Bytes, höchstens 103)."));

    // A listening socket: a round trip, and no descriptor leaks into a spawned program.
    std::string live = folder / "app.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    address = IPCConnection::socketAddress(live);
    ASSERT_EQ(
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), IPCConnection::socketAddressLength(address)),
        0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The kernel completes the connect from the listen queue, so a single thread can connect first
    // and accept afterwards.
    auto client = IPCConnection::connect(live);
    // Plain accept sets no close-on-exec flag, so IPCConnection has to set it on the descriptor it
    // takes over; the spawned shell checks that below.
    IPCConnection server(::accept(listener, nullptr, nullptr));
    client->send(IPCFrame::hello("t", "test"));
    EXPECT_EQ(server.receive(maxHelloBytes), IPCFrame::hello("t", "test"));

    // The shell looks the number up among its own descriptors, which are those that survived the
    // exec. The result is 1 if it is there, 0 if not, and -1 if nothing could be spawned, which
    // fails either expectation.
    auto visibleInChild = [](int fd) {
        std::string script = "test -e /proc/self/fd/" + std::to_string(fd);
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t pid;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WEXITSTATUS(status) == 0 ? 1 : 0;
    };
    EXPECT_EQ(visibleInChild(client->fd()), 0);
    EXPECT_EQ(visibleInChild(server.fd()), 0);
    int inherited = ::dup(client->fd()); // the control: a descriptor without close-on-exec is seen
    EXPECT_EQ(visibleInChild(inherited), 1);
    ::close(inherited);
    ::close(listener);
}

} // namespace
