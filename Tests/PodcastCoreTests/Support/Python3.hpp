#pragma once

// Runs Debian's python3 on a script with one input file; the independent checker of written records.

#include "Support/TempFolder.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace TestSupport {

// The script reads the file named by sys.argv[1]. Returns standard output and error, or nothing when
// /usr/bin/python3 is missing.
inline std::optional<std::string> runPython3(const std::string& script, const std::string& input) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        return std::nullopt;
    TempFolder folder("python3");
    writeFile(folder / "script.py", script);
    writeFile(folder / "input", input);
    std::string command = "/usr/bin/python3 '" + folder / "script.py" + "' '" + folder / "input" + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

} // namespace TestSupport
