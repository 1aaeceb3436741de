#pragma once

// A private Secret Service for the keyring tests: a session bus of its own and gnome-keyring-daemon,
// unlocked with a test password, under a private HOME. The test process itself never joins that bus (the
// bus client library would end the process when the bus goes away); the probe and secret-tool run in it.

#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace AIProvidersTests {

class KeyringSession {
  public:
    KeyringSession() {
        for (const char* sub : {"run", "data", "config", "cache"})
            ::mkdir((home_ / sub).c_str(), 0700);
        for (const char* tool :
             {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-send"})
            if (::access(tool, X_OK) != 0) {
                problem_ = std::string(tool) + " is not installed (scripts/setup installs it)";
                return;
            }
        bus_ = std::make_unique<TestSupport::Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
            environment(false), unset());
        auto address = bus_->readLine(10);
        if (!address || address->empty()) {
            problem_ = "the private session bus did not start: " + bus_->takeErrors();
            return;
        }
        address_ = *address;
        restart(true);
    }

    // (Re)starts the keyring daemon; without the password its keyring stays locked, and with no display
    // its unlock prompt cannot come up.
    void restart(bool unlocked) {
        keyring_.reset();
        std::vector<std::string> argv = {"/usr/bin/gnome-keyring-daemon", "--foreground",
                                         "--components=secrets"};
        if (unlocked)
            argv.push_back("--unlock");
        keyring_ = std::make_unique<TestSupport::Process>(argv, environment(), unset());
        if (unlocked)
            keyring_->write("korvel-test-password");
        keyring_->closeInput();
        for (int i = 0; i < 100; ++i) {
            if (serviceRuns())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        problem_ = "gnome-keyring-daemon did not take the Secret Service name: " + keyring_->takeErrors();
    }
    ~KeyringSession() {
        keyring_.reset(); // before its bus
        bus_.reset();
    }

    // Empty when the service runs.
    const std::string& problem() const { return problem_; }

    // The children's environment: private HOME and XDG folders, this bus, no display to autolaunch from.
    std::map<std::string, std::string> environment(bool withBus = true) const {
        std::map<std::string, std::string> env = {{"HOME", home_.path},
                                                  {"XDG_RUNTIME_DIR", home_ / "run"},
                                                  {"XDG_DATA_HOME", home_ / "data"},
                                                  {"XDG_CONFIG_HOME", home_ / "config"},
                                                  {"XDG_CACHE_HOME", home_ / "cache"}};
        if (withBus)
            env["DBUS_SESSION_BUS_ADDRESS"] = address_;
        return env;
    }
    static std::vector<std::string> unset() {
        return {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK",
                "DBUS_SESSION_BUS_ADDRESS"};
    }
    std::string home() const { return home_.path; }

    // Runs a program on this bus with `input` on its standard input.
    TestSupport::Process::Result run(std::vector<std::string> argv, const std::string& input = "",
                                     std::map<std::string, std::string> env = {}) const {
        auto full = environment();
        for (auto& [k, v] : env)
            full[k] = v;
        TestSupport::Process child(std::move(argv), full, unset());
        child.write(input);
        return child.finish(60);
    }

  private:
    bool serviceRuns() const {
        auto r = run({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                      "string:org.freedesktop.secrets"});
        return r.status == 0 && r.out.find("boolean true") != std::string::npos;
    }

    TestSupport::TempFolder home_{"keyring-home"};
    std::string address_, problem_;
    std::unique_ptr<TestSupport::Process> bus_, keyring_;
};

} // namespace AIProvidersTests
