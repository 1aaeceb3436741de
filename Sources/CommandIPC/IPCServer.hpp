#pragma once

// The app's end of the command transport: a private folder with a fresh token and a listening socket, one
// accept thread, one thread per admitted client; each client is identified, greeted and then served one
// request at a time.
//
// Held by shared_ptr; its accept thread and connection threads keep it alive, and stop() waits for none of them.
// Each request is answered through a Reply; a reply dropped unanswered answers "Keine Antwort der App.". The wake is
// one eventfd with a descriptor for each side. A refused or ended connection is closed lingeringly (stop writing,
// discard input briefly, then close), because closing a Unix socket with unread input can make the peer lose the
// error frame. The hello has one deadline for the whole frame, so a peer that sends a byte now and then cannot hold
// a slot past helloTimeout.
//
// Places are counted apart: maxConnections for clients that said hello (one whose peer has hung up, POLLHUP, while
// its answer is still being made counts no more), maxWaiting for connections before their hello, at most
// maxWaitingPerPeer of them from one process (uid and pid). When the waiting places are full, a process holding more
// places than the newcomer's gives its oldest up, else the longest waiter once it has waited crowdedHelloTimeout. A
// process whose connections end without any frame gets a strike; past freeStrikes within a short window it is turned
// away for firstBackOff doubling up to longestBackOff, its connections closed at the accept without a frame or a
// thread; a hello clears its record. A place is freed as soon as its conversation ends, before the lingering close,
// and refusals at the accept are sent and lingered over on a bounded set of threads of their own (beyond that a
// plain close), so the accept loop never waits on a peer and a flooding client of the same user (ipc_flood.py)
// cannot keep the real bridge out.
//
// A connection's thread waits for its answer by first watching the reply's atomic done briefly (yielding) and only
// then sleeping on the condition variable: most answers come from the main thread within that time, and a futex
// wake-up costs more than the rest of a short round trip. The answer is moved out of its reply into the frame.
// start() probes for another instance with a short connect time-out (it runs on the app's main thread); a socket
// that answers but accepts nothing (backlog full) counts as another instance, so its files stay.

#include "CommandIPC/CodeSigning.hpp"
#include "CommandIPC/CommandIPC.hpp"
#include "CommandIPC/IPCConnection.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace CommandIPC {

struct IPCPeer {
    std::int64_t connection = 0;
    pid_t pid = 0;
    std::optional<std::string> path;
    std::string verification;
    std::optional<std::string> client;

    std::string name() const;
    bool operator==(const IPCPeer&) const = default;
};

struct IPCServerEvent {
    enum class Kind { connected, disconnected, rejected };
    Kind kind = Kind::rejected;
    IPCPeer peer;        // connected, disconnected
    std::string message; // rejected
    bool operator==(const IPCServerEvent&) const = default;
};

class CommandIPCServer : public std::enable_shared_from_this<CommandIPCServer> {
  public:
    struct Configuration {
        std::string directory;
        IPCPeerRequirement peerRequirement;
        IPCServerInfo server;
        std::int64_t maxConnections = 4; // clients that said hello
        // Connections that have not said hello yet, in all and from one process: a client that opens
        // sockets and never speaks cannot take the slots the real bridge needs.
        std::int64_t maxWaiting = 16;
        std::int64_t maxWaitingPerPeer = 4;
        // When every waiting place is taken, a newcomer takes the place of one that has waited this long.
        double crowdedHelloTimeout = 0.25;
        // A process whose connections keep ending without a hello is turned away for a while after this many,
        // the while doubling from the first back-off up to the longest.
        int freeStrikes = 8;
        double firstBackOff = 0.05;
        double longestBackOff = 5.0;
        std::int64_t maxRequestBytes = CommandIPC::maxRequestBytes;
        std::int64_t maxResponseBytes = CommandIPC::maxResponseBytes;
        double helloTimeout = 5.0;
        std::function<bool()> appFileReplaced = CodeSigning::ownFileReplaced;

        static Configuration make(std::string directory, IPCPeerRequirement requirement,
                                  IPCServerInfo server);
    };

    // The answer to one request. A reply dropped without an answer answers "Keine Antwort der App.".
    class Reply {
      public:
        void operator()(CommandAPI::CommandResponse response);
        Reply(Reply&&) noexcept = default;
        Reply& operator=(Reply&&) noexcept = default;
        ~Reply();

      private:
        struct Box;
        explicit Reply(std::shared_ptr<Box> box, CommandAPI::CommandRequest request);
        std::shared_ptr<Box> box_;
        CommandAPI::CommandRequest request_;
        friend class CommandIPCServer;
    };

    // Called on the connection's thread; it may answer at once or later from any thread.
    using Handler = std::function<void(const CommandAPI::CommandRequest&, const IPCPeer&, Reply)>;
    using Events = std::function<void(const IPCServerEvent&)>;

    static std::shared_ptr<CommandIPCServer> create(Configuration configuration, Handler handler,
                                                    Events events = nullptr);
    ~CommandIPCServer();

    void start();
    void stop(); // does not wait for the threads
    bool isRunning() const;
    std::size_t connectionCount() const;
    std::string socketPath() const;
    std::string tokenPath() const;

    // The rejection text for a peer whose code does not satisfy the requirement.
    static std::string rejection(const std::string& name, const IPCPeerRequirement& requirement,
                                 bool peerReplaced, bool appReplaced);

    // The verdict on a client's first frame: nothing for a hello of this protocol version that carries the
    // token `expected`, else the refusal's code and text. An empty `expected` admits no one; every byte of
    // the token is compared, so the time does not tell how many leading characters were right.
    static std::optional<CommandIPCError> checkHello(const IPCFrame& hello, const std::string& expected);

  private:
    CommandIPCServer(Configuration configuration, Handler handler, Events events);
    static void prepareDirectory(const std::string& path);
    static void writePrivateFile(const std::string& text, const std::string& path);
    void acceptLoop(int listener, int wakeRead);
    void refuse(IPCConnection& connection, CommandIPCErrorCode code, const std::string& message);
    void serve(std::shared_ptr<IPCConnection> connection, std::int64_t number);
    void converse(IPCConnection& connection, std::int64_t number, std::optional<IPCPeer>& admitted);
    IPCPeer identify(int fd, std::int64_t number);
    std::string token() const;
    CommandAPI::CommandResponse perform(const CommandAPI::CommandRequest& request, const IPCPeer& peer);
    void sendResponse(CommandAPI::CommandResponse response, std::int64_t id,
                      const CommandAPI::CommandRequest& request, IPCConnection& connection);
    void report(const IPCServerEvent& event) const;

    const Configuration configuration_;
    const Handler handler_;
    const Events events_;
    mutable std::mutex lock_;
    bool running_ = false;
    int wakeWrite_ = -1;
    std::string token_;
    struct Slot {
        std::shared_ptr<IPCConnection> connection;
        pid_t pid = 0;
        std::chrono::steady_clock::time_point accepted;
        bool admitted = false;
        uid_t uid = 0;
        bool spoke = false; // a frame came before the conversation ended

    };
    // Connections of one process that ended without a hello, and until when it is turned away.
    struct PeerRecord {
        int strikes = 0;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::time_point until;
    };
    struct Refusal {
        std::string message;
        bool quiet = false; // a throttled peer: closed without a frame or a thread
    };
    // Whether a new connection may wait for its hello; makes room by dropping a waiter of the peer that
    // holds the most places, or a long waiter, if need be. Called under the lock.
    std::optional<Refusal> placeFor(pid_t pid, uid_t uid, std::chrono::steady_clock::time_point now);
    void strike(pid_t pid, uid_t uid, std::chrono::steady_clock::time_point now);
    std::map<std::pair<uid_t, pid_t>, PeerRecord> peers_;
    std::string clientLimitText() const;
    void refuseAside(std::shared_ptr<IPCConnection> connection, CommandIPCErrorCode code,
                     std::string message);
    std::map<std::int64_t, Slot> connections_;
    std::atomic<int> refusing_{0};
    std::int64_t nextConnection_ = 1;
};

} // namespace CommandIPC
