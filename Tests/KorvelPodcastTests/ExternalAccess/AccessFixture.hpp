#pragma once

// The external access service of a real store with a real command host, its settings in the INI file of
// a temporary HOME, its IPC folder inside that HOME, and stand-in bridges run as child programs while the
// test turns the GUI thread's loop.

#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <QCoreApplication>

#include <sys/stat.h>

namespace AppTest {

inline const std::string binFolder = BRISOLETTE_BIN_DIR;

inline std::string testClient() {
    return binFolder + "/ipc_test_client";
}

inline void copyExecutable(const std::string& from, const std::string& to, bool changeOneByte = false) {
    std::string bytes = TestSupport::readFile(from);
    if (changeOneByte)
        bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
    TestSupport::writeFile(to, bytes);
    ::chmod(to.c_str(), 0755);
}

// The stand-in bridge lying beside the test program, where the app looks for its helper; gone again at
// the end.
struct BridgeBesideProgram {
    std::string path = QCoreApplication::applicationDirPath().toStdString() + "/Wendmoor";
    BridgeBesideProgram() { copyExecutable(testClient(), path); }
    ~BridgeBesideProgram() { ::unlink(path.c_str()); }
};

class AccessTest : public HostTest {
  protected:
    std::unique_ptr<KorvelPodcast::ExternalAccessService> access;

    std::string ipcFolder() const { return home.home + "/ipc"; }
    Platform::SettingsStore& settings() { return store->settingsStore(); }

    KorvelPodcast::ExternalAccessService&
    makeAccess(std::optional<CommandIPC::IPCPeerRequirement> requirement =
                   CommandIPC::IPCPeerRequirement::sameUser()) {
        access = std::make_unique<KorvelPodcast::ExternalAccessService>(*store, settings(), ipcFolder(),
                                                                        std::move(requirement));
        return *access;
    }

    void TearDown() override {
        access.reset();
        HostTest::TearDown();
    }

    // A line of the child's output, with the GUI thread's loop turning meanwhile (it serves the requests).
    static std::optional<std::string> line(TestSupport::Process& process, double seconds = 30) {
        std::optional<std::string> got;
        runUntil(
            [&] {
                got = process.readLine(0.02);
                return got.has_value();
            },
            std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        return got;
    }

    // The stand-in bridge's output for these requests: the welcome and one line per request, or up to its
    // first error line.
    std::vector<std::string> bridge(std::vector<std::string> arguments,
                                    const std::string& program = testClient()) {
        std::size_t requests = 0;
        for (const auto& a : arguments)
            requests += a.starts_with("--") ? 0 : 1;
        std::size_t options = 0;
        for (const auto& a : arguments)
            options += a == "--token-override" || a == "--name" ? 1 : 0;
        requests -= options;
        arguments.insert(arguments.begin(), {program, "--directory", ipcFolder()});
        TestSupport::Process process(arguments);
        std::vector<std::string> lines;
        while (lines.size() < requests + 1) {
            auto l = line(process);
            if (!l)
                break;
            lines.push_back(*l);
            if (l->starts_with("error "))
                break;
        }
        process.finish();
        return lines;
    }
};

} // namespace AppTest
