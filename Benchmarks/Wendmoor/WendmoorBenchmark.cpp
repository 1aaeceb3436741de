// Over-long lines: framing time per byte stays flat as the line grows (linear in its length), and the real
// bridge's peak memory while one 8 MiB + 1 line streams in, in 64 KiB chunks. The tools/list answer: its
// size (counter "bytes") and the time to parse it as a client on our own JSON path would.

#include "Wendmoor/MCPServer.hpp"
#include "Wendmoor/MCPStdio.hpp"

#include "Support/Process.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <fstream>

using namespace Wendmoor;

namespace {

// Measures the server's line framing and tool listing in process, and its memory use as a real
// child process. This transport answers each command with appUnavailable, so the parse benchmark
// needs no running app. The memory benchmark talks to the child in strict turns, because a reply
// read back proves that the input before it was handled.
struct NoApp final : MCPCommandTransport {
    std::variant<CommandAPI::CommandResponse, CommandIPC::CommandIPCError>
    perform(const CommandAPI::CommandRequest&) override {
        return CommandIPC::CommandIPCError(CommandIPC::CommandIPCErrorCode::appUnavailable, "");
    }
};

void BM_ToolsList_Parse(benchmark::State& state) {
    NoApp app;
    MCPServer server(app, [](const std::string&) {});
    // The answer is produced once, outside the loop, so only parsing is timed. The request carries
    // an id, so JSON-RPC calls for a reply, and the dereference relies on getting one.
    const std::string answer = *server.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandAPI::JSONCoding::value(answer));
    state.counters["bytes"] = static_cast<double>(answer.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ToolsList_Parse)->Unit(benchmark::kMillisecond);

void BM_LineReader_OverlongLine(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const std::string chunk(MCPStdio::readSize, 'x');
    for (auto _ : state) {
        // A fresh reader for each iteration keeps state left by one long line out of the next
        // measurement.
        MCPLineReader reader(MCPStdio::lineLimit);
        std::size_t events = 0;
        // The last piece is cut to the bytes still due: with 64 KiB chunks, 8 MiB + 1 takes 128
        // full chunks and a single byte. The newline fed afterwards ends the line.
        for (std::size_t fed = 0; fed < bytes; fed += chunk.size())
            events +=
                reader.feed(std::string_view(chunk).substr(0, std::min(chunk.size(), bytes - fed))).size();
        events += reader.feed("\n").size();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Reads the kernel's high-water mark of resident memory. For "VmHWM:   1234 kB", substr(6) drops
// the label and stol skips the blanks and stops before the unit, giving 1234. Without such a line
// the result is -1.
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

void BM_Wendmoor_PeakMemoryOverlongLine(benchmark::State& state) {
    const std::string chunk(MCPStdio::readSize, 'x');
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
    long baseline = 0, peak = 0;
    for (auto _ : state) {
        TestSupport::Process p({std::string(BRISOLETTE_BIN_DIR) + "/Wendmoor"},
                               {{"WENDMOOR_DIRECTORY", "/nonexistent"}});
        // Waiting for this reply puts the child's startup and first request into the baseline.
        p.write(ping);
        p.readLine();
        baseline = peakKiB(p.pid());
        // The <= sends one chunk beyond the limit: 129 chunks for a limit of 8 MiB and chunks of
        // 64 KiB.
        for (std::size_t fed = 0; fed <= static_cast<std::size_t>(MCPStdio::lineLimit); fed += chunk.size())
            p.write(chunk);
        p.write("\n" + ping);
        p.readLine(); // the parse error
        p.readLine(); // the ping after it
        // Must be read before finish(), while the process still has its memory figures.
        peak = peakKiB(p.pid());
        p.finish();
    }
    // The variables are overwritten in each iteration, so the counters describe the last run only.
    state.counters["baseline_KiB"] = static_cast<double>(baseline);
    state.counters["peak_KiB"] = static_cast<double>(peak);
    state.counters["growth_KiB"] = static_cast<double>(peak - baseline);
}

} // namespace

BENCHMARK(BM_LineReader_OverlongLine)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->Arg(4 << 20)
    ->Arg((8 << 20) + 1)
    ->Arg(32 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wendmoor_PeakMemoryOverlongLine)->Iterations(3)->Unit(benchmark::kMillisecond);
