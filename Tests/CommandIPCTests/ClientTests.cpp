/*
 * Runs the IPC client against a real server in a temporary folder, and once against a hand-written
 * fake. The client gets only a folder: it finds the token and the socket there, shakes hands on
 * demand and then sends requests over the connection it keeps. The tests follow that path through
 * reuse, a restart, token errors, time-outs, the connection limit and a wrong response id. Since a
 * kept connection does not read the token again, the order of the steps within a test matters.
 */
#include "CommandIPC/IPCClient.hpp"
#include "CommandIPC/IPCServer.hpp"

#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace CommandIPC;
using CommandAPI::CommandRequest;
using CommandAPI::CommandResponse;
using CommandAPI::JSONValue;

namespace {

// Compared in full by the tests, so a change to the wording or punctuation in the client has to be
// repeated here.
const std::string notRunning = "Brisolette Pro läuft nicht, oder der externe Zugriff ist ausgeschaltet "
                               "(Einstellungen › KI & Integrationen › Externe KI über MCP).";

// Lets a test compare the error in one expression, whatever the call returned.
CommandIPCError failureOf(const std::variant<CommandResponse, CommandIPCError>& result) {
    if (const auto* e = std::get_if<CommandIPCError>(&result))
        return *e;
    // A success becomes an error with a marker text, so a comparison with the expected failure
    // does not match and the printout shows that no error occurred.
    return CommandIPCError(CommandIPCErrorCode::transportFailed, "(kein Fehler)");
}

// A running server for the length of one test. The folder is declared before the server and is
// therefore destroyed after it, so the server's files keep their place until it has stopped.
struct App {
    TestSupport::TempFolder folder{"ipc-client"};
    std::shared_ptr<std::atomic<std::int64_t>> lastID = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<CommandIPCServer> server;

    App() {
        auto configuration = CommandIPCServer::Configuration::make(
            folder / "MCP", IPCPeerRequirement::sameUser(), {"Brisolette Pro", "2.1"});
        server =
            CommandIPCServer::create(configuration, [](const CommandRequest& request, const IPCPeer& peer,
                                                       CommandIPCServer::Reply reply) {
                // The reply is moved into the thread and held there without being called. For two
                // seconds the request is thus neither answered nor dropped, which is longer than
                // the client in the time-out test waits.
                if (request.action == "silent")
                    std::thread([r = std::move(reply)]() mutable {
                        std::this_thread::sleep_for(std::chrono::seconds(2));
                    }).detach();
                else
                    reply(CommandResponse::success(request, 1, JSONValue(peer.client.value_or(""))));
            });
        server->start();
    }
    ~App() { server->stop(); }
    // Must name the same folder as the server configuration, since the client looks up the token
    // and the socket in it.
    std::string directory() const { return folder / "MCP"; }
};

TEST(IPCClientConversation, HandshakeReuseAndRestart) {
    App app;
    CommandIPCClient client(app.directory(), "wendmoor 1.0", 60);
    // Constructing a client does not connect it; server() stays empty until a handshake has
    // succeeded.
    EXPECT_FALSE(client.server());
    client.connect();
    ASSERT_TRUE(client.server());
    EXPECT_EQ(client.server()->appVersion, "2.1");
    client.connect(); // a working connection is kept

    auto first = client.perform({"session.get_info"});
    ASSERT_TRUE(std::holds_alternative<CommandResponse>(first));
    // The handler returns the client name it was given, so this also shows that the name from the
    // handshake reached the server.
    EXPECT_EQ(std::get<CommandResponse>(first).output, JSONValue("wendmoor 1.0"));
    // Still one connection after two connect() calls and a request, so neither of the later calls
    // opened another.
    EXPECT_EQ(app.server->connectionCount(), 1u);

    // The app restarts: new token, old connection gone. The next call shakes hands again.
    app.server->stop();
    app.server->start();
    // No connect() in between: perform() has to notice the dead connection, read the new token and
    // repeat the handshake by itself.
    auto again = client.perform({"session.get_info"});
    ASSERT_TRUE(std::holds_alternative<CommandResponse>(again)) << failureOf(again).message;

    // Too large: refused before anything is written, and the connection stays.
    CommandRequest big{"x"};
    // The id alone takes 1,048,576 bytes (1 MiB), before the JSON around it is counted.
    big.requestID = std::string(1'048'576, 'y');
    EXPECT_EQ(failureOf(client.perform(big)).code, CommandIPCErrorCode::messageTooLarge);
    EXPECT_TRUE(std::holds_alternative<CommandResponse>(client.perform({"session.get_info"})));
}

TEST(IPCClientConversation, FailuresAndTheirTexts) {
    // Neither token nor socket exists in this folder, which counts as an app that is not running.
    // Further down only the token is missing while the server runs, and that gives unauthorized
    // instead.
    TestSupport::TempFolder empty("ipc-client-none");
    CommandIPCClient none(empty.path, "c", 60);
    EXPECT_EQ(failureOf(none.perform({"a"})),
              CommandIPCError(CommandIPCErrorCode::appUnavailable, notRunning));

    App app;
    CommandIPCClient client(app.directory(), "c", 1);
    // A token with a line end is accepted; 1025 bytes are unreadable.
    std::string token = TestSupport::readFile(app.server->tokenPath());
    ::chmod(app.server->tokenPath().c_str(), 0600);
    TestSupport::writeFile(app.server->tokenPath(), token + "\n");
    EXPECT_TRUE(std::holds_alternative<CommandResponse>(client.perform({"a"})));
    // Without this the open connection would be kept and the changed token file would not be read
    // at all.
    client.disconnect();
    // The expected text names the folder only by a placeholder, so the real path does not appear
    // in the message.
    TestSupport::writeFile(app.server->tokenPath(), std::string(1025, 'a'));
    EXPECT_EQ(failureOf(client.perform({"a"})),
              CommandIPCError(CommandIPCErrorCode::unauthorized,
                              "Der Token der App fehlt oder ist unlesbar: (Ordner der App)/app.token"));
    ::unlink(app.server->tokenPath().c_str());
    EXPECT_EQ(failureOf(client.perform({"a"})).code, CommandIPCErrorCode::unauthorized);
    // The file was removed before, so this creates it anew with the default mode instead of 0600.
    // The token itself is right; only the permissions make the client refuse it, and the chmod
    // after the check lifts that.
    TestSupport::writeFile(app.server->tokenPath(), token);
    EXPECT_EQ(failureOf(client.perform({"a"})).code, CommandIPCErrorCode::unauthorized) << "not private";
    ::chmod(app.server->tokenPath().c_str(), 0600);

    // A handler that never answers (its reply is kept alive for 2 s): the time-out names whole seconds.
    client.timeout = 1.5;
    // The limit of 1.5 s is cut to whole seconds in the text, hence "1 s". The text leaves open
    // whether the action ran, since the request had already been sent.
    EXPECT_EQ(failureOf(client.perform({"silent"})),
              CommandIPCError(CommandIPCErrorCode::timeout,
                              "Brisolette Pro hat nicht innerhalb von 1 s geantwortet. "
                              "Ob die Aktion ausgeführt wurde, zeigt session_get_info."));

    // The fifth client gets the app's reason.
    std::vector<std::unique_ptr<CommandIPCClient>> clients;
    // The server notices a closed connection only after a delay. If the previous one were still
    // counted, it would take one of the four places and the loop below would be refused too early.
    while (app.server->connectionCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The vector keeps the clients alive and with them their connections. connect() alone takes a
    // place; no request is needed.
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<CommandIPCClient>(app.directory(), "c" + std::to_string(i), 5));
        clients.back()->connect();
    }
    CommandIPCClient fifth(app.directory(), "c5", 5);
    EXPECT_EQ(failureOf(fifth.perform({"a"})),
              CommandIPCError(CommandIPCErrorCode::connectionLimit,
                              "Es sind schon 4 Clients mit Brisolette Pro verbunden."));
}

// A fake app that answers with a frame of another id.
TEST(IPCClientConversation, WrongIDIsAProtocolMismatch) {
    TestSupport::TempFolder folder("ipc-client-fake");
    TestSupport::writeFile(folder / "app.token", "t");
    ::chmod((folder / "app.token").c_str(), 0600);
    // The socket is bound and listening before the thread and the client start, so the client
    // cannot arrive too early.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = IPCConnection::socketAddress(folder / "app.sock");
    ASSERT_EQ(
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), IPCConnection::socketAddressLength(address)),
        0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread fake([listener] {
        IPCConnection c(::accept(listener, nullptr, nullptr));
        // The hello is read only to keep the order of the protocol; its content is not checked, so
        // any token would do.
        c.receive(maxHelloBytes);
        c.send(IPCFrame::welcome({"Fake", "0"}));
        IPCFrame request = c.receive(maxRequestBytes);
        // Everything but the id is a valid success: a request with id 1 would be answered with id
        // 2. The refusal can therefore only come from the id check.
        c.send(IPCFrame::makeResponse(*request.id + 1,
                                      CommandResponse::success(*request.request, 1, JSONValue())));
        // Keeps the connection open until the client has read the response and hung up. The
        // resulting error is expected, and it must not leave the thread, as that would terminate
        // the program.
        try {
            c.receive(maxRequestBytes);
        } catch (const CommandIPCError&) {
        }
    });
    CommandIPCClient client(folder.path, "c", 5);
    EXPECT_EQ(failureOf(client.perform({"a"})),
              CommandIPCError(CommandIPCErrorCode::protocolMismatch, "Die App hat unerwartet geantwortet."));
    // The client is still in scope here, so the fake's last receive has to end because perform()
    // gave up the connection, not because the client was destroyed.
    fake.join();
    ::close(listener);
}

} // namespace
