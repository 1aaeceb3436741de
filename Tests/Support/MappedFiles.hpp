#pragma once

// What this process has mapped, as the kernel lists it in /proc/self/maps: the tests of the libraries opened
// on first use check by it that a start maps none of them and a first call maps its own.

#include <fstream>
#include <string>

namespace TestSupport {

// Whether a file whose name begins with `prefix` ("libcurl.so") is in this process's address space.
inline bool mapped(const std::string& prefix) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

} // namespace TestSupport
