/*
 * Runs the app's end of the local transport. start() prepares folder, token and socket and
 * launches the accept thread; acceptLoop() asks placeFor() for a place and gives each connection
 * it keeps a thread running serve(). There converse() identifies the peer, checks its hello,
 * admits it and passes its requests one at a time to the handler through perform(), which waits
 * for the Reply. Slots, strike records, token and running state are shared under lock_. The
 * threads are detached and hold the server by shared pointer; stop() wakes or shuts what they wait
 * on, but does not wait for them.
 */
#include "CommandIPC/IPCServer.hpp"

#include "Base/SystemErrorText.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace CommandIPC {

using CommandAPI::CommandError;
using CommandAPI::CommandErrorCode;
using CommandAPI::CommandRequest;
using CommandAPI::CommandResponse;

namespace {

// Both directions are shut: on a Unix stream socket the peer has closed its end or has ended.
bool peerGone(const IPCConnection& connection) {
    // No events are asked for, since poll reports a hang-up regardless, and the zero time-out
    // makes this a mere look, fit for use under lock_. The descriptor of a slot in connections_ is
    // still open, because serve() erases the slot before it closes the socket.
    pollfd hangUp{connection.fd(), 0, 0};
    return ::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & POLLHUP);
}

// German, as every other file and system text the user reads (the C library's follow the locale).
std::string errorText(int error) {
    return Base::FileIO::errorText(error);
}

CommandIPCError failed(const std::string& message) {
    return CommandIPCError(CommandIPCErrorCode::transportFailed, message);
}

// A longer name would make the call fail and leave the thread unnamed, hence the cut:
// "IPC.conn.1234567" has 16 characters and loses its last.
void nameThread(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str()); // the kernel keeps 15 bytes
}

CommandResponse failureResponse(const CommandRequest& request, std::optional<std::int64_t> version,
                                std::string message,
                                std::optional<CommandAPI::CommandContext> context = std::nullopt) {
    return CommandResponse::failure(
        request, version, CommandError(CommandErrorCode::failed, std::move(message)), std::move(context));
}

// Ends the connection so that the peer reads everything we sent, the error frame included: closing a Unix
// socket with unread input resets it, and the peer may then lose our last frame. So: stop writing, discard
// what the peer still sends for a short while, then close.
void lingeringClose(IPCConnection& connection) {
    int fd = connection.fd();
    ::shutdown(fd, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::size_t discarded = 0;
    char buffer[16384];
    // Two bounds apply, whichever comes first: the 500 ms deadline, or 4 MiB discarded, which is
    // 256 full buffers. A peer that keeps sending cannot hold the thread longer.
    while (discarded < (std::size_t{4} << 20)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // The cast rounds down, so less than a millisecond left ends the loop. A negative value
        // must not reach poll, which would then wait without limit.
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer has closed its side and has nothing more to send; an error ends the
        // wait as well.
        if (n <= 0)
            break;
        discarded += static_cast<std::size_t>(n);
    }
    connection.close();
}

} // namespace

// Chooses the best name at hand: the last part of the program's path ("/opt/x/helper" gives
// "helper"), else the name the client gave in its hello, else the process number.
std::string IPCPeer::name() const {
    if (path) {
        std::size_t slash = path->rfind('/');
        return slash == std::string::npos ? *path : path->substr(slash + 1);
    }
    if (client)
        return *client;
    return "Prozess " + std::to_string(pid);
}

CommandIPCServer::Configuration CommandIPCServer::Configuration::make(std::string directory,
                                                                      IPCPeerRequirement requirement,
                                                                      IPCServerInfo server) {
    Configuration c;
    c.directory = std::move(directory);
    c.peerRequirement = std::move(requirement);
    c.server = std::move(server);
    return c;
}

// ---- replies ----

struct CommandIPCServer::Reply::Box {
    // Guards the step from unanswered to answered. The box is shared by the connection's thread,
    // waiting in perform(), and whichever thread calls or drops the Reply.
    std::mutex lock;
    std::condition_variable answered;
    std::optional<CommandResponse> response;
    std::atomic<bool> done{false}; // set under the lock; read without it while the thread looks
};

CommandIPCServer::Reply::Reply(std::shared_ptr<Box> box, CommandRequest request)
    : box_(std::move(box)), request_(std::move(request)) {}

// Takes the first answer and ignores later ones, so a handler that answers and then drops its
// reply, or answers twice, does no harm to the result.
void CommandIPCServer::Reply::operator()(CommandResponse response) {
    if (!box_)
        return;
    {
        std::lock_guard guard(box_->lock);
        if (box_->done)
            return;
        box_->response = std::move(response);
        // Stored after the response and with release order, so that a thread seeing true through
        // the acquire load in perform() also sees the response.
        box_->done.store(true, std::memory_order_release);
    }
    // Notified after unlocking, so the woken thread need not wait for the lock. The Reply's own
    // share keeps the box alive even if perform() has already returned.
    box_->answered.notify_all();
}

// Answers with a failure if nobody has; after a real answer the call has no effect. Without this,
// a handler that drops or throws away its reply would leave perform() waiting for good.
CommandIPCServer::Reply::~Reply() {
    if (box_)
        (*this)(failureResponse(request_, std::nullopt, "Keine Antwort der App."));
}

// ---- the server ----

CommandIPCServer::CommandIPCServer(Configuration configuration, Handler handler, Events events)
    : configuration_(std::move(configuration)), handler_(std::move(handler)), events_(std::move(events)) {}

// The server must be owned by a shared pointer, because start() and the accept loop call
// shared_from_this() for their threads.
std::shared_ptr<CommandIPCServer> CommandIPCServer::create(Configuration configuration, Handler handler,
                                                           Events events) {
    return std::shared_ptr<CommandIPCServer>(
        new CommandIPCServer(std::move(configuration), std::move(handler), std::move(events)));
}

// The accept thread holds a shared pointer to the server, so this does not run while that loop
// does: dropping the last outside pointer does not end a running server, calling stop() does.
CommandIPCServer::~CommandIPCServer() {
    stop();
}

std::string CommandIPCServer::socketPath() const {
    return configuration_.directory + "/" + std::string(socketName);
}

std::string CommandIPCServer::tokenPath() const {
    return configuration_.directory + "/" + std::string(tokenName);
}

bool CommandIPCServer::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

// Counts connections that are still waiting for their hello as well as admitted ones.
std::size_t CommandIPCServer::connectionCount() const {
    std::lock_guard guard(lock_);
    return connections_.size();
}

// Creates the folder if needed and insists on a real directory of this user with mode 0700. It
// throws otherwise, either the file system's error or a CommandIPCError, and start() then goes no
// further.
void CommandIPCServer::prepareDirectory(const std::string& path) {
    std::filesystem::create_directories(path); // throws the file system's own error
    ::chmod(path.c_str(), 0700);               // only a folder we just made; checked below in any case
    struct stat st {};
    // lstat does not follow a link at the last part of the path, so a link to a folder fails the
    // directory test below.
    if (::lstat(path.c_str(), &st) != 0)
        throw failed("Ordner nicht lesbar: " + path);
    if (!S_ISDIR(st.st_mode))
        throw failed("Kein Ordner (oder ein symbolischer Link): " + path);
    if (st.st_uid != ::getuid())
        throw failed("Der Ordner gehört einem anderen Benutzer: " + path);
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        throw failed("Rechte des Ordners lassen sich nicht auf 0700 setzen: " + path);
}

// Creates the file and fails if anything already lies at the path, a link included; start()
// therefore removes leftovers first.
void CommandIPCServer::writePrivateFile(const std::string& text, const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failed("Token-Datei lässt sich nicht anlegen: " + errorText(errno));
    // The umask can take bits from the mode given to open: with 0200 the file would be 0400, and
    // the client's readToken() accepts exactly 0600.
    if (::fchmod(fd, 0600) != 0) {
        int error = errno;
        ::close(fd);
        throw failed("Rechte der Token-Datei: " + errorText(error));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Kept before close(), which may overwrite errno.
            int error = errno;
            ::close(fd);
            throw failed("Token-Datei: " + errorText(error));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Does nothing when already running. Each later step undoes the files and descriptors of the
// earlier ones before it throws, and the running state is set only at the end, so a failed start
// can be repeated. lock_ is held throughout, so isRunning() and stop() wait for the probe too.
void CommandIPCServer::start() {
    std::lock_guard guard(lock_);
    if (running_)
        return;
    const std::string socket = socketPath();
    const std::string tokenFile = tokenPath();
    // Built first because it throws on a path that is too long, before anything is created on
    // disk.
    sockaddr_un address = IPCConnection::socketAddress(socket);
    prepareDirectory(configuration_.directory);

    // The probe runs on the caller's (the app's main) thread: a listener that answers but accepts nothing is
    // another instance too, not a reason to wait or to take its files.
    bool otherInstance = false;
    try {
        // Being accepted proves a listener, and so does a time-out. Other failures, such as a
        // refused connection, are taken to mean that files were left by an instance that has
        // ended; its socket file has to go, or bind() would fail on the existing name.
        IPCConnection::connect(socket, 1.0)->close();
        otherInstance = true;
    } catch (const CommandIPCError& e) {
        otherInstance = e.code == CommandIPCErrorCode::timeout;
        if (!otherInstance) {
            ::unlink(socket.c_str());
            ::unlink(tokenFile.c_str());
        }
    }
    if (otherInstance)
        throw failed("Der externe Zugriff läuft schon in einer anderen Instanz von Brisolette Pro.");

    unsigned char random[tokenBytes];
    std::size_t filled = 0;
    // getrandom may be interrupted or deliver fewer bytes than asked for, so the loop runs until
    // all 32 are filled.
    while (filled < sizeof random) {
        ssize_t n = ::getrandom(random + filled, sizeof random - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw failed("Interner Fehler: " + errorText(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    // Each byte becomes two digits, high half first: 0xA7 gives "a7". The 32 bytes make a token of
    // 64 characters, plain text that survives JSON and the client's trimming.
    for (unsigned char b : random) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    // Written before the socket exists, so a client that can connect already finds the token.
    writePrivateFile(token, tokenFile);

    // Non-blocking, because a client may vanish between poll and accept; a blocking accept would
    // then hang and miss the wake-up from stop().
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        int error = errno;
        ::unlink(tokenFile.c_str());
        throw failed("Socket nicht verfügbar: " + errorText(error));
    }
    // The order matters: bind creates the socket file, chmod narrows it to its owner, and only
    // then does listen let connections in.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address),
               IPCConnection::socketAddressLength(address)) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener, 16) != 0) {
        int error = errno;
        ::close(listener);
        ::unlink(socket.c_str());
        ::unlink(tokenFile.c_str());
        throw failed("Der Socket der App lässt sich nicht öffnen: " + errorText(error));
    }
    // One eventfd, two descriptors: stop() writes and closes its own, the accept thread closes the other.
    int wake = ::eventfd(0, EFD_CLOEXEC);
    // Both descriptors share one counter, so a write to this one makes the other readable. If
    // eventfd failed, -1 is passed on and the single test below covers both calls.
    int wakeWrite = wake < 0 ? -1 : ::fcntl(wake, F_DUPFD_CLOEXEC, 0);
    if (wakeWrite < 0) {
        int error = errno;
        if (wake >= 0)
            ::close(wake);
        ::close(listener);
        ::unlink(socket.c_str());
        ::unlink(tokenFile.c_str());
        throw failed("Interner Fehler: " + errorText(error));
    }
    // Published only now that nothing above can fail any more. The new thread needs lock_ before
    // it can place a connection, and so sees these values complete.
    token_ = token;
    wakeWrite_ = wakeWrite;
    running_ = true;
    std::thread([self = shared_from_this(), listener, wake] {
        nameThread("IPC.accept");
        self->acceptLoop(listener, wake);
    }).detach();
}

// Ends the service; a second call, or one before start(), returns at once. The state changes under
// the lock, the system calls follow outside it. Threads may still be finishing when this returns:
// one whose handler is at work stays in perform() until the reply comes.
void CommandIPCServer::stop() {
    int wake;
    std::vector<std::shared_ptr<IPCConnection>> open;
    {
        std::lock_guard guard(lock_);
        if (!running_)
            return;
        running_ = false;
        // An empty expected token matches nothing in checkHello(), so a hello that arrives during
        // the stop is refused.
        token_.clear();
        wake = wakeWrite_;
        wakeWrite_ = -1;
        // The copied pointers keep the connections alive even if their threads erase the slots
        // meanwhile.
        for (const auto& [n, slot] : connections_)
            open.push_back(slot.connection);
    }
    // An eventfd takes writes of exactly 8 bytes; the added 1 makes the accept thread's end
    // readable.
    std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    ::close(wake);
    // Blocked receives see the end of the stream, and converse() returns; closing is left to each
    // connection's own thread.
    for (const auto& c : open)
        c->shutdown();
    ::unlink(socketPath().c_str());
    ::unlink(tokenPath().c_str());
}

void CommandIPCServer::acceptLoop(int listener, int wakeRead) {
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // The pause keeps a persistent poll failure from spinning the thread; an interruption
            // is simply retried.
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // The wake-up is looked at before the listener, so pending connections cannot delay a
        // stop.
        if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); // blocking: not inherited on Linux
        if (fd < 0)
            continue;
        auto connection = std::make_shared<IPCConnection>(fd);
        ucred credentials{};
        socklen_t length = sizeof credentials;
        bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
        // A peer that cannot be identified gets a user number that is not ours, and is therefore
        // treated in placeFor() like another user's program.
        pid_t pid = known ? credentials.pid : 0;
        uid_t uid = known ? credentials.uid : uid_t(-1);
        std::unique_lock guard(lock_);
        // stop() may have run since the poll. A slot added now would be missing from its list, and
        // that connection would not be shut.
        if (!running_) {
            guard.unlock();
            connection->close();
            break;
        }
        // The loop never waits on a peer: a refusal is sent and lingered over on a thread of its own.
        if (auto refusal = placeFor(pid, uid, std::chrono::steady_clock::now())) {
            // Released before refusing, because refuseAside() may call the event callback on this
            // thread, and a callback asking for connectionCount() needs the lock.
            guard.unlock();
            // Quiet refusals get neither an error frame nor an event, so a flood costs one close
            // per connection.
            if (refusal->quiet) {
                connection->close();
                continue;
            }
            refuseAside(connection, CommandIPCErrorCode::connectionLimit, refusal->message);
            continue;
        }
        std::int64_t number = nextConnection_++;
        // Entered before the thread starts, so serve() and converse() can rely on finding the slot
        // unless it was dropped to make room. It begins as not admitted.
        connections_[number] = {connection, pid, std::chrono::steady_clock::now(), false, uid};
        guard.unlock();
        std::thread([self = shared_from_this(), connection, number] {
            nameThread("IPC.conn." + std::to_string(number));
            self->serve(connection, number);
        }).detach();
    }
    ::close(listener);
    ::close(wakeRead);
}

std::string CommandIPCServer::clientLimitText() const {
    return "Es sind schon " + std::to_string(configuration_.maxConnections) +
           " Clients mit Brisolette Pro verbunden.";
}

// Records one misstep of a process and, past the free ones, sets the time until which placeFor()
// turns it away. The caller holds lock_.
void CommandIPCServer::strike(pid_t pid, uid_t uid, std::chrono::steady_clock::time_point now) {
    // Keeps the table from growing without end under ever new process numbers: above 1024 entries,
    // those whose ban is over and whose last strike is more than 10 s old are removed.
    if (peers_.size() > 1024)
        std::erase_if(peers_, [&](const auto& entry) {
            return entry.second.until < now && now - entry.second.last > std::chrono::seconds(10);
        });
    PeerRecord& record = peers_[{uid, pid}];
    if (now - record.last > std::chrono::seconds(10))
        record.strikes = 0; // an old slip is forgiven
    record.last = now;
    if (++record.strikes <= configuration_.freeStrikes)
        return;
    // The wait doubles with each strike past the free ones. With freeStrikes 3, the fourth strike
    // waits firstBackOff, the fifth twice and the sixth four times that, up to longestBackOff. The
    // exponent stops at 30 so that the product stays finite.
    double wait = std::min(configuration_.longestBackOff,
                           configuration_.firstBackOff *
                               std::exp2(std::min(record.strikes - configuration_.freeStrikes - 1, 30)));
    record.until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(wait));
}

// Decides whether a new connection may stay: no value means yes, a Refusal says why not. It can
// change state, adding strikes and dropping a waiting connection to make room. The caller holds
// lock_ and enters the newcomer's slot before releasing it, so the counts stay true.
std::optional<CommandIPCServer::Refusal>
CommandIPCServer::placeFor(pid_t pid, uid_t uid, std::chrono::steady_clock::time_point now) {
    // First and cheapest: a flood's connections mostly come while its process is turned away.
    if (auto record = peers_.find({uid, pid}); record != peers_.end() && now < record->second.until)
        return Refusal{"", true};
    std::int64_t admitted = 0, waiting = 0, waitingHere = 0, waitingOfUser = 0;
    for (const auto& [n, slot] : connections_) {
        // A client that has gone while its answer is still being made holds no place: a bridge that was
        // ended right after its hello would otherwise keep the real one out until the app's main thread
        // came to its request.
        admitted += slot.admitted && !peerGone(*slot.connection) ? 1 : 0;
        if (slot.admitted)
            continue;
        ++waiting;
        waitingHere += slot.pid == pid && slot.uid == uid ? 1 : 0;
        waitingOfUser += slot.uid == uid ? 1 : 0;
    }
    // Checked again at admission in converse(); refusing here already spares the newcomer a hello
    // that could not succeed at this moment.
    if (admitted >= configuration_.maxConnections)
        return Refusal{clientLimitText()};
    if (waitingHere >= configuration_.maxWaitingPerPeer) {
        // Each further attempt counts as a strike, so a process that keeps opening connections
        // soon meets the quiet refusal at the top.
        strike(pid, uid, now);
        return Refusal{"Dieses Programm hat schon " + std::to_string(waitingHere) +
                       " Verbindungen ohne Anmeldung offen."};
    }
    // Another user's program is refused once it is identified; it may not crowd out ours meanwhile.
    if (uid != ::getuid() && waitingOfUser >= 1)
        return Refusal{"", true};
    if (waiting < configuration_.maxWaiting)
        return std::nullopt;
    // Crowded: a process holding more places than the newcomer's gives its oldest up; else the connection
    // that has waited longest gives way, if it has had its short chance.
    std::map<std::pair<uid_t, pid_t>, std::int64_t> held;
    // Counts the waiting places per user and process. The newcomer has no slot yet and is not
    // included.
    for (const auto& [n, slot] : connections_)
        if (!slot.admitted)
            ++held[{slot.uid, slot.pid}];
    auto most = std::max_element(held.begin(), held.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    auto victim = connections_.end();
    // The + 1 stands for the newcomer. If the largest holder has 4 and the newcomer's process 2, 4
    // > 3 holds and both end at 3. With 3 against 2 nothing would be gained, so age decides
    // instead.
    if (most != held.end() && most->second > waitingHere + 1) {
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (!it->second.admitted && std::pair{it->second.uid, it->second.pid} == most->first &&
                (victim == connections_.end() || it->second.accepted < victim->second.accepted))
                victim = it;
    } else {
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (!it->second.admitted &&
                (victim == connections_.end() || it->second.accepted < victim->second.accepted))
                victim = it;
        // Even the oldest waiting connection keeps its place until crowdedHelloTimeout has passed;
        // then no victim is left and the newcomer is refused.
        const auto grace = std::chrono::duration<double>(configuration_.crowdedHelloTimeout);
        if (victim != connections_.end() && now - victim->second.accepted < grace)
            victim = connections_.end();
    }
    if (victim == connections_.end())
        return Refusal{
            "Zu viele Verbindungen warten auf ihre Anmeldung. Bitte gleich noch einmal versuchen."};
    // Done before the erase, which ends the slot these values come from. The dropped connection's
    // own thread finds no slot in serve() and so adds no second strike.
    strike(victim->second.pid, victim->second.uid, now);
    victim->second.connection->shutdown(); // its thread ends the conversation and frees nothing twice
    // Erased here rather than left to its thread, so the place is free at once.
    connections_.erase(victim);
    return std::nullopt;
}

void CommandIPCServer::refuseAside(std::shared_ptr<IPCConnection> connection, CommandIPCErrorCode code,
                                   std::string message) {
    // Under a flood, refusals beyond a few in flight are plain closes rather than one thread each.
    if (refusing_.fetch_add(1) >= 16) {
        refusing_.fetch_sub(1);
        report({IPCServerEvent::Kind::rejected, {}, message});
        connection->close();
        return;
    }
    std::thread([self = shared_from_this(), connection, code, message = std::move(message)] {
        nameThread("IPC.refuse");
        // Bounds each blocking write to a peer that does not read, so the thread does not linger
        // on it.
        connection->setTimeouts(1.0, 1.0);
        self->refuse(*connection, code, message);
        lingeringClose(*connection);
        // Given back after the lingering close, so the limit covers the whole life of these
        // threads.
        self->refusing_.fetch_sub(1);
    }).detach();
}

void CommandIPCServer::report(const IPCServerEvent& event) const {
    if (events_)
        events_(event);
}

// Sends the reason and reports it. A failed send is ignored, as the peer may be gone, and the
// event is still reported. The connection stays open: serve() or refuseAside() closes it, leaving
// the peer time to read the frame.
void CommandIPCServer::refuse(IPCConnection& connection, CommandIPCErrorCode code,
                              const std::string& message) {
    try {
        connection.sendRaw(IPCFrame::makeError(code, message).encoded());
    } catch (...) {
    }
    report({IPCServerEvent::Kind::rejected, {}, message});
}

// Picks the text by what was replaced since it started, so the user learns which program to
// restart: both, the helper's client, or the app. The last text, with neither replaced, names the
// requirement that was checked.
std::string CommandIPCServer::rejection(const std::string& name, const IPCPeerRequirement& requirement,
                                        bool peerReplaced, bool appReplaced) {
    std::string text = "„" + name;
    if (peerReplaced && appReplaced)
        return text +
               "“ und Brisolette Pro laufen noch in einem früheren Stand: Beide wurden seit ihrem Start neu "
               "gebaut oder aktualisiert. Bitte Brisolette Pro und den KI-Client (z. B. Claude Desktop) ganz "
               "beenden und neu starten.";
    if (peerReplaced)
        return text +
               "“ läuft noch in einem früheren Stand: Brisolette Pro wurde seit dem Start des Helfers neu "
               "gebaut oder aktualisiert. Bitte den KI-Client (z. B. Claude Desktop) ganz beenden und neu "
               "starten; er startet dann den aktuellen Helfer.";
    if (appReplaced)
        return text +
               "“ passt nicht zur laufenden App: Brisolette Pro wurde seit seinem Start neu gebaut oder "
               "aktualisiert. Bitte Brisolette Pro beenden und neu starten.";
    return text + "“ ist nicht der Helfer dieser App (geprüft: " + requirement.title() + ").";
}

// Checks the user first, then the program behind the connection, and throws peerRejected on
// failure. With sameUser the user check is enough, and the path may remain empty.
IPCPeer CommandIPCServer::identify(int fd, std::int64_t number) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        throw CommandIPCError(CommandIPCErrorCode::peerRejected,
                              "Der Benutzer des verbindenden Programms lässt sich nicht feststellen.");
    if (credentials.uid != ::getuid())
        throw CommandIPCError(CommandIPCErrorCode::peerRejected,
                              "Ein Programm eines anderen Benutzers (UID " + std::to_string(credentials.uid) +
                                  ") wollte sich verbinden.");
    IPCPeer peer;
    peer.connection = number;
    peer.pid = credentials.pid;
    auto code = CodeSigning::peerCode(fd);
    if (code)
        peer.path = CodeSigning::path(*code);
    const IPCPeerRequirement& requirement = configuration_.peerRequirement;
    if (requirement.kind != IPCPeerRequirement::Kind::sameUser) {
        // A peer whose file was replaced after it started runs code we cannot read any more: refused too.
        bool peerReplaced = code && CodeSigning::fileReplaced(*code);
        // The order counts: an absent code ends the test before satisfies() would read it.
        if (!code || peerReplaced || !CodeSigning::satisfies(*code, requirement)) {
            std::string name = peer.path ? IPCPeer{0, 0, peer.path, "", std::nullopt}.name()
                                         : "Prozess " + std::to_string(peer.pid);
            // Asked only when refusing, to choose the wording; without the callback the app counts
            // as not replaced.
            bool appReplaced = configuration_.appFileReplaced ? configuration_.appFileReplaced() : false;
            throw CommandIPCError(CommandIPCErrorCode::peerRejected,
                                  rejection(name, requirement, peerReplaced, appReplaced));
        }
    }
    peer.verification = requirement.title();
    return peer;
}

// Returns a copy, so the comparison in checkHello() runs without the lock while stop() may clear
// the original.
std::string CommandIPCServer::token() const {
    std::lock_guard guard(lock_);
    return token_;
}

// Returns the reason for refusal, or nothing if the hello is good. The version is compared before
// the token, so a client of another build hears about the mismatch rather than a bad token.
std::optional<CommandIPCError> CommandIPCServer::checkHello(const IPCFrame& hello,
                                                            const std::string& expected) {
    if (hello.kind != IPCFrame::Kind::hello)
        return CommandIPCError(CommandIPCErrorCode::unauthorized,
                               "Vor jeder Anfrage muss sich der Client mit dem Token anmelden.");
    // A missing version differs from any number and is refused here too.
    if (hello.protocolVersion != CommandIPC::protocolVersion)
        return CommandIPCError(
            CommandIPCErrorCode::protocolMismatch,
            "Die App spricht Protokoll " + std::to_string(CommandIPC::protocolVersion) + ", der Client " +
                (hello.protocolVersion ? std::to_string(*hello.protocolVersion) : std::string("keines")) +
                ". Helfer und App müssen aus demselben Build stammen.");
    if (!hello.token)
        return CommandIPCError(CommandIPCErrorCode::unauthorized, "Token fehlt.");
    const std::string& token = *hello.token;
    // The test for an empty expected token matters after stop(): without it an empty token from
    // the client would match.
    bool matches = !expected.empty() && expected.size() == token.size();
    if (matches) {
        // volatile: every byte is compared, so the time does not tell how many leading characters were right.
        volatile unsigned char difference = 0;
        // Differences gather through the or: '5' against '7' is 0x35 ^ 0x37 = 0x02, and that bit
        // stays set whatever follows.
        for (std::size_t i = 0; i < expected.size(); ++i)
            difference = difference | static_cast<unsigned char>(expected[i] ^ token[i]);
        matches = difference == 0;
    }
    if (!matches)
        return CommandIPCError(CommandIPCErrorCode::unauthorized,
                               "Token ungültig. Wurde die App neu gestartet, den Helfer neu starten.");
    return std::nullopt;
}

// Blocks the connection's thread until the handler's Reply is called or dropped, from whatever
// thread. There is no time limit here; the wait ends because the last step of a Reply's life is an
// answer.
CommandResponse CommandIPCServer::perform(const CommandRequest& request, const IPCPeer& peer) {
    auto box = std::make_shared<Reply::Box>();
    try {
        handler_(request, peer, Reply(box, request));
    } catch (...) {
        // A throwing handler has dropped its reply, which answered for it.
    }
    // Most answers come from the main thread within a fraction of a millisecond: looking for one that long
    // spares the futex wake-up, which costs more than the rest of a short round trip.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    while (!box->done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    std::unique_lock guard(box->lock);
    // If the look above found the answer, the predicate is already true and no wait takes place.
    // Relaxed order is enough here, because the lock orders the accesses.
    box->answered.wait(guard, [&] { return box->done.load(std::memory_order_relaxed); });
    // Moved out: the box is this thread's alone once answered, and an output can be megabytes.
    return box->response ? std::move(*box->response)
                         : failureResponse(request, std::nullopt, "Keine Antwort der App.");
}

void CommandIPCServer::sendResponse(CommandResponse response, std::int64_t id, const CommandRequest& request,
                                    IPCConnection& connection) {
    // Copied before the response is moved into the frame, since the replacement below still needs
    // them.
    const auto version = response.version;
    auto context = response.context;
    auto bytes = IPCFrame::makeResponse(id, std::move(response)).encoded();
    // The client refuses a frame above its own limit and drops the connection, so an oversized
    // answer is swapped for a small failure. It carries the same id, and the conversation goes on.
    if (static_cast<std::int64_t>(bytes.size()) - 4 > configuration_.maxResponseBytes) {
        CommandResponse replacement = failureResponse(
            request, version,
            "Die Antwort wäre größer als " + std::to_string(configuration_.maxResponseBytes / 1048576) +
                " MB. Bitte kleinere Seiten abfragen (offset und limit).",
            std::move(context));
        bytes = IPCFrame::makeResponse(id, replacement).encoded();
    }
    connection.sendRaw(bytes);
}

// The body of a connection's thread: hold the conversation, free the place, close, report. Being
// the only caller of converse(), it is also where exceptions from a failed send end.
void CommandIPCServer::serve(std::shared_ptr<IPCConnection> connection, std::int64_t number) {
    std::optional<IPCPeer> admitted;
    try {
        converse(*connection, number, admitted);
    } catch (...) {
        // Every way out ends the conversation the same way.
    }
    {
        // The place is free once the conversation is over, not after the peer has read its last frame.
        std::lock_guard guard(lock_);
        // The slot is missing when placeFor() dropped this connection to make room; its strike was
        // counted there.
        if (auto slot = connections_.find(number); slot != connections_.end()) {
            // Gone without a hello: one more reason to turn this process away for a while.
            if (!admitted && !slot->second.spoke)
                strike(slot->second.pid, slot->second.uid, std::chrono::steady_clock::now());
            connections_.erase(slot);
        }
    }
    // Outside the lock, as it can take up to half a second.
    lingeringClose(*connection);
    // admitted is filled just before the connected event, so a disconnected event has a connected
    // one before it.
    if (admitted)
        report({IPCServerEvent::Kind::disconnected, *admitted, ""});
}

// Holds one conversation: identify, hello, admission, welcome, then requests until the peer leaves
// or breaks the protocol. Returning is enough to end it, as serve() cleans up. admitted is set
// only after the welcome has been sent.
void CommandIPCServer::converse(IPCConnection& connection, std::int64_t number,
                                std::optional<IPCPeer>& admitted) {
    connection.setTimeouts(configuration_.helloTimeout, 10.0);
    IPCPeer peer;
    try {
        peer = identify(connection.fd(), number);
    } catch (const CommandIPCError& e) {
        refuse(connection, e.code, e.message);
        return;
    }
    // One deadline for the whole hello: a peer sending a byte now and then must not hold the slot longer.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::clamp(configuration_.helloTimeout, 0.001, 1e6)));
    IPCFrame hello;
    try {
        // The same deadline covers length and payload, and the limit for a hello is 4096 bytes, so
        // a stranger can claim little time or memory.
        hello = connection.receive(maxHelloBytes, deadline);
    } catch (const CommandIPCError& e) {
        switch (e.code) {
        case CommandIPCErrorCode::messageTooLarge:
            refuse(connection, e.code, e.message);
            return;
        // Sent as unauthorized, not timeout: the client turns a timeout frame after a request into
        // a text about an unanswered action.
        case CommandIPCErrorCode::timeout:
            refuse(connection, CommandIPCErrorCode::unauthorized,
                   "Keine Anmeldung innerhalb von " +
                       std::to_string(static_cast<long long>(std::trunc(configuration_.helloTimeout))) +
                       " s.");
            return;
        // Nobody is left to read a reason, so no frame is sent and no rejection is reported.
        case CommandIPCErrorCode::connectionClosed:
            return;
        default:
            refuse(connection, CommandIPCErrorCode::protocolMismatch, e.message);
            return;
        }
    }
    {
        std::lock_guard guard(lock_);
        // Set for any whole frame, even one with a wrong token: serve() counts a strike only
        // against peers that ended without getting this far.
        if (auto slot = connections_.find(number); slot != connections_.end())
            slot->second.spoke = true;
    }
    if (auto refusal = checkHello(hello, token())) {
        refuse(connection, refusal->code, refusal->message);
        return;
    }
    {
        // Several waiting connections may say hello at once: only as many are admitted as there are places.
        std::unique_lock guard(lock_);
        auto slot = connections_.find(number);
        if (slot == connections_.end()) // dropped to make room while it spoke
            return;
        std::int64_t admittedNow = 0;
        // Counted anew, since places may have filled after the accept. With maxConnections 4 and 3
        // admitted, two waiting peers can both send a good hello: the first gets the last place,
        // the second is refused.
        for (const auto& [n, other] : connections_)
            admittedNow += other.admitted && !peerGone(*other.connection) ? 1 : 0;
        if (admittedNow >= configuration_.maxConnections) {
            // refuse() writes to the socket and calls the event callback, neither of which should
            // happen under the lock.
            guard.unlock();
            refuse(connection, CommandIPCErrorCode::connectionLimit, clientLimitText());
            return;
        }
        slot->second.admitted = true;
        // A successful hello wipes the earlier strikes of this process, so a client that first
        // stumbled starts afresh.
        peers_.erase({slot->second.uid, slot->second.pid});
    }
    try {
        connection.send(IPCFrame::welcome(configuration_.server));
    } catch (...) {
        // No connected event has been reported yet and admitted is still empty, so serve() reports
        // no disconnect either.
        return;
    }
    peer.client = hello.client;
    admitted = peer;
    report({IPCServerEvent::Kind::connected, peer, ""});
    // An admitted client may stay idle as long as it likes; the receive ends when the peer closes
    // or stop() shuts the socket. Sends keep their limit, so a client that does not read cannot
    // block the thread for good.
    connection.setTimeouts(std::nullopt, 10.0);

    for (;;) {
        IPCFrame frame;
        try {
            frame = connection.receive(configuration_.maxRequestBytes);
        } catch (const CommandIPCError& e) {
            // Both errors end the conversation: after an oversized length the payload is still
            // unread, and its bytes would be taken for the next length. The peer gets the reason
            // first, if it can still be sent.
            if (e.code == CommandIPCErrorCode::messageTooLarge ||
                e.code == CommandIPCErrorCode::protocolMismatch) {
                try {
                    connection.sendRaw(IPCFrame::makeError(e.code, e.message).encoded());
                } catch (...) {
                }
            }
            return;
        }
        // Without an id the answer could not be matched to its request, so a frame lacking one is
        // refused like a wrong kind.
        if (frame.kind != IPCFrame::Kind::request || !frame.id || !frame.request) {
            try {
                connection.sendRaw(
                    IPCFrame::makeError(CommandIPCErrorCode::protocolMismatch, "Erwartet wird eine Anfrage.")
                        .encoded());
            } catch (...) {
            }
            return;
        }
        // The next frame is read only after this answer is out, so a client's requests run
        // strictly in order. A failed send leaves the loop as an exception, which serve() catches.
        sendResponse(perform(*frame.request, *admitted), *frame.id, *frame.request, connection);
    }
}

} // namespace CommandIPC
