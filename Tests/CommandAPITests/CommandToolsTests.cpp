/*
 * Checks how commands are offered as tools and how a tool call is turned back into a
 * CommandRequest. The first test compares names, descriptions and input schemas per permission
 * level. The second feeds JSON arguments to request() and compares either the resulting request or
 * the error message. Write tools are the special case throughout: they gain projectID and
 * expectedRevision as arguments, and request() moves both out of the input into the request
 * itself. The death test covers a write command whose own schema already uses one of these names.
 */
#include "CommandAPI/CommandTools.hpp"

#include "Support/FixedUUID.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

using namespace CommandAPI;

namespace {

const std::vector<CommandTool>& tools() {
    static const auto t = CommandToolInternal::tools(TestCommands::table());
    return t;
}

// Throws with the name that was asked for, so a misspelt tool in a case ends the test with a
// readable cause instead of reading an empty optional.
CommandTool tool(const char* name) {
    auto t = CommandToolInternal::named(tools(), name);
    if (!t)
        throw std::runtime_error(name);
    return *t;
}

TEST(CommandToolProjection, DescriptionsAndSchemasPerPermission) {
    // One tool per command: none is left out or added for any permission level.
    ASSERT_EQ(tools().size(), TestCommands::table().available.size());
    auto info = tool("session_get_info");
    // Read tools take schema and summary over unchanged. Analyze tools get a sentence about the
    // required level, and write tools also get the two context fields.
    EXPECT_EQ(info.inputSchema, info.descriptor.inputSchema);
    EXPECT_EQ(info.description, info.descriptor.summary);

    EXPECT_EQ(tool("audio_detect_pauses").description,
              Commands::AudioDetectPauses::descriptor().summary +
                  " Braucht in Brisolette Pro die Rechtestufe „Analysieren“ oder „Ändern“.");

    auto rename = tool("tracks_rename");
    EXPECT_EQ(rename.descriptor, TestCommands::TracksRename::descriptor());
    std::vector<std::string> names;
    for (const auto& p : rename.inputSchema.properties)
        names.push_back(p.name);
    // The context fields come after the command's own properties and are required, although the
    // command's schema does not know them.
    EXPECT_EQ(names, (std::vector<std::string>{"trackID", "name", "projectID", "expectedRevision"}));
    EXPECT_EQ(rename.inputSchema.required,
              (std::vector<std::string>{"trackID", "name", "projectID", "expectedRevision"}));
    // Compares the published text of the field. The minimum of 0 matches what request() enforces
    // for the same argument below.
    EXPECT_EQ(
        JSONCoding::data(*rename.inputSchema.json()["properties"]->objectValue()->find("expectedRevision")),
        R"({"description":"revision aus session_get_info oder context.revision der letzten Antwort. Ist das Projekt inzwischen anders, kommt stale_revision zurück.","minimum":0,"type":"integer"})");
    EXPECT_EQ(
        JSONCoding::data(*rename.inputSchema.json()["properties"]->objectValue()->find("projectID")),
        R"({"description":"projectID aus session_get_info oder aus context der letzten Antwort.","format":"uuid","type":"string"})");
    EXPECT_EQ(rename.description,
              "Testbefehl. Ändert das Projekt erst nach „Ausführen“ in Brisolette Pro: braucht "
              "projectID und expectedRevision und dort die Rechtestufe „Ändern“.");

    // Tools are found by tool name only; the dotted command id does not work here, just as the
    // tool name does not work in the registry.
    EXPECT_TRUE(CommandToolInternal::named(tools(), "tracks_rename"));
    EXPECT_FALSE(CommandToolInternal::named(tools(), "tracks.rename"));
    EXPECT_EQ(CommandTool::all().size(), CommandRegistry::available().size());
}

// request() looks only at the shape of the arguments and at the context fields. Required members
// are left to the gate: a rename with a name but no trackID, project or revision still becomes a
// request.
TEST(CommandToolProjection, CallsBecomeRequests) {
    const std::string project = TestSupport::fixedID(5).text();
    const std::string objectText = "Ungültiger Parameter „$“: Die Argumente müssen ein Objekt sein.";
    const std::string uuidText = "Ungültiger Parameter „projectID“: Keine gültige UUID.";
    const std::string revisionText = "Ungültiger Parameter „expectedRevision“: Ganze Zahl ab 0 erwartet.";
    struct Case {
        const char* tool;
        std::optional<std::string> arguments; // JSON text, absent for no arguments
        std::string expected;                 // the request as JSON text, or the error message
    };
    // Missing arguments become an empty input, but a JSON null is refused like any other
    // non-object. The version comes from the descriptor, hence 2 for tracks_rename. A revision of
    // 3.0 is accepted as 3; the limit is 9007199254740991, which is 2^53 - 1, the end of the range
    // a double holds without gaps, and one more is refused. If both context fields are bad,
    // projectID is reported. Tools that do not write leave fields of these names in the input,
    // even a projectID of 5, for the schema to judge.
    const Case cases[] = {
        {"session_get_info", std::nullopt,
         R"({"action":"session.get_info","input":{},"requestID":"r","version":1})"},
        {"tracks_rename", "[]", objectText},
        {"tracks_rename", "\"x\"", objectText},
        {"tracks_rename", "null", objectText},
        {"session_get_info", "[1]", objectText},
        {"tracks_rename", R"({"expectedRevision":3.0,"name":"a"})",
         R"({"action":"tracks.rename","expectedRevision":3,"input":{"name":"a"},"requestID":"r","version":2})"},
        {"tracks_rename", R"({"expectedRevision":3.5})", revisionText},
        {"tracks_rename", R"({"expectedRevision":-1})", revisionText},
        {"tracks_rename", R"({"expectedRevision":9007199254740992})", revisionText},
        {"tracks_rename", R"({"expectedRevision":9007199254740991})",
         R"({"action":"tracks.rename","expectedRevision":9007199254740991,"input":{},"requestID":"r","version":2})"},
        {"tracks_rename", R"({"expectedRevision":"3"})", revisionText},
        {"tracks_rename", R"({"expectedRevision":null})", revisionText},
        {"tracks_rename", R"({"projectID":5,"expectedRevision":"bad"})", uuidText},
        {"tracks_rename", R"({"projectID":"nope"})", uuidText},
        {"tracks_rename", R"({"projectID":")" + TestSupport::fixedID(5).text().substr(0, 35) + R"("})",
         uuidText},
        {"tracks_rename", R"({"projectID":")" + project + R"(","expectedRevision":4,"name":"x"})",
         R"({"action":"tracks.rename","expectedRevision":4,"input":{"name":"x"},"projectID":")" + project +
             R"(","requestID":"r","version":2})"},
        {"audio_detect_pauses", R"({"projectID":")" + project + R"(","expectedRevision":4})",
         R"({"action":"audio.detect_pauses","input":{"expectedRevision":4,"projectID":")" + project +
             R"("},"requestID":"r","version":1})"},
        {"session_get_info", R"({"projectID":5})",
         R"({"action":"session.get_info","input":{"projectID":5},"requestID":"r","version":1})"},
    };
    for (const auto& c : cases) {
        // Stays empty for a case without arguments, which request() has to tell apart from an
        // argument that is JSON null.
        std::optional<JSONValue> arguments;
        if (c.arguments)
            arguments = JSONCoding::value(*c.arguments);
        auto result = tool(c.tool).request(arguments, "r");
        // Success and failure are folded into one string, so a case that wrongly passes shows the
        // whole request in the failure text.
        std::string got =
            result.ok() ? JSONCoding::data(JSONCoding::valueOf(result.value())) : result.error().message;
        EXPECT_EQ(got, c.expected) << c.tool << " " << c.arguments.value_or("(none)");
        if (!result.ok()) {
            // Only the first problem is reported. This also relies on every refusal from request()
            // carrying an issue list.
            EXPECT_EQ(result.error().issues->size(), 1u);
        }
    }
}

// The clash is a mistake in a command definition, not in a call, so the process stops while the
// tool is being built instead of returning an error. Otherwise the schema would have one name with
// two meanings.
TEST(CommandToolProjectionDeathTest, WriteSchemaWithAContextFieldStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandDescriptor d = TestCommands::TracksRename::descriptor();
    // Changes a copy; the shared descriptor of the test command keeps its schema.
    d.inputSchema.properties.push_back({"projectID", JSONSchema::uuid()});
    EXPECT_DEATH(CommandTool{d}, "tracks.rename already has the property projectID");
    // The same clashing schema with a lower level is fine, since nothing is added to it and the
    // name belongs to the command alone.
    CommandDescriptor read = d;
    read.permission = CommandPermission::read;
    EXPECT_EQ(CommandTool{read}.inputSchema, d.inputSchema); // only write tools add the context fields
}

} // namespace
