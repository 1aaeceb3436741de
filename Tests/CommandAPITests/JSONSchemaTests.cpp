/*
 * Compares a schema's JSON text, and the issues it reports for a value, with exact expectations.
 * Two of the tests are tables whose rows pair a schema with a text or an issue list, and one loop
 * runs the rows, so a new case is a new row. Values are parsed from JSON text where that can
 * express them; infinities, NaN and very deep nesting are built in code. Issue lists are compared
 * as whole vectors, so the order, the path and the German wording of each issue all count.
 */
#include "CommandAPI/JSONSchema.hpp"

#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

using namespace CommandAPI;
using P = JSONSchema::Property;

namespace {

// Malformed text throws here, so a typo in a row ends the test with an exception and the rows
// after it don't run.
JSONValue read(std::string_view text) {
    return JSONCoding::value(text);
}

TEST(JSONSchemaRendering, OnlyTheSubsetsKeywords) {
    struct Case {
        JSONSchema schema;
        std::string text;
    };
    // Keys are expected in sorted order, whatever order they were built in. A closed object writes
    // "required" even when it is empty; the open one has neither "required" nor "properties".
    // Making a string with allowed values nullable changes two places: the type becomes a pair and
    // null joins the enum at the front. In the last row "a" is declared twice, and the first
    // declaration, the boolean, wins over the uuid.
    const Case cases[] = {
        {JSONSchema::object({P{"path", JSONSchema::string({.minLength = 1})}}, {"path"}),
         R"({"additionalProperties":false,"properties":{"path":{"minLength":1,"type":"string"}},"required":["path"],"type":"object"})"},
        {JSONSchema::object({}, {}),
         R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})"},
        {JSONSchema::anyObject("Frei."), R"({"description":"Frei.","type":"object"})"},
        {JSONSchema::string({.allowed = std::vector<std::string>{"a", "b"}}).orNull(),
         R"({"enum":[null,"a","b"],"type":["string","null"]})"},
        {JSONSchema::uuid(), R"({"format":"uuid","type":"string"})"},
        {JSONSchema::number({.minimum = -70.0, .maximum = -0.5}),
         R"({"maximum":-0.5,"minimum":-70,"type":"number"})"},
        {JSONSchema::array(JSONSchema::integer({.minimum = 0}), 16),
         R"({"items":{"minimum":0,"type":"integer"},"maxItems":16,"type":"array"})"},
        {JSONSchema::object({P{"a", JSONSchema::boolean()}, P{"a", JSONSchema::uuid()}}, {}),
         R"({"additionalProperties":false,"properties":{"a":{"type":"boolean"}},"required":[],"type":"object"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONCoding::data(c.schema.json()), c.text);

    // Clearing the items must drop the keyword from the JSON altogether, not write it as null.
    JSONSchema s = JSONSchema::array(JSONSchema::uuid());
    EXPECT_EQ(s.items(), JSONSchema::uuid());
    s.setItems(std::nullopt);
    EXPECT_FALSE(s.items());
    EXPECT_FALSE(s.json()["items"]);
}

TEST(JSONSchemaValidation, FindingsPathsAndOrder) {
    using Issues = std::vector<CommandIssue>;
    const JSONSchema named = JSONSchema::object({P{"name", JSONSchema::string()}}, {"name"});
    const JSONSchema closed = JSONSchema::object({}, {});
    // Breaks in two independent ways: [-1,"x",2] has three entries where two are allowed, and its
    // first two elements fail on their own, which makes three issues.
    const JSONSchema items = JSONSchema::array(JSONSchema::integer({.minimum = 0}), 2);
    // Both rules can fail for one value: "ab" is too short and also not in the list. The two
    // allowed words have four letters, so they pass the minimum of 3.
    const JSONSchema shortAllowed =
        JSONSchema::string({.minLength = 3, .allowed = std::vector<std::string>{"kurz", "lang"}});
    // `path` is the prefix handed to validate. Left empty, the value itself is reported as "$",
    // its members by bare name ("name") and its elements as "$[0]"; with "input" a member becomes
    // "input.name".
    struct Case {
        const char* what;
        JSONSchema schema;
        std::string value;
        std::string path;
        Issues issues;
    };
    // Within an object, missing required fields come before unknown ones, and unknown ones are
    // sorted by bytes: "Alpha", "zeta", then "ä". The order in the value doesn't matter: the
    // nested row gives ranges, mode, label, yet label is reported first. A fraction ends the
    // checks of an integer, so 2.5 against a minimum of 3 yields one issue, not two. Lengths count
    // characters rather than bytes: "ä" takes two bytes in UTF-8 and still fits a maximum of 1.
    const Case cases[] = {
        {"root type", named, "[]", "", {{"$", "object erwartet, array erhalten."}}},
        {"root null", named, "null", "", {{"$", "Wert fehlt (null ist hier nicht erlaubt)."}}},
        {"nullable", named.orNull(), "null", "", {}},
        {"required", named, "{}", "", {{"name", "Pflichtfeld fehlt."}}},
        {"required under a path", named, "{}", "input", {{"input.name", "Pflichtfeld fehlt."}}},
        {"present null",
         named,
         R"({"name":null})",
         "",
         {{"name", "Wert fehlt (null ist hier nicht erlaubt)."}}},
        {"required before unknown, unknown sorted",
         named,
         R"({"zeta":1,"Alpha":2,"ä":3})",
         "",
         {{"name", "Pflichtfeld fehlt."},
          {"Alpha", "Unbekanntes Feld."},
          {"zeta", "Unbekanntes Feld."},
          {"ä", "Unbekanntes Feld."}}},
        {"closed without properties",
         closed,
         R"({"offset":1,"limit":2})",
         "",
         {{"limit", "Unbekanntes Feld."}, {"offset", "Unbekanntes Feld."}}},
        {"closed accepts {}", closed, "{}", "", {}},
        {"open accepts anything", JSONSchema::anyObject(), R"({"anything":[1,2]})", "", {}},
        {"empty with minLength 1",
         JSONSchema::string({.minLength = 1}),
         R"("")",
         "",
         {{"$", "Darf nicht leer sein."}}},
        {"empty with minLength 2",
         JSONSchema::string({.minLength = 2}),
         R"("")",
         "",
         {{"$", "Mindestens 2 Zeichen."}}},
        {"ä is one", JSONSchema::string({.maxLength = 1}), R"("ä")", "", {}},
        {"five letters, max 4",
         JSONSchema::string({.maxLength = 4}),
         R"("Hallo")",
         "",
         {{"$", "Höchstens 4 Zeichen."}}},
        {"length before allowed",
         shortAllowed,
         R"("ab")",
         "",
         {{"$", "Mindestens 3 Zeichen."}, {"$", "Erlaubt: kurz, lang."}}},
        {"allowed", shortAllowed, R"("lang")", "", {}},
        {"fraction stops the integer",
         JSONSchema::integer({.minimum = 3}),
         "2.5",
         "",
         {{"$", "Ganze Zahl erwartet."}}},
        {"3.0 is an integer", JSONSchema::integer({.minimum = 3}), "3.0", "", {}},
        {"minimum", JSONSchema::integer({.minimum = 0}), "-1", "", {{"$", "Mindestens 0."}}},
        {"fractional bound",
         JSONSchema::number({.minimum = 0.5, .maximum = 30}),
         "0.25",
         "",
         {{"$", "Mindestens 0.5."}}},
        {"negative bound",
         JSONSchema::number({.minimum = -70, .maximum = -20}),
         "-10",
         "",
         {{"$", "Höchstens -20."}}},
        {"type word", JSONSchema::integer(), R"("3")", "", {{"$", "integer erwartet, string erhalten."}}},
        {"bool is no number",
         JSONSchema::number(),
         "true",
         "",
         {{"$", "number erwartet, boolean erhalten."}}},
        {"count does not stop elements",
         items,
         "[-1,\"x\",2]",
         "",
         {{"$", "Höchstens 2 Einträge."},
          {"$[0]", "Mindestens 0."},
          {"$[1]", "integer erwartet, string erhalten."}}},
        {"elements under a member",
         JSONSchema::object({P{"steps", items}}, {}),
         R"({"steps":[0,1,-5]})",
         "",
         {{"steps", "Höchstens 2 Einträge."}, {"steps[2]", "Mindestens 0."}}},
        {"uuid upper", JSONSchema::uuid(), R"("0000000A-000B-000C-000D-00000000000E")", "", {}},
        {"uuid lower", JSONSchema::uuid(), R"("0000000a-000b-000c-000d-00000000000e")", "", {}},
        {"uuid without hyphens",
         JSONSchema::uuid(),
         R"("0000000a000b000c000d00000000000e")",
         "",
         {{"$", "Keine gültige UUID."}}},
        {"nested paths",
         TestCommands::pausesInput(),
         R"({"ranges":[{"endFrames":0},{"startFrames":1.5}],"mode":"weg","label":"x"})",
         "steps[0].input",
         {{"steps[0].input.label", "Mindestens 2 Zeichen."},
          {"steps[0].input.mode", "Erlaubt: kürzen, markieren."},
          {"steps[0].input.ranges[0].startFrames", "Pflichtfeld fehlt."},
          {"steps[0].input.ranges[0].endFrames", "Mindestens 1."},
          {"steps[0].input.ranges[1].startFrames", "Ganze Zahl erwartet."}}},
    };
    // The label is printed because all rows fail at this same line.
    for (const auto& c : cases)
        EXPECT_EQ(c.schema.validate(read(c.value), c.path), c.issues) << c.what;

    // Values built in code can hold what JSON text cannot.
    EXPECT_EQ(JSONSchema::number().validate(INFINITY), (Issues{{"$", "Endliche Zahl erwartet."}}));
    // NaN in an integer field gets the whole-number message, not the one about finite numbers.
    EXPECT_EQ(JSONSchema::integer().validate(NAN), (Issues{{"$", "Ganze Zahl erwartet."}}));
}

TEST(JSONSchemaValidation, DeepValuesAreNotDescended) {
    // 10,000 nested arrays inside an open object, built in code (the reader would refuse that depth).
    auto deep = [] {
        // Starts with an empty array and wraps it once per round. Moving hands the nested value
        // over whole; a copy in each round would walk all levels built so far.
        JSONValue v = JSONArray{};
        for (int i = 0; i < 10000; ++i) {
            JSONArray outer;
            outer.push_back(std::move(v));
            v = std::move(outer);
        }
        return v;
    };
    // The same depth sits in two places with different rules. Under "options" nothing constrains
    // the content, so no issue arises; "trackIDs" wants strings, so its first element fails on
    // type alone, with a single issue and none from further inside.
    JSONObject options;
    options.set("x", deep());
    JSONArray tracks;
    tracks.push_back(deep());
    JSONObject object;
    object.set("options", std::move(options));
    object.set("trackIDs", std::move(tracks));
    JSONValue input = std::move(object);
    auto issues = TestCommands::pausesInput().validate(input);
    EXPECT_EQ(issues, (std::vector<CommandIssue>{{"trackIDs[0]", "string erwartet, array erhalten."}}));
    // Unwind by hand: a recursive destructor of 10,000 levels is more than a sanitizer's stack likes.
    auto flatten = [](JSONValue& v) {
        // Each round replaces the value by its own first element and so removes one level, until
        // the empty innermost array is left. The element must go through the local `inner`,
        // because it lives inside the array that the assignment destroys.
        while (auto* a = v.arrayValue()) {
            if (a->empty())
                break;
            JSONValue inner = std::move(a->front());
            v = std::move(inner);
        }
    };
    // Both deep values are flattened in place, through pointers into `input`, and this has to
    // happen before `input` goes out of scope.
    flatten(input.objectValue()->find("trackIDs")->arrayValue()->front());
    flatten(*input.objectValue()->find("options")->objectValue()->find("x"));
}

} // namespace
