/*
 * Checks the raw float file that a take is written to, from creation to close, by reading the
 * bytes back from disk. A file is created for a fixed channel count and a largest append size;
 * appends pick the take's channels out of wider source frames and count the frames that were
 * written. Sync and close then report whether everything went well, and a write error stays with
 * the file from then on. The last test provokes such an error in a forked child, so the limit it
 * needs does not touch the test process.
 */
#include "AudioCore/RawCaptureFile.h"

#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct FileDeleter {
    void operator()(ZBRawCaptureFile* f) const { ZBRawCaptureFileDestroy(f); }
};
using File = std::unique_ptr<ZBRawCaptureFile, FileDeleter>;

TEST(RawCaptureFile, CreationRefusalsAndExclusiveMode0600) {
    TestSupport::TempFolder tmp;
    const std::string path = tmp / "take.f32";
    EXPECT_EQ(ZBRawCaptureFileCreate(nullptr, 1, 16), nullptr);
    // The refusals put the accepted ranges at 1 or 2 channels and 1 to 65536 frames per append,
    // with 65536 itself used below.
    EXPECT_EQ(ZBRawCaptureFileCreate(path.c_str(), 3, 16), nullptr);
    EXPECT_EQ(ZBRawCaptureFileCreate(path.c_str(), 0, 16), nullptr);
    EXPECT_EQ(ZBRawCaptureFileCreate(path.c_str(), 1, 0), nullptr);
    EXPECT_EQ(ZBRawCaptureFileCreate(path.c_str(), 1, 65537), nullptr);
    EXPECT_EQ(ZBRawCaptureFileCreate((tmp / "missing/take.f32").c_str(), 1, 16), nullptr);
    // Creation refuses a path that exists, so success here also shows that the refused calls above
    // left no file behind.
    File file(ZBRawCaptureFileCreate(path.c_str(), 2, 65536));
    ASSERT_TRUE(file);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file is neither opened nor truncated: its content must survive the refusal.
    TestSupport::writeFile(tmp / "kept.f32", "keep");
    EXPECT_EQ(ZBRawCaptureFileCreate((tmp / "kept.f32").c_str(), 1, 16), nullptr);
    EXPECT_EQ(TestSupport::readFile(tmp / "kept.f32"), "keep");
}

TEST(RawCaptureFile, AppendTakesTheTakesChannelsOfEachSourceFrameLittleEndian) {
    TestSupport::TempFolder tmp;
    // Two channels and at most four frames per append.
    File file(ZBRawCaptureFileCreate((tmp / "a.f32").c_str(), 2, 4));
    // three floats per frame, the take's two from offset 1
    const float source[] = {9, 1.0f, -2.0f, 9, 0.5f, 3.0f};
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), source, 3, 2, 2), 0); // one float left in the frame
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), source, 1, 2, 1), 0); // stride below offset
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), source, 3, 1, 5), 0); // beyond maxFrames, nothing written
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), nullptr, 3, 1, 1), 0);
    // Zero frames is a success that writes nothing, unlike the refused calls above. None of those
    // spoils the file either, since the next append is accepted.
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), source, 3, 1, 0), 1);
    EXPECT_EQ(ZBRawCaptureFileFrames(file.get()), 0u);
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), source, 3, 1, 2), 1);
    EXPECT_EQ(ZBRawCaptureFileFrames(file.get()), 2u);
    EXPECT_EQ(ZBRawCaptureFileSync(file.get()), 1);
    EXPECT_EQ(ZBRawCaptureFileClose(file.get()), 1);
    EXPECT_EQ(ZBRawCaptureFileClose(file.get()), 1); // a second close only repeats the verdict
    // After close, sync and append are refused even though the close itself went well.
    EXPECT_EQ(ZBRawCaptureFileSync(file.get()), 0);
    EXPECT_EQ(ZBRawCaptureFileAppend(file.get(), source, 3, 1, 1), 0);
    const std::string bytes = TestSupport::readFile(tmp / "a.f32");
    // Two frames of two channels at four bytes each. The 9s of the source must not appear.
    ASSERT_EQ(bytes.size(), 16u);
    // The length is given explicitly because the bytes contain zeros, which would end a plain C
    // string early.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3F", 4));  // 1.0
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x00\x00\x00\xC0", 4));  // -2.0
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x00\x00\x00\x3F", 4));  // 0.5
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x00\x00\x40\x40", 4)); // 3.0
    EXPECT_EQ(ZBRawCaptureFileFrames(nullptr), 0u);
    EXPECT_EQ(ZBRawCaptureFileClose(nullptr), 0);
    EXPECT_EQ(ZBRawCaptureFileSync(nullptr), 0);
}

// A full disk, made real by a file size limit in a child: the written prefix stays and is counted, later
// appends are refused, and close reports the failure.
TEST(RawCaptureFile, WriteErrorKeepsTheWrittenPrefix) {
    TestSupport::TempFolder tmp;
    const std::string path = tmp / "full.f32";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Each frame takes 2 * 4 = 8 bytes, so 1000 bytes are exactly 125 frames and the kept
        // prefix ends on a frame boundary.
        struct rlimit limit {
            1000, 1000
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ZBRawCaptureFile* file = ZBRawCaptureFileCreate(path.c_str(), 2, 100);
        std::vector<float> block(200, 0.25f);
        // Expectations that fail in the child would not reach the parent's test result, so the
        // child reports the first step that went wrong as its exit code.
        int code = 0;
        // The first block takes 800 bytes. The second finds room for 200, or 25 frames, so it
        // fails with a count of 100 + 25 = 125. After that even a single frame is refused, and
        // sync and both closes return 0.
        if (ZBRawCaptureFileAppend(file, block.data(), 2, 0, 100) != 1) // 800 bytes
            code = 1;
        else if (ZBRawCaptureFileAppend(file, block.data(), 2, 0, 100) != 0) // 200 bytes fit
            code = 2;
        else if (ZBRawCaptureFileFrames(file) != 125)
            code = 3;
        else if (ZBRawCaptureFileAppend(file, block.data(), 2, 0, 1) != 0)
            code = 4;
        else if (ZBRawCaptureFileSync(file) != 0 || ZBRawCaptureFileClose(file) != 0 ||
                 ZBRawCaptureFileClose(file) != 0)
            code = 5;
        // Destroyed by hand because _exit runs no destructors. That also keeps the child from
        // removing the temporary folder the parent still needs.
        ZBRawCaptureFileDestroy(file);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TestSupport::readFile(path).size(), 1000u);
}

} // namespace
