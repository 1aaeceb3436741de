// Round trips of the command transport on one connection, against a socat relay to an echo (cat) carrying the
// same frame bytes, in the same run. With BRISOLETTE_BENCH_APP set to the IPC folder of a running app
// (external access on), BM_RoundTrip_App times the real session.get_info through the app's main thread and
// back. The app must run without Wendmoor beside it: only then does it admit any program of the user.

#include "CommandIPC/IPCClient.hpp"
#include "CommandIPC/IPCServer.hpp"

#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace CommandIPC;
using CommandAPI::CommandRequest;
using CommandAPI::CommandResponse;
using CommandAPI::JSONValue;

namespace {

void BM_RoundTrip_CommandIPC(benchmark::State& state) {
    TestSupport::TempFolder folder("ipc-bench");
    auto server = CommandIPCServer::create(
        CommandIPCServer::Configuration::make(folder / "MCP", IPCPeerRequirement::sameUser(),
                                              {"Brisolette Pro", "1"}),
        [](const CommandRequest& request, const IPCPeer&, CommandIPCServer::Reply reply) {
            reply(CommandResponse::success(request, 1, JSONValue("ok")));
        });
    server->start();
    CommandIPCClient client(folder / "MCP", "bench", 10);
    client.connect();
    CommandRequest request{"session.get_info"};
    for (auto _ : state) {
        auto result = client.perform(request);
        benchmark::DoNotOptimize(result);
    }
    server->stop();
}

void BM_RoundTrip_App(benchmark::State& state) {
    const char* folder = std::getenv("BRISOLETTE_BENCH_APP");
    if (!folder || !*folder) {
        state.SkipWithError("BRISOLETTE_BENCH_APP nicht gesetzt");
        return;
    }
    CommandIPCClient client(folder, "bench", 10);
    CommandRequest request{"session.get_info"};
    auto first = client.perform(request);
    if (const auto* e = std::get_if<CommandIPCError>(&first)) {
        state.SkipWithError(e->message.c_str());
        return;
    }
    if (!std::get<CommandResponse>(first).ok) {
        state.SkipWithError("session.get_info schlug fehl");
        return;
    }
    for (auto _ : state) {
        auto result = client.perform(request);
        benchmark::DoNotOptimize(result);
    }
}

void BM_RoundTrip_SocatEcho(benchmark::State& state) {
    TestSupport::TempFolder folder("ipc-bench-socat");
    std::string socket = folder / "echo.sock";
    std::string listen = "UNIX-LISTEN:" + socket;
    const char* argv[] = {"/usr/bin/socat", listen.c_str(), "EXEC:/bin/cat", nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        state.SkipWithError("socat fehlt");
        return;
    }
    std::unique_ptr<IPCConnection> connection;
    for (int i = 0; i < 200 && !connection; ++i) {
        try {
            connection = IPCConnection::connect(socket);
        } catch (const CommandIPCError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!connection) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        state.SkipWithError("socat antwortet nicht");
        return;
    }
    IPCFrame frame = IPCFrame::makeRequest(1, {"session.get_info"});
    for (auto _ : state) {
        connection->send(frame);
        benchmark::DoNotOptimize(connection->receive(maxResponseBytes));
    }
    connection->close();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

} // namespace

BENCHMARK(BM_RoundTrip_CommandIPC)
    ->Iterations(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTrip_App)
    ->Iterations(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTrip_SocatEcho)
    ->Iterations(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);
