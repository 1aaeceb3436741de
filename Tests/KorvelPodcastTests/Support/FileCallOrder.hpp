#pragma once

// The order of a child's file calls as strace sees them: one test of this program runs again in a child
// under strace, in a folder the parent hands it, and python3 reads the log (Store/durable_media_order.py):
// each file checked had its data fsynced, and its folder after the file got its name, before the next
// saved document (.brx) was renamed into place.

#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TestPaths.hpp"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace AppTest {

// Where the child works; unset in an ordinary run, whose copy of the child's test then skips.
constexpr const char* fileCallFolderVariable = "BRISOLETTE_FILE_CALL_FOLDER";

inline std::optional<std::string> fileCallFolder() {
    const char* folder = std::getenv(fileCallFolderVariable);
    return folder ? std::optional<std::string>(folder) : std::nullopt;
}

// Runs this program's test TEST in FOLDER under strace, its log in LOG; the child's output, its errors
// included. A sanitizer build's leak check needs ptrace itself, which strace holds.
inline TestSupport::CommandRun runUnderStrace(const std::string& test, const std::string& folder,
                                              const std::string& log) {
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return {};
    return TestSupport::runCommand(std::string(fileCallFolderVariable) + "=" +
                                   TestSupport::shellWord(folder) +
                                   " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"" +
                                   " strace -f --seccomp-bpf -qq -y -s 4096 -e "
                                   "trace=openat,fsync,fdatasync,rename,renameat,renameat2,linkat -o " +
                                   TestSupport::shellWord(log) + " " + TestSupport::shellWord(self) +
                                   " --gtest_filter=" + test + " 2>&1");
}

// "ok N" when every file (paths inside ROOT; none: every file ROOT's saved document names) was on the disk
// before the next saved document, else one fault a line.
inline TestSupport::CommandRun fileCallOrder(const std::string& log, const std::string& root,
                                             std::vector<std::string> files = {}) {
    files.insert(files.begin(), {log, root});
    return TestSupport::runPythonFile(TestSupport::sourceDir() +
                                          "/Tests/KorvelPodcastTests/Store/durable_media_order.py",
                                      files, TestSupport::PythonErrors::InOutput);
}

} // namespace AppTest
