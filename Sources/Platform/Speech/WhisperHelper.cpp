#include "Platform/Speech/Recognizers.hpp"

#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform::SpeechRecognizers {

using AutopilotCore::PipelineCancellation;
using AutopilotCore::SpeechPlatformError;
using PodcastCore::PodcastError;

namespace {

// 200,000 words of some 100 bytes each fit with room to spare.
constexpr size_t longestAnswer = 64u << 20;

std::string languageOf(const std::string& locale) {
    std::string l = locale.substr(0, locale.find_first_of("-_"));
    for (auto& c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

// The helper program: one child per run, spoken to over a socket pair (so that a dead helper gives an
// error on writing instead of SIGPIPE), its diagnostics discarded.
class WhisperHelper final : public ChunkRecognizer {
  public:
    WhisperHelper(std::vector<std::string> command, std::filesystem::path model, double deadline)
        : command_(std::move(command)), model_(std::move(model)), deadline_(deadline) {}
    ~WhisperHelper() override { stop(false); }

    std::vector<SpeechSegment> recognize(const std::filesystem::path& file, const std::string& locale,
                                         const PipelineCancellation& cancel) override {
        cancel.check();
        if (pid_ < 0)
            start();
        nlohmann::json request = {
            {"path", file.string()}, {"language", languageOf(locale)}, {"model", model_.string()}};
        send(request.dump() + "\n");
        const std::string line = answer(cancel);
        return parse(line);
    }

  private:
    void start() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::system_error(errno, std::generic_category(), "Transkriptionsprogramm");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : command_)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        if (error != 0) {
            ::close(pair[0]);
            throw SpeechPlatformError("WhisperHelper", error,
                                      "Das Transkriptionsprogramm konnte nicht gestartet werden: " +
                                          std::string(std::strerror(error)) + ".");
        }
        pid_ = pid;
        socket_ = pair[0];
        buffer_.clear();
    }

    // Closing the socket ends a healthy helper; one that does not go within a second is killed.
    void stop(bool kill) {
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

    // The helper's end as the platform error it is: its exit code or signal.
    [[noreturn]] void died() {
        ::close(socket_);
        socket_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFSIGNALED(status))
            throw SpeechPlatformError("WhisperHelper", 128 + WTERMSIG(status),
                                      "Das Transkriptionsprogramm wurde unerwartet beendet (Signal " +
                                          std::to_string(WTERMSIG(status)) + ").");
        throw SpeechPlatformError("WhisperHelper", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                                  "Das Transkriptionsprogramm wurde unerwartet beendet (Status " +
                                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ").");
    }

    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(socket_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                died();
            done += static_cast<size_t>(n);
        }
    }

    // One line, watching the job's cancellation and the window's deadline every 0.1 s.
    std::string answer(const PipelineCancellation& cancel) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_);
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (buffer_.size() > longestAnswer) {
                stop(true);
                throw PodcastError("Das Transkriptionsprogramm lieferte eine zu lange Antwort.");
            }
            if (cancel.isCancelled()) {
                stop(true);
                cancel.check();
            }
            if (std::chrono::steady_clock::now() > until) {
                // Its state is unknown: the next window starts a new one.
                stop(true);
                throw timeout();
            }
            pollfd p{socket_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                died();
            if (ready <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(socket_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                died();
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    std::vector<SpeechSegment> parse(const std::string& line) {
        const auto unreadable = [this] {
            stop(true);
            return PodcastError("Das Transkriptionsprogramm lieferte eine unlesbare Antwort.");
        };
        Base::JSON::Document document;
        try {
            document = Base::JSON::parse(line, 8);
        } catch (const std::exception&) {
            throw unreadable();
        }
        const auto& root = document.root();
        if (!root.is_object())
            throw unreadable();
        if (const auto error = root.find("error"); error != root.end()) {
            if (!error->is_object() || !error->contains("code") || !(*error)["code"].is_number_integer() ||
                !error->contains("message") || !(*error)["message"].is_string())
                throw unreadable();
            throw SpeechPlatformError("whisper.cpp", (*error)["code"].get<int>(),
                                      (*error)["message"].get<std::string>());
        }
        const auto segments = root.find("segments");
        if (segments == root.end() || !segments->is_array())
            throw unreadable();
        std::vector<SpeechSegment> out;
        out.reserve(segments->size());
        for (const auto& s : *segments) {
            if (!s.is_object() || !s.contains("text") || !s["text"].is_string() || !s.contains("start") ||
                !s["start"].is_number() || !s.contains("end") || !s["end"].is_number())
                throw unreadable();
            const double start = s["start"].get<double>(), end = s["end"].get<double>();
            // The binding gives no score: such words count as certain.
            double confidence = 1;
            if (s.contains("confidence") && !s["confidence"].is_null()) {
                if (!s["confidence"].is_number())
                    throw unreadable();
                confidence = s["confidence"].get<double>();
            }
            std::string text = s["text"].get<std::string>();
            const auto first = text.find_first_not_of(" \t\n");
            text = first == std::string::npos
                       ? ""
                       : text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
            out.push_back(SpeechSegment{std::move(text), start, end - start, static_cast<float>(confidence)});
        }
        return out;
    }

    std::vector<std::string> command_;
    std::filesystem::path model_;
    double deadline_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string buffer_;
};

} // namespace

std::unique_ptr<ChunkRecognizer> whisperHelper(std::vector<std::string> command, std::filesystem::path model,
                                               double deadline) {
    return std::make_unique<WhisperHelper>(std::move(command), std::move(model), deadline);
}

} // namespace Platform::SpeechRecognizers
