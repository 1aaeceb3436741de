// The in-place reader against the library's parser: the same texts accepted and refused, the same values
// (type by type, duplicate keys included), the same messages.

#include "Base/JSONCoding.hpp"
#include "Base/JSONInPlace.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Base::JSON;

namespace {

// Rebuilds a tree from what the helpers show of a value, so that the reader is seen only through them.
Value rebuilt(const Value& v) {
    // Containers are copied member by member and the copy is built of plain library values, so
    // same can compare it with the parser's tree directly.
    if (isObject(v)) {
        Value out = Value::object();
        // The callback captures nothing; it reaches the object being filled through the untyped
        // pointer that is handed over with it. The context lives on this stack frame.
        struct Context {
            Value* out;
        } context{&out};
        // Members are assigned by key, so a key reported twice would keep its last value and count
        // once: "a" as 1 and then as 2 leaves one member, 2.
        forEachMember(
            v,
            [](void* c, const std::string& key, const Value& member) {
                (*static_cast<Context*>(c)->out)[key] = rebuilt(member);
            },
            &context);
        return out;
    }
    if (isArray(v)) {
        Value out = Value::array();
        const std::size_t n = arraySize(v);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(rebuilt(element(v, i)));
        return out;
    }
    if (isString(v))
        return getString(v);
    return v; // numbers, booleans and null are the library's own values
}

// Equal in type and in every bit of every number (1 and 1.0, 0 and -0.0 differ).
::testing::AssertionResult same(const Value& a, const Value& b, const std::string& path = "") {
    // The type is compared before the value because the library's == also equates numbers of
    // different types. It names signed, unsigned and floating numbers all "number", so a message
    // "number vs number" means that the kinds differ.
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << path << ": " << a.type_name() << " vs " << b.type_name();
    if (a.is_number_float()) {
        // == would take 0.0 and -0.0 for equal; their bit patterns differ in the sign bit.
        if (std::bit_cast<std::uint64_t>(a.get<double>()) != std::bit_cast<std::uint64_t>(b.get<double>()))
            return ::testing::AssertionFailure() << path << ": " << a.dump() << " vs " << b.dump();
        return ::testing::AssertionSuccess();
    }
    if (a.is_object()) {
        // Equal sizes are a precondition of the loop below, which tests only ia against its end
        // and moves ib along unchecked.
        if (a.size() != b.size())
            return ::testing::AssertionFailure()
                   << path << ": " << a.size() << " vs " << b.size() << " members";
        // Both objects are walked in step, so the members have to come in the same sequence, not
        // merely under the same keys.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key())
                return ::testing::AssertionFailure() << path << ": key " << ia.key() << " vs " << ib.key();
            // The path grows on the way down: in {"a":[1,2,3]} a difference in the last element is
            // reported at ".a[2]".
            if (auto r = same(*ia, *ib, path + "." + ia.key()); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return ::testing::AssertionFailure()
                   << path << ": " << a.size() << " vs " << b.size() << " elements";
        for (std::size_t i = 0; i < a.size(); ++i)
            if (auto r = same(a[i], b[i], path + "[" + std::to_string(i) + "]"); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    // Strings, booleans, null and integers are left here, already known to be of one type, so
    // plain equality is exact.
    if (a != b)
        return ::testing::AssertionFailure() << path << ": " << a.dump() << " vs " << b.dump();
    return ::testing::AssertionSuccess();
}

// What the library's parser makes of a text: the tree, or the message.
struct Outcome {
    // Empty means refused. The text "null" is accepted and gives a filled optional that holds a
    // null value, so the two cases stay apart.
    std::optional<Value> tree;
    std::string message;
};
// Turns the parser's exception into data, so that acceptance and message can be compared later.
// Only DecodingError counts as a refusal; another exception leaves this function and fails the
// test. The root is stored in the Outcome before the temporary document ends.
Outcome byParser(std::string_view text, std::size_t depth) {
    try {
        return {parse(text, depth).root(), ""};
    } catch (const DecodingError& e) {
        return {std::nullopt, e.what()};
    }
}

// Holds the reader to the parser in three ways: the verdict of check alone, the verdict of the
// TextDocument constructor, and then either the whole tree or the message.
void expectSameAsParser(std::string_view text, std::size_t depth = defaultMaxDepth) {
    SCOPED_TRACE(::testing::Message()
                 << "text: "
                 << nlohmann::json(std::string(text)).dump(-1, ' ', true, Value::error_handler_t::replace));
    const Outcome reference = byParser(text, depth);
    InPlace::SkipTable table;
    // A wrong verdict is recorded without leaving the function, so the constructor below is still
    // compared.
    EXPECT_EQ(InPlace::check(text, depth, table), reference.tree.has_value());
    try {
        // Construction and reading share one try block, so a DecodingError thrown only while
        // rebuilt walks the values also counts as a refusal.
        const TextDocument doc(text, depth);
        // This has to be an ASSERT: the next statement dereferences the optional, which is
        // undefined when the parser refused the text.
        ASSERT_TRUE(reference.tree.has_value()) << "accepted, the parser said " << reference.message;
        EXPECT_TRUE(same(rebuilt(doc.root()), *reference.tree));
    } catch (const DecodingError& e) {
        ASSERT_FALSE(reference.tree.has_value()) << "refused: " << e.what();
        EXPECT_EQ(e.what(), reference.message);
    }
}

} // namespace

TEST(JSONInPlace, AcceptsAndRefusesWhatTheParserDoes) {
    // 1 followed by 308 zeros is 1e308 and still fits a double, whose largest value is about
    // 1.8e308; with 309 zeros it no longer does.
    const std::string big308 = "1" + std::string(308, '0');
    const std::string big309 = "1" + std::string(309, '0');
    // Many entries stand in pairs on both sides of a limit. 9223372036854775807 is the largest
    // signed 64-bit integer and 18446744073709551615 the largest unsigned one, each followed by
    // its successor; ED 9F BF is U+D7FF, the last code point before the surrogates, and ED A0 80
    // would be U+D800. A plain C string ends at its first NUL, so texts that contain one are
    // passed separately below.
    const char* const cases[] = {
        // structure
        "",
        " ",
        "{}",
        "[]",
        " \t\r\n[ ] \n",
        "{} x",
        "{}{}",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "{\"a\":}",
        "[",
        "]",
        "{\"a\":[1,2}",
        "[1 2]",
        "\f[]",
        "\v[]",
        "[\x01]",
        // scalars at the top and literals
        "true",
        "false",
        "null",
        "nul",
        "truex",
        "tru",
        "True",
        "\"x\"",
        "7",
        "-",
        "NaN",
        "Infinity",
        // byte order marks
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "\xEF{}",
        " \xEF\xBB\xBF{}",
        // numbers
        "0",
        "-0",
        "-0.0",
        "0.0e5",
        "01",
        "-01",
        "1.",
        ".5",
        "1e",
        "1e+",
        "1E-2",
        "1.5E+3",
        "+1",
        "0x10",
        "9007199254740993",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "1e308",
        "1e309",
        "1e999",
        "-1e999",
        "1e-400",
        "-1e-400",
        "4.9e-324",
        "2.4e-324",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "0.00000000000000000000001e330",
        "123456789012345678901234567890",
        "[1e2,2E-3,-0.5e+1]",
        // strings
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u0041\u00e4\u20AC")",
        R"("\u0000")",
        R"("\ud83c\udf99")",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\ud800x")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\x")",
        R"("\)",
        "\"\t\"",
        "\"\x7F\"",
        "\"abc",
        "\"\xC3\xA4\"",
        "\"\xC3\"",
        "\"\xC3\x28\"",
        "\"\xC0\xAF\"",
        "\"\xC1\xBF\"",
        "\"\xE0\xA0\x80\"",
        "\"\xE0\x9F\xBF\"",
        "\"\xED\x9F\xBF\"",
        "\"\xED\xA0\x80\"",
        "\"\xEF\xBF\xBF\"",
        "\"\xF0\x90\x80\x80\"",
        "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xFF\"",
        "\"\x80\"",
        "\"a long text with an umlaut \xC3\xA4 after sixteen bytes and an escape \\n at the end\"",
        // keys: escapes, duplicates (the last counts), order
        R"({"b":1,"a":2})",
        R"({"a":1,"a":2})",
        R"({"a":1,"b":[],"a":{"c":3}})",
        R"({"\u0061":1,"a":2})",
        R"({"\u00e4":1,"ä":2,"z":0})",
        R"({"a\nb":true})",
        R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k0":0,"k1":10})",
    };
    for (const char* text : cases)
        expectSameAsParser(text);
    expectSameAsParser(big308);
    expectSameAsParser(big309);
    // The explicit length carries the NUL along: [, quote, a, NUL, b, quote and ] make 7 bytes.
    // These five texts put a NUL inside a string, after a value, before further text, between
    // tokens and alone, where a reader that stops at NUL would differ.
    expectSameAsParser(std::string("[\"a\0b\"]", 7));
    expectSameAsParser(std::string("[1]\0", 4));
    expectSameAsParser(std::string("{} \0garbage", 11));
    expectSameAsParser(std::string("[1,\0]", 5));
    expectSameAsParser(std::string("\0", 1));
}

// The check names a refused text itself, with the parser's message (the broken inputs kept as fixtures).
TEST(JSONInPlace, RefusedTextsAreNamedAsByTheParser) {
    // The messages are written out here, so a change that alters both readers alike is noticed
    // too; comparing the two with each other would miss it.
    const std::pair<const char*, const char*> cases[] = {
        {"broken-last-byte.json", "JSON-Dokument ungültig: kein gültiges JSON (Byte 149)."},
        {"broken-surrogate.json", "JSON-Dokument ungültig: kein gültiges JSON (Byte 28)."},
        {"broken-utf8.json", "JSON-Dokument ungültig: kein gültiges JSON (Byte 8)."},
        {"number-out-of-range.json",
         "JSON-Dokument ungültig: kein gültiges JSON (Zahl außerhalb des Wertebereichs)."},
    };
    for (const auto& [file, message] : cases) {
        const std::string text =
            TestSupport::readFile(std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/" + file);
        expectSameAsParser(text);
        try {
            const TextDocument doc(text);
            ADD_FAILURE() << file << " accepted";
        } catch (const DecodingError& e) {
            // Both sides would otherwise be C strings, and EXPECT_EQ would compare their addresses
            // instead of their characters.
            EXPECT_EQ(std::string(e.what()), message) << file;
        }
    }
}

TEST(JSONInPlace, NestingCapAsBefore) {
    for (std::size_t depth : {0, 1, 3, 256}) {
        SCOPED_TRACE(depth);
        // Exactly at the cap and one level above it. With depth 0 the first round gives the empty
        // text and a bare 1, the second [] and {"k":1}.
        for (std::size_t levels : {depth, depth + 1}) {
            expectSameAsParser(std::string(levels, '[') + std::string(levels, ']'), depth);
            std::string objects;
            for (std::size_t i = 0; i < levels; ++i)
                objects += "{\"k\":";
            // Three levels give {"k":{"k":{"k":1}}}; the innermost value is a number and opens no
            // further level.
            objects += "1" + std::string(levels, '}');
            expectSameAsParser(objects, depth);
        }
    }
    // Too deep and broken: the depth is named first, as before.
    expectSameAsParser(std::string(300, '[') + "x", 256);
    // The wrong byte now stands before the brackets, so the error comes ahead of the excessive
    // depth.
    expectSameAsParser("x" + std::string(300, '['), 256);
}

// Large containers keep their ends in a table; small ones are scanned. Both are read alike.
TEST(JSONInPlace, LargeAndSmallContainersNestedAndSkipped) {
    // The fixed seed repeats the same sequence of draws in each run, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::function<Value(int)> make = [&](int depth) -> Value {
            // From depth 6 on only the five scalar kinds are drawn. That ends the recursion and
            // limits a tree to six nested containers.
            const unsigned kind = depth > 5 ? random() % 5 : random() % 7;
            switch (kind) {
            case 0:
                // The cast comes before the subtraction so that the result can be negative: it
                // ranges from -2000000000 to 2294967295.
                return static_cast<std::int64_t>(random()) - 2000000000LL;
            case 1:
                return static_cast<double>(random()) / 7.0;
            case 2:
                // Up to 39 equal letters, then a quote, a backslash, a slash, a line break and a
                // two-byte umlaut, so each string needs escapes. The order in which the two
                // constructor arguments are drawn is left to the compiler, so the strings may
                // differ between compilers despite the seed.
                return std::string(random() % 40, static_cast<char>('a' + random() % 26)) + "\"\\/\n\xC3\xA4";
            case 3:
                return random() % 2 == 0;
            case 4:
                return nullptr;
            case 5: {
                Value a = Value::array();
                for (unsigned i = random() % 12; i > 0; --i)
                    a.push_back(make(depth + 1));
                return a;
            }
            default: {
                Value o = Value::object();
                // Up to 11 draws from 20 keys; a repeated key overwrites its member, so the object
                // may end up smaller than the number drawn.
                for (unsigned i = random() % 12; i > 0; --i)
                    o["k" + std::to_string(random() % 20)] = make(depth + 1);
                return o;
            }
            }
        };
        const Value tree = make(0);
        // The tree only supplies the text. It is not compared itself; both readers start from the
        // dump.
        expectSameAsParser(tree.dump());
        // Indents 0 to 3 put line breaks between the tokens, 0 without any spaces in front, while
        // the dump above is compact.
        expectSameAsParser(tree.dump(random() % 4));
    }
}

TEST(JSONInPlace, MutatedTextsAsByTheParser) {
    const std::string seed =
        R"({"a": [1, -2, 3.5e2, {"b": "t\u00e4xt\n", "c": [true, false, null]}], "d": {"e": {"f": [[], {}]}},)"
        R"( "g": "\ud83c\udf99", "h": 18446744073709551615, "i": -9223372036854775808, "j": 1e-7})";
    // Structural characters, pieces of numbers, escapes and literals, and single bytes that are
    // not valid UTF-8 on their own.
    const std::string alphabet = "{}[]\",:\\u0eE.-+ \n9tfn\x80\xC3\xED\xF4";
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        for (unsigned edits = 1 + random() % 3; edits > 0; --edits) {
            // The remainder needs a text that is not empty, which is why the loop is left below
            // once an edit has removed everything.
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                text.erase(at, 1 + random() % 4);
                break;
            case 2:
                text.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            default:
                text.resize(at);
                break;
            }
            if (text.empty())
                break;
        }
        expectSameAsParser(text);
        // Ends after the first failing text instead of reporting thousands.
        if (HasFailure())
            break;
    }
}

// A record reading its keys through the helpers sees the same from both readers, errors included.
TEST(JSONInPlace, RecordsDecodeAlikeAndNameTheSamePath) {
    struct Inner {
        std::int64_t n = 0;
        std::vector<float> values;
        bool operator==(const Inner&) const = default;
        void toJSON(Value&) const {}
        // Unlike Outer, this does not ask for an object first, so "items":[[]] sends an array
        // straight into the key lookup, and its error is compared as well.
        static Inner fromJSON(const Value& in) {
            return {required<std::int64_t>(in, "n"), optionalOr<std::vector<float>>(in, "values", {})};
        }
    };
    struct Outer {
        std::string title;
        std::vector<Inner> items;
        std::map<std::string, Inner> byName;
        std::optional<double> level;
        bool operator==(const Outer&) const = default;
        void toJSON(Value&) const {}
        static Outer fromJSON(const Value& in) {
            requireObject(in);
            // A braced list is evaluated from left to right, so a text with several faults is
            // refused for the first one in this order: title, items, byName, level.
            return {required<std::string>(in, "title"), required<std::vector<Inner>>(in, "items"),
                    optionalOr<std::map<std::string, Inner>>(in, "byName", {}),
                    optional<double>(in, "level")};
        }
    };
    // After a sound text come single deviations. 1e39 is a valid double but exceeds the largest
    // float, about 3.4e38, and 9223372036854775808 is one more than a signed 64-bit integer holds.
    const char* const cases[] = {
        R"({"title":"T","items":[{"n":1,"values":[0.5,1e-7]},{"n":-2}],"byName":{"b":{"n":2},"a":{"n":1}}})",
        R"({"title":"T","items":[{"n":1},{"n":2.5}]})",
        R"({"title":"T","items":[{"n":1},{"n":"2"}]})",
        R"({"title":"T","items":[{"n":1},{"m":2}]})",
        R"({"title":"T","items":[{"n":1,"values":[1,"x"]}]})",
        R"({"title":"T","items":[{"n":1,"values":[1e39]}]})",
        R"({"title":"T","items":{}})",
        R"({"title":"T","items":[[]]})",
        R"({"title":"T","items":[],"byName":{"x":{"n":9223372036854775808}}})",
        R"({"title":"T","items":[],"byName":[]})",
        R"({"title":"T","items":[],"level":"x"})",
        R"({"title":"T","items":[],"level":null,"unknown":[{},{},[[[]]]]})",
        R"({"title":null,"items":[]})",
        R"({"title":"A","title":"B","items":[{"n":1},{"n":2,"n":3}]})",
        R"([])",
        R"("T")",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string oldMessage;
        std::string newMessage;
        // Both start out equal and stay so when decoding throws, so for refused texts the messages
        // decide. An empty message stands for success, and a text accepted by one side only shows
        // up there.
        Outer oldValue;
        Outer newValue;
        try {
            oldValue = decode<Outer>(parse(text).root());
        } catch (const DecodingError& e) {
            oldMessage = e.what();
        }
        try {
            newValue = decodeText<Outer>(text);
        } catch (const DecodingError& e) {
            newMessage = e.what();
        }
        EXPECT_EQ(newMessage, oldMessage);
        EXPECT_EQ(newValue, oldValue);
    }
}
