// A helper program started cut off from the studio: a real /bin/sh child, read back through its output file
// and its exit status; a program that is not there fails with the German cause.

#include "Base/ChildProcess.hpp"
#include "Base/FileIO.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

struct OutputFile {
    std::string path;
    int fd = -1;
    OutputFile() {
        char name[] = "/tmp/child-process-XXXXXX";
        fd = ::mkostemp(name, O_CLOEXEC);
        path = name;
    }
    ~OutputFile() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string text() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ChildProcess, RunsIsolatedWithBothOutputsInTheFileAndItsExitCode) {
    OutputFile output;
    ASSERT_GE(output.fd, 0);
    // A descriptor the parent forgot to mark close-on-exec must not reach the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    const std::string script = "echo out \"$1\"; echo err >&2; "
                               "if read line; then echo input; else echo no-input; fi; "
                               "[ -e /proc/$$/fd/" +
                               std::to_string(stray) +
                               " ] && echo stray-open; "
                               "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && echo own-group; exit 7";
    const pid_t pid = Base::FileIO::spawnIsolated("/bin/sh", {"-c", script, "sh", "zwei Wörter"}, output.fd,
                                                  "Probe kann nicht gestartet werden");
    ::close(stray);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 7);
    EXPECT_EQ(output.text(), "out zwei Wörter\nerr\nno-input\nown-group\n");
}

TEST(ChildProcess, AMissingProgramFailsWithTheGermanCause) {
    OutputFile output;
    try {
        Base::FileIO::spawnIsolated("/nonexistent/scanner", {}, output.fd,
                                    "Probe kann nicht gestartet werden");
        FAIL() << "started a program that does not exist";
    } catch (const Base::FileIO::SystemError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_STREQ(error.what(), "Probe kann nicht gestartet werden: Datei oder Ordner nicht gefunden");
    }
}
