#pragma once

// python3 as the tests' independent reader and reference (numpy, scipy, zipfile, json): a script written
// to a file of its own and run with its arguments. Any thread; each call has its own folder.
//
// runPython passes the arguments one word each; python3Program() prefers Debian's interpreter (/usr/bin/python3,
// with numpy and scipy), not whatever python3 comes first on the PATH.

#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include <string>
#include <unistd.h>
#include <vector>

namespace TestSupport {

// Debian's interpreter, which has python3-numpy and python3-scipy; another one first on PATH may not.
inline std::string python3Program() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

enum class PythonErrors { Shown, InOutput };

// Runs the script FILE with ARGUMENTS, each one word of its sys.argv. With PythonErrors::InOutput its
// standard error follows standard output in `output` (a failed assertion then says what it saw).
inline CommandRun runPythonFile(const std::string& file, const std::vector<std::string>& arguments = {},
                                PythonErrors errors = PythonErrors::Shown) {
    std::string command = python3Program() + " " + shellWord(file);
    for (const auto& argument : arguments)
        command += " " + shellWord(argument);
    if (errors == PythonErrors::InOutput)
        command += " 2>&1";
    return runCommand(command);
}

// Runs SCRIPT, written to a file of its own, as runPythonFile does.
inline CommandRun runPython(const std::string& script, const std::vector<std::string>& arguments = {},
                            PythonErrors errors = PythonErrors::Shown) {
    TempFolder folder("python");
    writeFile(folder / "script.py", script);
    return runPythonFile(folder / "script.py", arguments, errors);
}

} // namespace TestSupport
