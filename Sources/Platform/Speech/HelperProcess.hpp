#pragma once

// A helper program spoken to in lines over a socket pair: the socket is its standard input and the
// descriptor it answers on (1, or 3 for a helper whose libraries log to standard output); everything else
// it writes goes to /dev/null. A helper that died gives an error on writing, never SIGPIPE. Used by one
// thread at a time.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class HelperProcess {
  public:
    enum class Ending { line, ended, tooLong, timedOut, cancelled };

    HelperProcess() = default;
    ~HelperProcess() { stop(false); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool running() const { return pid_ >= 0; }
    // 0, or the errno of the failed start.
    int start(const std::vector<std::string>& command, int answerDescriptor);
    // False when the helper takes nothing more (it ended or closed its input).
    bool send(const std::string& text);
    // The next line without its line feed; `cancelled` and the deadline are looked at every 50 ms. A line
    // already read comes first, then the length limit, the cancellation and the deadline.
    Ending readLine(std::string& line, std::chrono::steady_clock::time_point until,
                    const std::function<bool()>& cancelled, std::size_t limit);
    // Closing the socket ends a healthy helper; one that does not go within a second, or any when `kill`, is
    // killed. Nothing when none runs.
    void stop(bool kill);
    // After `ended`: waits for the helper and returns its wait status.
    int reap();

  private:
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string buffer_;
};

} // namespace Platform
