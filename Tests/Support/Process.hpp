#pragma once

// A child program started with posix_spawn and three pipes, for tests that drive a real executable.
// Reads wait with poll and give up after a time-out, so a hung child fails the test instead of stalling it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TestSupport {

class Process {
  public:
    // Environment: the test's own, with `set` replacing or adding and `unset` removing variables.
    explicit Process(std::vector<std::string> argv, std::map<std::string, std::string> set = {},
                     std::vector<std::string> unset = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            std::string key = entry.substr(0, entry.find('='));
            bool dropped = set.count(key) > 0;
            for (const auto& u : unset)
                dropped = dropped || u == key;
            if (!dropped)
                env.push_back(entry);
        }
        for (const auto& [k, v] : set)
            env.push_back(k + "=" + v);
        std::vector<char*> args, envp;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_})
            if (fd >= 0)
                ::close(fd);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // False when the child no longer reads (its end of the pipe is closed).
    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void closeInput() {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
    }
    void closeOutput() {
        if (stdout_ >= 0)
            ::close(stdout_);
        stdout_ = -1;
    }

    // One line of standard output without its line feed; nothing at its end or after the time-out.
    std::optional<std::string> readLine(double seconds = 30) {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
        for (;;) {
            auto lf = out_.find('\n');
            if (lf != std::string::npos) {
                std::string line = out_.substr(0, lf);
                out_.erase(0, lf + 1);
                return line;
            }
            if (!fill(stdout_, out_, deadline))
                return std::nullopt;
        }
    }

    // Exactly `count` bytes of standard output; nothing when it ends first or after the time-out.
    std::optional<std::string> readBytes(std::size_t count, double seconds = 30) {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
        while (out_.size() < count)
            if (!fill(stdout_, out_, deadline))
                return std::nullopt;
        std::string bytes = out_.substr(0, count);
        out_.erase(0, count);
        return bytes;
    }

    // Closes standard input, reads both outputs to their ends and waits for the exit.
    struct Result {
        std::string out, err;
        int status = -1; // exit code, or -signal
    };
    Result finish(double seconds = 60) {
        closeInput();
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
        Result r;
        while ((stdout_ >= 0 || stderr_ >= 0) && std::chrono::steady_clock::now() < deadline) {
            pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                int& fd = i == 0 ? stdout_ : stderr_;
                if (fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[65536];
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        r.out = out_;
        r.err = err_;
        r.status = wait(std::max(
            0.1, std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count()));
        return r;
    }

    // The exit code or -signal; kills the child after the time-out.
    int wait(double seconds = 60) {
        if (status_)
            return *status_;
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(5000);
        }
        status_ = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
        return *status_;
    }

    std::string takeErrors() {
        std::string e;
        char buffer[4096];
        pollfd p{stderr_, POLLIN, 0};
        while (stderr_ >= 0 && ::poll(&p, 1, 0) > 0) {
            ssize_t n = ::read(stderr_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            err_.append(buffer, static_cast<std::size_t>(n));
        }
        e.swap(err_);
        return e;
    }

  private:
    static bool fill(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
        if (fd < 0)
            return false;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[65536];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
    std::optional<int> status_;
};

} // namespace TestSupport
