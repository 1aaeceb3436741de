/*
 * Checks AtomicFile::write against real files in a temporary folder, including what is left on
 * disk when a write fails. A successful write gives the target exactly the new content, mode 0600
 * and no leftover temporary. A symbolic link at the target is replaced, while the file it points
 * to keeps its content. Failures come either from real causes, such as a missing folder, or from a
 * hook in the file layer that makes one chosen operation fail.
 */
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "Support/TempFolder.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;
using Base::FileIO::Operation;

namespace {
using TestSupport::readFile;
using TestSupport::TempFolder;

// Names come in the order readdir delivers them, unsorted, so a comparison is only dependable for
// folders expected to hold a single entry.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(dir);
    return names;
}

// Removes the fault hook at scope exit, so that a failed ASSERT or an unexpected exception does
// not leave it installed for the tests that follow.
struct HookGuard {
    ~HookGuard() { Base::FileIO::setFaultHook(nullptr); }
};
} // namespace

TEST(AtomicFile, ReplacesWholeWithMode0600AndLeavesNoTemporary) {
    TempFolder dir;
    std::string target = dir.path + "/doc.brx";
    { std::ofstream(target) << "old"; }
    ::chmod(target.c_str(), 0644);
    AtomicFile::write("new content", target);
    EXPECT_EQ(readFile(target), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"doc.brx"});

    // Empty content is a valid write: it truncates the document instead of being refused or
    // leaving the old text.
    AtomicFile::write("", target);
    EXPECT_EQ(readFile(target), "");
}

TEST(AtomicFile, ReplacesASymbolicLinkInsteadOfFollowingIt) {
    TempFolder dir;
    std::string outside = dir.path + "/outside.txt";
    { std::ofstream(outside) << "keep"; }
    std::string target = dir.path + "/link";
    ASSERT_EQ(::symlink(outside.c_str(), target.c_str()), 0);
    AtomicFile::write("mine", target);
    EXPECT_EQ(readFile(outside), "keep");
    struct stat st {};
    // lstat examines the entry itself; stat would follow a surviving link and report a regular
    // file either way.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(AtomicFile, RefusesTargetsThatAreNotLocalPaths) {
    for (const char* bad : {"https://example.invalid/x", "relative/file", "", "/tmp/folder/"})
        EXPECT_THROW(AtomicFile::write("x", bad), PodcastError) << bad;
}

TEST(AtomicFile, MissingFolderAndFolderTargetFailWithErrno) {
    TempFolder dir;
    try {
        AtomicFile::write("x", dir.path + "/missing/doc");
        FAIL();
    } catch (const Base::FileIO::SystemError& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    std::string folder = dir.path + "/sub";
    ::mkdir(folder.c_str(), 0700);
    // The existing folder must survive, and the listing shows that the failed attempt left no
    // temporary beside it.
    EXPECT_THROW(AtomicFile::write("x", folder), Base::FileIO::SystemError);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"sub"});
}

TEST(AtomicFile, InjectedFailuresKeepTheOldFileByteForByte) {
    HookGuard guard;
    for (Operation failing :
         {Operation::open, Operation::write, Operation::sync, Operation::close, Operation::rename}) {
        TempFolder dir;
        std::string target = dir.path + "/doc";
        { std::ofstream(target) << "old bytes"; }
        // A nonzero return is the errno the operation fails with, and 0 lets it run, so each round
        // breaks exactly one step.
        Base::FileIO::setFaultHook(
            [failing](Operation op, const std::string&) { return op == failing ? ENOSPC : 0; });
        try {
            AtomicFile::write("new bytes", target);
            ADD_FAILURE() << "no failure for operation " << static_cast<int>(failing);
        } catch (const Base::FileIO::SystemError& e) {
            EXPECT_EQ(e.code().value(), ENOSPC);
            EXPECT_TRUE(e.code() == std::errc::no_space_on_device);
            // The user reads the cause in German, whatever the process locale.
            EXPECT_NE(std::string(e.what()).find(": Kein Speicherplatz mehr auf dem Datenträger"),
                      std::string::npos)
                << e.what();
        }
        Base::FileIO::setFaultHook(nullptr);
        EXPECT_EQ(readFile(target), "old bytes") << static_cast<int>(failing);
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{"doc"}) << static_cast<int>(failing);
    }
}
