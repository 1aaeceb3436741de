#pragma once

// The single-instance forwarder's local socket: a second start connects to the first one's socket and writes
// the document to open, if any, as one line, then an empty line (the wire format QLocalSocket had, so builds
// on either side of the change still find each other). A plain AF_UNIX stream socket watched by
// QSocketNotifiers, so the studio maps no network module at start. Main thread only.
//
// sendToInstance and InstanceServer; the server's socket is made in a private folder, set owner-only and moved into
// place, and removed when the server closes; an oversized document line is not read. The app links no Qt Network and
// with it no Kerberos, libproxy or resolver.

#include "Base/FileIO.hpp"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace KorvelPodcast {

// Writes `message` to the instance listening at `path`; false when none accepts within `waitMs` or the
// message is not written within it.
bool sendToInstance(const std::string& path, const std::string& message, int waitMs);

class InstanceServer final : public QObject {
  public:
    // A connection's lines up to the first empty one (a line of over `limit` bytes in all ends the connection
    // unread).
    using Received = std::function<void(std::vector<std::string>)>;
    static constexpr std::size_t limit = 64 * 1024;

    InstanceServer(Received received, QObject* parent);
    ~InstanceServer() override;

    // Listens at `path`, a socket only this user can reach, in place of a stale one; the cause when it
    // cannot.
    std::optional<std::string> listen(const std::string& path);
    void close();

  private:
    void accept();

    Received received_;
    Base::FileIO::FileDescriptor socket_; // its path is the socket's
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace KorvelPodcast
