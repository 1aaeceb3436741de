/*
 * Drives MCPServer with raw JSON-RPC lines and compares its answers, log lines and the requests
 * that reach the app. A line enters through handleLine; protocol requests are answered by the
 * server itself, while a valid tools/call becomes a CommandRequest for the scripted transport,
 * whose response is turned back into a tool result. Server state carries over between lines of one
 * Harness: the negotiated version, the initialized flag and the request counter, so the order of
 * calls within a test matters. Many expectations are exact strings, so a changed wording or key
 * order fails here.
 */
#include "Wendmoor/MCPServer.hpp"

#include "Fixtures.hpp"

#include "Base/CryptoShim.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace CommandAPI;
using namespace Wendmoor;
using WendmoorTest::at;
using WendmoorTest::ScriptedTransport;

namespace {

// One server with its scripted app and captured log. Tests create a fresh one wherever request
// numbers, the negotiated version or the log must start from nothing.
struct Harness {
    ScriptedTransport transport;
    std::vector<std::string> logged;
    // Declared last because it is built from `transport` and logs into `logged`; both must exist
    // before it and outlive it. The lambda holds `this`, so a copied Harness would still log into
    // the first one.
    MCPServer server{transport, [this](const std::string& line) { logged.push_back(line); }};

    // A line without an answer gives a marker text, which then shows up in a failed comparison.
    // Tests that expect silence call handleLine directly and compare with nullopt.
    std::string reply(const std::string& line) { return server.handleLine(line).value_or("(keine Antwort)"); }
    // Builds a tools/call line and parses the reply. `arguments` and `id` are pasted in as raw
    // JSON, so a text id has to bring its own quotes, as in "\"s\"". Empty `arguments` leaves the
    // member out altogether, which is a different case from "{}" or "null".
    JSONValue call(const std::string& tool, const std::string& arguments = "", const char* id = "7") {
        std::string params =
            R"({"name":")" + tool + "\"" + (arguments.empty() ? "" : ",\"arguments\":" + arguments) + "}";
        return JSONCoding::value(reply(R"({"jsonrpc":"2.0","id":)" + std::string(id) +
                                       R"(,"method":"tools/call","params":)" + params + "}"));
    }
};

// Takes the first match in catalogue order, so the tests don't depend on a particular tool name.
// Null if no tool has the permission, which callers assert before use.
const MCPTool* firstTool(CommandPermission permission) {
    for (const auto& t : MCPToolCatalog::tools())
        if (t.descriptor().permission == permission)
            return &t;
    return nullptr;
}

// Covers malformed lines, bad envelopes and the echo of ids. An error repeats the id when it is
// text or a number and uses null otherwise, so `"id":[1]` comes back as null but `"id":4` as 4. No
// initialize is sent first, so the ping rows also show that the server answers before the
// handshake.
TEST(MCPServerProtocol, JSONRPCErrorsWithExactBytes) {
    Harness h;
    // Answers have their keys in alphabetical order: error, id, jsonrpc, result. The large ids
    // would change if they passed through a double: 9007199254740993 is 2^53 + 1 and would become
    // 9007199254740992, and -18446744073709551617 doesn't fit 64 bits either. With a repeated id
    // the last one counts, and an `id` nested inside `params` must not be taken for the request's
    // own.
    const std::pair<std::string, std::string> rows[] = {
        {"{",
         R"({"error":{"code":-32700,"message":"Parse error: kein gültiges JSON."},"id":null,"jsonrpc":"2.0"})"},
        {"\xff\xfe",
         R"({"error":{"code":-32700,"message":"Parse error: kein gültiges JSON."},"id":null,"jsonrpc":"2.0"})"},
        {"[]",
         R"({"error":{"code":-32600,"message":"Invalid Request: leerer Batch."},"id":null,"jsonrpc":"2.0"})"},
        {"3",
         R"({"error":{"code":-32600,"message":"Invalid Request: Objekt erwartet."},"id":null,"jsonrpc":"2.0"})"},
        {"[1]",
         R"([{"error":{"code":-32600,"message":"Invalid Request: Objekt erwartet."},"id":null,"jsonrpc":"2.0"}])"},
        {R"({"jsonrpc":"2.0","id":4})",
         R"({"error":{"code":-32600,"message":"Invalid Request: method fehlt."},"id":4,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":7})",
         R"({"error":{"code":-32600,"message":"Invalid Request: method fehlt."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":"a","method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: jsonrpc muss \"2.0\" sein."},"id":"a","jsonrpc":"2.0"})"},
        {R"({"id":"a","method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: jsonrpc muss \"2.0\" sein."},"id":"a","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: id muss Text oder Zahl sein."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: id muss Text oder Zahl sein."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})",
         R"({"error":{"code":-32602,"message":"Invalid params: params muss ein Objekt sein."},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})",
         R"({"error":{"code":-32602,"message":"Invalid params: name fehlt."},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Invalid params: name fehlt."},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Jobs_Status"}})",
         R"({"error":{"code":-32602,"message":"Unknown tool: Jobs_Status"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":"x/y","method":"ping"})", R"({"id":"x/y","jsonrpc":"2.0","result":{}})"},
        // Integer ids come back as written, beyond 2^53 too; other numbers as numbers.
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
         R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-18446744073709551617,"method":"ping"})",
         R"({"id":-18446744073709551617,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1,"id" : 12345678901234567891,"method":"x","jsonrpc":"2.0"})",
         R"({"error":{"code":-32601,"message":"Method not found: x"},"id":12345678901234567891,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","method":"notifications/x"},{"params":{"a":[{"id":1}]},"jsonrpc":"2.0","id":9007199254740995,"method":"ping"}])",
         R"([{"id":9007199254740995,"jsonrpc":"2.0","result":{}}])"},
    };
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(h.reply(line), expected) << line;
    // None of the rows may reach the app, not even the tools/call ones: a missing or unknown name
    // is refused before a request is made.
    EXPECT_TRUE(h.transport.seen.empty());
}

// A message without an id gets no answer, whatever its method, and neither does a client's
// response to a request. In a batch only the entries that need an answer contribute one, in their
// order; if none does, the batch as a whole stays silent instead of returning an empty array.
TEST(MCPServerProtocol, NotificationsBatchesAndClientResponses) {
    Harness h;
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":5,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":5,"error":{"code":1,"message":"m"}})", std::nullopt},
        {R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])", std::nullopt},
        {R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","id":"p","method":"ping"},2])",
         R"([{"id":"p","jsonrpc":"2.0","result":{}},{"error":{"code":-32600,"message":"Invalid Request: Objekt erwartet."},"id":null,"jsonrpc":"2.0"}])"},
    };
    // The flag is read before and after the rows because the `notifications/initialized` row is
    // what flips it.
    EXPECT_FALSE(h.server.initialized());
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(h.server.handleLine(line), expected) << line;
    EXPECT_TRUE(h.server.initialized());
    // The whole log is compared, so the cancellation row writes one line and the other rows write
    // none.
    EXPECT_EQ(h.logged, std::vector<std::string>{
                            "Abbruch gemeldet; Befehle laufen in der App ohne Unterbrechung zu Ende."});
    // JSON has no infinity, so the value can't be encoded and a fixed internal error takes its
    // place. Its keys stand in a different order from the encoded answers because it is a
    // ready-made text.
    EXPECT_EQ(MCPServer::encode(JSONValue(std::numeric_limits<double>::infinity())),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}})");
    EXPECT_EQ(
        MCPServer::lineTooLong(8388608),
        R"({"error":{"code":-32700,"message":"Parse error: Nachricht länger als 8388608 Bytes."},"id":null,"jsonrpc":"2.0"})");
}

// Checks which version initialize settles on and how that version shapes the later answers. Fields
// unknown to an older protocol must be absent there: 2024-11-05 gets none of the four, 2025-03-26
// only the annotations, and 2025-06-18 onwards all of them.
TEST(MCPServerProtocol, VersionNegotiation) {
    const MCPTool* anyTool = firstTool(CommandPermission::analyze);
    // Also proves that the catalogue isn't empty, which tools.front() below relies on.
    ASSERT_NE(anyTool, nullptr);
    struct Row {
        std::string params;
        std::string version;
        bool title, annotations, outputSchema, structured;
    };
    // A supported version is echoed. An unknown one, a number instead of text, an empty object and
    // absent params all fall back to 2025-11-25.
    const Row rows[] = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05", false, false, false, false},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26", false, true, false, false},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18", true, true, true, true},
        {R"({"protocolVersion":"2025-11-25"})", "2025-11-25", true, true, true, true},
        {R"({"protocolVersion":"2099-01-01"})", "2025-11-25", true, true, true, true},
        {R"({"protocolVersion":20250326})", "2025-11-25", true, true, true, true},
        {"{}", "2025-11-25", true, true, true, true},
        {"", "2025-11-25", true, true, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.params);
        Harness h;
        // A first handshake with the oldest version makes the second one prove itself: the
        // fallback rows would fail if the server kept the earlier choice instead of negotiating
        // anew.
        h.server.handleLine(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
        JSONValue init =
            JSONCoding::value(h.reply(R"({"jsonrpc":"2.0","id":1,"method":"initialize")" +
                                      (r.params.empty() ? "" : ",\"params\":" + r.params) + "}"));
        JSONValue result = *init["result"];
        EXPECT_EQ(result["protocolVersion"], JSONValue(r.version));
        EXPECT_EQ(h.server.protocolVersion(), r.version);
        EXPECT_EQ(at(result, "serverInfo").objectValue()->contains("title"), r.title);
        EXPECT_EQ(result["capabilities"], JSONCoding::value(R"({"tools":{"listChanged":false}})"));
        EXPECT_EQ(result["instructions"], JSONValue(MCPServer::instructions));
        // The request carries a cursor although the list isn't paged; the answer must still hold
        // the full catalogue and no cursor of its own.
        JSONValue list = JSONCoding::value(
            h.reply(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})"));
        JSONValue toolList = at(list, "result", "tools");
        const JSONArray& tools = *toolList.arrayValue();
        // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(tools.size(), MCPToolCatalog::tools().size());
        for (std::size_t i = 0; i < tools.size(); ++i)
            EXPECT_EQ(tools[i], MCPToolCatalog::tools()[i].json(r.version));
        // Looking at the first tool is enough for the keys, since the loop has compared every
        // entry with the catalogue's JSON for this version.
        EXPECT_EQ(tools.front().objectValue()->contains("annotations"), r.annotations);
        EXPECT_EQ(tools.front().objectValue()->contains("outputSchema"), r.outputSchema);
        EXPECT_EQ(at(list, "result").objectValue()->size(), 1u) << "no cursor";
        // The structured result follows the same versions as outputSchema, so a client never gets
        // one without the other being announced.
        JSONValue called = h.call(anyTool->name(), "{}");
        EXPECT_EQ(at(called, "result").objectValue()->contains("structuredContent"), r.structured);
    }
    // Log lines for clientInfo: a version counts only as text, so the number 3 is dropped, and a
    // missing name is replaced, in which case the version "1" isn't shown either. No
    // protocolVersion is sent, hence the fallback in all three.
    Harness h;
    h.server.handleLine(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude","version":"0.9"}}})");
    h.server.handleLine(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Solo","version":3}}})");
    h.server.handleLine(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"version":"1"}}})");
    EXPECT_EQ(h.logged,
              (std::vector<std::string>{"initialize von Claude 0.9, Protokoll 2025-11-25",
                                        "initialize von Solo, Protokoll 2025-11-25",
                                        "initialize von unbekannter Client, Protokoll 2025-11-25"}));
}

// Runs one server through seven numbered calls and a few more, so the expected numbers depend on
// the order: mcp-1 is the write call, mcp-2 to mcp-4 are rejected arguments, mcp-5 and mcp-6 reach
// the app, and mcp-7 meets the failing transport. Inserting a call shifts the numbers after it.
TEST(MCPServerToolCalls, NumberingArgumentsAndTransportFailures) {
    const MCPTool* write = firstTool(CommandPermission::write);
    const MCPTool* read = firstTool(CommandPermission::analyze);
    ASSERT_TRUE(write && read);
    Harness h;
    const std::string project = TestSupport::fixedID(3).text();
    // Sent in lower case and expected as the same UUID, so the case of the hex digits must not
    // matter.
    std::string lower = project;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(c));

    // 1: sent, with the context lifted out of the input and the id in upper case.
    JSONValue first =
        h.call(write->name(), R"({"projectID":")" + lower + R"(","expectedRevision":3.0,"extra":1})");
    // Guards the indexing of seen[0] below.
    ASSERT_EQ(h.transport.seen.size(), 1u);
    EXPECT_EQ(h.transport.seen[0].requestID, "mcp-1");
    EXPECT_EQ(h.transport.seen[0].action, write->descriptor().id);
    EXPECT_EQ(h.transport.seen[0].version, write->descriptor().version);
    EXPECT_EQ(h.transport.seen[0].projectID, TestSupport::fixedID(3));
    // 3.0 has no fractional part and is therefore accepted as revision 3.
    EXPECT_EQ(h.transport.seen[0].expectedRevision, 3);
    // Only the argument that isn't context is left; projectID and expectedRevision have moved into
    // the request's own fields.
    EXPECT_EQ(h.transport.seen[0].input, JSONCoding::value(R"({"extra":1})"));
    EXPECT_EQ((*first["result"])["isError"], JSONValue(false));

    // An unknown tool uses no number; rejected arguments use one without reaching the app.
    h.call("no_such_tool");
    JSONValue rejected = h.call(write->name(), R"({"expectedRevision":-1})");
    // A rejected argument is an answer with a `result` and isError, not a JSON-RPC error, unlike
    // an unknown tool name.
    JSONValue result = *rejected["result"];
    EXPECT_EQ(result["isError"], JSONValue(true));
    EXPECT_EQ(at(result, "content", std::size_t{0}, "text"),
              JSONValue("Fehler (invalid_parameter): Ungültiger Parameter „expectedRevision“: Ganze Zahl ab "
                        "0 erwartet."));
    JSONValue structured = *result["structuredContent"];
    EXPECT_EQ(structured["requestID"], JSONValue("mcp-2"));
    EXPECT_EQ(structured["action"], JSONValue(write->descriptor().id));
    EXPECT_EQ(structured["ok"], JSONValue(false));
    // The text block is JSON inside a JSON string. The structured value is therefore encoded once
    // to get the text, wrapped as a string value and encoded again to match the encoded block.
    EXPECT_EQ(JSONCoding::data(at(result, "content", std::size_t{1}, "text")),
              JSONCoding::data(JSONValue(JSONCoding::data(structured))))
        << "the second text block is the structured value as compact JSON";
    // An array and an explicit null aren't argument objects. They take mcp-3 and mcp-4, while
    // `seen` stays at one entry.
    h.call(write->name(), "[1]");
    h.call(read->name(), "null");
    EXPECT_EQ(h.transport.seen.size(), 1u);

    // A read tool keeps projectID in its input; absent arguments are {}.
    h.call(read->name(), R"({"projectID":"nonsense"})");
    h.call(read->name());
    ASSERT_EQ(h.transport.seen.size(), 3u);
    EXPECT_EQ(h.transport.seen[1].requestID, "mcp-5");
    EXPECT_EQ(h.transport.seen[1].input, JSONCoding::value(R"({"projectID":"nonsense"})"));
    EXPECT_FALSE(h.transport.seen[1].projectID);
    EXPECT_EQ(h.transport.seen[2].input, JSONValue(JSONObject{}));
    EXPECT_EQ(h.transport.seen[2].requestID, "mcp-6");

    // The transport's failure becomes a tool result with its code, and a log line.
    const std::string away = "Brisolette Pro läuft nicht.";
    // From here the app can't be reached. The error type is returned instead of a CommandResponse,
    // which selects the other side of the variant.
    h.transport.answer = [&](const CommandRequest&) {
        return CommandIPC::CommandIPCError(CommandIPC::CommandIPCErrorCode::appUnavailable, away);
    };
    // Cleared so that the whole log can be compared with the single line the next call writes.
    h.logged.clear();
    JSONValue link = *h.call(read->name(), "{}", "\"s\"")["result"];
    EXPECT_EQ(link["isError"], JSONValue(true));
    EXPECT_EQ(at(link, "content", std::size_t{0}),
              JSONValue(JSONObject{{"type", "text"}, {"text", "Fehler (app_unavailable): " + away}}));
    // No response came back, so the server fills in the command's id, version and request number
    // itself; the version is the descriptor's.
    EXPECT_EQ(JSONCoding::data(*link["structuredContent"]),
              R"({"action":")" + read->descriptor().id +
                  R"(","error":{"code":"app_unavailable","message":")" + away +
                  R"("},"ok":false,"requestID":"mcp-7","version":)" +
                  std::to_string(read->descriptor().version) + "}");
    EXPECT_EQ(h.logged, std::vector<std::string>{read->name() + " → Verbindung: app_unavailable · " + away});

    // Here the app does answer, but with a failure of its own. The log then says "Fehler" with the
    // code and a duration, where a transport failure said "Verbindung".
    h.transport.answer = [](const CommandRequest& r) {
        return CommandResponse::failure(r, 1, CommandError(CommandErrorCode::staleRevision, "Veraltet."));
    };
    h.logged.clear();
    h.call(read->name());
    ASSERT_EQ(h.logged.size(), 1u);
    // The duration differs between runs, so only the text before and after it is compared.
    EXPECT_TRUE(h.logged[0].starts_with(read->name() + " → Fehler · stale_revision (")) << h.logged[0];
    EXPECT_TRUE(h.logged[0].ends_with(" ms)")) << h.logged[0];
}

// In a child of its own (gtest's threadsafe death test starts the program anew), so the catalogue and
// libcrypto are still unmade: without libcrypto the tool requests get the cause, and the bridge lives on.
TEST(MCPServerProtocol, WithoutLibcryptoTheToolsAreAnErrorAnswer) {
    // The child runs this test again from its start up to EXPECT_EXIT, so it makes its own empty
    // folder and calls check() there; the parent never runs check().
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestSupport::TempFolder missing("ohne-libcrypto");
    const auto check = [&] {
        // Must come before the first use of the catalogue, which the tools/list row causes; once
        // libcrypto is loaded the empty folder would come too late.
        Base::Crypto::useFolderForTests(missing.path);
        Harness h;
        const std::string cause = std::string(Base::Crypto::unavailableText) + ".";
        const std::pair<std::string, std::string> rows[] = {
            {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
             R"({"error":{"code":-32603,"message":"Internal error: )" + cause +
                 R"("},"id":1,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"session_get_info"}})",
             R"({"error":{"code":-32603,"message":"Internal error: )" + cause +
                 R"("},"id":2,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":3,"method":"ping"})", R"({"id":3,"jsonrpc":"2.0","result":{}})"},
        };
        // The ping comes last on purpose of the order: it shows that the same server still answers
        // after two failed tool requests.
        for (const auto& [line, expected] : rows)
            if (const std::string got = h.reply(line); got != expected) {
                // An EXPECT failure inside the child wouldn't count in the parent, so the exit
                // code carries the verdict and the differing answer goes to stderr, where gtest
                // prints it.
                std::fprintf(stderr, "%s\n", got.c_str());
                std::_Exit(1);
            }
        std::_Exit(0);
    };
    // The empty pattern accepts any stderr output; only exit code 0 decides.
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

// Pins the one-line text for a response. The parts are joined by " · " and end in a full stop, and
// a part without data is dropped: without context there is no revision, without undo information
// no word on edit_undo.
TEST(MCPServerToolCalls, SummaryLines) {
    CommandRequest request{"tracks.rename"};
    CommandContext context{TestSupport::fixedID(1), 12};
    // A successful response that refers to a job in the given state and has no undo information.
    // Even the rejected and failed states use it, because the command call itself succeeded and
    // only the job did not.
    auto job = [&](CommandJobState state, JSONValue output = JSONObject{}) {
        return CommandResponse::success(request, 1, std::move(output), context, std::nullopt,
                                        CommandJobReference{TestSupport::fixedID(2), state, std::nullopt});
    };
    const std::string jobID = TestSupport::fixedID(2).text();
    // The job rows also test the output's message: "Läuft an." is inserted, an empty one is
    // skipped, and an output that is the plain text "message" instead of an object adds nothing.
    // Only running and awaitingConfirmation point to jobs_status.
    const std::pair<CommandResponse, std::string> rows[] = {
        {CommandResponse::success(request, 1, JSONObject{}, context, CommandResponse::Undo{true}),
         "tracks.rename: erledigt · Revision 12 · edit_undo verfügbar."},
        {CommandResponse::success(request, 1, JSONObject{}, context, CommandResponse::Undo{false}),
         "tracks.rename: erledigt · Revision 12 · nichts zurückzunehmen."},
        {CommandResponse::success(request, 1, JSONObject{}), "tracks.rename: erledigt."},
        {CommandResponse::failure(request, 1, CommandError(CommandErrorCode::busy, "Beschäftigt.")),
         "Fehler (busy): Beschäftigt."},
        {[&] {
             // Only the action is set, so there is no error to quote and the summary falls back to
             // the code `failed` with a general text.
             CommandResponse r;
             r.action = "x";
             return r;
         }(),
         "Fehler (failed): Unbekannter Fehler."},
        {job(CommandJobState::running, JSONObject{{"message", "Läuft an."}}),
         "tracks.rename: Analyse läuft (jobID " + jobID +
             ") · Läuft an. · jobs_status mit jobID zeigt den Fortschritt · Revision 12."},
        {job(CommandJobState::awaitingConfirmation, JSONObject{{"message", ""}}),
         "tracks.rename: wartet auf Bestätigung in Brisolette Pro (jobID " + jobID +
             ") · Der User entscheidet in Brisolette Pro; jobs_status mit jobID und waitSeconds zeigt das "
             "Ergebnis · Revision 12."},
        {job(CommandJobState::executing, JSONValue("message")),
         "tracks.rename: wird ausgeführt (jobID " + jobID + ") · Revision 12."},
        {job(CommandJobState::succeeded), "tracks.rename: erledigt (jobID " + jobID + ") · Revision 12."},
        {job(CommandJobState::rejected),
         "tracks.rename: vom User abgelehnt (jobID " + jobID + ") · Revision 12."},
        {job(CommandJobState::stale), "tracks.rename: veraltet (jobID " + jobID + ") · Revision 12."},
        {job(CommandJobState::expired), "tracks.rename: abgelaufen (jobID " + jobID + ") · Revision 12."},
        {job(CommandJobState::cancelled), "tracks.rename: abgebrochen (jobID " + jobID + ") · Revision 12."},
        {job(CommandJobState::failed), "tracks.rename: gescheitert (jobID " + jobID + ") · Revision 12."},
    };
    for (const auto& [response, text] : rows)
        EXPECT_EQ(MCPServer::summary(response), text);
}

} // namespace
