/*
 * Moves whole frames over a stream socket: send() encodes and sendRaw() loops until the last byte
 * is out, while receive() reads the 4-byte length, checks it and then reads exactly that many
 * bytes. System errors pass through failure(), which sorts errno values into closed, timed out and
 * failed. One mutex guards the closed state, so another thread can wake a blocked transfer with
 * shutdown(); the transfers themselves take no lock. After a failed receive() the stream may stand
 * inside a frame, so the next bytes need not be a length.
 */
#include "CommandIPC/IPCConnection.hpp"

#include "Base/SystemErrorText.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace CommandIPC {

namespace {

constexpr std::size_t longestSocketPath = 103;

// German, as every other file and system text the user reads (the C library's follow the locale).
std::string errorText(int error) {
    return Base::FileIO::errorText(error);
}

// A zero timeval means no time-out to the socket options, so absent, non-positive, NaN and
// infinite values all return that. 2.5 becomes 2 s and 500000 µs.
timeval timeoutValue(std::optional<double> seconds) {
    timeval tv{0, 0};
    if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds))
        return tv;
    double whole = std::floor(*seconds);
    auto micro = static_cast<long>(std::round((*seconds - whole) * 1e6));
    // Keeps the cast to time_t in range for huge values.
    if (whole > 1e12)
        whole = 1e12;
    tv.tv_sec = static_cast<time_t>(whole);
    if (micro >= 1000000) { // 1.9999999 s rounds up into the next second
        tv.tv_sec += 1;
        micro -= 1000000;
    }
    tv.tv_usec = micro;
    return tv;
}

} // namespace

IPCConnection::IPCConnection(int fd) : fd_(fd) {
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
}

IPCConnection::~IPCConnection() {
    close();
}

sockaddr_un IPCConnection::socketAddress(const std::string& path) {
    if (path.size() > longestSocketPath)
        throw CommandIPCError(CommandIPCErrorCode::transportFailed,
                              "Der Socketpfad ist zu lang (" + std::to_string(path.size()) +
                                  " Bytes, höchstens " + std::to_string(longestSocketPath) + ").");
    sockaddr_un address;
    // The zeros also terminate the path, which is copied without its own terminator and measured
    // with strlen() later.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

socklen_t IPCConnection::socketAddressLength(const sockaddr_un& address) {
    // Counts the bytes before sun_path, the path and its terminating zero: with 2 bytes in front
    // on Linux, a 20-byte path gives 23.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(address.sun_path) + 1);
}

std::unique_ptr<IPCConnection> IPCConnection::connect(const std::string& path,
                                                      std::optional<double> connectTimeout) {
    sockaddr_un address = socketAddress(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw CommandIPCError(CommandIPCErrorCode::transportFailed,
                              "Socket nicht verfügbar: " + errorText(errno));
    // Owned from here on, so a throw below still closes the socket.
    auto connection = std::make_unique<IPCConnection>(fd);
    if (connectTimeout)
        connection->setTimeouts(std::nullopt, connectTimeout); // a Unix connect waits as long as a send
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), socketAddressLength(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first, because close() may change errno.
        int error = errno;
        connection->close();
        // For a Unix socket this means the listener's backlog stayed full until the send time-out
        // ran out.
        if (error == EAGAIN && connectTimeout)
            throw CommandIPCError(CommandIPCErrorCode::timeout,
                                  "Die App nimmt keine Verbindung an: " + errorText(error));
        if (error == EPERM || error == EACCES)
            throw CommandIPCError(CommandIPCErrorCode::peerRejected,
                                  "Kein Zugriff auf den Socket der App (anderer Benutzer?).");
        // Either there is no socket file, or no process listens on the one that is there.
        if (error == ENOENT || error == ECONNREFUSED)
            throw CommandIPCError(CommandIPCErrorCode::appUnavailable,
                                  "Brisolette Pro läuft nicht, oder der externe Zugriff ist ausgeschaltet "
                                  "(Einstellungen › KI & Integrationen › Externe KI über MCP).");
        throw CommandIPCError(CommandIPCErrorCode::transportFailed,
                              "Verbindung zur App fehlgeschlagen: " + errorText(error));
    }
    return connection;
}

void IPCConnection::send(const IPCFrame& frame) {
    sendRaw(frame.encoded());
}

void IPCConnection::sendRaw(const std::vector<std::uint8_t>& bytes) {
    // The kernel may take only part of the bytes per call; done marks where the next one
    // continues. An empty vector sends nothing.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw failure(errno, true);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> IPCConnection::read(std::size_t count,
                                              std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::vector<std::uint8_t> buffer(count);
    std::size_t done = 0;
    while (done < count) {
        if (deadline) {
            // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired. It
            // is computed anew on each turn, so interruptions and single bytes do not stretch the
            // wait.
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw failure(EAGAIN, false);
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                throw failure(errno, false);
            if (ready == 0)
                throw failure(EAGAIN, false);
        }
        ssize_t n = ::read(fd_, buffer.data() + done, count - done);
        // Zero is the end of the stream, reported as closed even when part of a frame has already
        // arrived.
        if (n == 0)
            throw CommandIPCError(CommandIPCErrorCode::connectionClosed,
                                  "Die Gegenseite hat die Verbindung beendet.");
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw failure(errno, false);
        }
        done += static_cast<std::size_t>(n);
    }
    return buffer;
}

IPCFrame IPCConnection::receive(std::int64_t limit,
                                std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::vector<std::uint8_t> prefix = read(4, deadline);
    // The bytes 00 00 01 02 give 258. Each is widened before the shift, because a plain byte
    // promotes to int and 0xFF << 24 would not fit there.
    std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                           (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    // Checked before the payload buffer exists, so four bytes from the peer cannot demand up to 4
    // GiB of memory. The payload stays unread.
    if (static_cast<std::int64_t>(length) > limit)
        throw CommandIPCError(CommandIPCErrorCode::messageTooLarge,
                              "Die Nachricht ist zu groß (" + std::to_string(length) + " Bytes, höchstens " +
                                  std::to_string(limit) + ").");
    if (length == 0)
        throw CommandIPCError(CommandIPCErrorCode::protocolMismatch, "Leere Nachricht.");
    std::vector<std::uint8_t> payload = read(length, deadline);
    try {
        return IPCFrame::decode(
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    } catch (const CommandAPI::JSONCodingError&) {
        throw CommandIPCError(CommandIPCErrorCode::protocolMismatch,
                              "Die Nachricht ist kein gültiger Rahmen der Command-API-Verbindung.");
    }
}

void IPCConnection::setTimeouts(std::optional<double> receive, std::optional<double> send) {
    timeval r = timeoutValue(receive);
    timeval s = timeoutValue(send);
    // The client sets them before every request: unchanged ones cost no system calls.
    const std::pair<long long, long long> wanted{r.tv_sec * 1000000LL + r.tv_usec,
                                                 s.tv_sec * 1000000LL + s.tv_usec};
    // Compared after conversion, so what counts is the microseconds the socket would get. The
    // first call does not match, as timeouts_ starts empty.
    if (timeouts_ == wanted)
        return;
    timeouts_ = wanted;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

bool IPCConnection::isAlive() const {
    // Held through the calls so that close() cannot free the descriptor number while it is being
    // polled.
    std::lock_guard guard(lock_);
    if (isClosed_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0)
        return false;
    if (ready == 0)
        return true;
    // Tested before the peek: a peer that has hung up counts as dead even if it left bytes unread.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return false;
    char byte;
    // Readable without a hang-up can mean data or the end of the stream: data gives 1, the end
    // gives 0. Peeking leaves the byte for receive().
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

void IPCConnection::shutdown() {
    std::lock_guard guard(lock_);
    // Leaves the descriptor open: a read blocked in another thread returns, and the number cannot
    // be reused under it.
    if (!isClosed_)
        ::shutdown(fd_, SHUT_RDWR);
}

void IPCConnection::close() {
    std::lock_guard guard(lock_);
    if (!isClosed_) {
        // Makes later calls do nothing, such as the destructor's after an explicit close; a second
        // ::close could hit a descriptor opened since under the same number.
        isClosed_ = true;
        ::close(fd_);
    }
}

CommandIPCError IPCConnection::failure(int error, bool sending) {
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
        return CommandIPCError(CommandIPCErrorCode::connectionClosed,
                               "Die Gegenseite hat die Verbindung beendet.");
    // On these blocking sockets this is how an elapsed SO_RCVTIMEO or SO_SNDTIMEO shows; read()
    // also passes EAGAIN itself when its deadline is over.
    if (error == EAGAIN || error == EWOULDBLOCK)
        return CommandIPCError(CommandIPCErrorCode::timeout,
                               sending ? "Senden an die Gegenseite dauert zu lange."
                                       : "Die Gegenseite hat nicht rechtzeitig geantwortet.");
    return CommandIPCError(CommandIPCErrorCode::transportFailed,
                           std::string(sending ? "Senden" : "Empfangen") +
                               " fehlgeschlagen: " + errorText(error));
}

} // namespace CommandIPC
