// Both readers of JSON text (the Command API's and Base's in-place one) against Debian's Python: awkward
// numbers and escapes accepted where json.loads accepts them, with the same value, except what Python reads
// as an infinity or a lone surrogate (no UTF-8 text or double holds those).

#include "Base/JSONCoding.hpp"
#include "CommandAPI/JSONValue.hpp"

#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line a text: "refused", "infinite" (JSON has no such number), "surrogate" (a lone one, which no UTF-8
// text holds), "number <repr> <int|float>" or "text <hex of the UTF-8 bytes>".
const char* const verdictScript = R"(
import json, math, sys
for line in open(sys.argv[1]):
    try:
        v = json.loads(bytes.fromhex(line.strip()))
    except (ValueError, RecursionError):
        print('refused')
        continue
    if isinstance(v, str):
        try:
            print('text', v.encode('utf-8').hex())
        except UnicodeEncodeError:
            print('surrogate')
        continue
    try:
        f = float(v)
    except OverflowError:
        f = math.inf
    if math.isfinite(f):
        print('number', repr(f), 'int' if isinstance(v, int) else 'float')
    else:
        print('infinite')
)";

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Read {
    bool accepted = false;
    bool isText = false;
    std::string text;
    double number = 0;
};

Read byCommandAPI(const std::string& text) {
    try {
        const CommandAPI::JSONValue v = CommandAPI::JSONCoding::value(text);
        if (const std::string* s = v.stringValue())
            return {true, true, *s, 0};
        if (const double* d = v.numberValue())
            return {true, false, "", *d};
    } catch (const CommandAPI::JSONCodingError&) {
    }
    return {};
}

Read byTextDocument(const std::string& text) {
    try {
        const Base::JSON::TextDocument doc(text);
        if (Base::JSON::isString(doc.root()))
            return {true, true, Base::JSON::getString(doc.root()), 0};
        return {true, false, "", Base::JSON::getDouble(doc.root())};
    } catch (const Base::JSON::DecodingError&) {
    }
    return {};
}

void expectAsPython(const char* reader, const std::string& text, const std::string& verdict,
                    const Read& got) {
    SCOPED_TRACE(std::string(reader) + " reading " + text + " (Python: " + verdict + ")");
    std::istringstream words(verdict);
    std::string kind, value, type;
    words >> kind >> value >> type;
    if (kind != "number" && kind != "text") {
        EXPECT_FALSE(got.accepted);
        return;
    }
    ASSERT_TRUE(got.accepted);
    if (kind == "text") {
        ASSERT_TRUE(got.isText);
        EXPECT_EQ(hex(got.text), value);
        return;
    }
    ASSERT_FALSE(got.isText);
    const double expected = std::strtod(value.c_str(), nullptr);
    EXPECT_EQ(got.number, expected);
    // Python's integers have no negative zero; its floats keep the sign.
    if (type == "float") {
        EXPECT_EQ(std::signbit(got.number), std::signbit(expected));
    }
}

} // namespace

TEST(JSONReaders, AwkwardNumbersAndEscapesAsPythonReadsThem) {
    const std::vector<std::string> texts = {
        // numbers
        "0", "-0", "-0.0", "0.0e5", "1E+2", "1e-2", "1.5E+3", "-1.25e-1", "01", "-01", "00", "1.", ".5",
        "-", "--1", "+1", "-a", "1e", "1e+", "1E-", "0e", "1.e5", "1.0.0", "1e5e5", "0x10", "1_000", "1 2",
        "1x", "[1]x", "1e0001", "1e308", "1e309", "-1e309", "1e-400", "-1e-400", "4.9e-324", "2.4e-324",
        "1.7976931348623157e308", "1.7976931348623159e308", "0.1e309", "1e99999999999999999999",
        "1e-99999999999999999999", "9007199254740993", "9223372036854775808", "-9223372036854775809",
        "12345678901234567890", "18446744073709551616", "123456789012345678901234567890",
        "1" + std::string(309, '0'), "0." + std::string(400, '0') + "1", "NaN", "Infinity", "-Infinity",
        " 7 ", "\t-3\n",
        // escapes
        R"("\b\f\n\r\t\"\\\/")", R"("\u0041\u00e4\u20AC")", R"("\u0000")", R"("\ud83c\udf99")",
        R"("\uD83C\uDF99")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")", R"("\u12")",
        R"("\u12G4")", R"("\U0041")", R"("\x41")", R"("\a")", R"("\'")", R"("\0")", R"("\ ")", R"("\)",
        R"("a\)", R"("\\u0041")", R"("\/\/")", R"("\n" x)", "\"\\\t\"", "\"\t\""};

    TestSupport::TempFolder folder("json-readers");
    std::string lines;
    for (const auto& text : texts)
        lines += hex(text) + "\n";
    TestSupport::writeFile(folder / "texts", lines);
    const auto run = TestSupport::runPython(verdictScript, {folder / "texts"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream verdicts(run.output);
    for (const auto& text : texts) {
        std::string verdict;
        ASSERT_TRUE(std::getline(verdicts, verdict)) << run.output;
        expectAsPython("CommandAPI", text, verdict, byCommandAPI(text));
        expectAsPython("TextDocument", text, verdict, byTextDocument(text));
    }
}
