/*
 * Compares the in-process tool catalogue with the command registry and with literal tables,
 * without starting a program or opening a connection. The helpers turn a JSON value into something
 * easy to compare: a key list, a string list, or a schema with its references resolved. The tests
 * look at the catalogue from three sides: the full list against the registry's descriptors, a
 * hand-made list against fixed hints and protocol versions, and the response envelope by itself.
 * The helpers dereference what they are given, so a caller must pass a value of the right kind.
 */
#include "Wendmoor/MCPTools.hpp"

#include "Fixtures.hpp"

#include "CommandIPC/CommandIPC.hpp"

#include <gtest/gtest.h>

using namespace CommandAPI;
using namespace Wendmoor;
using WendmoorTest::at;
using WendmoorTest::descriptor;

namespace {

// Keeps the object's own iteration order. The expected lists below are alphabetical, so a
// comparison covers the order of the keys as well as their names.
std::vector<std::string> keys(const JSONValue& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : *v.objectValue())
        out.push_back(k);
    return out;
}

// Elements must be strings, as each one is dereferenced. The array order is kept, so "required"
// lists are compared with their order.
std::vector<std::string> strings(const JSONValue& v) {
    std::vector<std::string> out;
    for (const auto& e : *v.arrayValue())
        out.push_back(*e.stringValue());
    return out;
}

// The schema with every "#/$defs/…" reference replaced by its definition, and without $defs and $id.
JSONValue inlined(const JSONValue& node, const JSONObject& defs) {
    // Lists are walked too, so a reference inside an array element is resolved like one under a
    // key.
    if (const JSONArray* list = node.arrayValue()) {
        JSONArray out;
        for (const auto& e : *list)
            out.push_back(inlined(e, defs));
        return out;
    }
    const JSONObject* object = node.objectValue();
    // Strings, numbers, booleans and null are leaves and end the recursion.
    if (!object)
        return node;
    if (auto ref = node["$ref"]) {
        // The prefix is 8 characters long, so "#/$defs/job" gives "job". A shorter reference would
        // make substr throw.
        const std::string name = ref->stringValue()->substr(std::string_view("#/$defs/").size());
        EXPECT_EQ(object->size(), 1u) << "a reference stands alone";
        EXPECT_NE(defs.find(name), nullptr) << name;
        // A definition is inlined in turn because it may refer to another one; this needs
        // definitions that do not refer back to themselves. An unknown name returns the node as it
        // is, so the caller's comparison still runs after the failed expectation.
        return defs.find(name) ? inlined(*defs.find(name), defs) : node;
    }
    JSONObject out;
    // The two names are dropped at each depth, not just at the root.
    for (const auto& [k, v] : *object)
        if (k != "$defs" && k != "$id")
            out.set(k, inlined(v, defs));
    return out;
}

JSONValue inlined(const JSONValue& schema) {
    auto defs = schema["$defs"];
    // Without $defs the table is empty, and a reference in such a schema is reported by the
    // EXPECT_NE above.
    return inlined(schema, defs ? *defs->objectValue() : JSONObject{});
}

// The catalogue as it stands: one tool per registry descriptor, fields taken from it.
TEST(MCPToolCatalogue, FollowsTheRegistryDescriptors) {
    const auto& descriptors = CommandRegistry::available();
    const auto& tools = MCPToolCatalog::tools();
    // Must stop the test on failure, because the loop reads descriptors[i] for each index of
    // tools.
    ASSERT_EQ(tools.size(), descriptors.size());
    // A fixed count, to be changed together with the registry when a command is added or removed.
    EXPECT_EQ(tools.size(), 28u) << "the studio's commands, each one tool";
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto& d = descriptors[i];
        const auto& t = tools[i];
        SCOPED_TRACE(d.id);
        EXPECT_EQ(t.name(), d.toolName());
        EXPECT_EQ(t.descriptor(), d);
        // A prefix check, because text may follow the summary.
        EXPECT_TRUE(t.description().starts_with(d.summary));
        JSONValue input = t.tool.inputSchema.json();
        if (d.permission == CommandPermission::write) {
            auto names = keys(*input["properties"]);
            auto required = strings(*input["required"]);
            ASSERT_GE(required.size(), 2u);
            // The two envelope fields stand behind the command's own required parameters, in this
            // order.
            EXPECT_EQ(std::vector<std::string>(required.end() - 2, required.end()),
                      (std::vector<std::string>{"projectID", "expectedRevision"}));
            EXPECT_EQ(t.tool.inputSchema.properties.back().name, "expectedRevision");
        } else {
            // Commands that do not write keep their input schema exactly as the command declares
            // it.
            EXPECT_EQ(input, d.inputSchema.json());
        }
        // Written with shared parts under $defs, the schema still says exactly the envelope around the
        // command's own output schema.
        EXPECT_EQ(inlined(t.outputSchema), MCPToolCatalog::responseSchema(d.outputSchema)) << t.name();
        JSONValue output = at(inlined(t.outputSchema), "properties", "output");
        JSONValue expected = d.outputSchema.json();
        // The envelope puts its own description on the output property, so the expected copy gets
        // the same text before the comparison.
        expected.objectValue()->set("description", "Ergebnis des Befehls; fehlt bei Fehlern.");
        EXPECT_EQ(output, expected);
        // Its $id names its content: tools with the same envelope share it, any other differs.
        for (const auto& other : tools)
            EXPECT_EQ(*t.outputSchema["$id"] == *other.outputSchema["$id"],
                      t.outputSchema == other.outputSchema)
                << t.name() << " " << other.name();
        // Compares addresses: the lookup must return a pointer into the same list that tools()
        // hands out, not a copy.
        EXPECT_EQ(MCPToolCatalog::tool(t.name()), &t);
    }
    // The lookup is exact. The dotted command id and a name in other letter case find nothing.
    for (const char* name : {"session.get_info", "SESSION_GET_INFO", "jobs_Status", "jobs.status", ""})
        EXPECT_EQ(MCPToolCatalog::tool(name), nullptr) << name;
}

// Builds a catalogue from descriptors made here, so the expected texts do not depend on the real
// commands.
TEST(MCPToolCatalogue, HintsAndEntriesPerVersion) {
    using P = CommandPermission;
    // The order matters: the checks below take tracks.rename as tools[0], tracks.list as tools[5]
    // and audio.normalize as tools[6].
    auto tools =
        MCPToolCatalog::tools({descriptor("tracks.rename", P::write), descriptor("edit.undo", P::write),
                               descriptor("session.save", P::write), descriptor("media.import", P::write),
                               descriptor("export.start", P::write), descriptor("tracks.list", P::read),
                               descriptor("audio.normalize", P::analyze)});
    // Write tools carry four hints, read and analyze tools just two. Among the write tools the
    // values depend on the command: tracks.rename may be repeated without further effect,
    // edit.undo may not, and session.save and export.start can replace something that exists.
    const std::map<std::string, std::string> hints = {
        {"tracks_rename",
         R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":false,"title":"Titel tracks.rename"})"},
        {"edit_undo",
         R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Titel edit.undo"})"},
        {"session_save",
         R"({"destructiveHint":true,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":false,"title":"Titel session.save"})"},
        {"media_import",
         R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Titel media.import"})"},
        {"export_start",
         R"({"destructiveHint":true,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Titel export.start"})"},
        {"tracks_list", R"({"openWorldHint":false,"readOnlyHint":true,"title":"Titel tracks.list"})"},
        {"audio_normalize", R"({"openWorldHint":false,"readOnlyHint":true,"title":"Titel audio.normalize"})"},
    };
    // Compared as text, with the keys in alphabetical order. A tool name that is not in the table
    // makes at() throw.
    for (const auto& t : tools)
        EXPECT_EQ(JSONCoding::data(t.annotations()), hints.at(t.name())) << t.name();

    const MCPTool& rename = tools[0];
    EXPECT_EQ(rename.description(),
              "Tut tracks.rename. Ändert das Projekt erst nach „Ausführen“ in Brisolette Pro: "
              "braucht projectID und expectedRevision und dort die Rechtestufe „Ändern“.");
    EXPECT_EQ(tools[6].description(),
              "Tut audio.normalize. Braucht in Brisolette Pro die Rechtestufe „Analysieren“ "
              "oder „Ändern“.");
    // "name" belongs to the command itself; the envelope's two fields are appended behind it.
    EXPECT_EQ(strings(*rename.json("2024-11-05")["inputSchema"].value()["required"]),
              (std::vector<std::string>{"name", "projectID", "expectedRevision"}));

    const std::pair<const char*, std::vector<std::string>> versions[] = {
        {"2024-11-05", {"description", "inputSchema", "name"}},
        {"2025-03-26", {"annotations", "description", "inputSchema", "name"}},
        {"2025-06-18", {"annotations", "description", "inputSchema", "name", "outputSchema", "title"}},
        {"2025-11-25", {"annotations", "description", "inputSchema", "name", "outputSchema", "title"}},
    };
    // A write tool and a read tool are both checked, so the members may depend on the protocol
    // version but not on the permission.
    for (const auto& [version, members] : versions) {
        EXPECT_EQ(keys(rename.json(version)), members) << version;
        EXPECT_EQ(keys(tools[5].json(version)), members) << version;
    }
    // The same title also stands inside the annotations, as the table of hints shows.
    EXPECT_EQ(rename.json("2025-11-25")["title"], JSONValue("Titel tracks.rename"));
}

// Every object schema of the envelope has type, properties, required and additionalProperties false
// (plus a description where it has one); details has only type and additionalProperties.
void checkObjects(const JSONValue& schema, const std::string& path) {
    // ASSERT needs a function that returns void and leaves just this call, so the caller goes on
    // with the next property.
    const JSONObject* o = schema.objectValue();
    ASSERT_NE(o, nullptr) << path;
    // The path is built from property names: "error" at the first level, then "error.details".
    // That one is a free map of strings, and its exact form is checked in the next test.
    if (schema["type"] == JSONValue("object") && path != "error.details") {
        std::vector<std::string> expected = {"additionalProperties", "properties", "required", "type"};
        // "description" sorts between "additionalProperties" and "properties", hence position 1.
        if (o->contains("description"))
            expected.insert(expected.begin() + 1, "description");
        EXPECT_EQ(keys(schema), expected) << path;
        EXPECT_EQ(schema["additionalProperties"], JSONValue(false)) << path;
        JSONValue properties = at(schema, "properties");
        for (const auto& [k, v] : *properties.objectValue())
            if (path.empty() && k == "output")
                continue; // the command's own schema
            else
                checkObjects(v, path.empty() ? k : path + "." + k);
    }
    if (auto items = schema["items"])
        checkObjects(*items, path + "[]");
}

TEST(MCPToolCatalogue, ResponseEnvelopeSchema) {
    // An empty command output, so what is checked here belongs to the envelope alone.
    JSONValue envelope = MCPToolCatalog::responseSchema(JSONSchema::object({}, {}));
    checkObjects(envelope, "");
    EXPECT_EQ(keys(*envelope["properties"]),
              (std::vector<std::string>{"action", "context", "error", "job", "ok", "output", "requestID",
                                        "undo", "version"}));
    EXPECT_EQ(strings(*envelope["required"]), (std::vector<std::string>{"ok", "action"}));
    JSONValue error = *(*envelope["properties"])["error"];
    EXPECT_EQ(JSONCoding::data(*(*error["properties"])["details"]),
              R"({"additionalProperties":{"type":"string"},"type":"object"})");
    auto codes = strings(*(*(*error["properties"])["code"])["enum"]);
    // The positions below pin the order: index 12 is the last of the first 13 codes, index 13
    // starts the remaining 9, and together they make 22.
    ASSERT_EQ(codes.size(), 22u);
    EXPECT_EQ(codes.front(), "no_session_open");
    EXPECT_EQ(codes[12], "rejected");
    EXPECT_EQ(codes[13], "app_unavailable");
    EXPECT_EQ(codes.back(), "transport_failed");
    // The schema's enum and errorCodes() must list the same codes in the same order.
    EXPECT_EQ(codes, MCPToolCatalog::errorCodes());
    JSONValue job = *(*envelope["properties"])["job"];
    EXPECT_EQ(strings(*(*(*job["properties"])["state"])["enum"]),
              (std::vector<std::string>{"running", "awaiting_confirmation", "executing", "succeeded",
                                        "rejected", "stale", "expired", "cancelled", "failed"}));
    EXPECT_EQ(strings(*job["required"]), (std::vector<std::string>{"jobID", "state"}));
    EXPECT_EQ(JSONCoding::data(*(*envelope["properties"])["version"]), R"({"minimum":1,"type":"integer"})");
}

} // namespace
