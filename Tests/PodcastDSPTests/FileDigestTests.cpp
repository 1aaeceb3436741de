/*
 * Checks the SHA-256 functions for memory and files against published test vectors and the
 * system's sha256sum tool. File digests are compared with the tool first, then memory digests with
 * the file digests, so both paths must agree. Failed or cancelled calls have to return 0.
 */
#include "PodcastDSP/FileDigest.h"
#include "Support.hpp"

#include <sys/stat.h>

using namespace TestSupport;

namespace {

// Writes the high four bits of each byte first, as sha256sum does, giving 64 lower-case digits.
std::string hex(const uint8_t* digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

std::string sha256sum(const std::string& path) {
    // The tool prints the path after the digest; the first 64 characters are the digest alone.
    return run("sha256sum " + path).substr(0, 64);
}

} // namespace

TEST(FileDigest, DataDigestTestVectors) {
    uint8_t digest[32];
    // A null pointer is valid only together with size 0.
    ASSERT_EQ(ZBDataSHA256(nullptr, 0, digest), 1);
    EXPECT_EQ(hex(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_EQ(ZBDataSHA256("abc", 3, digest), 1);
    EXPECT_EQ(hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ZBDataSHA256(nullptr, 1, digest), 0);
    EXPECT_EQ(ZBDataSHA256("abc", 3, nullptr), 0);
}

TEST(FileDigest, FilesAgreeWithSha256sum) {
    TestSupport::TempFolder dir{"dsp-test"};
    // Sizes around the 64 KiB piece and the 64-byte block.
    for (size_t size : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65535}, size_t{65536},
                        size_t{65537}, size_t{300001}}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> bytes(size);
        // The pattern repeats every 251 bytes, which does not divide evenly into blocks or pieces,
        // so a skipped or repeated piece would change the digest.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>((i * 131 + size) % 251);
        const std::string path = dir / ("data-" + std::to_string(size));
        writeBytes(path, bytes.data(), bytes.size());
        uint8_t fromFile[32], fromData[32];
        ASSERT_EQ(ZBFileSHA256(path.c_str(), fromFile, nullptr), 1);
        ASSERT_EQ(ZBDataSHA256(bytes.data(), bytes.size(), fromData), 1);
        EXPECT_EQ(hex(fromFile), sha256sum(path));
        EXPECT_EQ(hex(fromData), hex(fromFile));
    }
}

TEST(FileDigest, FailuresAndCancellation) {
    TestSupport::TempFolder dir{"dsp-test"};
    // The 7 is a marker: the last check shows that failed calls left the first output byte alone.
    uint8_t digest[32] = {7};
    EXPECT_EQ(ZBFileSHA256((dir / "missing").c_str(), digest, nullptr), 0);
    EXPECT_EQ(ZBFileSHA256(nullptr, digest, nullptr), 0);
    EXPECT_EQ(ZBFileSHA256((dir / "missing").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(ZBFileSHA256(dir.path.c_str(), digest, nullptr), 0); // a folder cannot be read
    const std::string path = dir / "x";
    writeBytes(path, "x", 1);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBFileSHA256(path.c_str(), digest, flag), 0);
    ZBCancellationDestroy(flag);
    EXPECT_EQ(digest[0], 7);
}
