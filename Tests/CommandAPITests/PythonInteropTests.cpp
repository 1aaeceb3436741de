// Our writer and validator against Debian's Python: json for the texts, python3-jsonschema for the schemas.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTools.hpp"

#include "PlanFixtures.hpp"
#include "SessionFixtures.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/wait.h>

using namespace CommandAPI;

namespace {

struct ChildRun {
    int status;
    std::string output;
};

// The script is found under the interop folder of the test directory. Error output is merged into
// the result, so a traceback appears in the failure message. For the same reason a script that
// succeeds must not print warnings, since callers compare or parse the whole output.
ChildRun runPython(const std::string& script, const std::string& argument) {
    const auto run = TestSupport::runPythonFile(std::string(BRISOLETTE_TEST_DIR) + "/interop/" + script,
                                                {argument}, TestSupport::PythonErrors::InOutput);
    return {run.exitCode, run.output};
}

// Every schema the tests know: the registry's, the test definitions', and their tools', each once (most
// outputs are the same job schema).
std::vector<JSONSchema> allSchemas() {
    std::vector<JSONSchema> out;
    // Compares with everything kept so far and preserves first-seen order. The quadratic cost is
    // acceptable for a list of this kind, and equal schemas would only repeat the same cases.
    auto add = [&out](const JSONSchema& s) {
        if (std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(s);
    };
    for (const auto* table : {&CommandRegistry::Internal::shared()})
        for (const auto& d : table->available) {
            add(d.inputSchema);
            add(d.outputSchema);
        }
    for (const auto& d : TestCommands::table().available) {
        add(d.inputSchema);
        add(d.outputSchema);
        // The tool's input schema is added separately because it may differ from the descriptor's;
        // if it is equal, add() drops it.
        add(CommandTool(d).inputSchema);
    }
    return out;
}

// Makes arbitrary JSON values from a seeded generator, so a failing corpus can be produced again
// with the same build. Other compilers or standard libraries may give other values, since the real
// distribution and the order in which arguments are evaluated are left to them.
class RandomTrees {
  public:
    explicit RandomTrees(std::uint64_t seed) : random_(seed) {}

    JSONValue tree(int depth) {
        // At depth 0 only the first five cases can be drawn, all of them scalars, which ends the
        // recursion. Above that, three of eight draws open a container with up to five entries.
        switch (pick(depth > 0 ? 8 : 5)) {
        case 0:
            return nullptr;
        case 1:
            return pick(2) == 0;
        case 2:
            return number();
        case 3:
        case 4:
            return text();
        case 5:
        case 6: {
            JSONObject object;
            // A key may be empty or repeat an earlier one, because text() draws both freely.
            for (int i = 0, n = pick(6); i < n; ++i)
                object.set(text(), tree(depth - 1));
            return object;
        }
        default: {
            JSONArray array;
            for (int i = 0, n = pick(6); i < n; ++i)
                array.push_back(tree(depth - 1));
            return array;
        }
        }
    }

  private:
    // Gives 0 to n - 1; n must be positive, as a remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

    double number() {
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        switch (pick(6)) {
        case 0:
            // The remainder runs from 0 to 2000000, so the result covers -1000000 to 1000000
            // inclusive.
            return static_cast<double>(static_cast<std::int64_t>(random_() % 2000001) - 1000000);
        case 1: // integers up to 2^53 in magnitude
            // The constant is 2^52. Doubling the floored product reaches 2^53 in magnitude and
            // yields even integers only.
            return std::ldexp(std::floor(unit(random_) * 4503599627370496.0), 1);
        case 2:
            return unit(random_) * 1000.0;
        case 3:
            // Exponents run from -300 to 299, close to both ends of the double range without
            // overflowing.
            return unit(random_) * std::pow(10.0, pick(600) - 300);
        case 4:
            return std::ldexp(1.0, pick(120)) * (pick(2) ? 1 : -1); // large integral floats among them
        default:
            // Leaves at most three decimals: 0.1234567 becomes 123457 / 1000 = 123.457.
            return std::round(unit(random_) * 1e6) / 1000.0;
        }
    }

    std::string text() {
        // Covers quotes, backslash, control characters, DEL and U+2028. U+FF21 and the emoji sort
        // one way by code point and the other way by UTF-16 unit, so keys made of them tell the
        // two orders apart. Pieces are whole UTF-8 sequences, so joining them stays valid.
        static const char* pieces[] = {"a",    "Z",  "ä",    "\xEF\xBC\xA1" /* U+FF21 */,
                                       "😀",    "/",  "\\",   "\"",
                                       "\n",   "\t", "\x01", "\x1f",
                                       "\x7f", " ",  "ß",    "\xE2\x80\xA8",
                                       "0",    "é"};
        std::string out;
        for (int i = 0, n = pick(6); i < n; ++i)
            out += pieces[pick(static_cast<int>(std::size(pieces)))];
        return out;
    }

    std::mt19937_64 random_;
};

TEST(PythonInterop, PythonReadsEveryTextTheWriterMakes) {
    // Chosen for number formatting and key handling: negative zero, the edge of exact integers at
    // 2^53, small and large exponents, a subnormal, the largest double, and 0.1 + 0.2, which needs
    // 17 digits. The umlaut keys come precomposed and as a letter with a combining mark, and must
    // stay distinct.
    std::vector<JSONValue> corpus = {
        3.0,
        -0.0,
        0.5,
        2.5,
        9007199254740991.0,
        9007199254740992.0,
        1e-7,
        JSONArray{0.0001, 0.00012, 0.00001, 1.5e-5, 123456789012345.6, 999999999999999.9, 1e15 + 0.5, 1e16,
                  1e22, -4.5e-310, 1.7976931348623157e308, 0.1 + 0.2},
        JSONObject{{"b", 1}, {"a", JSONObject{{"d", "a/b"}, {"c", JSONArray{-0.0, 1e300}}}}},
        JSONObject{{"\xC3\xA4", 1}, {"a\xCC\x88x", 2}, {"Ａ", 3}, {"😀", "/"}},
        JSONCoding::valueOf(CommandError::invalid("steps", "Mindestens ein Schritt.")),
        CommandRegistry::catalog(),
        CommandRegistry::Internal::catalog(TestCommands::table()),
    };
    for (const auto& s : allSchemas())
        corpus.push_back(s.json());
    // A fixed seed keeps the corpus the same from run to run.
    RandomTrees trees(20261217);
    for (int i = 0; i < 2000; ++i)
        corpus.push_back(trees.tree(4));

    TestSupport::TempFolder folder("commandapi-python");
    std::string texts;
    // One value per line. This relies on the writer escaping line breaks inside strings; a raw one
    // would split a value in two.
    for (const auto& v : corpus)
        texts += JSONCoding::data(v) + "\n";
    TestSupport::writeFile(folder / "corpus.txt", texts);
    ChildRun run = runPython("check_writer.py", folder / "corpus.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    // The count guards against a script that exits with 0 after reading only part of the file.
    EXPECT_EQ(run.output, "ok " + std::to_string(corpus.size()) + "\n");
}

// ---- differential validation ----

JSONValue sample(const JSONSchema& s) {
    // Builds one plausible value by recursion, as a base for mutations(). It looks only at the
    // keywords handled here and does not promise validity. That is enough, because both validators
    // judge the same value and only their agreement counts.
    switch (s.kind) {
    case JSONSchema::Kind::object: {
        JSONObject out;
        // An open object stays empty; a closed one gets all its properties, optional ones
        // included, so each can be altered later.
        if (!s.open)
            for (const auto& p : s.properties)
                out.set(p.name, sample(p.schema));
        return out;
    }
    case JSONSchema::Kind::array:
        return s.itemSchemas.empty() ? JSONArray{} : JSONArray{sample(s.itemSchemas.front())};
    case JSONSchema::Kind::string:
        if (s.allowed && !s.allowed->empty())
            return s.allowed->front();
        if (s.format == "uuid")
            return "0000000A-000B-000C-000D-00000000000E";
        // At least one character, even where the minimum length is 0 or unset.
        return std::string(static_cast<std::size_t>(std::max<std::int64_t>(s.minLength.value_or(1), 1)), 'x');
    case JSONSchema::Kind::integer:
        // Rounds up to stay at or above a fractional minimum: 0.5 gives 1. Without a minimum it
        // takes 0, or the maximum if that is negative.
        return std::ceil(s.minimum.value_or(s.maximum ? std::min(0.0, *s.maximum) : 0.0));
    case JSONSchema::Kind::number:
        return s.minimum.value_or(s.maximum ? std::min(0.0, *s.maximum) : 0.0);
    case JSONSchema::Kind::boolean:
        return true;
    }
    return nullptr;
}

// Alternates a four-byte and a two-byte character so that ways of counting length differ.
// letters(3) is 3 code points, 5 UTF-16 units and 10 bytes, so a validator counting anything but
// code points disagrees at the limits.
std::string letters(std::int64_t n) {
    std::string out;
    for (std::int64_t i = 0; i < n; ++i)
        out += i % 2 ? "ä" : "😀";
    return out;
}

// Appends test values for the schema to out without clearing it: first one value of each JSON
// type, then edge cases for the schema's kind. Results may be valid or invalid; nothing here says
// which.
void mutations(const JSONSchema& s, std::vector<JSONValue>& out, int depth) {
    for (const JSONValue& wrong : {JSONValue(nullptr), JSONValue(true), JSONValue(1), JSONValue(2.5),
                                   JSONValue("x"), JSONValue(JSONArray{}), JSONValue(JSONObject{})})
        out.push_back(wrong);
    switch (s.kind) {
    case JSONSchema::Kind::object: {
        JSONValue base = sample(s);
        out.push_back(base);
        if (s.open) {
            out.push_back(JSONObject{{"anything", JSONArray{1, JSONObject{}}}});
            break;
        }
        // Removes one required key at a time, so each absence is judged alone.
        for (const auto& name : s.required) {
            JSONValue missing = base;
            missing.objectValue()->erase(name);
            out.push_back(missing);
        }
        JSONValue unknown = base;
        // Two unknown keys at once, differing in case and not set in alphabetical order, to check
        // that both are reported.
        unknown.objectValue()->set("zUnbekannt", 1);
        unknown.objectValue()->set("Aunbekannt", JSONArray{});
        out.push_back(unknown);
        // Nested schemas are expanded at levels 0 to 2 only, which keeps the number of cases
        // bounded. Each result is the base with one property replaced.
        if (depth < 3)
            for (const auto& p : s.properties) {
                std::vector<JSONValue> inner;
                mutations(p.schema, inner, depth + 1);
                for (auto& m : inner) {
                    JSONValue changed = base;
                    changed.objectValue()->set(p.name, std::move(m));
                    out.push_back(std::move(changed));
                }
            }
        break;
    }
    case JSONSchema::Kind::array: {
        out.push_back(JSONArray{});
        if (s.itemSchemas.empty())
            break;
        const JSONSchema& item = s.itemSchemas.front();
        if (s.maxItems) {
            // Exactly full, one too many, and one too many with null entries, which combines a
            // length finding with findings on the items.
            out.push_back(JSONArray(static_cast<std::size_t>(*s.maxItems), sample(item)));
            out.push_back(JSONArray(static_cast<std::size_t>(*s.maxItems + 1), sample(item)));
            out.push_back(JSONArray(static_cast<std::size_t>(*s.maxItems + 1), nullptr));
        }
        if (depth < 3) {
            std::vector<JSONValue> inner;
            mutations(item, inner, depth + 1);
            // The altered item sits behind a good one, so its finding has to carry the second
            // index, not the first.
            for (auto& m : inner)
                out.push_back(JSONArray{sample(item), std::move(m)});
        }
        break;
    }
    case JSONSchema::Kind::string:
        if (s.allowed) {
            for (const auto& a : *s.allowed)
                out.push_back(a);
            out.push_back("nicht dabei");
        }
        if (s.minLength) {
            out.push_back(letters(*s.minLength));
            // Skips the case below the minimum when the minimum is 0, as no shorter string exists.
            if (*s.minLength > 0)
                out.push_back(letters(*s.minLength - 1));
        }
        if (s.maxLength) {
            out.push_back(letters(*s.maxLength));
            out.push_back(letters(*s.maxLength + 1));
        }
        if (s.format == "uuid")
            for (const char* text :
                 {"0000000A-000B-000C-000D-00000000000E", "0000000a-000b-000c-000d-00000000000e",
                  "0000000a000b000c000d00000000000e", "{0000000a-000b-000c-000d-00000000000e}",
                  "urn:uuid:0000000a-000b-000c-000d-00000000000e", "0000000a-000b-000c-000d-00000000000",
                  "0000000g-000b-000c-000d-00000000000e", "0000000a-000b-000c-000d-00000000000e-", ""})
                out.push_back(text);
        out.push_back("");
        break;
    case JSONSchema::Kind::integer:
    case JSONSchema::Kind::number: {
        bool integer = s.kind == JSONSchema::Kind::integer;
        double step = integer ? 1.0 : 0.001;
        for (auto bound : {s.minimum, s.maximum}) {
            if (!bound)
                continue;
            // For an integer minimum of 1 this gives 0, 1, 2, 1.5 and 0.5, mixing range and type
            // errors. Other numbers use a step of 0.001 to stay close to the bound.
            for (double v : {*bound - step, *bound, *bound + step, *bound + 0.5, *bound - 0.5})
                out.push_back(v);
        }
        // The last literal is 2^53 + 1, which a double cannot hold; it becomes 9007199254740992.
        for (double v : {0.0, -1.0, 3.0, 1e15, -1e300, 9007199254740993.0})
            out.push_back(v);
        break;
    }
    case JSONSchema::Kind::boolean:
        out.push_back(false);
        break;
    }
}

// Where ours stops after the first finding for a value, jsonschema goes on with the other keywords.
bool stopsHere(const std::string& message) {
    // Recognises such findings by their wording, so a changed message text has to be followed
    // here.
    return message == "Ganze Zahl erwartet." || message == "Wert fehlt (null ist hier nicht erlaubt)." ||
           message.find(" erwartet, ") != std::string::npos;
}

// jsonschema's uuid check strips extra hyphens before parsing: a canonical text with a trailing "-" passes.
bool knownFormatDifference(const JSONValue& value) {
    // Searches the encoded text, so the UUID is found at any nesting depth. The quote after the
    // hyphen ties the match to the one test string that ends this way.
    std::string text = JSONCoding::data(value);
    return text.find("00000000000e-\"") != std::string::npos;
}

TEST(PythonInterop, SchemasAgreeWithJSONSchema) {
    struct Entry {
        JSONSchema schema;
        std::vector<JSONValue> cases;
    };
    std::vector<Entry> entries;
    JSONArray document;
    std::size_t caseCount = 0;
    for (const auto& s : allSchemas()) {
        Entry e{s, {}};
        mutations(s, e.cases, 0);
        caseCount += e.cases.size();
        // The cases are copied into the document before the entry is moved away below; the reverse
        // order would send empty lists.
        document.push_back(
            JSONObject{{"schema", s.json()}, {"cases", JSONArray(e.cases.begin(), e.cases.end())}});
        entries.push_back(std::move(e));
    }
    TestSupport::TempFolder folder("commandapi-jsonschema");
    TestSupport::writeFile(folder / "cases.json", JSONCoding::data(document));
    ChildRun run = runPython("check_schemas.py", folder / "cases.json");
    // Stops on failure, because the output would then hold an error text instead of JSON.
    ASSERT_EQ(run.status, 0) << run.output;
    JSONValue answer = JSONCoding::value(run.output);
    EXPECT_EQ(answer["version"], JSONValue("4.10.3")) << "Debian 12's python3-jsonschema is the peer";
    // Kept as a named value because the reference to its array below points into it.
    const JSONValue resultsValue = answer["results"].value_or(nullptr);
    ASSERT_TRUE(resultsValue.arrayValue());
    const JSONArray& results = *resultsValue.arrayValue();
    // Schemas and cases are matched by position alone, so equal sizes are checked before any index
    // is used.
    ASSERT_EQ(results.size(), entries.size());

    std::size_t compared = 0, invalid = 0, known = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& theirs = *results[i].arrayValue();
        ASSERT_EQ(theirs.size(), entries[i].cases.size());
        for (std::size_t k = 0; k < theirs.size(); ++k) {
            const JSONValue& value = entries[i].cases[k];
            auto issues = entries[i].schema.validate(value);
            std::vector<std::string> ours;
            std::set<std::string> stopped;
            for (const auto& issue : issues) {
                // Only the paths are compared, since the two validators word their messages
                // differently. Repeated paths are kept, so the number of findings per path counts
                // as well.
                ours.push_back(issue.path);
                if (stopsHere(issue.message))
                    stopped.insert(issue.path);
            }
            std::sort(ours.begin(), ours.end());
            std::vector<std::string> python;
            for (const auto& p : *theirs[k].arrayValue()) {
                const std::string& path = *p.stringValue();
                // At a stopped path, Python's findings are taken only up to our own count. If we
                // report one finding at "limit" and Python reports two, the second is dropped.
                // Should Python report none, the lists still differ and the test fails.
                if (stopped.count(path) && std::count(python.begin(), python.end(), path) >=
                                               std::count(ours.begin(), ours.end(), path))
                    continue;
                python.push_back(path);
            }
            if (knownFormatDifference(value)) {
                ++known;
                continue;
            }
            ++compared;
            invalid += ours.empty() ? 0 : 1;
            // Ours is sorted above but Python's list is not, so the script has to deliver its
            // paths in the same order.
            EXPECT_EQ(ours, python) << JSONCoding::data(entries[i].schema.json()) << "\nvalue "
                                    << JSONCoding::data(value);
        }
    }
    // Accounts for each generated case as either compared or knowingly skipped.
    EXPECT_EQ(compared + known, caseCount);
    EXPECT_GT(known, 0u);
    // More than half of the compared values must be invalid, or agreement would say little about
    // the findings.
    EXPECT_GT(invalid, compared / 2);
}

// Records as a host fills them satisfy the schema that publishes them, in python3-jsonschema's eyes too.
TEST(PythonInterop, RecordFixturesSatisfyTheirSchemas) {
    JSONArray document;
    auto fixtures = PlanFixtures::published();
    // Adds the session records to the plan records, so both sets go through a single Python run.
    for (auto& p : SessionFixtures::published())
        fixtures.push_back(std::move(p));
    // Each record is the only case for its schema, which gives one inner result list per record.
    for (const auto& p : fixtures)
        document.push_back(JSONObject{{"schema", p.schema.json()}, {"cases", JSONArray{p.value}}});
    TestSupport::TempFolder folder("commandapi-records");
    TestSupport::writeFile(folder / "cases.json", JSONCoding::data(document));
    ChildRun run = runPython("check_schemas.py", folder / "cases.json");
    ASSERT_EQ(run.status, 0) << run.output;
    JSONValue results = JSONCoding::value(run.output)["results"].value_or(nullptr);
    // Equal sizes keep the index below in range and each result next to its own fixture.
    ASSERT_EQ(results.arrayValue()->size(), fixtures.size());
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        // One case with no errors; an array braced around an array alone is a copy to clang, not an element.
        EXPECT_EQ((*results.arrayValue())[i], JSONValue(JSONArray{JSONValue(JSONArray{})})) << fixtures[i].what;
}

} // namespace
