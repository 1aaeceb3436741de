/*
 * Checks the JSON layer in both directions: typed values go through encodeText and decodeText, and
 * raw trees through write. The coding tests use Sample, whose toJSON and fromJSON show how a
 * record plugs in, and pin down which documents are refused and how errors name their place. The
 * writer tests take the JSON library's dump as the reference and compare text byte for byte, on
 * chosen edge values and on seeded random trees. The last tests compare encodeText of long lists
 * with the text, or the error message, obtained by building the whole tree first.
 */
#include "Base/JSONCoding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>

using namespace Base;
using namespace Base::JSON;

namespace {
enum class Colour { red, deepBlue };
}
template <> struct Base::JSON::EnumNames<Colour> {
    // Pairs each enumerator with its JSON text; a text that is not in the table is a decoding
    // error.
    static constexpr std::pair<Colour, std::string_view> table[] = {{Colour::red, "red"},
                                                                    {Colour::deepBlue, "deepBlue"}};
};

namespace {
// Covers the four kinds of field a record can have: required, optional without a default, a list
// with an empty default, and an enum with a default.
struct Sample {
    std::int64_t frame = 0;
    std::optional<std::string> label;
    std::vector<UUID> ids;
    Colour colour = Colour::red;
    bool operator==(const Sample&) const = default;

    void toJSON(Value& out) const {
        setObject(out);
        put(out, "frame", frame);
        // An empty optional writes no key at all, not a null.
        put(out, "label", label);
        put(out, "ids", ids);
        put(out, "colour", colour);
    }
    // Only frame must be present. The other fields accept a missing key or null, but a present
    // value of the wrong type still throws.
    static Sample fromJSON(const Value& in) {
        Sample s;
        s.frame = required<std::int64_t>(in, "frame");
        s.label = optional<std::string>(in, "label");
        s.ids = optionalOr<std::vector<UUID>>(in, "ids", {});
        s.colour = optionalOr(in, "colour", Colour::red);
        return s;
    }
};
} // namespace

TEST(JSONCoding, RoundTripLeavesAbsentOptionalsOutAndWritesUpperCaseUUIDs) {
    Sample s{42, std::nullopt, {*UUID::parse("6f1e0a3c-1b2d-4e5f-8a9b-0c1d2e3f4a5b")}, Colour::deepBlue};
    std::string text = encodeText(s, false);
    // Keys come out in alphabetical order, not in the order of the put calls.
    EXPECT_EQ(text, R"({"colour":"deepBlue","frame":42,"ids":["6F1E0A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B"]})");
    EXPECT_EQ(decodeText<Sample>(text), s);
}

TEST(JSONCoding, RefusesBadDocuments) {
    // Each document breaks one rule. 9223372036854775808 is 2^63, one more than an int64 holds,
    // and in "invalid utf8" the byte C3 needs a continuation byte but is followed by 28, an
    // opening parenthesis.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"not json", "{frame: 1}"},
        {"truncated", R"({"frame": 1)"},
        {"missing required", R"({"label": "x"})"},
        {"null required", R"({"frame": null})"},
        {"mistyped required", R"({"frame": "1"})"},
        {"fractional integer", R"({"frame": 1.5})"},
        {"integer out of range", R"({"frame": 9223372036854775808})"},
        {"mistyped optional", R"({"frame": 1, "label": 3})"},
        {"invalid uuid", R"({"frame": 1, "ids": ["nope"]})"},
        {"unknown enum", R"({"frame": 1, "colour": "green"})"},
        {"invalid utf8", "{\"frame\": 1, \"label\": \"\xC3\x28\"}"},
        {"lone surrogate", R"({"frame": 1, "label": "\ud800"})"},
        {"not an object", "[1]"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(decodeText<Sample>(c.text), DecodingError) << c.name;
}

TEST(JSONCoding, NullOptionalIsAbsentAndIntegralFloatIsAccepted) {
    // 2.0 has no fractional part and fits the integer; the unknown key "extra" is ignored.
    Sample s = decodeText<Sample>(R"({"frame": 2.0, "label": null, "ids": null, "extra": [1]})");
    EXPECT_EQ(s.frame, 2);
    EXPECT_FALSE(s.label);
    EXPECT_TRUE(s.ids.empty());
}

TEST(JSONCoding, ErrorNamesThePath) {
    try {
        decodeText<std::vector<Sample>>(R"([{"frame": 1}, {"frame": 1, "ids": ["x"]}])");
        FAIL();
    } catch (const DecodingError& e) {
        // Indexes count from zero: second sample, its ids list, first entry.
        EXPECT_EQ(e.path, "[1].ids[0]");
    }
}

TEST(JSONCoding, NestingCapAndNonFiniteNumbers) {
    std::string deep(300, '[');
    deep += std::string(300, ']');
    EXPECT_THROW(parse(deep), DecodingError);
    // The depth limit is a parameter: 300 nested arrays exceed the default but pass with 400.
    EXPECT_NO_THROW(parse(deep, 400));
    // JSON has no notation for NaN or infinity, so encoding throws instead of writing something
    // else.
    EXPECT_THROW(encodeText(std::vector<double>{1.0, NAN}), EncodingError);
    EXPECT_THROW(encodeText(std::vector<double>{INFINITY}), EncodingError);
}

TEST(JSONCoding, IntegerRangesOfNarrowTypes) {
    EXPECT_EQ(decodeText<std::int32_t>("-2147483648"), INT32_MIN);
    EXPECT_THROW(decodeText<std::int32_t>("2147483648"), DecodingError);
    EXPECT_THROW(decodeText<std::uint32_t>("-1"), DecodingError);
    // The largest uint64 does not fit a signed 64-bit integer, so it must not pass through one on
    // the way.
    EXPECT_EQ(decodeText<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(decodeText<std::int64_t>("-9223372036854775808"), INT64_MIN);
}

TEST(JSONCoding, FloatsAreWrittenShortAndReadBackExactly) {
    std::vector<float> values{0.1f, 1.0f / 3.0f, -0.0f, 3.4028235e38f, 1e-45f};
    std::string text = encodeText(values, false);
    // Widened to double, 0.1f would print as 0.10000000149011612; the writer uses the shortest
    // digits that still give back the same float.
    EXPECT_EQ(text.substr(0, 5), "[0.1,");
    EXPECT_EQ(decodeText<std::vector<float>>(text), values);
    EXPECT_THROW(encodeText(std::vector<float>{NAN}), EncodingError);
}

TEST(JSONCoding, NumbersBeyondTheirTypeAreDecodingErrors) {
    EXPECT_THROW(decodeText<double>("1e999"), DecodingError);
    // 1e39 is a valid double but lies beyond the largest float, about 3.4028235e38. The next line
    // gives that largest float with a double's digits, and it must still be accepted.
    EXPECT_THROW(decodeText<float>("1e39"), DecodingError);
    EXPECT_EQ(decodeText<float>("3.4028234663852886e38"), 3.4028235e38f);
}

// The writer promises the library's own dump(2) and dump() to the byte: a table of edge values, and seeded
// random trees whose texts take every byte class (controls, quotes, 0x7F, two- to four-byte UTF-8, U+2028)
// and whose doubles are random bit patterns (denormals, -0.0, the exponent forms' borders).
TEST(JSONWriter, WritesTheLibrarysTextToTheByte) {
    // The smallest positive double, 2^-1074.
    const double denormal = std::ldexp(1.0, -1074);
    // The control character string passes its length, 16, because it starts with a zero byte that
    // would otherwise end it.
    const std::vector<Value> edges = {
        Value::array(), Value::object(), Value(nullptr), Value(true), Value(false),
        Value(-0.0), Value(0.0), Value(1e-300), Value(denormal), Value(2.2250738585072009e-308),
        Value(1.7976931348623157e308), Value(0.1), Value(1e-5), Value(1e-4), Value(1e15), Value(1e16),
        Value(1e21), Value(123456789.0), Value(48000.0), Value(-1.5), Value(0.30000000000000004),
        Value(std::numeric_limits<std::int64_t>::min()), Value(std::numeric_limits<std::uint64_t>::max()),
        Value(std::int64_t{0}), Value(std::int64_t{-7}),
        Value(std::string("\x00\x01\x07\x08\x09\x0A\x0B\x0C\x0D\x1B\x1F \"\\/\x7F", 16)),
        Value("Gespr\xC3\xA4" "ch \xE2\x80\xA8 \xE2\x80\xA9 \xEF\xBF\xBF \xF0\x9F\x8E\x99 \xF4\x8F\xBF\xBF"),
        Value(std::string()), Value(R"({"key": "value"})"), Value::binary({1, 2, 255}), Value::binary({}, 7),
        Value::binary({0}),
        Value::parse(R"({"":{},"a":[[],[{}],{"b":[1,2.5,"c"]}],"\n":null,"z\u2028":-0.0})"),
    };
    for (const Value& edge : edges) {
        // Each value is also tried inside an array and an object, two levels deep, since pretty
        // printing indents by depth. The tab as a key checks that keys are escaped like values.
        const Value inArray = Value::array({edge, edge});
        const Value inObject = {{"x", edge}, {"\t", inArray}};
        for (const Value* v : {&edge, &inArray, &inObject}) {
            EXPECT_EQ(write(*v, true), v->dump(2)) << v->dump();
            EXPECT_EQ(write(*v, false), v->dump()) << v->dump();
        }
    }

    // The fixed seed makes every run produce the same trees, so a failure can be repeated.
    std::mt19937_64 random(153);
    // Several pieces sit on borders: ED 9F BF and EE 80 80 are the last character before the
    // surrogates and the first after them, F0 90 80 80 and F4 8F BF BF the first and last of four
    // bytes.
    const std::vector<std::string> pieces = {"a", "Z", " ", "plain text", "\"", "\\", "/", "\x7F",
                                             "\xC3\xA4", "\xE2\x80\xA8", "\xED\x9F\xBF", "\xEE\x80\x80",
                                             "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    auto text = [&] {
        std::string s;
        for (auto n = random() % 12; n > 0; --n) {
            // With 14 pieces, picks 0 to 13 take a piece and 14 to 21 a random control character
            // below 0x20.
            const auto pick = random() % (pieces.size() + 8);
            s += pick < pieces.size() ? pieces[pick] : std::string(1, static_cast<char>(random() % 0x20));
        }
        return s;
    };
    // A std::function, because the lambda has to call itself by name.
    std::function<Value(int)> tree = [&](int depth) -> Value {
        // Beyond depth 4 only cases 0 to 4 can be drawn, which are all scalars, so the recursion
        // ends at depth 5 at the latest.
        switch (random() % (depth > 4 ? 5 : 7)) {
        case 0:
            return text();
        case 1: {
            double d;
            // Random bits can form an infinity or NaN, which JSON cannot express, so those are
            // drawn again.
            do {
                const std::uint64_t bits = random();
                std::memcpy(&d, &bits, sizeof d);
            } while (!std::isfinite(d));
            return d;
        }
        case 2:
            return static_cast<std::int64_t>(random());
        case 3:
            return static_cast<std::uint64_t>(random());
        case 4:
            return random() % 2 == 0 ? Value(nullptr) : Value(random() % 2 == 0);
        case 5: {
            Value a = Value::array();
            for (auto n = random() % 6; n > 0; --n)
                a.push_back(tree(depth + 1));
            return a;
        }
        default: {
            Value o = Value::object();
            // Texts may repeat or be empty, so the object can end up with fewer than n members.
            for (auto n = random() % 6; n > 0; --n)
                o[text()] = tree(depth + 1);
            return o;
        }
        }
    };
    for (int i = 0; i < 300; ++i) {
        const Value v = tree(0);
        ASSERT_EQ(write(v, true), v.dump(2)) << v.dump();
        ASSERT_EQ(write(v, false), v.dump()) << v.dump();
    }
}

// What the library refuses as UTF-8 the writer refuses too, in a value or a key, wherever it stands.
TEST(JSONWriter, RefusesMalformedUTF8AsTheLibraryDoes) {
    const char* const malformed[] = {
        "\xED\xA0\x80",     // a lone high surrogate
        "\xED\xBF\xBF",     // a lone low surrogate
        "\xC0\xAF",         // overlong "/"
        "\xE0\x80\xAF",     // overlong, three bytes
        "\xF0\x8F\xBF\xBF", // overlong, four bytes
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF5\x80\x80\x80", "\xFF", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x8E", "\xC3\x28",
    };
    for (const char* bytes : malformed) {
        const std::string text(bytes);
        // The position matters for cut-off sequences: at the end the text runs out, while before "
        // ok" an ordinary byte stands where a continuation byte is due.
        for (const std::string& s : {text, "ok " + text, text + " ok"}) {
            const Value asValue = Value::array({s});
            // A list of one pair whose first part is a string becomes an object, so s is the key
            // here.
            const Value asKey = {{s, 1}};
            for (const Value* v : {&asValue, &asKey}) {
                // Confirms first that the library itself refuses these bytes, then that the writer
                // does so with its own error type, pretty and compact.
                EXPECT_THROW(v->dump(), Value::type_error) << s;
                EXPECT_THROW(write(*v, true), EncodingError) << s;
                EXPECT_THROW(write(*v, false), EncodingError) << s;
            }
        }
    }
}

namespace {
// A record with long lists inside long lists, to go through encodeText's element-by-element writing.
struct Take {
    std::vector<Sample> samples;
    std::vector<double> levels;
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::int64_t>> marks;
    // Takes nest through this list; the optional lets the inner ones leave the key out.
    std::optional<std::vector<Take>> takes;

    void toJSON(Value& out) const {
        setObject(out);
        put(out, "samples", samples);
        put(out, "levels", levels);
        put(out, "words", words);
        put(out, "marks", marks);
        put(out, "takes", takes);
    }
    static Take fromJSON(const Value&) { return {}; }
};

// Builds a record whose lists have n entries. At depth 0 it adds three inner takes of 64, 0 and 65
// entries; those are built at depth 1 and add none, which ends the recursion. The result depends
// only on n and the state of the generator.
Take take(std::size_t n, std::mt19937_64& random, int depth = 0) {
    Take t;
    const char* const words[] = {"\xC3\xA4hm", "\"Zitat\"", "a\\b", "\n\t\x01", "\xE2\x80\xA8", "/", ""};
    for (std::size_t i = 0; i < n; ++i) {
        // Every third sample has no label, so elements with and without the key alternate within
        // one list.
        const auto label = i % 3 ? std::optional<std::string>(words[i % 7]) : std::nullopt;
        t.samples.push_back(Sample{static_cast<std::int64_t>(random()), label, {},
                                   i % 2 ? Colour::red : Colour::deepBlue});
        double d;
        // Encoding throws on a non-finite number, so only finite ones may enter the record.
        do {
            const std::uint64_t bits = random();
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        t.levels.push_back(i % 5 == 0 ? -0.0 : d);
        t.words.emplace_back(words[i % 7]);
    }
    // One list in the map grows with n while the other stays at two entries, so long and short
    // lists stand side by side.
    t.marks["lang"].assign(n, 7);
    t.marks["kurz"] = {1, 2};
    if (depth == 0)
        t.takes = std::vector<Take>{take(64, random, 1), take(0, random, 1), take(65, random, 1)};
    return t;
}
} // namespace

// encodeText writes long lists element by element: the text is still the library's text of the whole
// tree, compact and pretty, at every list length around the switch, and a list nested in a list's element.
TEST(JSONWriter, LongListsInsideDocumentsAreTheTreesText) {
    std::mt19937_64 random(7);
    for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 300u}) {
        const Take t = take(n, random);
        Document tree;
        // Builds the complete tree; its dump is the reference for both comparisons below.
        encode(tree.root(), t);
        EXPECT_TRUE(encodeText(t, true) == tree.root().dump(2)) << n;
        EXPECT_TRUE(encodeText(t, false) == tree.root().dump()) << n;
        if (n != 64)
            continue;
        // Runs for one length only: 70 copies make the outermost value itself a long list, whose
        // elements hold long lists in turn.
        const std::vector<Take> list(70, t);
        Document listTree;
        encode(listTree.root(), list);
        EXPECT_TRUE(encodeText(list, true) == listTree.root().dump(2));
    }
}

// A long list's element that cannot be written fails the document as the tree did, with the same message:
// text that is not UTF-8 when the document is written, a non-finite number already while it is built (so
// that one wins when both are there).
TEST(JSONWriter, LongListsFailAsTheTree) {
    std::mt19937_64 random(9);
    Take badText = take(100, random);
    // Inner take 2 is the one with 65 entries, so indexes 50 and 60 both exist and lie deep inside
    // a nested long list.
    badText.takes->at(2).words[50] = "\xED\xA0\x80";
    // Copied from badText, so this record carries both the bad text and the bad number.
    Take badNumber = badText;
    badNumber.takes->at(2).levels[60] = NAN;
    for (const Take* t : {&badText, &badNumber}) {
        std::string expected;
        try {
            Document tree;
            // For badNumber this call already throws and write is never reached; badText passes
            // here and fails in write.
            encode(tree.root(), *t);
            write(tree.root(), true);
        } catch (const EncodingError& e) {
            expected = e.what();
        }
        // Guards the comparison below: if the reference had not failed, there would be no message
        // to match.
        ASSERT_FALSE(expected.empty());
        try {
            encodeText(*t, true);
            ADD_FAILURE() << expected;
        } catch (const EncodingError& e) {
            // Compares the whole message, so encodeText must report the same error the tree did,
            // not merely fail.
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}
