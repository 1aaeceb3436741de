// The handshake of a 20 MB bridge under the code-hash requirement, against sha256sum of the same file plus
// the same handshake under the same-user check only. Each iteration starts the bridge, which connects,
// is checked, greeted and exits.

#include "CommandIPC/IPCServer.hpp"

#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. It lets run pass its own environment on to the
// children.
extern char** environ;

using namespace CommandIPC;

namespace {

constexpr std::size_t bridgeBytes = 20'000'000;

struct Bridge {
    // Must stay before path, whose initializer uses it: members are initialized in the order they
    // are declared.
    TestSupport::TempFolder folder{"ipc-bench-bridge"};
    std::string path = folder / "wendmoor-20mb";
    Bridge() {
        std::string bytes = TestSupport::readFile(std::string(BRISOLETTE_BIN_DIR) + "/ipc_test_client");
        // Taking the larger size means a client already above 20,000,000 bytes is kept whole
        // instead of being cut off.
        bytes.resize(std::max(bytes.size(), bridgeBytes), '\0'); // still the same ELF program
        // A newly written file is not executable, so the mode is set before run can start it.
        TestSupport::writeFile(path, bytes);
        ::chmod(path.c_str(), 0755);
    }
};

const Bridge& bridge() {
    static Bridge b;
    return b;
}

// Starts a program, discards its standard output and waits for it to end, so a timed call covers
// the child's whole life. The first element must be the full path, because posix_spawn does not
// search PATH.
int run(std::vector<std::string> argv) {
    std::vector<char*> args;
    // These pointers lead into argv's strings, so argv must not change until the spawn is done.
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code of 3 returns 3; a child ended by a signal returns -1, like a failed start.
    // Callers accept only 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void handshake(benchmark::State& state, IPCPeerRequirement requirement) {
    TestSupport::TempFolder folder("ipc-bench-hs");
    auto server = CommandIPCServer::create(
        CommandIPCServer::Configuration::make(folder / "MCP", std::move(requirement),
                                              {"Brisolette Pro", "1"}),
        [](const CommandAPI::CommandRequest&, const IPCPeer&, CommandIPCServer::Reply) {});
    server->start();
    for (auto _ : state)
        if (run({bridge().path, "--directory", folder / "MCP"}) != 0) {
            // SkipWithError does not leave the loop by itself, hence the break, after which the
            // server is still stopped.
            state.SkipWithError("der Helfer wurde nicht angenommen");
            break;
        }
    server->stop();
}

void BM_Handshake_CodeHash20MB(benchmark::State& state) {
    // The expected hash is taken from the padded copy, the very file run starts, and before the
    // timed loop begins.
    handshake(state, IPCPeerRequirement::codeHashes({*CodeSigning::codeHash(bridge().path)}));
}

void BM_Handshake_SameUser20MB(benchmark::State& state) {
    handshake(state, IPCPeerRequirement::sameUser());
}

void BM_Sha256sum20MB(benchmark::State& state) {
    // Goes through run as the handshakes do, so process start and exit are included in this time
    // too.
    for (auto _ : state)
        if (run({"/usr/bin/sha256sum", bridge().path}) != 0) {
            state.SkipWithError("sha256sum fehlt");
            break;
        }
}

} // namespace

BENCHMARK(BM_Handshake_CodeHash20MB)->Iterations(30)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sum20MB)->Iterations(30)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handshake_SameUser20MB)->Iterations(30)->Repetitions(3)->Unit(benchmark::kMillisecond);
