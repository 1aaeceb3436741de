#pragma once

// The standard output of a shell command line, for tests that read results back with outside tools.

#include <cstdio>
#include <string>

namespace TestSupport {

inline std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

} // namespace TestSupport
