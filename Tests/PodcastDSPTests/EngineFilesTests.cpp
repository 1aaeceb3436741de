// The engine's one output file: buffered appends, rewriting a header, exclusive creation, removal unless
// committed, filling in place through a mapping.
#include "PodcastDSP/EngineFiles.hpp"

#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

using PodcastDSP::OutputFile;
using TestSupport::readFile;
using TestSupport::TempFolder;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

} // namespace

// Pieces below, at and above the buffer's size (1 MiB), mixed, land in order; the header rewrite lands at
// its offset even while later bytes are still buffered.
TEST(EngineOutputFile, AppendsPiecesOfEverySizeAndRewritesAHeader) {
    TempFolder dir;
    const std::vector<size_t> sizes = {16, 1, (1 << 20) - 1, 1 << 20, 3 << 20, 5, (1 << 20) + 1, 4096};
    std::string expected;
    {
        OutputFile file((dir / "out.raw").c_str());
        ASSERT_TRUE(file.isOpen());
        char seed = 'a';
        for (size_t size : sizes) {
            const std::string piece = pattern(size, seed++);
            ASSERT_TRUE(file.write(piece.data(), piece.size()));
            expected += piece;
            EXPECT_EQ(file.size(), expected.size());
        }
        ASSERT_TRUE(file.writeAt(4, "HEAD", 4));
        expected.replace(4, 4, "HEAD");
        EXPECT_FALSE(file.writeAt(expected.size() - 2, "xyz", 3)); // past the end
        ASSERT_TRUE(file.sync());
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(readFile(dir / "out.raw"), expected);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EngineOutputFile, NeverTouchesAnExistingPathAndRemovesAnUnfinishedFile) {
    TempFolder dir;
    TestSupport::writeFile(dir / "taken", "keep");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
    for (const char* name : {"taken", "link"}) {
        OutputFile file((dir / name).c_str());
        EXPECT_FALSE(file.isOpen()) << name;
        EXPECT_FALSE(file.write("x", 1));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(readFile(dir / "taken"), "keep");
    EXPECT_FALSE(exists(dir / "elsewhere"));

    {
        OutputFile file((dir / "dropped").c_str());
        ASSERT_TRUE(file.write("abc", 3));
    }
    EXPECT_FALSE(exists(dir / "dropped"));
    OutputFile discarded((dir / "discarded").c_str());
    ASSERT_TRUE(discarded.write(pattern(2 << 20, 'q').data(), 2 << 20));
    discarded.discard();
    EXPECT_FALSE(exists(dir / "discarded"));
    EXPECT_FALSE(discarded.commit());
}

// A mapped file has its whole size from the start and holds what was stored into the mapping once committed;
// it takes no appends and no second mapping, an unfinished one is removed, and a file that already holds
// bytes is not mapped.
TEST(EngineOutputFile, AMappedFileIsFilledInPlaceAndGoesUnlessCommitted) {
    TempFolder dir;
    const std::string bytes = pattern(3 << 20 | 5, 'm');
    {
        OutputFile file((dir / "mapped").c_str());
        ASSERT_EQ(file.map(bytes.size()), OutputFile::Mapping::mapped);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "mapped").c_str(), &st), 0);
        EXPECT_EQ(static_cast<size_t>(st.st_size), bytes.size());
        std::copy(bytes.begin(), bytes.end(), file.mapped());
        EXPECT_FALSE(file.write("x", 1));
        EXPECT_EQ(file.map(16), OutputFile::Mapping::unsupported);
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(readFile(dir / "mapped"), bytes);
    {
        OutputFile file((dir / "unfinished").c_str());
        ASSERT_EQ(file.map(1 << 20), OutputFile::Mapping::mapped);
        file.mapped()[7] = 1;
    }
    EXPECT_FALSE(exists(dir / "unfinished"));
    OutputFile appended((dir / "appended").c_str());
    ASSERT_TRUE(appended.write("abc", 3));
    EXPECT_EQ(appended.map(16), OutputFile::Mapping::unsupported);
    ASSERT_TRUE(appended.commit());
    EXPECT_EQ(readFile(dir / "appended"), "abc");
}
