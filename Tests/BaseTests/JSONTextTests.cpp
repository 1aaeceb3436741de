#include "Base/JSONText.hpp"

#include <gtest/gtest.h>

#include <string>

using Base::JSONText::documentForm;
using Base::JSONText::slashesEscaped;

namespace {

struct Case {
    const char* in;
    const char* document; // documentForm
    const char* escaped;  // slashesEscaped
};

// Strings that hold what the rewrite looks for outside them (':' and quotes behind escapes), slashes already
// escaped, and text that ends inside a string or an escape.
const Case cases[] = {
    {R"({"a": 1})", R"({"a" : 1})", R"({"a": 1})"},
    {R"({"url": "https://x/y"})", R"({"url" : "https:\/\/x\/y"})", R"({"url": "https:\/\/x\/y"})"},
    {R"({"k:ey": "v: /"})", R"({"k:ey" : "v: \/"})", R"({"k:ey": "v: \/"})"},
    {R"({"q": "a\"b/c"})", R"({"q" : "a\"b\/c"})", R"({"q": "a\"b\/c"})"},
    {R"({"e": "\\/"})", R"({"e" : "\\\/"})", R"({"e": "\\\/"})"},
    {R"({"done": "\/"})", R"({"done" : "\/"})", R"({"done": "\/"})"},
    {R"(["/", {"n": [1, 2]}])", R"(["\/", {"n" : [1, 2]}])", R"(["\/", {"n": [1, 2]}])"},
    {R"({"x":"y"})", R"({"x" :"y"})", R"({"x":"y"})"},
    {R"("unterminated /)", R"("unterminated \/)", R"("unterminated \/)"},
    {R"("ends in \)", R"("ends in \)", R"("ends in \)"},
    {"", "", ""},
};

} // namespace

TEST(JSONText, RewritesOnlySpacingAndSlashesInsideStrings) {
    for (const Case& c : cases) {
        EXPECT_EQ(documentForm(c.in), c.document) << c.in;
        EXPECT_EQ(slashesEscaped(c.in), c.escaped) << c.in;
    }
}

// Whole-number doubles lose their ".0" in the document form only; every other number, and text in strings,
// stays as written.
TEST(JSONText, DocumentFormWritesWholeNumbersWithoutAFraction) {
    const std::string in =
        R"({"a": 48000.0, "b": -0.0, "c": 1.5, "d": 1e+20, "e": 10, "f": [0.0, 2.0], "g": "48000.0", "h": 10.05})";
    EXPECT_EQ(
        documentForm(in),
        R"({"a" : 48000, "b" : -0, "c" : 1.5, "d" : 1e+20, "e" : 10, "f" : [0, 2], "g" : "48000.0", "h" : 10.05})");
    EXPECT_EQ(slashesEscaped(in), in);
    EXPECT_EQ(documentForm("[1.0]"), "[1]");
    EXPECT_EQ(documentForm("2.0"), "2");
}

TEST(JSONText, KeepsMultibyteTextWhole) {
    const std::string text = "{\"name\": \"Gr\xC3\xBC\xC3\x9F"
                             "e/\xE2\x80\x9C\"}";
    EXPECT_EQ(documentForm(text), "{\"name\" : \"Gr\xC3\xBC\xC3\x9F"
                                  "e\\/\xE2\x80\x9C\"}");
}
