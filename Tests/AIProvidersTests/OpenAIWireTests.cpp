/*
 * Pins down what OpenAIResponses sends and how it reads answers, without any network. One test
 * builds a history, turns it into a body and a request and compares both with literal text. Two
 * table tests feed canned answers into the reply parser, one with answers that parse and one with
 * answers that must throw. The same key string serves all three tests, as the bearer token on the
 * way out and as text to be masked on the way back. The tests share only constants and helpers, so
 * they can run in any order.
 */
#include "AIProviders/OpenAIResponses.hpp"

#include <gtest/gtest.h>

using namespace AIProviders;
using namespace CommandAPI;
using Kind = ProviderError::Kind;

namespace {

// Passed as the API key throughout. The text is distinctive, so a plain substring search finds it
// in a message, where [Schlüssel] must appear in its place.
constexpr const char* canary = "sk-canary-8Vd2Kq5Xw7Jm1Rt6Hz";

// The slash in the instructions shows that the encoder writes "/" unescaped. The tools stay unset
// here, which is why the expected body ends in an empty tools array.
ProviderChatConfiguration configuration(bool fallback) {
    ProviderChatConfiguration c;
    c.model = "gpt-6-astra";
    c.instructions = "Sei knapp / genau.";
    c.maxRounds = 12;
    c.maxToolCalls = 24;
    c.resultLimitBytes = 65536;
    c.requestLimitBytes = 4194304;
    c.maxOutputTokens = 16000;
    c.modelFallback = fallback;
    return c;
}

// Turns the exception into a value, so that a table row can compare kind, message and status in
// one step. Exceptions of other types are not caught and fail the test by themselves.
ProviderError failure(std::int64_t status, const std::string& data) {
    try {
        OpenAIResponses::reply(status, data, canary);
    } catch (const ProviderError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so the remaining table rows are
    // still checked. The error returned below only gives the caller something to compare.
    ADD_FAILURE() << "no ProviderError for " << data;
    return ProviderError(Kind::invalidResponse, "");
}

} // namespace

TEST(OpenAIWire, BodiesHeadersAndItemsByteForByte) {
    // Each call takes the history so far and returns it with the new message at its end, so the
    // result has to be assigned back.
    std::vector<JSONValue> history = OpenAIResponses::appending("Hallo", {});
    history = OpenAIResponses::appending("Noch da?", history);
    // The output text goes out as a JSON string with its quotes escaped. Neither the tool name nor
    // the ok flag gets a field of its own in the item; only call_id ties the result to its call.
    ProviderToolCall call{"call_1", "session_get_info", std::nullopt, std::nullopt};
    auto results = OpenAIResponses::results({{call, "{\"ok\":false}", false}});
    history.insert(history.end(), results.begin(), results.end());
    // Neither the output limit nor the fallback switch reaches this provider.
    for (bool fallback : {false, true}) {
        auto c = configuration(fallback);
        std::string body = JSONCoding::data(OpenAIResponses::body(history, c));
        // Comparing whole strings also fixes the key order, which is alphabetical at every level,
        // and the absence of spaces. A new, missing or renamed field fails here even if the JSON
        // would mean the same.
        EXPECT_EQ(body,
                  R"({"input":[{"content":"Hallo","role":"user","type":"message"},)"
                  R"({"content":"Noch da?","role":"user","type":"message"},)"
                  R"({"call_id":"call_1","output":"{\"ok\":false}","type":"function_call_output"}],)"
                  R"("instructions":"Sei knapp / genau.","model":"gpt-6-astra","parallel_tool_calls":false,)"
                  R"("store":false,"tool_choice":"auto","tools":[]})");
        HTTPRequest request = OpenAIResponses::request(body, c, canary);
        EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                       {"Content-Type", "application/json"},
                                       {"Accept", "application/json"},
                                       {"Authorization", std::string("Bearer ") + canary}}));
        EXPECT_EQ(request.url, "https://api.openai.com/v1/responses");
        EXPECT_EQ(request.method, "POST");
    }
    // No outputs give no items, so nothing is added to the history in that case.
    EXPECT_TRUE(OpenAIResponses::results({}).empty());

    auto c = configuration(false);
    c.tools = CommandTool::all();
    JSONValue body = OpenAIResponses::body(history, c);
    // The value is copied into a named local because the array reference on the next line points
    // into it and has to stay valid for the whole loop.
    const JSONValue toolsValue = *body["tools"];
    const JSONArray& tools = *toolsValue.arrayValue();
    // An ASSERT, since the loop uses the same index for both lists and would read past the end of
    // the shorter one.
    ASSERT_EQ(tools.size(), CommandTool::all().size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const CommandTool& tool = CommandTool::all()[i];
        // Description and schema go through the encoder because they may need escaping, while the
        // name is pasted between quotes as it is. The expected order is again alphabetical:
        // description, name, parameters, strict, type.
        EXPECT_EQ(JSONCoding::data(tools[i]), R"({"description":)" + JSONCoding::data(tool.description) +
                                                  R"(,"name":")" + tool.name() + R"(","parameters":)" +
                                                  JSONCoding::data(tool.inputSchema.json()) +
                                                  R"(,"strict":false,"type":"function"})");
    }
}

TEST(OpenAIWire, RepliesTable) {
    // The problem expected on a call whose arguments cannot be parsed. The reply as a whole still
    // succeeds, so one broken call does not discard the others.
    const CommandError notJSON = CommandError::invalid("$", "Die Argumente sind kein gültiges JSON.");
    struct Row {
        const char* name;
        std::string data;
        std::vector<std::string> texts, refusals;
        std::vector<ProviderToolCall> calls;
        std::optional<std::string> incomplete;
        std::optional<ProviderUsage> usage;
    };
    // Empty texts and refusals are dropped, and a reasoning item yields no text. Usage {40, 30, 0,
    // 5, 1} means 40 input tokens, 30 of them cached, 5 output tokens and one request; with
    // output_tokens absent, as in the third row, there is no usage at all. Blank or absent
    // arguments give neither arguments nor a problem, "{kaputt" gives a problem, and " 7 " parses
    // to the number 7 although it is no object.
    const std::vector<Row> rows = {
        {"text and refusal",
         R"({"status":"completed","output":[{"type":"reasoning","id":"r"},{"type":"message","content":[
             {"type":"output_text","text":"Hallo"},{"type":"output_text","text":""},{"type":"refusal","refusal":""},
             {"type":"refusal","refusal":"Nein, nicht mit )" +
             std::string(canary) + R"("}]}],"usage":{"input_tokens":40,"output_tokens":5,
             "input_tokens_details":{"cached_tokens":30}}})",
         {"Hallo"},
         {"Nein, nicht mit [Schlüssel]"},
         {},
         std::nullopt,
         ProviderUsage{40, 30, 0, 5, 1}},
        {"incomplete with a call",
         R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[
             {"type":"function_call","call_id":"c1","name":"tracks_list","arguments":"{\"limit\":5}"}],
             "usage":{"input_tokens":1,"output_tokens":2}})",
         {},
         {},
         {{"c1", "tracks_list", JSONValue(JSONObject{{"limit", 5}}), std::nullopt}},
         "max_output_tokens",
         ProviderUsage{1, 0, 0, 2, 1}},
        {"arguments",
         R"({"output":[{"type":"function_call","call_id":"a","name":"x","arguments":"{kaputt"},
             {"type":"function_call","call_id":"b","name":"x","arguments":" \n\t"},
             {"type":"function_call","call_id":"c","name":"x"},
             {"type":"function_call","call_id":"d","name":"x","arguments":" 7 "}],"usage":{"input_tokens":1}})",
         {},
         {},
         {{"a", "x", std::nullopt, notJSON},
          {"b", "x", std::nullopt, std::nullopt},
          {"c", "x", std::nullopt, std::nullopt},
          {"d", "x", JSONValue(7), std::nullopt}},
         std::nullopt,
         std::nullopt},
        {"empty output", R"({"output":[]})", {}, {}, {}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        // Adds the row's name to each failure message below, as the expectations themselves do not
        // tell which row they belong to.
        SCOPED_TRACE(row.name);
        ProviderReply reply = OpenAIResponses::reply(200, row.data, canary);
        EXPECT_EQ(reply.texts, row.texts);
        EXPECT_EQ(reply.refusals, row.refusals);
        EXPECT_EQ(reply.calls, row.calls);
        EXPECT_EQ(reply.incompleteReason, row.incomplete);
        EXPECT_EQ(reply.usage, row.usage);
        // Holds for the first row too: refusal text alone does not set declined.
        EXPECT_FALSE(reply.declined);
        EXPECT_TRUE(reply.notices.empty());
        // The items must equal the received output array unchanged, including the reasoning item
        // and the empty parts that the lists above leave out.
        EXPECT_EQ(JSONValue(reply.items), *JSONCoding::value(row.data)["output"]);
    }
}

TEST(OpenAIWire, FailuresTable) {
    const std::string said = std::string("Nutze ") + canary;
    // Pastes its arguments into the JSON without escaping, so codes, types and the message must
    // not contain quotes or backslashes.
    auto err = [&](const std::string& code, const std::string& type) {
        return R"({"error":{"code":")" + code + R"(","type":")" + type + R"(","message":")" + said + R"("}})";
    };
    struct Row {
        std::int64_t status;
        std::string data;
        Kind kind;
        std::string message;
    };
    // A failed status is reported before a missing output: the second row has no output and still
    // gives a server error. For 429, insufficient_quota in either code or type means the quota is
    // used up, and anything else is a rate limit. The 401 text leaves out what the provider said,
    // while other statuses append it when the body has an error message; the 413 body is no JSON,
    // so nothing follows. The last row is all spaces, which is no JSON either, so its message
    // shows that the size is checked before parsing.
    const std::vector<Row> rows = {
        {200, R"({"status":"failed","error":{"message":")" + said + R"("},"output":[]})", Kind::server,
         "OpenAI konnte die Antwort nicht erzeugen: Nutze [Schlüssel]"},
        {200, R"({"status":"failed"})", Kind::server,
         "OpenAI konnte die Antwort nicht erzeugen: ohne Begründung"},
        {401, err("invalid_api_key", "x"), Kind::unauthorized,
         "OpenAI hat den API-Schlüssel abgelehnt (401). Bitte unter Einstellungen › KI & Integrationen "
         "prüfen."},
        {403, err("x", "x"), Kind::forbidden, "OpenAI verweigert den Zugriff (403). Nutze [Schlüssel]"},
        {404, err("x", "x"), Kind::badRequest,
         "OpenAI kennt das Modell oder den Endpunkt nicht (404). Nutze [Schlüssel]"},
        {429, err("insufficient_quota", "x"), Kind::quotaExceeded,
         "Das Kontingent des OpenAI-Kontos ist erschöpft (429). Nutze [Schlüssel]"},
        {429, err("x", "insufficient_quota"), Kind::quotaExceeded,
         "Das Kontingent des OpenAI-Kontos ist erschöpft (429). Nutze [Schlüssel]"},
        {429, err("rate_limit_exceeded", "requests"), Kind::rateLimited,
         "OpenAI begrenzt gerade die Anfragen (429). Bitte gleich noch einmal. Nutze [Schlüssel]"},
        {413, "zu groß", Kind::badRequest, "OpenAI hat die Anfrage abgewiesen (413)."},
        {409, err("x", "x"), Kind::badRequest, "OpenAI hat die Anfrage abgewiesen (409). Nutze [Schlüssel]"},
        {500, err("x", "x"), Kind::server, "OpenAI ist gerade nicht erreichbar (500). Nutze [Schlüssel]"},
        {302, "", Kind::invalidResponse, "Unerwartete Antwort von OpenAI (302)."},
        {200, "kein JSON", Kind::invalidResponse, "OpenAI hat kein gültiges JSON geantwortet."},
        {200, R"({"status":"completed"})", Kind::invalidResponse, "Der Antwort von OpenAI fehlt „output“."},
        {200, R"({"output":[{"type":"function_call","name":"x"}]})", Kind::invalidResponse,
         "OpenAI hat einen Werkzeugaufruf ohne call_id oder name geschickt."},
        {200, std::string(OpenAIResponses::maxResponseBytes + 1, ' '), Kind::invalidResponse,
         "Die Antwort von OpenAI ist größer als 16 MiB."},
    };
    for (const Row& row : rows) {
        ProviderError error = failure(row.status, row.data);
        // Equality includes the status, so an error with the right text but without its HTTP
        // status fails. The printed data is cut to 80 bytes because one row is larger than 16 MiB.
        EXPECT_EQ(error, ProviderError(row.kind, row.message, row.status))
            << row.status << " " << row.data.substr(0, 80);
        EXPECT_EQ(error.message.find(canary), std::string::npos);
    }
}
