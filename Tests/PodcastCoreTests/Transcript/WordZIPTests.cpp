/*
 * Exercises a ZIP writer and reader from both sides. Encoded bytes are compared with a hand-built
 * archive, handed to Python, unzip and zipinfo, and read back, while archives made by a Python
 * script go to the reader. Small helpers turn part lists, refusals and tool failures into plain
 * text, so that outcomes can be compared as strings. Name length and file size are tried on both
 * sides of their limits.
 */
#include "DocumentArchive/DocumentArchive.h"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace PodcastCore;

namespace {

// A non-zero exit code is appended to the text, so a caller that sees just the output can still
// find a failure by searching for "(exit".
std::string run(const std::string& command) {
    auto run = TestSupport::runCommand(command);
    if (run.exitCode != 0)
        run.output += "\n(exit " + std::to_string(run.exitCode) + ")";
    return std::move(run.output);
}

// Gives "OK", a tab and the part names joined by "|", or the message of the PodcastError that read
// threw. The prefix is three characters long, so the size test leaves out the separator before the
// first name.
std::string messageOf(std::string_view bytes) {
    try {
        auto parts = WordZIP::read(bytes);
        std::string names = "OK\t";
        for (const auto& [name, data] : parts)
            names += (names.size() > 3 ? "|" : "") + name;
        return names;
    } catch (const PodcastError& error) {
        return error.message();
    }
}

// Least significant byte first, as ZIP stores its numbers: le(0x04034B50, 4) gives the bytes 50 4B
// 03 04. A width above 8 would shift by 64 bits or more, which is undefined.
std::string le(std::uint64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

} // namespace

TEST(WordZIPWriter, WritesTheDocumentedBytes) {
    std::string empty = WordZIP::encode({});
    EXPECT_EQ(empty, le(0x06054B50, 4) + std::string(18, '\0'));

    std::string crc = le(WordZIP::crc32("abc"), 4);
    // The local header takes 30 bytes, the name 1 and the data 3, so the central directory starts
    // at 34. Flag 0x800 marks a UTF-8 name, and the date 33 is 1 January 1980: year 0, month 1
    // times 32, plus day 1.
    std::string expected = le(0x04034B50, 4) + le(20, 2) + le(0x800, 2) + le(0, 2) + le(0, 2) + le(33, 2) +
                           crc + le(3, 4) + le(3, 4) + le(1, 2) + le(0, 2) + "n" + "abc";
    expected += le(0x02014B50, 4) + le(20, 2) + le(20, 2) + le(0x800, 2) + le(0, 2) + le(0, 2) + le(33, 2) +
                crc + le(3, 4) + le(3, 4) + le(1, 2) + std::string(12, '\0') + le(0, 4) + "n";
    // The directory is 46 + 1 = 47 bytes long and begins at 34. With this 22-byte end record the
    // total is 34 + 47 + 22 = 103.
    expected += le(0x06054B50, 4) + le(0, 4) + le(1, 2) + le(1, 2) + le(47, 4) + le(34, 4) + le(0, 2);
    std::string one = WordZIP::encode({{"n", "abc"}});
    EXPECT_EQ(one.size(), 103u);
    EXPECT_EQ(one, expected);

    // The name length is a 16-bit field, so 65,535 still fits and one byte more has to be refused
    // rather than wrap to 0.
    EXPECT_NO_THROW(WordZIP::encode({{std::string(65535, 'n'), ""}}));
    try {
        WordZIP::encode({{std::string(65536, 'n'), ""}});
        FAIL() << "a 65,536-byte name was written";
    } catch (const PodcastError& error) {
        EXPECT_EQ(error.message(), "Word-Dokument ist zu groß.");
    }
    // The entry count is also 16 bits wide; 65,536 entries would be written as 0.
    std::vector<std::pair<std::string, std::string>> many(65536, {"x", ""});
    EXPECT_THROW(WordZIP::encode(many), PodcastError);
}

TEST(WordZIPWriter, BitwiseCRCEqualsZlib) {
    // The fixed seed gives the same bytes in every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    for (std::size_t length : {0, 1, 3, 64, 1000, 65537}) {
        std::string data(length, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        EXPECT_EQ(WordZIP::crc32(data), ZBDocumentCRC32(data.data(), data.size())) << length;
    }
    EXPECT_EQ(WordZIP::crc32(""), 0u);
    EXPECT_EQ(WordZIP::crc32("123456789"), 0xCBF43926u); // the standard check value
}

TEST(WordZIPWriter, ArchivesPassOutsideToolsAndReadBack) {
    TestSupport::TempFolder dir("wordzip");
    std::string archive = WordZIP::encode({{"[Content_Types].xml", "<Types/>"},
                                           {"word/document.xml", "<w:document>Grüße 😀</w:document>"},
                                           {"word/styles.xml", "<s/>"},
                                           {"customXml/item1.xml", "<i/>"},
                                           {"Ordner/Datei ä.txt", ""}});
    TestSupport::writeFile(dir / "a.docx", archive);

    std::string check = TestSupport::runPython(R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert i.compress_type == 0 and i.flag_bits == 0x800, i
    assert i.date_time == (1980, 1, 1, 0, 0, 0) and i.extra == b"" and i.comment == b""
    assert i.create_version == 20 and i.extract_version == 20
print("|".join(i.filename for i in z.infolist()))
print(z.read("word/document.xml").decode())
)PY",
                                               {dir / "a.docx"})
                            .output;
    EXPECT_EQ(check,
              "[Content_Types].xml|word/document.xml|word/styles.xml|customXml/item1.xml|Ordner/Datei ä.txt\n"
              "<w:document>Grüße 😀</w:document>\n");
    // The slash binds tighter than the plus, so the path is complete before it joins the command.
    EXPECT_NE(run("unzip -t " + dir / "a.docx").find("No errors detected"), std::string::npos);
    std::string info = run("zipinfo -v " + dir / "a.docx");
    EXPECT_NE(info.find("compression method:                             none (stored)"), std::string::npos)
        << info.substr(0, 2000);
    EXPECT_EQ(info.find("(exit"), std::string::npos);

    auto parts = WordZIP::read(archive);
    // Five entries went in, but read hands back two: the main document and the customXml item.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts.at("word/document.xml"), "<w:document>Grüße 😀</w:document>");
    EXPECT_EQ(parts.at("customXml/item1.xml"), "<i/>");
}

// Archives written by python's zipfile, some with one field patched: each gives its outcome.
TEST(WordZIPReader, OutsideArchivesAndEveryRefusal) {
    TestSupport::TempFolder dir("wordzip");
    std::string listing = run("/usr/bin/python3 " + std::string(BRISOLETTE_TEST_DIR) +
                              "/Transcript/Fixtures/make_word_zips.py " + dir.path);
    std::istringstream lines(listing);
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        // Splits at the first tab, because an outcome may hold one itself: "a.docx, tab, OK, tab,
        // names" must keep everything after the file name. If the script fails, the "(exit" line
        // added by run has no tab and stops the test here.
        auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string file = line.substr(0, tab);
        EXPECT_EQ(messageOf(TestSupport::readFile(dir / file)), line.substr(tab + 1)) << file;
        ++cases;
    }
    // Guards against a short or empty listing, which would otherwise pass with little or nothing
    // compared.
    EXPECT_GE(cases, 40);
}

TEST(WordZIPReader, SizeLimitsOfTheWholeFile) {
    // An archive needs at least its 22-byte end record, so 21 bytes are one too few.
    EXPECT_EQ(messageOf(std::string(21, '\0')), "DOCX-Datei ist leer oder zu groß.");
    std::string huge = WordZIP::encode({{"word/document.xml", "<d/>"}});
    // Zeros go in front, which keeps the end record at the end of the file. The total is
    // 134,217,729 bytes, one above 128 MiB.
    huge.insert(0, std::string(134217729 - huge.size(), '\0'));
    EXPECT_EQ(messageOf(huge), "DOCX-Datei ist leer oder zu groß.");
    huge.erase(0, 1); // 128 MiB exactly: searched, but its offsets no longer fit
    EXPECT_EQ(messageOf(huge), "Ungültiges DOCX-ZIP-Verzeichnis.");
}
