/*
 * Turns one command request into one response over the app's local socket, and transport failures
 * into an error value. perform() calls send(), which numbers and encodes the request, takes a
 * connection from liveConnection() and waits for the matching frame. liveConnection() hands back
 * the open connection or makes a new one: read the token, connect, say hello, wait for the
 * welcome. Failures travel as CommandIPCError exceptions inside and become values in perform(),
 * while connect() lets them through.
 */
#include "CommandIPC/IPCClient.hpp"

#include "Base/Unicode.hpp"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommandIPC {

using CommandAPI::CommandRequest;
using CommandAPI::CommandResponse;

namespace {

// Ill-formed UTF-8 becomes U+FFFD.
std::string repairedUTF8(std::string_view bytes) {
    // A length of zero marks an ill-formed byte: it is replaced and skipped alone, so "a", 0xFF,
    // "b" keeps both letters around one U+FFFD.
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c;
        std::size_t n = Base::Unicode::decodeUTF8(bytes, i, c);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

} // namespace

CommandIPCClient::CommandIPCClient(std::string directory, std::string clientName, double timeout_)
    : timeout(timeout_), directory_(std::move(directory)), clientName_(std::move(clientName)) {}

std::string CommandIPCClient::readToken() const {
    // Non-blocking and without following links, so that a FIFO or a link planted at the token's place
    // neither hangs the bridge nor leads it elsewhere; only the app's own private file counts.
    int fd = ::open(tokenPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    std::string bytes;
    bool readable = fd >= 0;
    if (readable) {
        struct stat st {};
        // The checks run on the open descriptor, so the file examined is the file read. The mode
        // must be exactly 0600, set-id and sticky bits counted in: 0640 and 04600 are both
        // refused.
        readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                   (st.st_mode & 07777) == 0600;
    }
    if (readable) {
        // One byte more than the 1024 allowed, so a longer file shows by its size and is refused
        // below instead of being cut.
        char buffer[1025];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readable = false;
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > 1024)
                break;
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (readable && !bytes.empty() && bytes.size() <= 1024)
        return std::string(Base::Unicode::trimWhitespace(repairedUTF8(bytes)));
    // The socket file decides which failure is told: if it exists, the app is taken as running and
    // its token as the trouble; if not, the app is taken as not running.
    struct stat st {};
    if (::stat(socketPath().c_str(), &st) == 0)
        // The text goes to the outside AI: it names the token's place, never the user's folders.
        throw CommandIPCError(CommandIPCErrorCode::unauthorized,
                              "Der Token der App fehlt oder ist unlesbar: (Ordner der App)/app.token");
    throw CommandIPCError(
        CommandIPCErrorCode::appUnavailable,
        "Brisolette Pro läuft nicht, oder der externe Zugriff ist ausgeschaltet (Einstellungen › "
        "KI & Integrationen › Externe KI über MCP).");
}

IPCConnection& CommandIPCClient::liveConnection() {
    if (connection_ && connection_->isAlive())
        return *connection_;
    disconnect();
    // Read again for each new connection unless overridden, because the server's start() writes a
    // new token.
    std::string token = tokenOverride ? *tokenOverride : readToken();
    auto connection = IPCConnection::connect(socketPath());
    connection->setTimeouts(5.0, 5.0);
    try {
        connection->send(IPCFrame::hello(token, clientName_));
    } catch (const CommandIPCError&) {
        // The app may already have refused and closed: its reason is worth more than the failed write.
        std::optional<CommandIPCError> reason;
        try {
            IPCFrame frame = connection->receive(maxHelloBytes);
            if (frame.kind == IPCFrame::Kind::error)
                reason = frame.failure();
        } catch (const CommandIPCError&) {
        }
        if (reason)
            throw *reason;
        throw;
    }
    IPCFrame frame = connection->receive(maxHelloBytes);
    if (frame.kind == IPCFrame::Kind::welcome) {
        // Stored only after a welcome; until then the local pointer owns the socket and closes it
        // on a throw.
        server_ = frame.server;
        connection_ = std::move(connection);
        return *connection_;
    }
    if (frame.kind == IPCFrame::Kind::error)
        throw frame.failure();
    throw CommandIPCError(CommandIPCErrorCode::protocolMismatch,
                          "Die App hat die Anmeldung nicht bestätigt.");
}

void CommandIPCClient::connect() {
    liveConnection();
}

void CommandIPCClient::disconnect() {
    if (connection_)
        connection_->close();
    connection_.reset();
}

CommandResponse CommandIPCClient::send(const CommandRequest& request) {
    std::int64_t id = nextID_++;
    // Encoded before a connection is sought, so an oversized request fails without touching the
    // socket. The 4 prefix bytes do not count: a payload of 1,048,576 bytes passes, one byte more
    // does not.
    std::vector<std::uint8_t> bytes = IPCFrame::makeRequest(id, request).encoded();
    if (static_cast<std::int64_t>(bytes.size()) - 4 > maxRequestBytes)
        throw CommandIPCError(CommandIPCErrorCode::messageTooLarge,
                              "Die Anfrage ist zu groß (" + std::to_string(bytes.size() - 4) +
                                  " Bytes, höchstens " + std::to_string(maxRequestBytes / 1048576) +
                                  " MiB). Sie wurde nicht gesendet; bitte kleinere Eingaben verwenden.");
    IPCConnection* connection = &liveConnection();
    try {
        connection->sendRaw(bytes);
    } catch (const CommandIPCError& e) {
        if (e.code != CommandIPCErrorCode::connectionClosed)
            throw;
        // One more try cannot run the command twice: sendRaw() failed before all bytes were handed
        // over, so the app had no whole frame to decode.
        disconnect();
        connection = &liveConnection();
        connection->sendRaw(bytes);
    }
    connection->setTimeouts(timeout, 10.0);
    try {
        IPCFrame frame = connection->receive(maxResponseBytes);
        if (frame.kind == IPCFrame::Kind::response && frame.id == id && frame.response)
            return *frame.response;
        if (frame.kind == IPCFrame::Kind::error)
            throw frame.failure();
        throw CommandIPCError(CommandIPCErrorCode::protocolMismatch, "Die App hat unerwartet geantwortet.");
    } catch (const CommandIPCError& e) {
        // An error frame or a wrong id ends here too, since the throws above land in this handler.
        // The connection is dropped because, after a time-out, the late answer would be read as
        // the reply to the next request.
        disconnect();
        if (e.code == CommandIPCErrorCode::connectionClosed)
            throw CommandIPCError(e.code,
                                  "Brisolette Pro hat die Verbindung während der Anfrage beendet (beendet "
                                  "oder externer Zugriff ausgeschaltet).");
        if (e.code == CommandIPCErrorCode::timeout)
            throw CommandIPCError(
                e.code, "Brisolette Pro hat nicht innerhalb von " +
                            std::to_string(static_cast<long long>(std::trunc(timeout))) +
                            " s geantwortet. Ob die Aktion ausgeführt wurde, zeigt session_get_info.");
        throw;
    }
}

std::variant<CommandResponse, CommandIPCError> CommandIPCClient::perform(const CommandRequest& request) {
    try {
        return send(request);
    } catch (const CommandIPCError& e) {
        // Caught before its base std::exception, so that the code survives.
        return e;
    } catch (const std::exception& e) {
        return CommandIPCError(CommandIPCErrorCode::transportFailed, e.what());
    }
}

} // namespace CommandIPC
