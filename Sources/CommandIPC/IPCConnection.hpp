#pragma once

// One connected Unix stream socket carrying whole frames, with blocking I/O and German failures.
//
// Every send passes MSG_NOSIGNAL (Linux has no SO_NOSIGPIPE), sockets are close-on-exec, EINTR is retried, time-outs
// are SO_RCVTIMEO/SO_SNDTIMEO and setTimeouts touches the socket only when the values change; errors are named with
// Base::FileIO::errorText. receive with a deadline polls before each read, so the deadline holds for the whole
// frame.

#include "CommandIPC/CommandIPC.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/un.h>
#include <utility>
#include <vector>

namespace CommandIPC {

class IPCConnection {
  public:
    // Takes ownership of a connected or accepted socket and marks it close-on-exec.
    explicit IPCConnection(int fd);
    ~IPCConnection();
    IPCConnection(const IPCConnection&) = delete;
    IPCConnection& operator=(const IPCConnection&) = delete;

    // Connects to the socket file at path; no time-outs until setTimeouts. With connectTimeout, a listener
    // that takes no connection (backlog full) fails with `timeout` after that long instead of blocking.
    static std::unique_ptr<IPCConnection> connect(const std::string& path,
                                                  std::optional<double> connectTimeout = std::nullopt);
    // At most 103 bytes of path, as on the platform with the shortest socket paths.
    static sockaddr_un socketAddress(const std::string& path);
    static socklen_t socketAddressLength(const sockaddr_un& address);

    void send(const IPCFrame& frame);
    void sendRaw(const std::vector<std::uint8_t>& bytes);
    // One whole frame whose payload holds at most limit bytes. With a deadline the whole frame must be
    // in by then (a timeout otherwise), however the peer spreads its bytes over time.
    IPCFrame receive(std::int64_t limit,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Absent or non-positive: no time-out in that direction.
    void setTimeouts(std::optional<double> receive, std::optional<double> send);

    bool isAlive() const;
    void shutdown();
    void close();
    int fd() const { return fd_; }

  private:
    std::vector<std::uint8_t> read(std::size_t count,
                                   std::optional<std::chrono::steady_clock::time_point> deadline);
    static CommandIPCError failure(int error, bool sending);

    const int fd_;
    mutable std::mutex lock_;
    bool isClosed_ = false;
    // The time-outs last given to the socket, in microseconds (receive, send).
    std::optional<std::pair<long long, long long>> timeouts_;
};

} // namespace CommandIPC
