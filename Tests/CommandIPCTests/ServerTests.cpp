/*
 * Runs CommandIPCServer in the test process and talks to it through real socket files, from this
 * process and from spawned or forked ones. A Fixture starts a server in a temporary folder with a
 * handler and a Recorder that collects the server's events. Its admitted() performs the handshake
 * of connect, hello with the token and welcome, after which requests may follow. refusal() reads
 * the error frame and the end of stream that a refused client gets. Handlers and event callbacks
 * may run on other threads than the test, so what they share with it is atomic, locked or held by
 * shared pointers.
 */
#include "CommandIPC/IPCServer.hpp"

#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace CommandIPC;
using CommandAPI::CommandRequest;
using CommandAPI::CommandResponse;
using CommandAPI::JSONValue;

namespace CommandIPC {
// Has to be in the namespace of CommandIPCError for GoogleTest to find it, so that failed
// comparisons show the wire name and the text.
inline void PrintTo(const CommandIPCError& e, std::ostream* os) {
    *os << Base::JSON::wireName(e.code) << ": " << e.message;
}
} // namespace CommandIPC

namespace {

// Collects events from the server's threads and lets the test thread wait for them instead of
// sleeping for a guessed time.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock, also when a test reads it directly.
    std::vector<IPCServerEvent> events;

    void operator()(const IPCServerEvent& e) {
        {
            std::lock_guard guard(lock);
            events.push_back(e);
        }
        // Notified after the lock is released, so a woken waiter does not run straight into it.
        changed.notify_all();
    }
    // Takes the lock itself, so it must not be called by a thread that already holds it:
    // std::mutex is not recursive.
    std::size_t count(IPCServerEvent::Kind kind) {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; }));
    }
    // Here n is the total since the recorder was created, not the number of new events, so a test
    // waiting for a further one has to raise it. Returns false after 10 seconds.
    bool waitFor(IPCServerEvent::Kind kind, std::size_t n) {
        std::unique_lock guard(lock);
        // The predicate runs with the lock held, which is why it counts for itself; calling
        // count() here would lock the mutex twice.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count_if(
                       events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; })) >= n;
        });
    }
};

struct Fixture {
    // Declared first and so destroyed last, after the server that keeps its files in it.
    TestSupport::TempFolder folder{"ipc-server"};
    // Shared, because the event callback holds its own reference and does not depend on the
    // fixture's lifetime. The counter below is shared with the default handler for the same
    // reason.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Counts requests reaching the default handler; a test that passes its own handler leaves it
    // at zero.
    std::shared_ptr<std::atomic<int>> handled = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<CommandIPCServer> server;

    explicit Fixture(std::function<void(CommandIPCServer::Configuration&)> adjust = nullptr,
                     CommandIPCServer::Handler handler = nullptr) {
        // Nothing here creates the MCP subfolder, so start() has to.
        auto configuration = CommandIPCServer::Configuration::make(
            folder / "MCP", IPCPeerRequirement::sameUser(), {"Brisolette Pro", "1.0"});
        // Fixed to false, so the text of a rejection depends on what the test sets up and not on
        // the test program's file.
        configuration.appFileReplaced = [] { return false; };
        // Runs after the defaults are in place and before the server is created, so a test can
        // override each of them.
        if (adjust)
            adjust(configuration);
        auto counter = handled;
        if (!handler)
            handler = [counter](const CommandRequest& request, const IPCPeer&,
                                CommandIPCServer::Reply reply) {
                ++*counter;
                reply(CommandResponse::success(request, 1, JSONValue(request.action)));
            };
        auto events = recorder;
        server = CommandIPCServer::create(configuration, handler,
                                          [events](const IPCServerEvent& e) { (*events)(e); });
        server->start();
    }
    // Stops the server while the folder still exists. A test may have stopped it already, so
    // stop() has to bear a second call.
    ~Fixture() { server->stop(); }
    // Read from disk on each call, since every start writes a new token.
    std::string token() const { return TestSupport::readFile(server->tokenPath()); }
    std::unique_ptr<IPCConnection> connect() const {
        auto c = IPCConnection::connect(server->socketPath());
        // Turns a server that never answers into a timeout error after 10 seconds instead of a
        // test that hangs.
        c->setTimeouts(10.0, 10.0);
        return c;
    }
    // Returns a connection that is past the handshake and ready for requests. Where a test drops
    // the result, the connection closes at once and the welcome check is all that counts.
    std::unique_ptr<IPCConnection> admitted(const std::string& client = "test") const {
        auto c = connect();
        c->send(IPCFrame::hello(token(), client));
        IPCFrame welcome = c->receive(maxHelloBytes);
        EXPECT_EQ(welcome, IPCFrame::welcome({"Brisolette Pro", "1.0"}));
        return c;
    }
};

// The error frame a refused client gets, after which the server closes the connection.
CommandIPCError refusal(IPCConnection& c) {
    IPCFrame frame = c.receive(maxResponseBytes);
    EXPECT_EQ(frame.kind, IPCFrame::Kind::error);
    try {
        // A second read has to end in connectionClosed. A further frame or a timeout would mean
        // that the server kept the connection after refusing it.
        c.receive(maxResponseBytes);
        ADD_FAILURE() << "no end of stream after the error frame";
    } catch (const CommandIPCError& e) {
        EXPECT_EQ(e.code, CommandIPCErrorCode::connectionClosed);
    }
    return frame.failure();
}

// Puts a correct length in front of any payload, including ones that IPCFrame would not produce:
// 4097 spaces get the prefix 00 00 10 01.
std::vector<std::uint8_t> raw(const std::string& payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> out(payload.size() + 4);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

// A start that fails on the file system says why in German (the C library's texts were English here).
TEST(IPCServerFiles, FailedStartNamesTheCauseInGerman) {
    TestSupport::TempFolder outer("ipc-files");
    std::string folder = outer / "MCP";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // A folder in the token's place outlives the clean-up of stale files.
    ASSERT_EQ(::mkdir((folder + "/app.token").c_str(), 0700), 0);
    // A file inside keeps the folder from being removed as if it were an empty one.
    TestSupport::writeFile(folder + "/app.token/x", "x");
    auto configuration = CommandIPCServer::Configuration::make(folder, IPCPeerRequirement::sameUser(),
                                                               {"Brisolette Pro", "1.0"});
    auto server = CommandIPCServer::create(
        configuration, [](const CommandRequest&, const IPCPeer&, CommandIPCServer::Reply) {});
    try {
        server->start();
        ADD_FAILURE() << "started";
    } catch (const CommandIPCError& e) {
        // The cause named is that the entry exists already, so the token file has to be created
        // exclusively; opening a folder for writing would report something else.
        EXPECT_EQ(e.message, "Token-Datei lässt sich nicht anlegen: Datei oder Ordner existiert bereits");
    }
}

TEST(IPCServerFiles, FolderTokenSocketAndSecondInstance) {
    TestSupport::TempFolder outer("ipc-files");
    std::string folder = outer / "MCP";
    // Deliberately wider than 0700, so the mode check below proves that start() narrows an
    // existing folder.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // An old token must be replaced, not reused; the length check below would catch these 5
    // characters.
    TestSupport::writeFile(folder + "/app.token", "stale");
    { // a socket file left behind without a listener
        // bind creates the file and close leaves it there, as after a process that ended without
        // cleaning up. start() has to tell this from a running instance.
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = IPCConnection::socketAddress(folder + "/app.sock");
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), IPCConnection::socketAddressLength(a)), 0);
        ::close(s);
    }
    auto configuration = CommandIPCServer::Configuration::make(folder, IPCPeerRequirement::sameUser(),
                                                               {"Brisolette Pro", "1.0"});
    auto handler = [](const CommandRequest&, const IPCPeer&, CommandIPCServer::Reply) {};
    auto server = CommandIPCServer::create(configuration, handler);
    server->start();
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(server->tokenPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(server->socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string token = TestSupport::readFile(server->tokenPath());
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Same folder while the first server is running: the start has to fail without touching the
    // other's token, which is compared again afterwards.
    auto second = CommandIPCServer::create(configuration, handler);
    try {
        second->start();
        FAIL();
    } catch (const CommandIPCError& e) {
        EXPECT_EQ(e, CommandIPCError(
                         CommandIPCErrorCode::transportFailed,
                         "Der externe Zugriff läuft schon in einer anderen Instanz von Brisolette Pro."));
    }
    EXPECT_EQ(TestSupport::readFile(server->tokenPath()), token);
    EXPECT_FALSE(second->isRunning());

    server->stop();
    // stop() removes both files, so a client finds no token or socket of a server that is gone.
    EXPECT_NE(::access(server->tokenPath().c_str(), F_OK), 0);
    EXPECT_NE(::access(server->socketPath().c_str(), F_OK), 0);
    // The same object can be started again after a stop.
    server->start();
    EXPECT_NE(TestSupport::readFile(server->tokenPath()), token) << "a new token per start";
    server->stop();

    // The link leads to a folder that worked a moment ago, so the link itself is the reason for
    // the refusal. The message names the link, not its target.
    std::string link = outer / "link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    auto linked = CommandIPCServer::create(
        CommandIPCServer::Configuration::make(link, IPCPeerRequirement::sameUser(), {"a", "b"}), handler);
    try {
        linked->start();
        FAIL();
    } catch (const CommandIPCError& e) {
        EXPECT_EQ(e.message, "Kein Ordner (oder ein symbolischer Link): " + link);
    }
}

// Another instance that answers no connection (its backlog is full): start() must neither hang on the probe
// nor take that instance's socket away.
TEST(IPCServerFiles, AnInstanceThatAcceptsNothing) {
    TestSupport::TempFolder outer("ipc-files");
    std::string folder = outer / "MCP";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string socket = folder + "/app.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = IPCConnection::socketAddress(socket);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), IPCConnection::socketAddressLength(a)), 0);
    // The smallest queue, so few connections are needed to fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting; // connections never accepted, until one more cannot even queue
    // The kernel decides how many connections still fit, so the loop connects until one is turned
    // away. On a non-blocking Unix socket that shows as EAGAIN; a blocking one would wait here.
    for (int i = 0; i < 64; ++i) {
        int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // Stored before the connect, so the socket that was turned away is closed with the others.
        waiting.push_back(c);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), IPCConnection::socketAddressLength(a)) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
    }
    auto server = CommandIPCServer::create(
        CommandIPCServer::Configuration::make(folder, IPCPeerRequirement::sameUser(), {"a", "b"}),
        [](const CommandRequest&, const IPCPeer&, CommandIPCServer::Reply) {});
    // start() runs on another thread, so a block can be noticed by the wait below. The future from
    // std::async waits for that thread in its destructor, so the thread has to be able to finish
    // before the test returns.
    auto started = std::async(std::launch::async, [&]() -> std::string {
        try {
            server->start();
        } catch (const CommandIPCError& e) {
            return e.message;
        }
        return "(gestartet)";
    });
    bool answered = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(listener); // a probe still blocked is let go now, so a failure cannot hang the test
    for (int c : waiting)
        ::close(c);
    // Checked after the descriptors are closed, because a failed assertion returns from the test
    // at once.
    ASSERT_TRUE(answered) << "start() blocked on the other instance's socket";
    EXPECT_EQ(started.get(), "Der externe Zugriff läuft schon in einer anderen Instanz von Brisolette Pro.");
    struct stat st {};
    EXPECT_EQ(::lstat(socket.c_str(), &st), 0) << "the other instance keeps its socket";
}

TEST(IPCServerConversation, HandshakeRefusals) {
    // The text for a silent client says 1 s although the limit is 1.5, so the seconds are cut off
    // and not rounded.
    Fixture f([](auto& c) { c.helloTimeout = 1.5; });
    std::string token = f.token();
    std::string flipped = token;
    // Still a hexadecimal digit and the same length, so nothing but the comparison itself can
    // reject it.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        CommandIPCError error;
    };
    // The two version cases carry the right token, so the version alone is the reason. The nested
    // payload has 1200 bytes, well under the hello limit, and fails on its depth, while the 4097
    // spaces are one byte over that limit.
    const Case cases[] = {
        {"last digit flipped",
         IPCFrame::hello(flipped, "c").encoded(),
         {CommandIPCErrorCode::unauthorized,
          "Token ungültig. Wurde die App neu gestartet, den Helfer neu starten."}},
        {"three characters",
         IPCFrame::hello("abc", "c").encoded(),
         {CommandIPCErrorCode::unauthorized,
          "Token ungültig. Wurde die App neu gestartet, den Helfer neu starten."}},
        {"no token",
         IPCFrame::hello(std::nullopt, "c").encoded(),
         {CommandIPCErrorCode::unauthorized, "Token fehlt."}},
        {"version 2",
         IPCFrame::hello(token, "c", 2).encoded(),
         {CommandIPCErrorCode::protocolMismatch,
          "Die App spricht Protokoll 1, der Client 2. Helfer und App müssen aus demselben Build stammen."}},
        {"no version",
         raw(R"({"kind":"hello","token":")" + token + "\"}"),
         {CommandIPCErrorCode::protocolMismatch, "Die App spricht Protokoll 1, der Client keines. Helfer und "
                                                 "App müssen aus demselben Build stammen."}},
        {"request first",
         IPCFrame::makeRequest(1, {"session.get_info"}).encoded(),
         {CommandIPCErrorCode::unauthorized,
          "Vor jeder Anfrage muss sich der Client mit dem Token anmelden."}},
        {"empty frame", {0, 0, 0, 0}, {CommandIPCErrorCode::protocolMismatch, "Leere Nachricht."}},
        {"too deep",
         raw(std::string(600, '[') + std::string(600, ']')),
         {CommandIPCErrorCode::protocolMismatch,
          "Die Nachricht ist kein gültiger Rahmen der Command-API-Verbindung."}},
        {"hello too large",
         raw(std::string(4097, ' ')),
         {CommandIPCErrorCode::messageTooLarge, "Die Nachricht ist zu groß (4097 Bytes, höchstens 4096)."}},
        {"nothing sent", {}, {CommandIPCErrorCode::unauthorized, "Keine Anmeldung innerhalb von 1 s."}},
    };
    // Grows with each case, because waitFor counts from the start: the third case waits for three
    // rejections in all.
    std::size_t rejected = 0;
    for (const auto& c : cases) {
        auto connection = f.connect();
        if (!c.bytes.empty())
            connection->sendRaw(c.bytes);
        // An error frame and then the end of the stream, in that order, is what each refused
        // client sees.
        EXPECT_EQ(refusal(*connection), c.error) << c.what;
        ASSERT_TRUE(f.recorder->waitFor(IPCServerEvent::Kind::rejected, ++rejected));
    }
    { // a peer that closes before its hello is let go without a word
        f.connect()->close();
    }
    auto control = f.admitted("wendmoor");
    ASSERT_TRUE(f.recorder->waitFor(IPCServerEvent::Kind::connected, 1));
    // Equal to the number of cases, so the peer that closed without a hello was not counted as a
    // rejection.
    EXPECT_EQ(f.recorder->count(IPCServerEvent::Kind::rejected), std::size(cases));
    // None of the refused clients got a request through to the handler.
    EXPECT_EQ(f.handled->load(), 0);
    // events is read directly from here on, so the lock is needed; the count() call had to come
    // before it.
    std::lock_guard guard(f.recorder->lock);
    const IPCServerEvent& connected = f.recorder->events.back();
    EXPECT_EQ(connected.peer.client, "wendmoor");
    // Client and server share this process, so the server must see the test's own process id. The
    // client name above comes from the hello.
    EXPECT_EQ(connected.peer.pid, ::getpid());
    EXPECT_EQ(connected.peer.verification, "nur Benutzerprüfung");
    EXPECT_EQ(connected.peer.name(), "CommandIPCTests");
}

// The check the conversation runs, on its own: only the exact token of this protocol is let in.
TEST(IPCServerConversation, HelloCheckAdmitsTheExactTokenOnly) {
    // checkHello is static and needs neither a server nor a socket. An empty result means
    // admitted.
    const std::string token = "0123456789abcdef";
    const CommandIPCError wrong{CommandIPCErrorCode::unauthorized,
                                "Token ungültig. Wurde die App neu gestartet, den Helfer neu starten."};
    struct Case {
        const char* what;
        IPCFrame hello;
        std::string expected;
        std::optional<CommandIPCError> refusal;
    };
    // With no token expected nobody gets in: an empty token is refused although it equals the
    // empty expectation. A longer token and one cut to 15 of its 16 characters show that the
    // lengths have to agree too.
    const Case cases[] = {
        {"exact", IPCFrame::hello(token, "c"), token, std::nullopt},
        {"first character", IPCFrame::hello("1" + token.substr(1), "c"), token, wrong},
        {"longer", IPCFrame::hello(token + "0", "c"), token, wrong},
        {"prefix", IPCFrame::hello(token.substr(0, 15), "c"), token, wrong},
        {"empty against none", IPCFrame::hello("", "c"), "", wrong},
        {"any against none", IPCFrame::hello(token, "c"), "", wrong},
        {"welcome", IPCFrame::welcome({"Brisolette Pro", "1.0"}), token,
         CommandIPCError{CommandIPCErrorCode::unauthorized,
                         "Vor jeder Anfrage muss sich der Client mit dem Token anmelden."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandIPCServer::checkHello(c.hello, c.expected), c.refusal) << c.what;
}

TEST(IPCServerConversation, RequestsLimitsAndReplies) {
    // Set by the test and read by the handler on a server thread, hence atomic. Declared before
    // the fixture, so it outlives the server whose handler refers to it.
    std::atomic<std::int64_t> responseFill{0};
    // Goes into the big answers to check that the context survives when the answer is replaced.
    const CommandAPI::CommandContext bigContext{Base::UUID::random(), 7};
    Fixture f(nullptr, [&responseFill, bigContext](const CommandRequest& request, const IPCPeer&,
                                                   CommandIPCServer::Reply reply) {
        // Returning without calling reply destroys it, and the server has to turn that into a
        // failure response; otherwise the client would wait until its timeout.
        if (request.action == "never")
            return; // the dropped reply answers
        if (request.action == "later") {
            // The detached thread owns its reply and a copy of the request, so it needs nothing
            // from the handler's stack after the handler has returned.
            std::thread([reply = std::move(reply), request]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply(CommandResponse::success(request, 1, JSONValue("spät")));
            }).detach();
            return;
        }
        if (request.action == "big")
            reply(CommandResponse::success(
                request, 1, JSONValue(std::string(static_cast<std::size_t>(responseFill.load()), 'x')),
                bigContext));
        else
            reply(CommandResponse::success(request, 1, JSONValue(request.action)));
    });
    auto c = f.admitted();
    // Two requests back to back are answered in order.
    c->send(IPCFrame::makeRequest(1, {"later"}));
    // Sent while the first answer is still 50 ms away. Its own answer would be ready at once, but
    // must not overtake.
    c->send(IPCFrame::makeRequest(2, {"now"}));
    IPCFrame first = c->receive(maxResponseBytes);
    IPCFrame second = c->receive(maxResponseBytes);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.response->output, JSONValue("spät"));
    EXPECT_EQ(second.id, 2);

    c->send(
        IPCFrame::makeRequest(3, {"never", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "r3"}));
    IPCFrame none = c->receive(maxResponseBytes);
    EXPECT_FALSE(none.response->ok);
    // The failure response still carries the request's id, so the client can match it.
    EXPECT_EQ(none.response->requestID, "r3");
    EXPECT_EQ(none.response->error->message, "Keine Antwort der App.");

    // A response payload of exactly the limit goes out; one byte more becomes the failure response.
    std::size_t base =
        IPCFrame::makeResponse(4, CommandResponse::success({"big"}, 1, JSONValue(""), bigContext))
            .encoded()
            .size() -
        4;
    // base is the payload of the same response with an empty output, without the 4-byte prefix.
    // Each x adds one byte, so this fill brings the payload to exactly maxResponseBytes. Both
    // requests use id 4, because another number of digits would shift the size.
    responseFill = maxResponseBytes - static_cast<std::int64_t>(base);
    c->send(IPCFrame::makeRequest(4, {"big"}));
    IPCFrame exact = c->receive(maxResponseBytes);
    EXPECT_TRUE(exact.response->ok);
    responseFill += 1;
    c->send(IPCFrame::makeRequest(4, {"big"}));
    IPCFrame replaced = c->receive(maxResponseBytes);
    // The oversized answer becomes a failure that keeps action, version and context. The
    // connection stays usable, as the next requests on it show.
    EXPECT_FALSE(replaced.response->ok);
    EXPECT_EQ(replaced.response->action, "big");
    EXPECT_EQ(replaced.response->version, 1);
    EXPECT_EQ(replaced.response->context, bigContext) << "the replacement keeps the answer's context";
    EXPECT_EQ(replaced.response->error->message,
              "Die Antwort wäre größer als 16 MB. Bitte kleinere Seiten abfragen (offset und limit).");

    // A request payload of exactly 1 MiB passes; one byte more ends the conversation.
    auto requestOfSize = [](std::size_t size) {
        CommandRequest r{"now"};
        r.requestID = "";
        std::size_t empty = IPCFrame::makeRequest(5, r).encoded().size() - 4;
        r.requestID = std::string(size - empty, 'y');
        return IPCFrame::makeRequest(5, r);
    };
    c->send(requestOfSize(1'048'576));
    EXPECT_TRUE(c->receive(maxResponseBytes).response->ok);
    try {
        c->send(requestOfSize(1'048'577)); // the server stops reading after the length, so this may fail
    } catch (const CommandIPCError& e) {
        EXPECT_EQ(e.code, CommandIPCErrorCode::connectionClosed);
    }
    // The refusal has to be readable even if the send above failed halfway.
    EXPECT_EQ(refusal(*c), CommandIPCError(CommandIPCErrorCode::messageTooLarge,
                                           "Die Nachricht ist zu groß (1048577 Bytes, höchstens 1048576)."));
    ASSERT_TRUE(f.recorder->waitFor(IPCServerEvent::Kind::disconnected, 1));
    // This client was already admitted, so its end is reported as a disconnect and not as a
    // rejection.
    EXPECT_EQ(f.recorder->count(IPCServerEvent::Kind::rejected), 0u);

    auto again = f.admitted();
    // A second hello is a valid frame with the right token, but after the handshake nothing but a
    // request is accepted.
    again->send(IPCFrame::hello(f.token(), "twice"));
    EXPECT_EQ(refusal(*again),
              CommandIPCError(CommandIPCErrorCode::protocolMismatch, "Erwartet wird eine Anfrage."));
}

// Requests sent ahead on one connection, answered at once, from another thread around the time the
// connection's thread stops looking for the answer and sleeps, or much later: every reply comes in order.
TEST(IPCServerConversation, PipelinedRequestsAnsweredAtAnyTimeComeBackInOrder) {
    const int delays[] = {-1, 0, 20, 150, 280, 300, 320, 600, 3000}; // µs; -1 answers on the calling thread
    Fixture f(nullptr,
              [&delays](const CommandRequest& request, const IPCPeer&, CommandIPCServer::Reply reply) {
                  // The number in the action picks the delay: "r17" gives 17 % 9 = 8 and so 3000
                  // µs, while "r18" gives 0 and is answered on the calling thread. Late answers
                  // are thus followed by immediate ones.
                  const int delay = delays[std::stoul(request.action.substr(1)) % std::size(delays)];
                  // Holds its own copy of the request, because it may run after the handler has
                  // returned.
                  auto answer = [request](CommandIPCServer::Reply r) {
                      r(CommandResponse::success(request, 1, JSONValue(request.action + " erledigt")));
                  };
                  if (delay < 0)
                      return answer(std::move(reply));
                  std::thread([answer, delay, reply = std::move(reply)]() mutable {
                      std::this_thread::sleep_for(std::chrono::microseconds(delay));
                      answer(std::move(reply));
                  }).detach();
              });
    auto c = f.admitted();
    // 20 rounds through the nine delays.
    constexpr int count = 180;
    std::vector<std::uint8_t> joined;
    for (int i = 0; i < count; ++i) {
        auto bytes = IPCFrame::makeRequest(i, {"r" + std::to_string(i)}).encoded();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    // The server may get many frames in a single read, so it has to keep the bytes after the first
    // frame for the next ones.
    c->sendRaw(joined); // all frames in one write
    for (int i = 0; i < count; ++i) {
        IPCFrame frame = c->receive(maxResponseBytes);
        ASSERT_EQ(frame.kind, IPCFrame::Kind::response);
        // The id shows the order, and the output below shows that the answer belongs to that
        // request.
        EXPECT_EQ(frame.id, i);
        ASSERT_TRUE(frame.response && frame.response->output);
        EXPECT_EQ(*frame.response->output, JSONValue("r" + std::to_string(i) + " erledigt"));
    }
}

TEST(IPCServerConnections, LimitAndStop) {
    Fixture f;
    std::vector<std::unique_ptr<IPCConnection>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(f.admitted());
    // The kernel accepts the connection; it is the server that refuses it, with an error frame,
    // once its four places are taken.
    auto fifth = f.connect();
    EXPECT_EQ(refusal(*fifth), CommandIPCError(CommandIPCErrorCode::connectionLimit,
                                               "Es sind schon 4 Clients mit Brisolette Pro verbunden."));
    EXPECT_EQ(f.server->connectionCount(), 4u);
    clients.front()->close();
    clients.erase(clients.begin());
    // The event alone does not prove that the place is free again, so the loop below also waits
    // for the count to drop before the next client tries.
    ASSERT_TRUE(f.recorder->waitFor(IPCServerEvent::Kind::disconnected, 1));
    while (f.server->connectionCount() > 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clients.push_back(f.admitted());

    // stop() has to end the open connections as well. Each client must see the end of the stream
    // and no further frame.
    f.server->stop();
    for (auto& c : clients) {
        try {
            c->receive(maxResponseBytes);
            ADD_FAILURE();
        } catch (const CommandIPCError& e) {
            EXPECT_EQ(e.code, CommandIPCErrorCode::connectionClosed);
        }
    }
    // One disconnect from the client closed above and four from the stop.
    ASSERT_TRUE(f.recorder->waitFor(IPCServerEvent::Kind::disconnected, 5));
    EXPECT_NE(::access(f.server->socketPath().c_str(), F_OK), 0);
    EXPECT_NE(::access(f.server->tokenPath().c_str(), F_OK), 0);
    EXPECT_THROW(IPCConnection::connect(f.server->socketPath()), CommandIPCError);
}

// A bridge ended while its request waits for the app holds no place: the next one is let in at once,
// and the answer made for the one that went is dropped.
TEST(IPCServerConnections, AClientGoneWhileItsAnswerIsMadeHoldsNoPlace) {
    // Declared before the fixture, as are held and arrived: the handler uses all three by
    // reference, and the server stops before they are destroyed.
    std::mutex lock;
    std::optional<CommandIPCServer::Reply> held;
    std::condition_variable arrived;
    Fixture f([](auto& c) { c.maxConnections = 1; },
              [&](const CommandRequest& request, const IPCPeer&, CommandIPCServer::Reply reply) {
                  std::lock_guard guard(lock);
                  if (request.action != "held") {
                      reply(CommandResponse::success(request, 1, JSONValue(request.action)));
                      return;
                  }
                  // Keeps the reply alive beyond the handler. If it were destroyed here, the
                  // server would answer at once and nothing would be waiting.
                  held.emplace(std::move(reply));
                  arrived.notify_all();
              });
    auto gone = f.admitted("ended");
    gone->send(IPCFrame::makeRequest(1, CommandRequest{"held"}));
    {
        std::unique_lock guard(lock);
        // The request has to be in the handler before the client goes, or the test would cover a
        // client that left while idle.
        ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10), [&] { return held.has_value(); }));
    }
    gone->close();
    // With a single place in the server, this works just when the closed client no longer holds
    // it, although its reply is still open.
    auto next = f.admitted("next"); // expects the welcome
    {
        std::lock_guard guard(lock);
        (*held)(CommandResponse::success(CommandRequest{"held"}, 1, JSONValue("late")));
    }
    // The late answer above was made for the closed client and must not turn up on this
    // connection.
    next->send(IPCFrame::makeRequest(2, CommandRequest{"a"}));
    const IPCFrame answer = next->receive(maxResponseBytes);
    ASSERT_TRUE(answer.response);
    EXPECT_EQ(answer.response->output, JSONValue("a"));
}

// Other processes of the same user that open sockets and never say hello, or reconnect without end, do not
// keep the real client out: it is let in while the flood goes on.
TEST(IPCServerConnections, AFloodOfSilentConnectionsLeavesRoom) {
    Fixture f;
    const std::string flood = std::string(BRISOLETTE_BIN_DIR) + "/ipc_flood.py";
    struct Case {
        const char* what;
        // The cases differ in who holds the sockets: one process with 200, or six processes with 4
        // each, which makes 24 connections but few for each process.
        int processes;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"one process holding 200", 1, {"hold", "200"}},
        {"six processes holding 4 each", 6, {"hold", "4"}},
        {"one process reconnecting", 1, {"reconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<TestSupport::Process>> flooders;
        for (int i = 0; i < c.processes; ++i) {
            std::vector<std::string> argv = {"/usr/bin/python3", flood, f.server->socketPath()};
            argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
            flooders.push_back(std::make_unique<TestSupport::Process>(argv));
            // Waits for the ready line of each script before the real client tries to get in.
            ASSERT_EQ(flooders.back()->readLine(), "ready");
        }
        // Past the short chance a crowd of waiters gets before a newcomer may take the place of one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        auto client = f.admitted(c.what);
        client->send(IPCFrame::makeRequest(1, CommandRequest{"after.flood"}));
        IPCFrame answer = client->receive(maxResponseBytes);
        ASSERT_TRUE(answer.response);
        EXPECT_TRUE(answer.response->ok);
        // The time is recorded and not compared; the 10-second timeouts set in connect() are what
        // bounds a slow admission.
        RecordProperty(
            std::string("seconds ") + c.what,
            std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
        client->close();
        for (auto& p : flooders) {
            // Closes the script's input and then gives it up to 10 seconds to end.
            p->closeInput();
            p->wait(10);
        }
        // The next case has to start with no connections left over from this one.
        while (f.server->connectionCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A process whose connections keep ending without a hello is turned away at once for a while, its later
// connections closed without a word or a wait; the back-off ends, and a hello clears its record.
TEST(IPCServerConnections, AProcessReconnectingWithoutHelloIsThrottled) {
    Fixture f([](CommandIPCServer::Configuration& c) {
        // Three connections without a hello are free and the fourth brings a back-off of 0.4 s,
        // short enough to wait out.
        c.freeStrikes = 3;
        c.firstBackOff = 0.4;
    });
    // One strike: connect, leave without a hello, and wait until the server has dropped the
    // connection, so that the strikes come one after the other. The 5-second bound keeps a stuck
    // count from hanging the test.
    auto silentlyClosed = [&] {
        auto c = f.connect();
        c->close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // accepted and ended, not only queued
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (f.server->connectionCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    for (int i = 0; i < 4; ++i)
        silentlyClosed(); // the fourth starts the back-off
    // The connect itself still succeeds, because the kernel completes it; being turned away shows
    // on the first read.
    auto turnedAway = f.connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(turnedAway->receive(maxHelloBytes), CommandIPCError) << "closed without a frame";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "not held for a hello";
    // Longer than the 0.4 s back-off, so the same process may try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto client = f.admitted("after the back-off");
    client->send(IPCFrame::makeRequest(1, CommandRequest{"a"}));
    EXPECT_TRUE(client->receive(maxResponseBytes).response);
    client->close();
    // This is the first strike after the cleared record, well below the limit. If the four earlier
    // ones still counted, the admission below would fail.
    silentlyClosed(); // its record was cleared by the hello: no back-off yet
    f.admitted("again"); // expects the welcome
}

// python3 as the foreign program: it sends the right hello and prints the frame it gets back.
std::string pythonHello(const std::string& python, const std::string& socket, const std::string& token) {
    // The script packs the length highest byte first, like the frames themselves, and exits
    // without printing if the connection ends early, so the caller gets an empty text.
    std::string script =
        "import json,socket,struct,sys\n"
        "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
        "p=json.dumps({'kind':'hello','token':sys.argv[2],'client':'py','protocolVersion':1}).encode()\n"
        "s.sendall(struct.pack('>I',len(p))+p)\n"
        "def read(n):\n b=b''\n while len(b)<n:\n  c=s.recv(n-len(b))\n  if not c: sys.exit(3)\n  b+=c\n "
        "return b\n"
        "n=struct.unpack('>I',read(4))[0]\nsys.stdout.write(read(n).decode())\n";
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copy that adddup2 places on
    // descriptor 1 does not have the flag and stays open as its output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {python.c_str(), "-c", script.c_str(), socket.c_str(), token.c_str(), nullptr};
    pid_t pid;
    // posix_spawn returns an error number, with 0 for success; pid is used below just in that
    // case.
    int spawned = ::posix_spawn(&pid, python.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reads until the child has closed its output. That works because the parent has already
    // closed its own copy of the write end; with it open, read would never report the end.
    while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Collects the ended child, which would otherwise remain as a zombie.
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
    return text;
}

TEST(IPCServerPeers, CodeHashRequirement) {
    auto own = *CodeSigning::ownCodeHash();
    // Changed by the test while server threads read it through the callback, hence atomic;
    // declared before the fixture that refers to it.
    std::atomic<bool> appReplaced{false};
    Fixture f([&](auto& c) {
        // Requires the hash of the test program itself, so connections from this process pass and
        // python3, with a valid token, does not.
        c.peerRequirement = IPCPeerRequirement::codeHashes({own});
        c.appFileReplaced = [&appReplaced] { return appReplaced.load(); };
    });
    auto control = f.admitted(); // this test program is the required one
    control->close();

    auto message = [&](const std::string& python) {
        // Reads the token from the server, so the hello is correct and the program alone is the
        // reason for the refusal.
        std::string text = pythonHello(python, f.server->socketPath(), f.token());
        return IPCFrame::decode(text).failure().message;
    };
    EXPECT_EQ(
        message("/usr/bin/python3.11"),
        "„python3.11“ ist nicht der Helfer dieser App (geprüft: Codesignatur des mitgelieferten Helfers).");
    // The same program is refused again, but the text now blames the replaced app file and asks
    // for a restart.
    appReplaced = true;
    EXPECT_EQ(message("/usr/bin/python3.11"),
              "„python3.11“ passt nicht zur laufenden App: Brisolette Pro wurde seit "
              "seinem Start neu gebaut oder aktualisiert. Bitte Brisolette Pro beenden "
              "und neu starten.");
    // The one connection is the control from this process.
    EXPECT_EQ(f.recorder->count(IPCServerEvent::Kind::connected), 1u);
    EXPECT_EQ(f.handled->load(), 0);

    const std::string both =
        "„x“ und Brisolette Pro laufen noch in einem früheren Stand: Beide wurden seit ihrem "
        "Start neu gebaut oder aktualisiert. Bitte Brisolette Pro und den KI-Client (z. B. "
        "Claude Desktop) ganz beenden und neu starten.";
    const std::string peerOnly =
        "„x“ läuft noch in einem früheren Stand: Brisolette Pro wurde seit dem Start des "
        "Helfers neu gebaut oder aktualisiert. Bitte den KI-Client (z. B. Claude Desktop) "
        "ganz beenden und neu starten; er startet dann den aktuellen Helfer.";
    // All four combinations of "peer's file replaced" and "app's file replaced". With neither, the
    // text falls back to naming the check that was made.
    struct Row {
        bool peer, app;
        std::string text;
    };
    const Row rows[] = {
        {true, true, both},
        {true, false, peerOnly},
        {false, true,
         "„x“ passt nicht zur laufenden App: Brisolette Pro wurde seit seinem Start neu gebaut oder "
         "aktualisiert. Bitte Brisolette Pro beenden und neu starten."},
        {false, false, "„x“ ist nicht der Helfer dieser App (geprüft: nur Benutzerprüfung)."},
    };
    // Called directly, since replacing the files of running programs for each combination is not
    // needed to check the wording.
    for (const auto& r : rows)
        EXPECT_EQ(CommandIPCServer::rejection("x", IPCPeerRequirement::sameUser(), r.peer, r.app), r.text);
}

// A copied python3 that says hello once for every line on its standard input, keeps each connection and
// prints the first frame it got back.
struct HelloProcess {
    // -1 means that nothing was started; hello() then returns a default frame and the destructor
    // has no child to wait for.
    pid_t pid = -1;
    int input = -1;
    FILE* output = nullptr;
    HelloProcess(const std::string& executable, const std::string& socket, const std::string& token) {
        // One line of input makes one connection and one line of output. The list held keeps the
        // sockets referenced, because Python would close a socket once nothing refers to it.
        const std::string script =
            "import json,socket,struct,sys\nheld=[]\n"
            "def read(s,n):\n b=b''\n while len(b)<n:\n  c=s.recv(n-len(b))\n  if not c: return None\n"
            "  b+=c\n return b\n"
            "while sys.stdin.readline():\n"
            " s=socket.socket(socket.AF_UNIX)\n s.connect(sys.argv[1])\n held.append(s)\n"
            " p=json.dumps({'kind':'hello','token':sys.argv[2],'client':'py','protocolVersion':1}).encode()\n"
            " s.sendall(struct.pack('>I',len(p))+p)\n h=read(s,4)\n"
            " f=read(s,struct.unpack('>I',h)[0]) if h else None\n"
            " print(f.decode() if f else 'closed',flush=True)\n";
        int in[2], out[2];
        // Close-on-exec matters for the write end of the input: if another spawned helper
        // inherited it, closing it here would not end this one's input and waitpid would hang.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const char* argv[] = {executable.c_str(), "-c",          script.c_str(),
                              socket.c_str(),     token.c_str(), nullptr};
        // pid is not defined after a failed spawn, so it is set back to the value that marks
        // "nothing started".
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = ::fdopen(out[0], "r");
    }
    // The frame the next connection got: a welcome, or the refusal.
    IPCFrame hello() {
        char line[8192];
        // The newline triggers the next connection and fgets blocks until the script has printed
        // its result. Any failure on the way gives a default frame.
        if (pid < 0 || ::write(input, "\n", 1) != 1 || !std::fgets(line, sizeof line, output))
            return {};
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // The script prints "closed" when the server hung up without a frame.
        return text == "closed" ? IPCFrame{} : IPCFrame::decode(text);
    }
    ~HelloProcess() {
        ::close(input);
        // The input is closed first: the script's loop ends when readline finds no more input, and
        // then waitpid can return. Waiting before closing would block forever.
        if (output)
            std::fclose(output);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

// A helper whose file is replaced while it is connected: renamed over, the running one is refused as an
// earlier version and the new file by its hash; rewritten in place with the same size (same inode), the
// cached hash of the earlier contents admits neither way. The real bridge is served throughout.
TEST(IPCServerPeers, AHelperWhoseFileIsReplacedWhileConnected) {
    TestSupport::TempFolder folder("ipc-replaced");
    const std::string helper = folder / "helper";
    const std::string original = TestSupport::readFile("/usr/bin/python3.11");
    std::string other = original;
    // The last byte lies in the section headers, which the loader does not read: both still run.
    other.back() = static_cast<char>(other.back() ^ 1);
    const auto write = [&](const std::string& path, const std::string& bytes) {
        TestSupport::writeFile(path, bytes);
        // The copy has to be executable, since it is run as the helper.
        ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    };
    write(helper, original);
    const auto required = CodeSigning::codeHashes(helper);
    // A single hash is expected for this file, and the next lines use just the first.
    ASSERT_EQ(required.size(), 1u);
    Fixture f([&](auto& c) {
        // Two programs are admitted: this test program, which plays the real bridge, and the
        // helper with its original contents.
        c.peerRequirement = IPCPeerRequirement::codeHashes({*CodeSigning::ownCodeHash(), required.front()});
    });
    const std::string notTheHelper =
        "„helper“ ist nicht der Helfer dieser App (geprüft: Codesignatur des mitgelieferten Helfers).";
    const std::string earlierVersion =
        "„helper“ läuft noch in einem früheren Stand: Brisolette Pro wurde seit dem Start des Helfers neu "
        "gebaut oder aktualisiert. Bitte den KI-Client (z. B. Claude Desktop) ganz beenden und neu starten; "
        "er startet dann den aktuellen Helfer.";
    const auto refusedWith = [](IPCFrame frame) {
        // A welcome or a connection closed without a frame yields a text that equals none of the
        // expected refusals.
        return frame.kind == IPCFrame::Kind::error ? frame.failure().message : std::string("(no refusal)");
    };
    struct stat before {}, after {};

    auto running = std::make_unique<HelloProcess>(helper, f.server->socketPath(), f.token());
    ASSERT_EQ(running->hello().kind, IPCFrame::Kind::welcome);
    // The result is dropped on purpose; the welcome checked inside admitted() is the point here
    // and further down.
    f.admitted("bridge");

    // Renamed over: a new inode under the old name.
    write(folder / "helper.new", other);
    ASSERT_EQ(::stat(helper.c_str(), &before), 0);
    // The name now leads to the new inode while the running process keeps executing the old one.
    ASSERT_EQ(::rename((folder / "helper.new").c_str(), helper.c_str()), 0);
    // The same process was welcomed before, so the program is checked for each new connection and
    // not once per process.
    EXPECT_EQ(refusedWith(running->hello()), earlierVersion);
    {
        // The inner scope matters: its end waits for the process to exit. The helper file is
        // rewritten below, and the kernel refuses writes to a file that is still being executed.
        HelloProcess replaced(helper, f.server->socketPath(), f.token());
        EXPECT_EQ(refusedWith(replaced.hello()), notTheHelper);
    }
    f.admitted("bridge");
    // Ends the process that still runs from the replaced file before the second half starts.
    running.reset();

    // Rewritten in place, as cp does: the same inode and size, a new change time. The original contents
    // are admitted again, then the other contents of the same size are refused.
    ASSERT_EQ(::stat(helper.c_str(), &before), 0);
    TestSupport::writeFile(helper, original);
    ASSERT_EQ(::stat(helper.c_str(), &after), 0);
    // Confirms that writeFile kept the inode; a newly created file would not test the
    // rewritten-in-place case.
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    running = std::make_unique<HelloProcess>(helper, f.server->socketPath(), f.token());
    // The inode was refused a moment ago with the other contents, so the earlier result must not
    // decide here either.
    EXPECT_EQ(running->hello().kind, IPCFrame::Kind::welcome);
    // While it runs the kernel refuses the write; where it allowed it, the running helper must not pass.
    const int inPlace = ::open(helper.c_str(), O_WRONLY | O_CLOEXEC);
    if (inPlace < 0) {
        EXPECT_EQ(errno, ETXTBSY);
    } else {
        // Changes just the last byte, the one in which the two contents differ.
        EXPECT_EQ(::pwrite(inPlace, &other.back(), 1, static_cast<off_t>(other.size() - 1)), 1);
        ::close(inPlace);
        EXPECT_NE(running->hello().kind, IPCFrame::Kind::welcome) << "changed while running";
    }
    // The helper must have exited before the rewrite below, or the kernel would refuse it with
    // ETXTBSY.
    running.reset();
    ASSERT_EQ(::stat(helper.c_str(), &before), 0);
    TestSupport::writeFile(helper, other);
    ASSERT_EQ(::stat(helper.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    // Inode and size are the same as before, so without a new change time the next check would
    // prove nothing about telling the contents apart.
    EXPECT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
        << "the change time is the only part of the cache key that moved";
    {
        HelloProcess rewritten(helper, f.server->socketPath(), f.token());
        EXPECT_EQ(refusedWith(rewritten.hello()), notTheHelper)
            << "admitted under the earlier contents' entry";
    }
    f.admitted("bridge");
}

TEST(IPCServerPeers, AnotherUser) {
    // Switching to another user id needs root, so the test is skipped for ordinary users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "NEEDS ROOT: the other-user refusal is not checked on this machine";
    Fixture f;
    // Encoded before the fork, so the child does not have to allocate memory.
    std::vector<std::uint8_t> hello = IPCFrame::hello(f.token(), "other").encoded();
    // Connects as another user from a forked child and returns its exit status with the bytes the
    // server sent. The different exit codes tell which step failed.
    auto attempt = [&] {
        int pipeFDs[2];
        EXPECT_EQ(::pipe(pipeFDs), 0);
        sockaddr_un address = IPCConnection::socketAddress(f.server->socketPath());
        socklen_t length = IPCConnection::socketAddressLength(address);
        pid_t child = ::fork();
        // The process has server threads, and fork copies just the calling one. A lock held by
        // another thread, such as the allocator's, would stay locked in the child.
        if (child == 0) { // only system calls from here on
            ::close(pipeFDs[0]);
            // The group goes first, because after giving up the root user id the process may no
            // longer change it.
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(10);
            int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // 11 stands for a refusal by file permissions and 12 for any other failure to connect.
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0)
                ::_exit(errno == EACCES || errno == EPERM ? 11 : 12);
            if (::write(s, hello.data(), hello.size()) < 0)
                ::_exit(13);
            static char buffer[8192];
            ssize_t total = 0, n;
            // Ends when the server closes the connection after its refusal.
            while ((n = ::read(s, buffer + total, sizeof buffer - static_cast<std::size_t>(total))) > 0)
                total += n;
            if (::write(pipeFDs[1], buffer, static_cast<std::size_t>(total)) < 0)
                ::_exit(14);
            ::_exit(0);
        }
        ::close(pipeFDs[1]);
        std::string text;
        char buffer[8192];
        ssize_t n;
        // Reaches its end because the parent closed its own write end of the pipe and the child
        // exits.
        while ((n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFDs[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return std::make_pair(WEXITSTATUS(status), text);
    };
    auto [closedStatus, closedText] = attempt();
    EXPECT_EQ(closedStatus, 11) << "the private folder keeps other users out";
    // The control: the server is still reachable for its own user, so the permissions are what
    // stopped the child.
    EXPECT_EQ(IPCConnection::connect(f.server->socketPath()) != nullptr, true);

    std::string folder = f.server->socketPath().substr(0, f.server->socketPath().rfind('/'));
    // Opens both folders and the socket to everyone, so that file permissions no longer decide and
    // the server itself has to refuse the other user.
    ASSERT_EQ(::chmod(f.folder.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(f.server->socketPath().c_str(), 0666), 0);
    auto [status, text] = attempt();
    ASSERT_EQ(status, 0);
    ASSERT_GT(text.size(), 4u);
    // Skips the 4-byte length prefix. The token was correct, so the user id is the reason for the
    // refusal.
    EXPECT_EQ(IPCFrame::decode(text.substr(4)).failure(),
              CommandIPCError(CommandIPCErrorCode::peerRejected,
                              "Ein Programm eines anderen Benutzers (UID 65534) wollte sich verbinden."));
    EXPECT_EQ(f.recorder->count(IPCServerEvent::Kind::connected), 0u);
}

// A request frame of 80,000 keys not in NFC (about 1 MB, under the frame cap) is decoded in linear time, near
// the time of the same keys in NFC.
TEST(IPCServerRequests, FrameOfManyKeysNotInNFCIsDecodedInLinearTime) {
    Fixture f;
    auto c = f.admitted();
    CommandRequest request{"session.get_info"};
    // A small placeholder object, found in the encoded text below and replaced by the large one,
    // so the rest of the frame stays as the encoder writes it.
    request.input = CommandAPI::JSONObject{{"k", 0}};
    const std::vector<std::uint8_t> sample = IPCFrame::makeRequest(1, request).encoded();
    const std::string text(sample.begin() + 4, sample.end());
    const std::size_t at = text.find(R"({"k":0})");
    ASSERT_NE(at, std::string::npos) << text;
    // Puts an object with the given number of distinct keys in the place of the placeholder, whose
    // 7 characters are skipped by at + 7. With three keys and prefix p it reads
    // {"p0":0,"p1":0,"p2":0}.
    const auto frame = [&](std::size_t keys, const char* prefix) {
        std::string input = "{";
        for (std::size_t i = 0; i < keys; ++i)
            input += (i > 0 ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\":0";
        return raw(text.substr(0, at) + input + "}" + text.substr(at + 7));
    };
    // Times a whole round trip, from sending the frame to receiving the response.
    const auto once = [&](const std::vector<std::uint8_t>& bytes) {
        const auto start = std::chrono::steady_clock::now();
        c->sendRaw(bytes);
        IPCFrame answer = c->receive(maxResponseBytes);
        EXPECT_EQ(answer.kind, IPCFrame::Kind::response);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The prefix is the letter a followed by the combining accent U+0301, whose NFC form is the
    // single character U+00E1 used for the comparison frame. The 80,000 keys take 1,028,891 bytes
    // with their braces, which leaves room below the limit of 1,048,576.
    const auto big = frame(80000, "a\xCC\x81");
    ASSERT_LE(static_cast<std::int64_t>(big.size()) - 4, maxRequestBytes);
    const auto smaller = frame(20000, "a\xCC\x81"), normal = frame(80000, "\xC3\xA1");
    // Interleaved, so that a change of load meets all three; the least of five runs each. Four times the
    // keys: linear is 4x, quadratic 16x, so the bound between them leaves room for a loaded machine.
    double quarter = 1e9, full = 1e9, nfc = 1e9;
    for (int round = 0; round < 5; ++round) {
        // The minimum counts, since other load on the machine can make a run slower but not faster
        // than the work needs.
        quarter = std::min(quarter, once(smaller));
        full = std::min(full, once(big));
        nfc = std::min(nfc, once(normal));
    }
    RecordProperty("seconds 20000 keys not in NFC", std::to_string(quarter));
    RecordProperty("seconds 80000 keys not in NFC", std::to_string(full));
    RecordProperty("seconds 80000 keys in NFC", std::to_string(nfc));
    // The added 10 ms keep very short times from failing on the resolution of the measurement.
    EXPECT_LE(full, 8 * quarter + 0.01) << "four times the keys at most eight times the time";
    // Compares equal key counts, so a cost that comes from normalising the keys shows even if both
    // sizes were slow.
    EXPECT_LE(full, 10 * nfc + 0.01);
}

} // namespace
