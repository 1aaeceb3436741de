#pragma once

// Runs Debian's python3 on a script with one input file; the independent checker of written records.

#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <optional>
#include <string>
#include <unistd.h>

namespace TestSupport {

// The script reads the file named by sys.argv[1], which holds `input`. Returns standard output and error,
// or nothing when /usr/bin/python3 is missing.
inline std::optional<std::string> runPython3(const std::string& script, const std::string& input) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        return std::nullopt;
    TempFolder folder("python3");
    writeFile(folder / "input", input);
    return runPython(script, {folder / "input"}, PythonErrors::InOutput).output;
}

} // namespace TestSupport
