// Round trips of the command transport on one connection, against a socat relay to an echo (cat) carrying the
// same frame bytes, in the same run. With BRISOLETTE_BENCH_APP set to the IPC folder of a running app
// (external access on), BM_RoundTrip_App times the real session.get_info through the app's main thread and
// back. The app must run without Wendmoor beside it: only then does it admit any program of the user.
// BM_RoundTrip_TakingTurnsWithSocat times either against the echo in alternating turns.

#include "CommandIPC/IPCClient.hpp"
#include "CommandIPC/IPCServer.hpp"

#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A socat relay to cat on a socket of the folder, connected; stopped when it goes.
struct SocatEcho {
    pid_t pid = -1;
    std::unique_ptr<IPCConnection> connection;

    SocatEcho(const TestSupport::TempFolder& folder, benchmark::State& state) {
        const std::string socket = folder / "echo.sock";
        const std::string listen = "UNIX-LISTEN:" + socket;
        const char* argv[] = {"/usr/bin/socat", listen.c_str(), "EXEC:/bin/cat", nullptr};
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid = -1;
            state.SkipWithError("socat fehlt");
            return;
        }
        for (int i = 0; i < 200 && !connection; ++i) {
            try {
                connection = IPCConnection::connect(socket);
            } catch (const CommandIPCError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!connection)
            state.SkipWithError("socat antwortet nicht");
    }
    ~SocatEcho() {
        if (connection)
            connection->close();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    SocatEcho(const SocatEcho&) = delete;
    SocatEcho& operator=(const SocatEcho&) = delete;
};

void BM_RoundTrip_SocatEcho(benchmark::State& state) {
    TestSupport::TempFolder folder("ipc-bench-socat");
    SocatEcho echo(folder, state);
    if (!echo.connection)
        return;
    IPCFrame frame = IPCFrame::makeRequest(1, {"session.get_info"});
    for (auto _ : state) {
        echo.connection->send(frame);
        benchmark::DoNotOptimize(echo.connection->receive(maxResponseBytes));
    }
}

double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The transport's round trip (the running app's when BRISOLETTE_BENCH_APP is set, else an in-process server)
// and the socat echo's take turns: seven turns of 2,000 round trips each, the order swapped every turn, so a
// change of the machine's load falls on both. Counters: each side's median and minimum per round trip and
// the ratio of the medians.
void BM_RoundTrip_TakingTurnsWithSocat(benchmark::State& state) {
    constexpr int turns = 7, roundTrips = 2000;
    TestSupport::TempFolder folder("ipc-bench-turns");
    std::shared_ptr<CommandIPCServer> server;
    std::string directory;
    if (const char* app = std::getenv("BRISOLETTE_BENCH_APP"); app && *app) {
        directory = app;
    } else {
        directory = folder / "MCP";
        server = CommandIPCServer::create(
            CommandIPCServer::Configuration::make(directory, IPCPeerRequirement::sameUser(),
                                                  {"Brisolette Pro", "1"}),
            [](const CommandRequest& request, const IPCPeer&, CommandIPCServer::Reply reply) {
                reply(CommandResponse::success(request, 1, JSONValue("ok")));
            });
        server->start();
    }
    CommandIPCClient client(directory, "bench", 10);
    CommandRequest request{"session.get_info"};
    auto first = client.perform(request);
    if (const auto* e = std::get_if<CommandIPCError>(&first)) {
        state.SkipWithError(e->message.c_str());
        return;
    }

    SocatEcho socatEcho(folder, state);
    if (!socatEcho.connection)
        return;
    IPCConnection* echo = socatEcho.connection.get();
    const IPCFrame frame = IPCFrame::makeRequest(1, {"session.get_info"});
    const auto timed = [](auto&& once) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < roundTrips; ++i)
            once();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
               roundTrips;
    };
    const auto ours = [&] { benchmark::DoNotOptimize(client.perform(request)); };
    const auto socat = [&] {
        echo->send(frame);
        benchmark::DoNotOptimize(echo->receive(maxResponseBytes));
    };
    std::vector<double> oursTimes, socatTimes;
    for (auto _ : state) {
        for (int turn = 0; turn < turns; ++turn) {
            if (turn % 2 == 0) {
                oursTimes.push_back(timed(ours));
                socatTimes.push_back(timed(socat));
            } else {
                socatTimes.push_back(timed(socat));
                oursTimes.push_back(timed(ours));
            }
        }
    }
    if (server)
        server->stop();
    state.counters["ours_us_median"] = median(oursTimes);
    state.counters["ours_us_min"] = fastest(oursTimes);
    state.counters["socat_us_median"] = median(socatTimes);
    state.counters["socat_us_min"] = fastest(socatTimes);
    state.counters["ratio_median"] = median(oursTimes) / median(socatTimes);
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
BENCHMARK(BM_RoundTrip_TakingTurnsWithSocat)->Iterations(1)->Unit(benchmark::kMillisecond);
