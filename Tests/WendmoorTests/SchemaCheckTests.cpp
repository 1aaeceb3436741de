// Every tool schema is a valid Draft 2020-12 schema, and what the server puts in structuredContent (ok,
// job, command error, transport error, argument error) satisfies the tool's outputSchema, as checked by an
// independent validator (python3-jsonschema).

#include "Wendmoor/MCPServer.hpp"

#include "Fixtures.hpp"

#include "Support/FixedUUID.hpp"
#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

using namespace CommandAPI;
using namespace Wendmoor;
using WendmoorTest::at;

namespace {

// Sends each catalog tool through the server with four scripted transport answers and then with
// bad arguments, which gives five samples per tool. The tool descriptions and the samples, keyed
// by tool name, go into one JSON file that a single run of check_schemas.py reads.
TEST(MCPSchemas, ToolSchemasAndResultsPassAnIndependentValidator) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "NO PYTHON3: the schemas are not checked independently";
    WendmoorTest::ScriptedTransport transport;
    MCPServer server(transport, [](const std::string&) {});
    const CommandContext context{TestSupport::fixedID(1), 4};
    const CommandJobReference job{TestSupport::fixedID(2), CommandJobState::awaitingConfirmation,
                                  TestSupport::fixedID(3)};
    std::vector<
        std::function<std::variant<CommandResponse, CommandIPC::CommandIPCError>(const CommandRequest&)>>
        answers = {
            [&](const CommandRequest& r) {
                // The transport receives a command request, not the tool call, so the tool is
                // looked up again from the action. The lookup is dereferenced directly and relies
                // on the action having a catalog entry.
                const auto& d = *MCPToolCatalog::tool(CommandDescriptor{r.action}.toolName());
                JSONValue output = WendmoorTest::sampleOf(d.descriptor().outputSchema);
                // Tests the generated sample with the schema's own validate() first, so a bad
                // sample is reported here by its action, ahead of the Python run.
                EXPECT_TRUE(d.descriptor().outputSchema.validate(output).empty()) << r.action;
                return CommandResponse::success(r, d.descriptor().version, output, context,
                                                CommandResponse::Undo{true});
            },
            [&](const CommandRequest& r) {
                const auto& d = *MCPToolCatalog::tool(CommandDescriptor{r.action}.toolName());
                return CommandResponse::success(r, 1, WendmoorTest::sampleOf(d.descriptor().outputSchema),
                                                context, std::nullopt, job);
            },
            [&](const CommandRequest& r) {
                CommandError e = CommandError::invalid("input.name", "Zu lang.");
                e.details = std::map<std::string, std::string>{{"limit", "80"}};
                return CommandResponse::failure(r, 1, e, context);
            },
            [](const CommandRequest&) {
                return CommandIPC::CommandIPCError(CommandIPC::CommandIPCErrorCode::timeout, "Zu spät.");
            },
        };
    JSONObject samples;
    for (const auto& tool : MCPToolCatalog::tools()) {
        JSONArray results;
        // The arguments are pasted in as raw JSON, so a caller passes a whole value such as {} or
        // []. The result is the structuredContent alone, without the JSON-RPC envelope around it.
        auto call = [&](const std::string& arguments) {
            std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                               tool.name() + R"(","arguments":)" + arguments + "}}";
            return at(JSONCoding::value(*server.handleLine(line)), "result", "structuredContent");
        };
        for (auto& answer : answers) {
            // Has to be set before the call, because the server fetches its answer from the
            // transport while it handles the line.
            transport.answer = answer;
            results.push_back(call("{}"));
        }
        results.push_back(call("[]")); // the argument error, answered without the app
        samples.set(tool.name(), std::move(results));
    }
    JSONArray tools;
    for (const auto& tool : MCPToolCatalog::tools())
        tools.push_back(tool.json("2025-11-25"));
    TestSupport::TempFolder folder("wendmoor-schemas");
    TestSupport::writeFile(
        folder / "input.json",
        JSONCoding::data(JSONObject{{"tools", std::move(tools)}, {"samples", std::move(samples)}}));
    TestSupport::Process python(
        {"/usr/bin/python3", std::string(BRISOLETTE_TEST_DIR) + "/check_schemas.py", folder / "input.json"});
    auto result = python.finish();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Exit status 0 alone would also fit a script that looked at nothing. The count ties the run
    // to the catalog: with 12 tools the output must contain "12 tools checked".
    EXPECT_NE(result.out.find(std::to_string(MCPToolCatalog::tools().size()) + " tools checked"),
              std::string::npos)
        << result.out << result.err;
}

} // namespace
