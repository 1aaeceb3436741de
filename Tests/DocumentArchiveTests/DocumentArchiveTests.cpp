#include "DocumentArchive/DocumentArchive.h"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t readCRC(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    return static_cast<uint32_t>(std::stoul(std::string(bytes.begin(), bytes.end())));
}

// Python's zipfile writes an archive of members; each member's raw deflate bytes (taken from the archive
// after its local header), its stored CRC-32 and the content zipfile reads back are saved beside it.
const char* zipScript = R"(
import sys, os, zipfile, struct, random
d = sys.argv[1]
random.seed(5)
members = {
    'word/document.xml': ('<w:document>' + 'Grüße aus dem Studio. ' * 4000 + '</w:document>').encode(),
    'empty.txt': b'',
    'one.bin': b'x',
    'noise.bin': bytes(random.getrandbits(8) for _ in range(70000)),
    '[Content_Types].xml': b'<?xml version="1.0"?><Types/>' * 3,
}
path = os.path.join(d, 'doc.docx')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in members.items():
        z.writestr(name, data)
raw = open(path, 'rb').read()
with zipfile.ZipFile(path) as z:
    for i, info in enumerate(z.infolist()):
        o = info.header_offset
        n, e = struct.unpack('<HH', raw[o + 26:o + 30])
        start = o + 30 + n + e
        open(os.path.join(d, '%d.deflate' % i), 'wb').write(raw[start:start + info.compress_size])
        open(os.path.join(d, '%d.content' % i), 'wb').write(z.read(info.filename))
        open(os.path.join(d, '%d.crc' % i), 'w').write(str(info.CRC))
print(len(members))
)";

} // namespace

TEST(DocumentArchive, InflatesZipfileMembersAndMatchesTheirCRC) {
    TestSupport::TempFolder dir{"archive-test"};
    ASSERT_EQ(TestSupport::runPython(zipScript, {dir.path}).exitCode, 0);
    int checked = 0;
    for (int i = 0; std::filesystem::exists(dir / (std::to_string(i) + ".deflate")); ++i) {
        SCOPED_TRACE(i);
        const auto compressed = readBytes(dir / (std::to_string(i) + ".deflate"));
        const auto content = readBytes(dir / (std::to_string(i) + ".content"));
        std::vector<unsigned char> out(content.size() + 1, 0xAA);
        ASSERT_EQ(ZBDocumentInflate(compressed.data(), compressed.size(), out.data(), content.size()), 1);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), out.begin()));
        EXPECT_EQ(out[content.size()], 0xAA);
        EXPECT_EQ(ZBDocumentCRC32(content.data(), content.size()),
                  readCRC(dir / (std::to_string(i) + ".crc")));
        // One byte shorter or longer than the real length fails.
        if (!content.empty()) {
            EXPECT_EQ(ZBDocumentInflate(compressed.data(), compressed.size(), out.data(), content.size() - 1),
                      0);
        }
        EXPECT_EQ(ZBDocumentInflate(compressed.data(), compressed.size(), out.data(), content.size() + 1), 0);
        // Trailing input after the end of the stream, and a truncated stream.
        auto trailing = compressed;
        trailing.push_back(0);
        EXPECT_EQ(ZBDocumentInflate(trailing.data(), trailing.size(), out.data(), content.size()), 0);
        EXPECT_EQ(ZBDocumentInflate(compressed.data(), compressed.size() - 1, out.data(), content.size()), 0);
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

TEST(DocumentArchive, CRCAgreesWithPythonZlib) {
    TestSupport::TempFolder dir{"archive-test"};
    ASSERT_EQ(TestSupport::runPython(R"(
import sys, os, zlib
d = sys.argv[1]
data = bytes((i * 7 + 3) % 256 for i in range(100003))
open(os.path.join(d, 'data'), 'wb').write(data)
open(os.path.join(d, 'crc'), 'w').write(str(zlib.crc32(data)))
c = zlib.compressobj(9, zlib.DEFLATED, -15)
open(os.path.join(d, 'raw'), 'wb').write(c.compress(data) + c.flush())
)",
                                     {dir.path})
                  .exitCode,
              0);
    const auto data = readBytes(dir / "data");
    EXPECT_EQ(ZBDocumentCRC32(data.data(), data.size()), readCRC(dir / "crc"));
    EXPECT_EQ(ZBDocumentCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ZBDocumentCRC32(nullptr, 0), 0u);
    EXPECT_EQ(ZBDocumentCRC32("x", 0), 0u);
    const auto raw = readBytes(dir / "raw");
    std::vector<unsigned char> out(data.size());
    EXPECT_EQ(ZBDocumentInflate(raw.data(), raw.size(), out.data(), out.size()), 1);
    EXPECT_EQ(out, data);
}

TEST(DocumentArchive, RefusesBadArgumentsAndGarbage) {
    unsigned char out[16];
    const unsigned char garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ZBDocumentInflate(garbage, sizeof garbage, out, sizeof out), 0);
    EXPECT_EQ(ZBDocumentInflate(nullptr, 4, out, sizeof out), 0);
    EXPECT_EQ(ZBDocumentInflate(garbage, sizeof garbage, nullptr, 4), 0);
    EXPECT_EQ(ZBDocumentInflate(garbage, 1ull << 32, out, sizeof out), 0);
    EXPECT_EQ(ZBDocumentInflate(garbage, sizeof garbage, out, 1ull << 32), 0);
    // The empty stored block (final, no data): expected length 0 works without an output buffer.
    const unsigned char empty[] = {0x03, 0x00};
    EXPECT_EQ(ZBDocumentInflate(empty, sizeof empty, nullptr, 0), 1);
    EXPECT_EQ(ZBDocumentInflate(empty, sizeof empty, out, 1), 0);
}
