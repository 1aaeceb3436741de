/*
 * Checks writing, reading, equality, lookup and record decoding of JSON values. Tables of texts
 * cover the exact forms; generated numbers are compared with the C library's conversion, and
 * reading objects with many keys is measured against the clock. Refusals are expected as
 * JSONCodingError. Two tests read fixtures below BRISOLETTE_TEST_DIR and fail without them. Object
 * keys that are canonically equivalent in Unicode count as one member, which the equality, index
 * and reader checks all build on.
 */
#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/JSONValue.hpp"

#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

using namespace CommandAPI;

namespace {

JSONValue read(std::string_view text) {
    return JSONCoding::value(text);
}

TEST(JSONWriter, NumbersKeysAndStrings) {
    struct Case {
        JSONValue value;
        std::string text;
    };
    // Whole numbers up to 2^53 - 1 are written without a fraction, and negative zero loses its
    // sign. Control characters below 0x20 are escaped, while 0x7f and U+2028 go out as they are.
    // The row with "Ａ" and "😀" fixes the key order: by code point U+FF21 comes before U+1F600,
    // whereas by UTF-16 units the emoji would come first, since its first surrogate is 0xD83D.
    const Case cases[] = {
        {3.0, "3"},
        {3, "3"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {2.5, "2.5"},
        {-1.25, "-1.25"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456.789, "123456.789"},
        {9007199254740991.0, "9007199254740991"},
        {-9007199254740991.0, "-9007199254740991"},
        {9007199254740992.0, "9007199254740992.0"}, // 2^53 takes the floating-point form
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {true, "true"},
        {nullptr, "null"},
        {"a/b", "\"a/b\""},
        {"\"\\\n\r\t\b\f\x01\x1f\x7f", "\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
        {"ä€😀\u2028", "\"ä€😀\u2028\""},
        {JSONObject{{"b", 1}, {"a", JSONObject{{"z", 1}, {"y", JSONArray{JSONObject{{"d", 1}, {"c", 2}}}}}}},
         R"({"a":{"y":[{"c":2,"d":1}],"z":1},"b":1})"},
        {JSONObject{{"é", 1}, {"z", 2}, {"Ａ", 3}, {"😀", 4}}, "{\"z\":2,\"é\":1,\"Ａ\":3,\"😀\":4}"},
        {JSONArray{}, "[]"},
        {JSONObject{}, "{}"},
        {"bad\xff", "\"bad\xEF\xBF\xBD\""}, // ill-formed text built in code still writes readable JSON
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONCoding::data(c.value), c.text);
        JSONValue back = read(JSONCoding::data(c.value));
        // Text holding U+FFFD is left out of the comparison, because the replaced byte can't be
        // recovered by reading. The read itself still has to succeed. The "-0.0" row passes since
        // 0.0 and -0.0 compare equal.
        if (c.text.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(back, c.value) << c.text;
        }
    }
    // The second argument selects the indented form: two spaces a level, sorted keys, and an empty
    // object kept on one line.
    EXPECT_EQ(JSONCoding::data(JSONObject{{"b", JSONArray{1, 2}}, {"a", JSONObject{}}}, true),
              "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ]\n}");
}

TEST(JSONWriter, NonFiniteNumbersFailTheWholeWrite) {
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        // The bad number sits two levels down, after an element that could be written, so the
        // error has to come up through the array and the object.
        EXPECT_THROW(JSONCoding::data(JSONArray{1, JSONObject{{"x", v}}}), JSONCodingError);
    }
}

TEST(JSONReader, ReadsEveryAlternativeStrictly) {
    // 0 and 1 must stay numbers and not turn into booleans.
    EXPECT_EQ(read("0").kind(), JSONValue::Kind::number);
    EXPECT_EQ(read("1").kind(), JSONValue::Kind::number);
    EXPECT_EQ(read("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(read(" \t\r\n[1, 2.5e1, -0.5E-1, \"x\", null, {}]\n"),
              (JSONArray{1, 25, -0.05, "x", nullptr, JSONObject{}}));
    // The two escapes form a surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, the emoji.
    EXPECT_EQ(read(R"("\u00e4\ud83d\ude00\/")"), JSONValue("ä😀/"));
    EXPECT_EQ(*read("1e-400").numberValue(), 0.0); // underflow is the nearest double, not a failure
    // This lies below the smallest normal double, about 2.2e-308, and must be kept as a subnormal
    // instead of becoming zero.
    EXPECT_EQ(*read("4e-320").numberValue(), 4e-320);
    // For a repeated key the last value wins, and one member remains.
    EXPECT_EQ(read(R"({"a":1,"a":2})"), (JSONObject{{"a", 2}}));

    // Besides grammar errors, the list holds lone surrogate escapes and ill-formed UTF-8: C0 AF is
    // an overlong "/", ED A0 80 encodes a surrogate, and F4 90 80 80 would be U+110000, one past
    // the last code point. The final entry puts a byte order mark before an otherwise valid
    // object.
    const std::string bad[] = {
        "",
        " ",
        "[1,]",
        "{\"a\":1,}",
        "[1 2]",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "-",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "'x'",
        "[1] x",
        "{} {}",
        "{\"a\"}",
        "{a:1}",
        "\"abc",
        "\"a\tb\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\xff\"",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "1e400",
        "-1e400",
        "123456789e999999999999999",
        "\xEF\xBB\xBF{}",
    };
    for (const auto& text : bad)
        EXPECT_THROW(read(text), JSONCodingError) << text;
}

// A number beyond the range of a double is refused, however its digits start ("0.1e999" once read as 0);
// true underflow is the nearest double, zero.
TEST(JSONReader, NumbersBeyondTheRangeAreRefusedAndUnderflowIsZero) {
    // The last two sit just above the largest double, about 1.7976931348623157e308, and round to
    // infinity.
    for (const char* text : {"0.1e999", "0.2e310", "-0.5e400", "0.111e3333", "1e999", "0.00001e400",
                             "1.8e308", "-1.7976931348623159e308"}) {
        try {
            read(text);
            ADD_FAILURE() << text << " was read";
        } catch (const JSONCodingError& e) {
            // The reason is checked as well, so a refusal on other grounds, such as bad syntax,
            // doesn't pass.
            EXPECT_NE(e.reason.find("Zahl außerhalb des Zahlbereichs"), std::string::npos)
                << text << ": " << e.reason;
        }
    }
    EXPECT_THROW(read(R"({"expectedRevision":0.1e999})"), JSONCodingError);
    // A large exponent alone is no ground for refusal: with all digits zero, "0.0e999" is still
    // zero.
    for (const char* text : {"1e-999", "0.1e-999", "0.0e999", "0e99999", "-0.000e400", "123e-99999"})
        EXPECT_EQ(*read(text).numberValue(), 0.0) << text;
    // -0.0 == 0.0 holds, so the sign that survives the underflow has to be tested by its bit.
    EXPECT_TRUE(std::signbit(*read("-1e-999").numberValue()));
    EXPECT_EQ(*read("0.1e308").numberValue(), 1e307);
}

// Every number text of the corpus against the C library's own conversion: refused exactly where that
// gives an infinity, else the same double. The corpus: the regression inputs of the fixtures and numbers
// generated around the edges of the range.
TEST(JSONReader, NumbersAgreeWithTheCLibraryOverTheCorpus) {
    std::vector<std::string> texts;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/bad-input")) {
        if (!entry.path().filename().string().starts_with("number-"))
            continue;
        const std::string file = TestSupport::readFile(entry.path().string());
        // Cuts each run of number characters out of the file. If a run reaches the end, `end` is
        // npos: substr then stops at the end of the text, and the loop ends because `i` is no
        // longer below the size.
        for (std::size_t i = 0; i < file.size();) {
            if (file[i] == '-' || (file[i] >= '0' && file[i] <= '9')) {
                std::size_t end = file.find_first_not_of("0123456789+-.eE", i);
                texts.push_back(file.substr(i, end - i));
                i = end;
            } else {
                ++i;
            }
        }
    }
    // A fixed start value gives the same numbers in each run, so a failure can be repeated. It
    // must not be zero, since the shifts and XORs below would then yield zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Returns 0 to bound - 1 and advances the shared state, so adding or moving a call changes the
    // texts generated after it.
    const auto next = [&](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    for (int n = 0; n < 20000; ++n) {
        std::string t = next(2) ? "-" : "";
        // JSON allows no leading zeros: without integer digits a single "0" is written, otherwise
        // one to three digits of which the first is 1 to 9.
        const std::uint64_t integerDigits = next(4);
        if (integerDigits == 0)
            t += "0";
        for (std::uint64_t k = 0; k < integerDigits; ++k)
            t += static_cast<char>((k == 0 ? '1' + next(9) : '0' + next(10)));
        if (next(3) != 0) {
            t += ".";
            // Up to three zeros ahead of one to four random digits give fractions such as
            // "0.0007", where the first significant digit stands well behind the point.
            const std::uint64_t zeros = next(4), digits = 1 + next(4);
            t.append(zeros, '0');
            for (std::uint64_t k = 0; k < digits; ++k)
                t += static_cast<char>('0' + next(10));
        }
        // 0 leaves the exponent out; 1 and 2 give 300 to 329, close to the limits near 1e308 and
        // 1e-324; 3 gives 1000 to 100999.
        const std::uint64_t exponentKind = next(4);
        if (exponentKind > 0) {
            t += next(2) ? "e" : "E";
            const bool negative = next(2);
            t += negative ? "-" : (next(2) ? "+" : "");
            // Near the ends of the range, or far beyond them.
            t += std::to_string(exponentKind == 3 ? 1000 + next(100000) : 300 + next(30));
        }
        texts.push_back(t);
    }
    // A "C" locale of its own makes strtod_l expect a point as the decimal sign, whatever locale
    // the process has set.
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    std::size_t refused = 0;
    for (const auto& text : texts) {
        const double expected = strtod_l(text.c_str(), nullptr, c);
        // Overflow comes back as an infinity of either sign. Underflow gives zero or a subnormal
        // and so takes the other branch, where the reader must return the same double.
        if (std::isinf(expected)) {
            ++refused;
            EXPECT_THROW(read(text), JSONCodingError) << text;
        } else {
            const double got = *read(text).numberValue();
            EXPECT_TRUE(got == expected && std::signbit(got) == std::signbit(expected))
                << text << ": " << got << " instead of " << expected;
        }
    }
    freelocale(c);
    // Without this, a change to the generator could leave the refusal branch unused and the test
    // would still pass.
    EXPECT_GT(refused, texts.size() / 10) << "the corpus reaches beyond the range";
}

TEST(JSONReader, NestingIsCappedWithoutExhaustingTheStack) {
    auto nested = [](std::size_t depth, char open, const char* inner, char close) {
        std::string s(depth, open);
        s += inner;
        s.append(depth, close);
        return s;
    };
    // 512 levels are the last accepted depth, for arrays as for objects. The last text goes to
    // 200,000 levels, so the reader has to stop at the cap while descending; checking the depth
    // afterwards would be too late for the stack.
    EXPECT_NO_THROW(read(nested(512, '[', "", ']')));
    EXPECT_THROW(read(nested(513, '[', "", ']')), JSONCodingError);
    std::string objects;
    for (int i = 0; i < 513; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(513, '}');
    EXPECT_THROW(read(objects), JSONCodingError);
    EXPECT_THROW(read(nested(200000, '[', "", ']')), JSONCodingError);
}

TEST(JSONValueEquality, FollowsTheAlternativesAndCanonicalEquivalence) {
    const std::string composed = "\xC3\xA4";    // ä
    const std::string decomposed = "a\xCC\x88"; // a + U+0308
    EXPECT_EQ(JSONValue(composed), JSONValue(decomposed));
    EXPECT_NE(JSONValue("a"), JSONValue("b"));
    EXPECT_EQ(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    // NaN keeps its floating-point meaning here: a value holding it is not equal even to one built
    // the same way.
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_NE(JSONValue(nullptr), JSONValue(false));
    EXPECT_NE((JSONArray{1, 2}), (JSONArray{2, 1}));
    EXPECT_EQ((JSONObject{{composed, 1}}), (JSONObject{{decomposed, 1}}));
    EXPECT_NE((JSONObject{{composed, 1}}), (JSONObject{{decomposed, 2}}));
    EXPECT_NE((JSONObject{{"a", 1}}), (JSONObject{{"a", 1}, {"b", 1}}));
    // The Kelvin sign decomposes to an ASCII "K".
    EXPECT_EQ((JSONObject{{"\xE2\x84\xAA", 1}}), (JSONObject{{"K", 1}}));

    JSONObject object{{decomposed, 1}};
    object.set(composed, 2); // the same member
    EXPECT_EQ(object.size(), 1u);
    EXPECT_EQ(*JSONValue(object)[composed], JSONValue(2));
    // The reader merges equivalent spellings as `set` does: the second "ä" replaces the value of
    // the first, leaving one member.
    EXPECT_EQ(read("{\"a\\u0308\":1,\"\xC3\xA4\":2}"), (JSONObject{{composed, 2}}));
    EXPECT_TRUE(object.erase(composed));
    EXPECT_TRUE(object.empty());
}

// Keys not in NFC ("a" + U+0301 + a number) cost one normalisation each, not a scan of all members: reading
// grows linearly and stays near the time of the same keys in NFC ("á" + the number).
TEST(JSONValueEquality, ObjectsWithManyKeysNotInNFCReadInLinearTime) {
    const auto object = [](std::size_t keys, const char* prefix) {
        std::string text = "{";
        for (std::size_t i = 0; i < keys; ++i)
            text +=
                (i > 0 ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\":" + std::to_string(i);
        return text + "}";
    };
    // The clock stops before the size is checked, so the check isn't part of the time. The size
    // also shows that no two generated keys were merged.
    const auto once = [](const std::string& text, std::size_t keys) {
        const auto start = std::chrono::steady_clock::now();
        JSONValue v = JSONCoding::value(text);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(v.objectValue()->size(), keys);
        return seconds;
    };
    const char* decomposed = "a\xCC\x81";
    const char* composed = "\xC3\xA1";
    const std::string smaller = object(10000, decomposed), larger = object(80000, decomposed),
                      normal = object(80000, composed);
    // Interleaved, so that a change of load meets all three; the least of five runs each. Eight times the
    // keys: linear is 8x, quadratic 64x; the bound between them leaves room for a loaded machine (four
    // times the keys once took nine times as long beside a full test run, against a bound of eight).
    double eighth = 1e9, full = 1e9, nfc = 1e9;
    for (int round = 0; round < 5; ++round) {
        eighth = std::min(eighth, once(smaller, 10000));
        full = std::min(full, once(larger, 80000));
        nfc = std::min(nfc, once(normal, 80000));
    }
    RecordProperty("seconds 10000 keys not in NFC", std::to_string(eighth));
    RecordProperty("seconds 80000 keys not in NFC", std::to_string(full));
    RecordProperty("seconds 80000 keys in NFC", std::to_string(nfc));
    // With 0.010 s for the small object the large one may take 24 * 0.010 + 0.005 = 0.245 s;
    // linear growth would need about 0.08 s, quadratic 0.64 s. The added 0.005 s keeps very short
    // times from failing on clock noise.
    EXPECT_LE(full, 24 * eighth + 0.005) << "eight times the keys at most 24 times the time";
    EXPECT_LE(full, 10 * nfc + 0.005);

    // The regression input kept for the fuzz seeds: a ping whose parameters are such keys.
    JSONValue ping = read(TestSupport::readFile(std::string(BRISOLETTE_TEST_DIR) +
                                                "/Fixtures/bad-input/nonnfc-keys-ping.json"));
    EXPECT_EQ(ping["params"]->objectValue()->size(), 200u);
    // The literal is split because a hex escape takes in all hex digits that follow: "\xA1199"
    // would be read as one escape that is too large for a char. The other keys below are split for
    // the same reason.
    EXPECT_EQ(*ping["params"]->objectValue()->find("\xC3\xA1"
                                                   "199"),
              JSONValue(199));

    // The normalised form still finds, replaces and erases the member.
    JSONValue read40k = JSONCoding::value(object(40000, decomposed));
    JSONObject& o = *read40k.objectValue();
    EXPECT_EQ(*o.find("\xC3\xA1"
                      "39999"),
              JSONValue(39999));
    // Replaces the value through the other spelling. `members()` is then searched by the exact
    // bytes stored, whereas `find` accepts both spellings, which is how the checks tell the stored
    // key from the looked-up one.
    o.set("\xC3\xA1"
          "7",
          70);
    EXPECT_EQ(o.size(), 40000u);
    EXPECT_EQ(o.members().count("a\xCC\x81"
                                "7"),
              1u)
        << "the spelling first stored is kept";
    EXPECT_EQ(*o.find("a\xCC\x81"
                      "7"),
              JSONValue(70));
    EXPECT_TRUE(o.erase("\xC3\xA1"
                        "7"));
    EXPECT_FALSE(o.contains("a\xCC\x81"
                            "7"));
    o.set("\xC3\xA1"
          "7",
          1); // stored afresh in its new spelling
    EXPECT_EQ(o.members().count("\xC3\xA1"
                                "7"),
              1u);
    EXPECT_EQ(*o.find("a\xCC\x81"
                      "7"),
              JSONValue(1));
    // A copy keeps its own index.
    JSONObject copy = o;
    // Erasing from the copy must leave the original's lookup intact, and the copy must miss the
    // key in the other spelling too. An index shared by the two objects would break one of these.
    EXPECT_TRUE(copy.erase("\xC3\xA1"
                           "1"));
    EXPECT_TRUE(o.contains("\xC3\xA1"
                           "1"));
    EXPECT_FALSE(copy.contains("a\xCC\x81"
                               "1"));
    EXPECT_EQ(copy.size() + 1, o.size());
    // The Kelvin sign stored first is found by "K", and the other way round.
    JSONObject kelvin;
    kelvin.set("\xE2\x84\xAA", 1);
    kelvin.set("x\xCC\x81", 2);
    // "K" is plain ASCII, so a lookup that compared such keys by their bytes alone would miss the
    // member stored under the Kelvin sign.
    EXPECT_EQ(*kelvin.find("K"), JSONValue(1));
    kelvin.set("K", 3);
    EXPECT_EQ(kelvin.size(), 2u);
    EXPECT_EQ(*kelvin.find("\xE2\x84\xAA"), JSONValue(3));
}

TEST(JSONValueLookup, AbsentForMissingKeysAndOtherAlternatives) {
    JSONValue object = JSONObject{{"a", 1}};
    EXPECT_EQ(object["a"], JSONValue(1));
    EXPECT_FALSE(object["b"]);
    // Indexing something that isn't an object gives an absent result instead of throwing, so
    // callers can look up a key without testing the kind first.
    for (const JSONValue& other : {JSONValue(JSONArray{1}), JSONValue("a"), JSONValue(nullptr), JSONValue(1)})
        EXPECT_FALSE(other["a"]);
    EXPECT_EQ(JSONValue(true).typeName(), "boolean");
    EXPECT_EQ(JSONValue(nullptr).typeName(), "null");
    EXPECT_EQ(JSONValue(JSONObject{}).typeName(), "object");
}

// A record with one field for each kind of coding: integer, UUID, enumeration and list. The coding
// functions tested below reach it through toJSON and fromJSON.
struct Limits {
    std::optional<std::int64_t> limit;
    std::optional<Base::UUID> id;
    std::optional<CommandPermission> level;
    std::vector<double> values;
    JSONValue toJSON() const {
        JSONObject o;
        JSONFields::put(o, "limit", limit);
        JSONFields::put(o, "id", id);
        JSONFields::put(o, "level", level);
        JSONFields::put(o, "values", values);
        return o;
    }
    // Throws for anything but an object. The braces fill the members by position, so the order
    // here must follow the declarations above. A missing "values" becomes an empty vector, and
    // after decoding the two cases look the same.
    static Limits fromJSON(const JSONValue& v) {
        const JSONObject& o = JSONCoding::requireObject(v);
        return {JSONFields::optional<std::int64_t>(o, "limit"), JSONFields::optional<Base::UUID>(o, "id"),
                JSONFields::optional<CommandPermission>(o, "level"),
                JSONFields::optional<std::vector<double>>(o, "values").value_or(std::vector<double>{})};
    }
};

TEST(JSONRecordCoding, DecodeFollowsTheRecordsForm) {
    // 10.0 has no fraction and fits an integer field; 10.5 is among the failing texts below.
    EXPECT_EQ(JSONCoding::decode<Limits>(read(R"({"limit":10.0})")).limit, 10);
    // An explicit null counts as absent, and a member the record doesn't know is ignored.
    EXPECT_EQ(JSONCoding::decode<Limits>(read(R"({"limit":null,"other":[1]})")).limit, std::nullopt);
    auto id = JSONCoding::decode<Limits>(read(R"({"id":"0000000a-000b-000c-000d-00000000000e"})")).id;
    ASSERT_TRUE(id);
    // Lower-case input is accepted, but the text form is upper case, so a UUID can change its
    // spelling on the way through.
    EXPECT_EQ(id->text(), "0000000A-000B-000C-000D-00000000000E");
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(Limits{5, id, CommandPermission::analyze, {0.5}})),
              R"({"id":"0000000A-000B-000C-000D-00000000000E","level":"analyze","limit":5,"values":[0.5]})");

    // 1e19 is a whole number but exceeds the largest 64-bit signed integer, about 9.22e18. `true`
    // isn't taken as 1, level names are case-sensitive, and the UUID needs its hyphens.
    const std::string failing[] = {
        R"({"limit":10.5})",
        R"({"limit":"10"})",
        R"({"limit":1e19})",
        R"({"limit":true})",
        R"({"id":"0000000a000b000c000d00000000000e"})",
        R"({"id":5})",
        R"({"level":"admin"})",
        R"({"level":"Read"})",
        R"({"values":[1,"x"]})",
        R"([])",
    };
    for (const auto& text : failing)
        EXPECT_THROW(JSONCoding::decode<Limits>(read(text)), JSONCodingError) << text;
    // The loop above already requires this text to throw, so only the path is checked here: it
    // names the field and the position from zero, which makes "x" `values[1]`.
    try {
        JSONCoding::decode<Limits>(read(R"({"values":[1,"x"]})"));
    } catch (const JSONCodingError& e) {
        EXPECT_EQ(e.path, "values[1]");
    }
    // A value holding a non-finite number cannot be written, so it cannot be decoded either.
    EXPECT_THROW(JSONCoding::decode<Limits>(JSONObject{{"values", JSONArray{INFINITY}}}), JSONCodingError);
    // The NaN is refused on the way out as well, already when the record is turned into a value
    // and before any text is asked for.
    EXPECT_THROW(JSONCoding::valueOf(Limits{std::nullopt, std::nullopt, std::nullopt, {NAN}}),
                 JSONCodingError);
}

} // namespace
