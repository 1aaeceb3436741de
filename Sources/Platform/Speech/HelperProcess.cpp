#include "Platform/Speech/HelperProcess.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

int HelperProcess::start(const std::vector<std::string>& command, int answerDescriptor) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], answerDescriptor);
    if (answerDescriptor != 1)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (error != 0) {
        ::close(pair[0]);
        return error;
    }
    pid_ = pid;
    socket_ = pair[0];
    buffer_.clear();
    return 0;
}

bool HelperProcess::send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(socket_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

HelperProcess::Ending HelperProcess::readLine(std::string& line, std::chrono::steady_clock::time_point until,
                                              const std::function<bool()>& cancelled, std::size_t limit) {
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Ending::line;
        }
        if (buffer_.size() > limit)
            return Ending::tooLong;
        if (cancelled && cancelled())
            return Ending::cancelled;
        if (std::chrono::steady_clock::now() > until)
            return Ending::timedOut;
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR)
            return Ending::ended;
        if (ready <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = ::read(socket_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Ending::ended;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void HelperProcess::stop(bool kill) {
    if (pid_ < 0)
        return;
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    int status = 0;
    if (!kill)
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            ::usleep(10'000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

int HelperProcess::reap() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    int status = 0;
    if (pid_ >= 0)
        ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

} // namespace Platform
