#pragma once
// Temporary folders, file bytes and outside tools for the export writer tests.

#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace TestSupport {

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline bool exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

inline uint64_t le(const std::vector<uint8_t>& b, std::size_t offset, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b.at(offset + static_cast<std::size_t>(i));
    return v;
}

inline std::string text(const std::vector<uint8_t>& b, std::size_t offset, std::size_t size) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(offset),
                       b.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Runs a shell command and returns its standard output (standard error is dropped).
inline std::string run(const std::string& command) {
    return TestSupport::commandOutput(command + " 2>/dev/null");
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Runs `body` in a child process whose files may grow to at most `limitBytes`, and returns the child's
// exit code (the body's result + 128, so that negative statuses survive).
template <class Body> int inChildWithFileLimit(rlim_t limitBytes, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // writes beyond the limit then fail with EFBIG
        rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int result = body();
        ::_exit(result + 128);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) - 128 : -1000;
}

} // namespace TestSupport
