/*
 * Hands a document from a second start to the instance already running, over a non-blocking
 * AF_UNIX stream socket. The sender connects, writes its message and reports whether an instance
 * was there. The server binds in a private folder, renames the socket to its public path and,
 * driven by a notifier on the event loop, gives each accepted client a Connection. A Connection
 * gathers bytes until a newline has come, calls the Received callback at most once and deletes
 * itself.
 */
#include "KorvelPodcast/Shell/InstanceSocket.hpp"

#include <QSocketNotifier>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

// The path must fit with its terminating zero: on Linux sun_path has 108 bytes, so 107 is the
// longest path taken. Empty and longer paths give nullopt rather than a shortened name.
std::optional<sockaddr_un> address(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path)
        return std::nullopt;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

// An interrupted poll is started again. A timeout counts as not ready, and so does a wake-up that
// reports only POLLERR or POLLHUP.
bool waitFor(int fd, short events, int ms) {
    pollfd one{fd, events, 0};
    int ready;
    while ((ready = ::poll(&one, 1, ms)) < 0 && errno == EINTR) {
    }
    return ready == 1 && (one.revents & events) != 0;
}

// One forwarded connection: reads until a line is complete, then hands the lines up to the first empty one
// on.
class Connection final : public QObject {
  public:
    Connection(int fd, InstanceServer::Received received, QObject* parent)
        : QObject(parent), socket_(fd, {}), received_(std::move(received)),
          notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
        connect(notifier_, &QSocketNotifier::activated, this, [this] { read(); });
    }

  private:
    void read() {
        // One read per activation is enough: the notifier fires again while bytes remain in the
        // socket.
        char chunk[4096];
        const ssize_t got = ::read(socket_.get(), chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got > 0)
            buffer_.append(chunk, static_cast<std::size_t>(got));
        // Counts all bytes of the connection, not those of one line, and comes before the newline
        // search: 65536 bytes still pass, one more ends the connection without a callback, even
        // with whole lines in the buffer.
        if (buffer_.size() > InstanceServer::limit) {
            end();
            return;
        }
        if (buffer_.find('\n') == std::string::npos) {
            if (got <= 0)
                end(); // gone before a whole line
            return;
        }
        std::vector<std::string> lines;
        std::size_t from = 0;
        // "a \nb\n\nc\n" gives "a" and "b": lines are trimmed at both ends, and the empty third
        // one stops the loop before "c". A lone "\n" gives an empty list, which is still handed
        // on.
        for (std::size_t to; (to = buffer_.find('\n', from)) != std::string::npos; from = to + 1) {
            std::string line = buffer_.substr(from, to - from);
            // std::isspace is undefined for negative values, which the bytes of a UTF-8 path can
            // be as plain char, hence the cast.
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
                line.pop_back();
            std::size_t start = 0;
            while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
                ++start;
            line.erase(0, start);
            if (line.empty())
                break;
            lines.push_back(std::move(line));
        }
        // The local copy keeps the callable alive even if the call destroys this object. Ending
        // first keeps read() from being entered again should the callback run an event loop.
        const InstanceServer::Received received = received_;
        end();
        received(std::move(lines));
    }

    // Deletion is deferred because read() is still running, called from the notifier's signal. The
    // notifier is switched off at once, since a closed peer leaves the descriptor readable and
    // would fire it again until then.
    void end() {
        notifier_->setEnabled(false);
        deleteLater();
    }

    Base::FileIO::FileDescriptor socket_;
    InstanceServer::Received received_;
    QSocketNotifier* notifier_;
    std::string buffer_;
};

} // namespace

bool sendToInstance(const std::string& path, const std::string& message, int waitMs) {
    const auto to = address(path);
    if (!to)
        return false;
    const Base::FileIO::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), path);
    if (!socket.valid())
        return false;
    const int fd = socket.get();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*to), sizeof *to) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return false;
        // After EINPROGRESS a writable socket only means that the attempt is over; SO_ERROR tells
        // whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (!waitFor(fd, POLLOUT, waitMs) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
            error != 0)
            return false;
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        // send may take only part of the message, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns a peer that has closed into an error that ends the loop, where SIGPIPE would by
        // default end the process.
        const ssize_t put = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (put > 0)
            sent += static_cast<std::size_t>(put);
        else if (put < 0 && errno == EINTR)
            continue;
        else if (put < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, waitMs))
            continue;
        else
            break;
    }
    // Answered either way: the first instance is there; a message cut short opens nothing there.
    return true;
}

InstanceServer::InstanceServer(Received received, QObject* parent)
    : QObject(parent), received_(std::move(received)) {}

InstanceServer::~InstanceServer() {
    close();
}

// Returns nullopt on success. The previous socket is closed first, so after a failure the server
// listens nowhere.
std::optional<std::string> InstanceServer::listen(const std::string& path) {
    close();
    const auto at = address(path);
    if (!at)
        return "Pfad des Instanz-Sockets zu lang: " + path;
    // Made in a folder only this user can enter, restricted, then moved into place: the socket is never
    // reachable by others, not even for a moment.
    std::string folder = path + ".XXXXXX";
    // mkdtemp replaces the X's in place and makes the folder with mode 0700. It lies beside the
    // target, so the later rename stays within one file system.
    if (::mkdtemp(folder.data()) == nullptr)
        return std::string("Instanz-Socket: ") + std::strerror(errno);
    const std::string inner = folder + "/s";
    const auto innerAddress = address(inner);
    // Reads errno, so it has to run straight after the failing call; the cleanup further down may
    // change it.
    auto cause = [&](const char* what) {
        return std::string("Instanz-Socket ") + what + ": " + std::strerror(errno);
    };
    std::optional<std::string> failed;
    Base::FileIO::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), path);
    const int fd = socket.get();
    if (fd < 0)
        failed = cause("anlegen");
    else if (!innerAddress ||
             ::bind(fd, reinterpret_cast<const sockaddr*>(&*innerAddress), sizeof *innerAddress) != 0)
        failed = cause("binden");
    else if (::chmod(inner.c_str(), 0600) != 0)
        failed = cause("schützen");
    else if (::listen(fd, 16) != 0)
        failed = cause("öffnen");
    else {
        ::unlink(path.c_str()); // a stale socket of an instance that ended without removing it
        // The socket already listens here, so a client that finds the path can connect at once.
        // After a successful rename the unlink below finds nothing; after a failed one it empties
        // the folder for rmdir.
        if (::rename(inner.c_str(), path.c_str()) != 0)
            failed = cause("einsetzen");
    }
    ::unlink(inner.c_str());
    ::rmdir(folder.c_str());
    if (failed)
        return failed;
    socket_ = std::move(socket);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { accept(); });
    return std::nullopt;
}

void InstanceServer::close() {
    if (!socket_.valid())
        return;
    // The notifier goes before its descriptor is closed, otherwise Qt would go on watching a
    // number that may be given out again. Accepted connections have their own descriptors and
    // carry on.
    delete notifier_;
    notifier_ = nullptr;
    const std::string path = socket_.path();
    socket_ = {};
    // As QLocalServer did: the next start finds no socket that nobody answers.
    ::unlink(path.c_str());
}

// Takes every waiting client, until accept4 fails, normally because the queue is empty. The
// connections are children of the server and are destroyed with it if still open.
void InstanceServer::accept() {
    for (int client; (client = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
        new Connection(client, received_, this);
}

} // namespace KorvelPodcast
