/*
 * Checks the foundation helpers against literal inputs and expected results: UUID text, strict
 * Base64, the date epoch, Unicode cutting and counting, and the settling of the home folders. The
 * string tests spell their input as raw UTF-8 bytes, so byte limits and offsets can be counted by
 * hand. The tests share no fixture. The last one changes the environment of the whole process, so
 * it saves four variables first and puts them back at the end.
 */
#include "Base/Base64.hpp"
#include "Base/Date.hpp"
#include "Base/HomeEnvironment.hpp"
#include "Base/UUID.hpp"
#include "Base/Unicode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <pwd.h>
#include <unistd.h>

using namespace Base;

TEST(UUID, TextIsUpperCaseAndParsingAcceptsEitherCase) {
    auto id = UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(UUID::parse(id->text()), id);
    // In order: empty, one digit short, a letter where the first dash belongs, a non-hex digit,
    // and a brace in place of the first digit. The last three keep the full 36 characters, so a
    // length check alone would let them through.
    for (const char* bad : {"", "00112233-4455-6677-8899-aabbccddeef", "00112233x4455-6677-8899-aabbccddeeff",
                            "0011223g-4455-6677-8899-aabbccddeeff", "{0112233-4455-6677-8899-aabbccddeeff}"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    std::set<UUID> seen;
    // One repeated value would leave the set smaller than 1000.
    for (int i = 0; i < 1000; ++i)
        seen.insert(UUID::random());
    EXPECT_EQ(seen.size(), 1000u);
    // Eight digits, a dash, four digits and a dash take indexes 0 to 13, so index 14 is the
    // version digit; 4 marks a random UUID.
    EXPECT_EQ(UUID::random().text()[14], '4');
}

TEST(Base64, EncodesAndDecodesStrictly) {
    struct {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (auto c : cases) {
        // The range ends at strlen, so the terminating zero is not encoded.
        Bytes b(c.plain, c.plain + std::strlen(c.plain));
        EXPECT_EQ(base64Encode(b), c.coded);
        EXPECT_EQ(base64Decode(c.coded), b);
    }
    // Strict means missing or surplus padding, line breaks and inner spaces all fail. "Zh==" has
    // the right shape, but h is 33 (100001) and its low four bits, which belong to no byte, are
    // not zero.
    for (const char* bad : {"Zg=", "Zg", "Zm9v\n", "Zh==", "Z===", "Zm=v", "Zm9v====", "Zm 9"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(Date, ReferenceEpochIs2001) {
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC, so it must map to zero.
    EXPECT_DOUBLE_EQ(Date::fromUnix(978307200.0).secondsSinceReference, 0.0);
    EXPECT_GT(Date::now().secondsSinceReference, 7.8e8); // after 2025
}

TEST(Unicode, ByteLimitsCutAtCharacterBoundaries) {
    std::string text = "a\xC3\xA4\xF0\x9F\x98\x80"; // a ä 😀
    // The characters end at bytes 1, 3 and 7. A limit of 2 falls inside the second one and backs
    // up to 1; a limit of 6 falls inside the last and backs up to 3.
    EXPECT_EQ(Unicode::truncateUTF8(text, 2), "a");
    EXPECT_EQ(Unicode::truncateUTF8(text, 3), "a\xC3\xA4");
    EXPECT_EQ(Unicode::truncateUTF8(text, 6), "a\xC3\xA4");
    EXPECT_EQ(Unicode::truncateUTF8(text, 7), text);
}

TEST(Unicode, GraphemesNormalisationAndWhitespace) {
    std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ family
    std::string combining = "e\xCC\x81";                                            // e + acute
    // Three emoji joined by two U+200D count as one grapheme, e with its accent as one, and x as
    // one.
    EXPECT_EQ(Unicode::graphemeCount(family + combining + "x"), 3u);
    EXPECT_EQ(Unicode::prefixGraphemes(family + combining + "x", 2), family + combining);
    EXPECT_EQ(Unicode::nfc(combining), "\xC3\xA9");
    EXPECT_EQ(Unicode::trimWhitespace("\xC2\xA0\t Wort \n\xE2\x80\xA8"), "Wort");
    EXPECT_TRUE(Unicode::isBlank(" \t\r\n\xC2\xA0"));
    EXPECT_FALSE(Unicode::isBlank("\xE2\x80\x8B")); // zero-width space is not white space
    EXPECT_EQ(Unicode::utf16Length("a\xF0\x9F\x98\x80"), 3u);
    // The letter a takes one UTF-16 unit and the emoji two, so unit 3 is byte 1 + 4 = 5. The
    // literal is split before b because b is a hex digit and would be read as part of the \x80
    // escape.
    EXPECT_EQ(Unicode::utf8OffsetOfUTF16("a\xF0\x9F\x98\x80"
                                         "b",
                                         3),
              5u);
    EXPECT_EQ(Unicode::utf8OffsetOfUTF16("a\xF0\x9F\x98\x80"
                                         "b",
                                         2),
              std::string_view::npos); // inside the pair
    EXPECT_EQ(Unicode::lowercased("MUSIK Ä"), "musik ä");
    EXPECT_FALSE(Unicode::isValidUTF8("\xED\xA0\x80")); // encoded surrogate
}

// A relative or missing HOME made the studio abort on its settings ("Ungültiger Speicherort der
// Einstellungen."); relative XDG folders are ignored, as the XDG rules say.
TEST(HomeEnvironment, SettlesHomeAndDropsRelativeXdgFolders) {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    // An empty optional records that a variable was unset, which differs from set but empty. The
    // values are copied because setenv may invalidate what getenv returned.
    std::optional<std::string> saved[4];
    for (int i = 0; i < 4; ++i)
        if (const char* v = std::getenv(names[i]))
            saved[i] = v;
    const std::string cwd = std::filesystem::current_path().string();
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, since a later password lookup may overwrite the entry.
    const std::string database = entry->pw_dir;
    struct Case {
        const char* home; // nullptr: unset
        // Relative paths are resolved against the working directory and normalised: "./a/../b/"
        // becomes cwd + "/b", without the trailing slash. Empty and unset both fall back to the
        // password database.
        std::string settled;
    } cases[] = {
        {"rel", cwd + "/rel"},   {"./a/../b/", cwd + "/b"}, {"", database},
        {nullptr, database},     {"/abs/home", "/abs/home"},
    };
    // All variables are set anew for each case, because settling removes the relative XDG folders.
    for (const Case& c : cases) {
        if (c.home)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        ::setenv("XDG_CONFIG_HOME", "conf", 1);
        ::setenv("XDG_DATA_HOME", "/data/kept", 1);
        ::setenv("XDG_RUNTIME_DIR", "run", 1);
        Base::settleHomeEnvironment();
        // Must stop here on null: the next line compares the pointer with a std::string.
        ASSERT_NE(std::getenv("HOME"), nullptr) << (c.home ? c.home : "(unset)");
        EXPECT_EQ(std::getenv("HOME"), c.settled) << (c.home ? c.home : "(unset)");
        EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), nullptr);
        EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
        EXPECT_STREQ(std::getenv("XDG_DATA_HOME"), "/data/kept");
    }
    for (int i = 0; i < 4; ++i)
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
}
