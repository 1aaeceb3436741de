/*
 * Runs whole provider conversations through the curl transport against a local HTTPS server that
 * plays scripted replies and logs the requests it gets. The first test plays the same tool round
 * on both wire formats and checks the logged traffic: paths, the one header that holds the key,
 * and the tool results sent back. The second holds a reply back to provoke a time-out and then a
 * stop from another thread. Replies must be scripted before the send that uses them, and the log
 * is cleared per wire so that request counts cover one conversation.
 */
#include "AIProviders/ProviderChat.hpp"
#include "Support/ReplayServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace AIProviders;
using namespace CommandAPI;
using AIProvidersTests::ReplayServer;
using nlohmann::json;

namespace {

// Distinctive enough that a plain substring search through bodies, paths, headers and stored items
// finds a leak.
constexpr const char* key = "sk-e2e-canary-5Pw8Ns3Qk1Vz7Ym2";

// The limits lie far above the two requests and two tool calls of a conversation here, so none of
// them cuts a test short.
ProviderChatConfiguration configuration(std::string model) {
    ProviderChatConfiguration c;
    c.model = std::move(model);
    c.instructions = std::string(ProviderInstructions::text);
    c.tools = CommandTool::all();
    c.maxRounds = 12;
    c.maxToolCalls = 24;
    c.resultLimitBytes = 65536;
    c.requestLimitBytes = 4194304;
    c.maxOutputTokens = 16000;
    return c;
}

// One row per provider: where its request must go, which header must carry the key and in what
// form, and the two scripted replies, first the tool round and then the closing text.
struct Wire {
    ProviderKind kind;
    std::string path, keyHeader, keyValue;
    std::string first, second;
};

} // namespace

// One conversation per wire through libcurl and the local HTTPS stand-in: a tool round, then the answer.
TEST(ChatOverHTTPS, AToolRoundTripsThroughTheRealTransport) {
    ReplayServer server;
    ASSERT_EQ(server.problem(), "");
    // Both rows ask for the same two tools, so the checks on the answers can be shared. The second
    // OpenAI call sends an empty arguments string, which has to run just like the empty object of
    // the first.
    const std::vector<Wire> wires = {
        {ProviderKind::anthropic, "/v1/messages", "x-api-key", key,
         json{{"type", "message"},
              {"content", json::array({{{"type", "tool_use"},
                                        {"id", "toolu_1"},
                                        {"name", "session_get_info"},
                                        {"input", json::object()}},
                                       {{"type", "tool_use"},
                                        {"id", "toolu_2"},
                                        {"name", "tracks_list"},
                                        {"input", json::object()}}})},
              {"stop_reason", "tool_use"}}
             .dump(),
         R"({"type":"message","content":[{"type":"text","text":"Die Session heißt Folge 1."}],"stop_reason":"end_turn"})"},
        {ProviderKind::openAI, "/v1/responses", "Authorization", std::string("Bearer ") + key,
         json{{"status", "completed"},
              {"output", json::array({{{"type", "function_call"},
                                       {"call_id", "call_1"},
                                       {"name", "session_get_info"},
                                       {"arguments", "{}"}},
                                      {{"type", "function_call"},
                                       {"call_id", "call_2"},
                                       {"name", "tracks_list"},
                                       {"arguments", ""}}})}}
             .dump(),
         R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"Die Session heißt Folge 1."}]}]})"},
    };
    for (const Wire& wire : wires) {
        SCOPED_TRACE(wire.path);
        server.clearLog();
        server.script({{200, wire.first}, {200, wire.second}});
        auto transport = std::make_shared<CurlProviderTransport>(
            timeout(wire.kind), CurlProviderTransport::TestEndpoint{server.baseURL(), server.caFile()});
        auto chat = conversation(wire.kind, configuration(std::string(defaultModel(wire.kind))), transport);

        std::vector<CommandResponse> answers;
        // The first tool succeeds and the second fails, so that both forms of a tool result reach
        // the wire. The responses are kept to compare the sent text with their exact encoding.
        auto execute = [&](const CommandRequest& request) {
            CommandResponse response =
                request.action == "session.get_info"
                    ? CommandResponse::success(request, 1, JSONObject{{"name", "Folge 1"}})
                    : CommandResponse::failure(
                          request, 1, CommandError(CommandErrorCode::noSessionOpen, "Keine Session."));
            answers.push_back(response);
            return response;
        };
        std::vector<ProviderEvent> events;
        EXPECT_EQ(chat->send("Wie heißt die Session?", key, execute,
                             [&](const ProviderEvent& e) { events.push_back(e); }),
                  ProviderOutcome::answered);
        // Asserted rather than expected, because answers[0] and answers[1] are read further down.
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(events.back(), ProviderEvent::text("Die Session heißt Folge 1."));

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        for (const json& request : requests) {
            EXPECT_EQ(request["path"], wire.path);
            EXPECT_EQ(request["body"].get<std::string>().find(key), std::string::npos);
            EXPECT_EQ(request["path"].get<std::string>().find(key), std::string::npos);
            // Counts the headers that contain the key. Exactly one may, with the expected name and
            // the whole expected value, so a copy in a second header fails the test.
            int holders = 0;
            for (const json& header : request["headers"]) {
                if (header[1].get<std::string>().find(key) == std::string::npos)
                    continue;
                ++holders;
                EXPECT_EQ(header[0], wire.keyHeader);
                EXPECT_EQ(header[1], wire.keyValue);
            }
            EXPECT_EQ(holders, 1);
        }
        json second = json::parse(requests[1]["body"].get<std::string>());
        const std::string first = JSONCoding::data(JSONCoding::valueOf(answers[0]));
        const std::string failed = JSONCoding::data(JSONCoding::valueOf(answers[1]));
        if (wire.kind == ProviderKind::anthropic) {
            // Message 0 is the question, 1 the assistant's turn with both calls, and 2 the single
            // user message that bundles both results.
            json results = second["messages"][2];
            EXPECT_EQ(results["role"], "user");
            EXPECT_EQ(results["content"][0],
                      (json{{"type", "tool_result"}, {"tool_use_id", "toolu_1"}, {"content", first}}));
            // Whole objects are compared, so the failed result must carry is_error and the
            // successful one above must not have that field at all.
            EXPECT_EQ(results["content"][1], (json{{"type", "tool_result"},
                                                   {"tool_use_id", "toolu_2"},
                                                   {"content", failed},
                                                   {"is_error", true}}));
        } else {
            // Input 0 is the question and 1 and 2 are the calls, which puts their outputs at 3 and
            // 4. This format has no error flag; the failure shows only inside the encoded
            // response.
            EXPECT_EQ(second["input"][3],
                      (json{{"type", "function_call_output"}, {"call_id", "call_1"}, {"output", first}}));
            EXPECT_EQ(second["input"][4],
                      (json{{"type", "function_call_output"}, {"call_id", "call_2"}, {"output", failed}}));
            EXPECT_EQ(second["store"], false);
        }
        for (const JSONValue& item : chat->items())
            EXPECT_EQ(JSONCoding::data(item).find(key), std::string::npos);
    }
}

// A provider that does not answer in time is quoted with the wire's own time-out, however short the
// transport's; a stop ends the waiting request (unstopped, its answer would end the send as answered).
TEST(ChatOverHTTPS, TimeOutAndStopOfAWaitingRequest) {
    ReplayServer server;
    ASSERT_EQ(server.problem(), "");
    // The transport gives up after half a second, while the scripted reply below is held back much
    // longer.
    auto transport = std::make_shared<CurlProviderTransport>(
        0.5, CurlProviderTransport::TestEndpoint{server.baseURL(), server.caFile()});
    auto chat = conversation(ProviderKind::openAI, configuration("gpt-6-astra"), transport);
    auto execute = [](const CommandRequest& request) {
        return CommandResponse::success(request, 1, JSONObject{});
    };
    auto events = [](const ProviderEvent&) {};
    // Reads chat by reference, so after the reassignment below it drives the new conversation. If
    // send throws nothing, the returned error has a kind neither expectation uses, and the
    // comparison fails.
    auto failure = [&](std::stop_token stop) {
        try {
            chat->send("Hallo", key, execute, events, stop);
        } catch (const ProviderError& error) {
            return error;
        }
        return ProviderError(ProviderError::Kind::invalidResponse, "kein Fehler");
    };

    server.script({{200, R"({"output":[]})", 3}});
    // The 120 s come from the wire's time-out, not from the 0.5 given to the transport.
    EXPECT_EQ(failure({}), ProviderError(ProviderError::Kind::network,
                                         "OpenAI hat nicht innerhalb von 120 s geantwortet."));

    // With 30 as its limit this transport outlasts the delayed reply, so a time-out cannot be what
    // ends the send.
    auto slow = std::make_shared<CurlProviderTransport>(
        30, CurlProviderTransport::TestEndpoint{server.baseURL(), server.caFile()});
    chat = conversation(ProviderKind::openAI, configuration("gpt-6-astra"), slow);
    server.script({{200, R"({"output":[]})", 3}});
    std::stop_source stop;
    std::thread stopper([&] {
        // The pause lets the request get under way first, so the stop meets a waiting transfer and
        // not a send that has yet to begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_EQ(failure(stop.get_token()), ProviderError(ProviderError::Kind::cancelled, "Gestoppt."));
    // Destroying a thread that is still joinable would terminate the process.
    stopper.join();
    // The stopped send leaves nothing behind, not even its question.
    EXPECT_TRUE(chat->items().empty());
}
