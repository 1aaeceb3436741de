#pragma once

// A private JACK server on the dummy backend for tests: started as a child process under its own name,
// stopped (SIGTERM, then SIGKILL) and reaped on every path by the destructor.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace BridgeTest {

class JackServer {
  public:
    const std::string name = "brisolette-bridge-" + std::to_string(::getpid());

    // Starts `jackd --no-realtime -d dummy -r 48000 -p <period>` and waits until a client can connect.
    explicit JackServer(std::uint32_t period) {
        // The connection attempts while the server comes up are expected to fail; keep them quiet.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        const std::string frames = std::to_string(period);
        std::vector<std::string> args = {"jackd", "-n",    name, "--no-realtime", "-d", "dummy",
                                         "-r",    "48000", "-p", frames};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "jackd", &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && client_ == nullptr && alive()) {
            jack_status_t status{};
            client_ = jack_client_open("bridge-test-clock", JackOptions(JackNoStartServer | JackServerName),
                                       &status, name.c_str());
            if (client_ == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (client_ != nullptr) {
            jack_set_xrun_callback(
                client_,
                [](void* self) {
                    static_cast<JackServer*>(self)->xruns_.fetch_add(1);
                    return 0;
                },
                this);
            jack_activate(client_);
        }
    }
    ~JackServer() {
        if (client_ != nullptr)
            jack_client_close(client_);
        if (pid_ > 0)
            stop();
        removeSemaphores();
    }
    void stop() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Ends the server as a crash would, without a word to its clients.
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The clients of this server (PortAudio's is never closed: it stays initialised for the process) leave
    // their semaphores in /dev/shm, named after the server.
    void removeSemaphores() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string file = entry.path().filename().string();
            if (file.starts_with("jack_sem.") && file.find("_" + name + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), error);
        }
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    std::int64_t frameTime() const { return static_cast<std::int64_t>(jack_frame_time(client_)); }
    // Cycles the server reported late (xruns) since it started.
    int xruns() const { return xruns_.load(); }

    // Port names of a client, by direction as JACK sees them (JackPortIsOutput: the client plays into it).
    std::vector<std::string> ports(const std::string& clientName, unsigned long flags) const {
        std::vector<std::string> result;
        const char** found = jack_get_ports(client_, (clientName + ":.*").c_str(), nullptr, flags);
        for (const char** p = found; p != nullptr && *p != nullptr; ++p)
            result.emplace_back(*p);
        jack_free(found);
        return result;
    }
    // Connects two ports with the jack_connect tool, as a person would.
    bool connect(const std::string& from, const std::string& to) const {
        const std::string command =
            "JACK_DEFAULT_SERVER='" + name + "' jack_connect '" + from + "' '" + to + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

  private:
    bool alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    pid_t pid_ = -1;
    jack_client_t* client_ = nullptr;
    std::atomic<int> xruns_{0};
};

} // namespace BridgeTest
