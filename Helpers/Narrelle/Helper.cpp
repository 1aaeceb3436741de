#include "Narrelle/Helper.hpp"

#include "Narrelle/Command.hpp"
#include "Narrelle/Frames.hpp"
#include "Narrelle/VoiceService.hpp"

#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

namespace Narrelle {

namespace {

// Unbounded, so that the reader never waits for the service.
class CommandQueue {
  public:
    void put(Command c) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(c));
        }
        cv_.notify_one();
    }
    Command take() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !items_.empty(); });
        Command c = std::move(items_.front());
        items_.pop_front();
        return c;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Command> items_;
};

} // namespace

void runHelper(SpeechRuntime& runtime, const std::string& storeRoot) {
    const int channel = ::dup(STDOUT_FILENO);
    if (channel < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        ::_exit(0);
    std::signal(SIGPIPE, SIG_IGN);
    // A larger pipe lets the synthesis run ahead of a reader that takes a moment (not a pipe: no effect).
    (void)::fcntl(channel, F_SETPIPE_SZ, 1 << 20);

    // Process-long objects: the process ends by _exit, never by leaving this scope.
    auto* out = new DescriptorFrameWriter(channel);
    auto* service = new VoiceService(*out, runtime, storeRoot);
    auto* queue = new CommandQueue;

    std::thread([service, queue] {
        for (;;)
            service->handle(queue->take());
    }).detach();

    std::thread([out, queue] {
        LineReader reader(STDIN_FILENO);
        std::string line;
        for (;;) {
            switch (reader.next(line)) {
            case LineReader::Result::end:
                out->exitBetweenFrames();
            case LineReader::Result::overlong:
                sendEvent(*out, {{"event", "error"}, {"message", "Unlesbarer Befehl."}});
                break;
            case LineReader::Result::line:
                if (auto command = decodeCommandLine(line))
                    queue->put(std::move(*command));
                else if (!line.empty())
                    sendEvent(*out, {{"event", "error"}, {"message", "Unlesbarer Befehl."}});
                break;
            }
        }
    }).detach();

    sendEvent(*out, {{"event", "hello"}, {"pid", static_cast<std::int64_t>(::getpid())}});
    for (;;)
        ::pause();
}

} // namespace Narrelle
