#pragma once

// Runs a body in a forked child under an alarm, so that a call that blocks fails the test instead of
// stalling it. The child's exit code is the body's result; a child killed by the alarm gives -SIGALRM.

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

template <class Body> int inChildWithAlarm(unsigned seconds, Body body) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1000;
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

} // namespace TestSupport

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace TestSupport {

// The special files a reader must refuse without blocking: a FIFO, a socket and a folder.
inline constexpr const char* specialKinds[] = {"fifo", "socket", "folder"};

// Creates one of specialKinds at `path`; false when that fails.
inline bool makeSpecial(const std::string& kind, const std::string& path) {
    if (kind == "fifo")
        return ::mkfifo(path.c_str(), 0600) == 0;
    if (kind == "folder")
        return ::mkdir(path.c_str(), 0700) == 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // the socket file stays
    return bound;
}

} // namespace TestSupport
