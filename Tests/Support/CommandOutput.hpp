#pragma once

// A shell command line run as a child, for tests that read results back with outside tools (ffprobe, sox,
// ffmpeg, LibreOffice): its standard output, bytes as they come, and its exit code. Any thread; each call
// waits for its own child.
//
// runCommand gives output and exit code; shellWord quotes a path.

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace TestSupport {

struct CommandRun {
    // The exit code; -1 when the command could not be started or was ended by a signal.
    int exitCode = -1;
    std::string output;
};

// Runs COMMAND through /bin/sh. Standard error stays the test's unless the command line redirects it.
inline CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string commandOutput(const std::string& command) {
    return runCommand(command).output;
}

// The first BYTES of COMMAND's standard output, as for a raw picture from ffmpeg; empty when it gave fewer.
inline std::vector<std::uint8_t> commandBytes(const std::string& command, std::size_t bytes) {
    const std::string output = runCommand(command).output;
    if (output.size() < bytes)
        return {};
    return {output.begin(), output.begin() + std::ptrdiff_t(bytes)};
}

// PATH as one word of a shell command line, whatever quotes or spaces it holds.
inline std::string shellWord(const std::string& path) {
    std::string word = "'";
    for (char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace TestSupport
