/*
 * Drives ProviderChat for both wire formats against a scripted transport that hands out queued
 * replies and keeps the requests, so no network is involved. A test queues its replies, calls send
 * with the callbacks of a Recorder, and then compares the outcome with three records: the reported
 * events, the stored items and the request bodies. Steps queued with then run inside send, which
 * lets a test look at or change the chat while a request is pending. Chats that share a transport
 * also share its queue and request log, so tests that count requests from zero use a fresh one.
 */
#include "AIProviders/ProviderChat.hpp"
#include "Support/ScriptedTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using namespace AIProviders;
using namespace CommandAPI;
using AIProvidersTests::ScriptedTransport;
using nlohmann::json;

namespace {

constexpr const char* key = "sk-chat-test-4Hq8Lm2Vx7Rb9Nc3";

// Offers just two tools. The looked-up tools are dereferenced unchecked, so both names must exist
// in the catalogue. The default limits are high enough that only tests passing their own reach
// them.
ProviderChatConfiguration configuration(std::int64_t rounds = 12, std::int64_t toolCalls = 24) {
    ProviderChatConfiguration c;
    c.model = "gpt-6-astra";
    c.instructions = "Sei knapp.";
    c.tools = {*CommandTool::named("session_get_info"), *CommandTool::named("tracks_list")};
    c.maxRounds = rounds;
    c.maxToolCalls = toolCalls;
    c.resultLimitBytes = 65536;
    c.requestLimitBytes = 4194304;
    c.maxOutputTokens = 16000;
    return c;
}

json usage(int input, int output) {
    return {{"input_tokens", input}, {"output_tokens", output}};
}

// A completed reply with one text and no calls, which ends a send. The token counts matter only to
// tests that check usage or the token limit.
std::string openAIText(const std::string& text, int input = 10, int output = 5) {
    return json{
        {"status", "completed"},
        {"output", json::array({{{"type", "message"},
                                 {"role", "assistant"},
                                 {"content", json::array({{{"type", "output_text"}, {"text", text}}})}}})},
        {"usage", usage(input, output)}}
        .dump();
}

// Builds a reply with one call per name and IDs counted from 1, so two names give call_1 and
// call_2. The names go in unchecked, which lets tests ask for tools that do not exist.
std::string openAICalls(const std::vector<std::string>& names, int input = 10, int output = 5) {
    json out = json::array();
    for (std::size_t i = 0; i < names.size(); ++i)
        out.push_back({{"type", "function_call"},
                       {"call_id", "call_" + std::to_string(i + 1)},
                       {"name", names[i]},
                       {"arguments", "{}"}});
    return json{{"status", "completed"}, {"output", out}, {"usage", usage(input, output)}}.dump();
}

// Supplies both callbacks of a send and records what passes through them. The lambdas capture
// this, so a copied Recorder would go on writing into the original; use it in place. A test can
// replace execute to act in the middle of a tool call.
struct Recorder {
    std::vector<ProviderEvent> events;
    std::vector<CommandRequest> executed;
    ProviderConversation::Execute execute = [this](const CommandRequest& request) {
        executed.push_back(request);
        return CommandResponse::success(request, 1, JSONObject{{"name", "Folge 1"}});
    };
    ProviderConversation::Events report = [this](const ProviderEvent& event) { events.push_back(event); };
};

// Runs f, which must throw a ProviderError, and gives it back.
template <class F> ProviderError failure(F&& f) {
    try {
        f();
    } catch (const ProviderError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed and carries on; FAIL() returns without a value and so
    // cannot be used in a function that has a result.
    ADD_FAILURE() << "no ProviderError";
    return ProviderError(ProviderError::Kind::invalidResponse, "");
}

json body(const HTTPRequest& request) {
    return json::parse(request.body);
}

class ChatTest : public ::testing::Test {
  protected:
    // gtest builds the fixture anew for each test, so no queued reply or logged request carries
    // over from one test to the next.
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
};

} // namespace

// The plain course of a send: question, one tool call, final text. The first reply makes the chat
// run the tool and ask again; the second has no calls and ends the send.
TEST_F(ChatTest, ARoundRunsItsCallsReportsInOrderAndStoresAtBothPoints) {
    ProviderChat<OpenAIResponses> chat(configuration(), transport);
    transport->answer(200, openAICalls({"session_get_info"}, 100, 20));
    // Runs inside send, while the second request is pending, so items() has to be readable at that
    // point. The three items are the question, the call and its output.
    transport->then([&](const HTTPRequest&) {
        // The tool round is stored before the next request goes out.
        EXPECT_EQ(chat.items().size(), 3u);
        return HTTPResponse{200, openAIText("Die Session heißt Folge 1.", 150, 30)};
    });
    Recorder run;
    // The message goes in with leading blanks and a trailing newline; the stored item below shows
    // that they are trimmed.
    EXPECT_EQ(chat.send("  Wie heißt die Session?\n", key, run.execute, run.report),
              ProviderOutcome::answered);

    ASSERT_EQ(run.executed.size(), 1u);
    EXPECT_EQ(run.executed[0].action, "session.get_info");
    EXPECT_EQ(run.executed[0].requestID, "openai-1");
    // Usage is reported per reply and not as a running total: the second event says 150 and 30,
    // not 250 and 50. Each usage event comes before what its reply led to.
    const std::vector<ProviderEvent> expected = {
        ProviderEvent::usage({100, 0, 0, 20, 1}),
        ProviderEvent::tool("session_get_info", "session.get_info: erledigt", true),
        ProviderEvent::usage({150, 0, 0, 30, 1}),
        ProviderEvent::text("Die Session heißt Folge 1."),
    };
    EXPECT_EQ(run.events, expected);

    auto items = chat.items();
    // The final text joins the question, the call and its output as the fourth item.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(JSONCoding::data(items[0]),
              R"({"content":"Wie heißt die Session?","role":"user","type":"message"})");
    auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    json second = body(requests[1]);
    ASSERT_EQ(second["input"].size(), 3u);
    EXPECT_EQ(second["input"][2]["type"], "function_call_output");
    EXPECT_EQ(second["input"][2]["call_id"], "call_1");
    // The output is JSON text inside a JSON string, hence the second parse.
    json result = json::parse(second["input"][2]["output"].get<std::string>());
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["requestID"], "openai-1");
    EXPECT_EQ(result["output"]["name"], "Folge 1");
}

// Replies that end early, in four forms. What decides the result is whether the reply was
// declined, has text, or has calls; what is stored also depends on the wire.
TEST_F(ChatTest, DeclinedAndIncompleteReplies) {
    {
        // A declined first reply reports its refusal and keeps nothing, not even the message.
        ProviderChat<AnthropicMessages> chat(configuration(), transport);
        transport->answer(200, R"({"type":"message","content":[],"stop_reason":"refusal",
            "usage":{"input_tokens":5,"output_tokens":1}})");
        Recorder run;
        // A refusal counts as an answer: send returns normally, and the refusal reaches the caller
        // as an event.
        EXPECT_EQ(chat.send("Hallo", key, run.execute, run.report), ProviderOutcome::answered);
        EXPECT_EQ(run.events, (std::vector<ProviderEvent>{
                                  ProviderEvent::usage({5, 0, 0, 1, 1}),
                                  ProviderEvent::refusal("Anthropic hat die Anfrage abgelehnt.")}));
        EXPECT_TRUE(chat.items().empty());
    }
    {
        // Without text the incomplete reply fails, but its round is stored: with Anthropic only the message.
        ProviderChat<AnthropicMessages> chat(configuration(), transport);
        // The only content is a thinking block, so there is no text to show and the stop reason
        // ends up in the error message.
        transport->answer(200, R"({"type":"message","content":[{"type":"thinking","thinking":"…"}],
            "stop_reason":"pause_turn"})");
        Recorder run;
        ProviderError error = failure([&] { chat.send("Hallo", key, run.execute, run.report); });
        EXPECT_EQ(error.kind, ProviderError::Kind::incomplete);
        EXPECT_EQ(error.message, "Die Antwort von Anthropic ist unvollständig (pause_turn).");
        ASSERT_EQ(chat.items().size(), 1u);
        EXPECT_EQ(chat.items()[0], AnthropicMessages::userMessage("Hallo"));
    }
    {
        // With OpenAI the reply's own items are stored too; with a text the send answers with a notice.
        ProviderChat<OpenAIResponses> chat(configuration(), transport);
        transport->answer(200, R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},
            "output":[{"type":"reasoning","id":"rs_1"}]})");
        Recorder run;
        EXPECT_EQ(failure([&] { chat.send("Hallo", key, run.execute, run.report); }).kind,
                  ProviderError::Kind::incomplete);
        // The question and the reasoning item stay stored although send threw, so the next message
        // continues from them.
        EXPECT_EQ(chat.items().size(), 2u);

        transport->answer(200, R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},
            "output":[{"type":"message","content":[{"type":"output_text","text":"Teil"}]}]})");
        Recorder second;
        EXPECT_EQ(chat.send("Weiter", key, second.execute, second.report), ProviderOutcome::answered);
        EXPECT_EQ(second.events.back(),
                  ProviderEvent::notice("Die Antwort von OpenAI ist unvollständig (max_output_tokens)."));
        // The second send adds its question and the partial text to the two items already there: 2
        // + 2 = 4.
        EXPECT_EQ(chat.items().size(), 4u);
    }
    {
        // An incomplete OpenAI reply still runs its calls, and says it was cut short.
        ProviderChat<OpenAIResponses> chat(configuration(), transport);
        // The empty arguments string counts as no arguments, so the call runs although the reply
        // was cut short.
        transport->answer(200, R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},
            "output":[{"type":"function_call","call_id":"c1","name":"session_get_info","arguments":""}]})");
        transport->answer(200, openAIText("Fertig."));
        Recorder run;
        EXPECT_EQ(chat.send("Hallo", key, run.execute, run.report), ProviderOutcome::answered);
        EXPECT_EQ(run.executed.size(), 1u);
        // The notice about the first reply is reported even though the send goes on and ends with
        // a complete answer.
        EXPECT_EQ(run.events[1],
                  ProviderEvent::notice("Die Antwort von OpenAI ist unvollständig (max_output_tokens)."));
    }
}

TEST_F(ChatTest, RoundAndToolCallLimitsAndUnknownTools) {
    {
        // Each block starts with a new transport, because the checks count requests and index them
        // from zero.
        transport = std::make_shared<ScriptedTransport>();
        // With no rounds allowed the limit applies before the first request: nothing is sent, and
        // the message is not stored either.
        ProviderChat<OpenAIResponses> chat(configuration(0), transport);
        Recorder run;
        EXPECT_EQ(chat.send("Hallo", key, run.execute, run.report), ProviderOutcome::roundLimit);
        EXPECT_TRUE(transport->requests().empty());
        EXPECT_TRUE(chat.items().empty());
        EXPECT_EQ(run.events,
                  (std::vector<ProviderEvent>{ProviderEvent::notice(
                      "Nach 0 Anfragen an OpenAI angehalten. Eine neue Nachricht setzt den Auftrag fort.")}));
    }
    {
        transport = std::make_shared<ScriptedTransport>();
        // The single round still runs its call and stores the result. Only the request that would
        // deliver it is held back, so a new message can pick up from the three stored items.
        ProviderChat<OpenAIResponses> chat(configuration(1), transport);
        transport->answer(200, openAICalls({"session_get_info"}));
        Recorder run;
        EXPECT_EQ(chat.send("Hallo", key, run.execute, run.report), ProviderOutcome::roundLimit);
        EXPECT_EQ(run.executed.size(), 1u);
        EXPECT_EQ(chat.items().size(), 3u);
        EXPECT_EQ(run.events.back(), ProviderEvent::notice("Nach 1 Anfragen an OpenAI angehalten. Eine neue "
                                                           "Nachricht setzt den Auftrag fort."));
    }
    {
        transport = std::make_shared<ScriptedTransport>();
        // Two calls run; the third is answered with the limit, reports nothing, and the send goes on.
        ProviderChat<OpenAIResponses> chat(configuration(12, 2), transport);
        // The third name is deliberately one that no tool has. It is answered with the call limit
        // and not as an unknown tool, which shows that the limit is checked before the name.
        transport->answer(200, openAICalls({"session_get_info", "tracks_list", "session.get_info"}));
        transport->answer(200, openAIText("Gut."));
        Recorder run;
        EXPECT_EQ(chat.send("Hallo", key, run.execute, run.report), ProviderOutcome::answered);
        EXPECT_EQ(run.executed.size(), 2u);
        // Counts by the type of the event's variant, since usage and text events are in the same
        // list.
        long tools = std::count_if(run.events.begin(), run.events.end(), [](const ProviderEvent& e) {
            return std::holds_alternative<ProviderEvent::Tool>(e.value);
        });
        EXPECT_EQ(tools, 2);
        // Input 0 is the question, 1 to 3 are the calls and 4 to 6 their outputs, so index 6
        // answers the third call.
        json third = json::parse(body(transport->requests()[1])["input"][6]["output"].get<std::string>());
        EXPECT_EQ(third["ok"], false);
        EXPECT_EQ(third["action"], "session.get_info"); // the call's own name: no tool has it
        EXPECT_EQ(third["error"]["message"],
                  "Grenze von 2 Werkzeugaufrufen je Auftrag erreicht; das Werkzeug lief nicht.");
        EXPECT_EQ(third["error"]["details"]["reason"], "tool_call_limit");
        // A call turned away by the limit gets no request ID, unlike the unknown tool in the next
        // block, whose answer carries openai-1.
        EXPECT_FALSE(third.contains("requestID"));
    }
    {
        transport = std::make_shared<ScriptedTransport>();
        // A name with dots is no tool name.
        ProviderChat<OpenAIResponses> chat(configuration(), transport);
        // This is the command's action, not its tool name; the matching tool is called
        // session_get_info.
        transport->answer(200, openAICalls({"session.get_info"}));
        transport->answer(200, openAIText("Gut."));
        Recorder run;
        chat.send("Hallo", key, run.execute, run.report);
        EXPECT_TRUE(run.executed.empty());
        // An unknown tool does show up as a failed tool event. The expected text is built with the
        // chat's own helpers, which ties this check to the error's content and not to the layout
        // of the line.
        EXPECT_EQ(run.events[1],
                  ProviderEvent::tool(
                      "session.get_info",
                      ProviderText::line(ProviderChatParts::failed(
                          "session.get_info", std::nullopt, "openai-1",
                          CommandError(CommandErrorCode::notAvailable,
                                       "Das Werkzeug „session.get_info“ gibt es nicht.", std::nullopt,
                                       std::map<std::string, std::string>{{"reason", "unknown_tool"}}))),
                      false));
        json answer = json::parse(body(transport->requests()[1])["input"][2]["output"].get<std::string>());
        EXPECT_EQ(answer["error"]["code"], "not_available");
        EXPECT_EQ(answer["error"]["details"]["reason"], "unknown_tool");
        EXPECT_EQ(answer["requestID"], "openai-1");
    }
    {
        transport = std::make_shared<ScriptedTransport>();
        // Arguments that are no JSON, and arguments the tool refuses, go back as failures without running.
        ProviderChat<OpenAIResponses> chat(configuration(), transport);
        // The first arguments string does not parse at all. The second is valid JSON but an array,
        // where a tool takes an object.
        transport->answer(200, R"({"output":[
            {"type":"function_call","call_id":"a","name":"session_get_info","arguments":"{kaputt"},
            {"type":"function_call","call_id":"b","name":"session_get_info","arguments":"[1]"}]})");
        transport->answer(200, openAIText("Gut."));
        Recorder run;
        chat.send("Hallo", key, run.execute, run.report);
        EXPECT_TRUE(run.executed.empty());
        json input = body(transport->requests()[1])["input"];
        // One question and two calls come first, so the outputs stand at 3 and 4.
        json first = json::parse(input[3]["output"].get<std::string>());
        EXPECT_EQ(first["error"]["code"], "invalid_parameter");
        // The path $ means the arguments as a whole, since text that does not parse has no field
        // to point at.
        EXPECT_EQ(first["error"]["issues"][0]["path"], "$");
        EXPECT_EQ(first["version"], 1);
        EXPECT_EQ(json::parse(input[4]["output"].get<std::string>())["ok"], false);
    }
}

// Checks three limits right at their edge: message length in characters, tool result in bytes, and
// request body in bytes. In each case the exact limit passes and one more does not.
TEST_F(ChatTest, MessageResultAndRequestBoundaries) {
    ProviderChat<OpenAIResponses> chat(configuration(), transport);
    Recorder run;
    std::string longest;
    // Each ä takes two bytes in UTF-8, so this is 8000 characters in 16000 bytes. That it is
    // accepted proves the limit counts characters.
    for (int i = 0; i < 8000; ++i)
        longest += "ä";
    transport->answer(200, openAIText("ok"));
    EXPECT_EQ(chat.send(longest, key, run.execute, run.report), ProviderOutcome::answered);
    // The first message is nothing but white space, including the ideographic space U+3000, and
    // counts as empty once trimmed. The second has 8001 characters.
    for (const std::string& message : {std::string(" \n\t\u3000 "), longest + "a"}) {
        ProviderError error = failure([&] { chat.send(message, key, run.execute, run.report); });
        EXPECT_EQ(error.kind, ProviderError::Kind::badRequest);
        // The blank message is 7 bytes long and the other 16001, so the size is enough to pick the
        // expected text.
        EXPECT_EQ(error.message, message.size() < 10 ? "Die Nachricht ist leer."
                                                     : "Die Nachricht ist länger als 8000 Zeichen.");
    }
    // Only the accepted message led to a request; the two rejected ones stopped before the
    // transport.
    EXPECT_EQ(transport->requests().size(), 1u);

    // A result of exactly the limit passes whole; one byte more is replaced, with the full length.
    CommandRequest request{"session.get_info", 1, std::nullopt, std::nullopt, std::nullopt, "openai-1"};
    CommandResponse response = CommandResponse::success(request, 1, JSONObject{{"name", "Folge 1"}});
    std::string whole = JSONCoding::data(JSONCoding::valueOf(response));
    std::int64_t size = static_cast<std::int64_t>(whole.size());
    EXPECT_EQ(ProviderChatParts::encoded(response, size), whole);
    // One byte below the encoded size, the output gives way to a stub that names the original
    // length, while the rest of the envelope, such as the request ID, stays.
    json omitted = json::parse(ProviderChatParts::encoded(response, size - 1));
    EXPECT_EQ(omitted["output"]["omitted"], true);
    EXPECT_EQ(omitted["output"]["bytes"], size);
    EXPECT_EQ(omitted["requestID"], "openai-1");
    EXPECT_EQ(ProviderChatParts::encoded(response, 2048)[0], '{');
    EXPECT_EQ(json::parse(ProviderChatParts::encoded(response, 2048 + 0))["output"]["name"], "Folge 1");
    // The note states the limit in whole KiB, so a limit of 10 bytes reads as 0.
    EXPECT_EQ(
        json::parse(ProviderChatParts::encoded(response, 10))["output"]["note"],
        "Das Ergebnis ist größer als 0 KiB und wurde nicht übertragen. Mit limit und offset (clips_list, "
        "media_list, edit_preview) kleinere Seiten abfragen.");

    // The request limit: exactly the body's length is sent, one byte less fails before anything goes out.
    std::size_t bodySize = transport->requests()[0].body.size();
    ProviderChatConfiguration exact = configuration();
    // The first request above had the same configuration, message and empty history, so its body
    // length is exactly what this chat will send.
    exact.requestLimitBytes = static_cast<std::int64_t>(bodySize);
    auto fresh = std::make_shared<ScriptedTransport>();
    fresh->answer(200, openAIText("ok"));
    ProviderChat<OpenAIResponses> fits(exact, fresh);
    EXPECT_EQ(fits.send(longest, key, run.execute, run.report), ProviderOutcome::answered);
    // The same conversation with a limit one byte lower. It shares the transport with the chat
    // before, so the final count of one request shows that this one sent nothing.
    exact.requestLimitBytes -= 1;
    ProviderChat<OpenAIResponses> over(exact, fresh);
    ProviderError error = failure([&] { over.send(longest, key, run.execute, run.report); });
    EXPECT_EQ(error.kind, ProviderError::Kind::badRequest);
    // The message quotes the size the body would have had, in whole KiB, not the configured limit.
    EXPECT_EQ(error.message, "Das Gespräch ist zu lang geworden (" + std::to_string(bodySize / 1024) +
                                 " KiB). Bitte „Neu beginnen“ wählen.");
    EXPECT_EQ(fresh->requests().size(), 1u);
    // A request that is too long drops its message as well, so the history does not grow by
    // something that could not be sent.
    EXPECT_TRUE(over.items().empty());
}

TEST_F(ChatTest, TokenLimitStopsOnlyBeforeAFurtherRequest) {
    // The first reply costs 600 plus this output: 400 makes 1000 and meets the limit, 399 makes
    // 999 and stays below it.
    for (int output : {400, 399}) {
        auto t = std::make_shared<ScriptedTransport>();
        ProviderChat<OpenAIResponses> chat(configuration(), t);
        chat.setTokenLimit(1000);
        t->answer(200, openAICalls({"session_get_info"}, 600, output));
        t->answer(200, openAIText("Fertig.", 600, 400));
        Recorder run;
        ProviderOutcome outcome = chat.send("Hallo", key, run.execute, run.report);
        if (output == 400) {
            // Reaching the limit is enough to stop. The tool round is done by then, and only the
            // follow-up request is left out.
            EXPECT_EQ(outcome, ProviderOutcome::tokenLimit);
            EXPECT_EQ(t->requests().size(), 1u);
            // Both figures use the German thousands point, and both are 1.000 here because the
            // limit is met exactly.
            EXPECT_EQ(run.events.back(),
                      ProviderEvent::notice("Token-Grenze von 1.000 je Nachricht erreicht (1.000 "
                                            "verbraucht). Eine neue Nachricht setzt den Auftrag fort."));
        } else {
            // 999 goes on, and a reply without calls ends the send whatever the totals.
            EXPECT_EQ(outcome, ProviderOutcome::answered);
            // The second reply adds 1000, for a total of 1999, and still ends the send as answered
            // because no further request is needed.
            EXPECT_EQ(t->requests().size(), 2u);
        }
    }
    ProviderChat<OpenAIResponses> chat(configuration(), transport);
    // Zero and negative limits are stored as no limit, the same as nullopt; 1 is the smallest
    // limit that is kept.
    for (auto [limit, stored] :
         std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>{
             {1, 1}, {0, std::nullopt}, {-5, std::nullopt}, {std::nullopt, std::nullopt}}) {
        chat.setTokenLimit(limit);
        EXPECT_EQ(chat.configuration().tokenLimit, stored);
    }
    chat.setModelFallback(true);
    EXPECT_TRUE(chat.configuration().modelFallback);
}

// Covers the state that outlives a single send: the counter behind the request IDs, the stop
// signal, the busy flag and a reset during a pending request.
TEST_F(ChatTest, RequestNumbersStopBusyAndReset) {
    ProviderChat<OpenAIResponses> chat(configuration(), transport);
    Recorder run;
    transport->answer(200, openAICalls({"session_get_info", "tracks_list"}));
    transport->answer(200, openAIText("a"));
    chat.send("eins", key, run.execute, run.report);
    transport->answer(200, openAICalls({"session_get_info"}));
    transport->answer(200, openAIText("b"));
    chat.send("zwei", key, run.execute, run.report);
    ASSERT_EQ(run.executed.size(), 3u);
    // The counter runs on across sends: the first used openai-1 and openai-2, so the only call of
    // the second gets openai-3.
    EXPECT_EQ(run.executed[2].requestID, "openai-3");
    chat.reset();
    EXPECT_TRUE(chat.items().empty());
    transport->answer(200, openAICalls({"session_get_info"}));
    transport->answer(200, openAIText("c"));
    chat.send("drei", key, run.execute, run.report);
    // A reset also restarts the numbering. Index 3 is the fourth call overall, because the
    // recorder keeps those from before the reset.
    EXPECT_EQ(run.executed[3].requestID, "openai-1");

    // A stop during the first call refuses the second, stores the round and ends the send as stopped.
    std::stop_source stop;
    ProviderChat<OpenAIResponses> stopped(configuration(), transport);
    transport->answer(200, openAICalls({"session_get_info", "tracks_list"}));
    Recorder halting;
    // Replaces the recorder's execute with one that requests the stop while the first tool is
    // running. That call still completes and returns its success.
    halting.execute = [&](const CommandRequest& request) {
        halting.executed.push_back(request);
        stop.request_stop();
        return CommandResponse::success(request, 1, JSONObject{});
    };
    ProviderError error =
        failure([&] { stopped.send("Hallo", key, halting.execute, halting.report, stop.get_token()); });
    EXPECT_EQ(error, ProviderError(ProviderError::Kind::cancelled, "Gestoppt."));
    EXPECT_EQ(halting.executed.size(), 1u);
    auto items = stopped.items();
    // The question, two calls and two outputs. The call that never ran gets an output too, so no
    // stored call is left without an answer when the conversation goes on.
    ASSERT_EQ(items.size(), 5u);
    json refused = json::parse(*items[4]["output"]->stringValue());
    EXPECT_EQ(refused["error"]["code"], "cancelled");
    EXPECT_EQ(refused["error"]["message"], "Vom User in Brisolette Pro gestoppt; das Werkzeug lief nicht.");
    // Unlike a dotted or unknown name, this tool was found, so the answer gives its action and not
    // the tool name.
    EXPECT_EQ(refused["action"], "tracks.list");

    // While a send waits a second one is busy and the state stays readable; a reset then wins.
    ProviderChat<AnthropicMessages> waiting(configuration(), transport);
    // The step runs on the thread that is inside the outer send. The inner send therefore has to
    // fail at once; waiting for the outer one would deadlock.
    transport->then([&](const HTTPRequest&) {
        Recorder inner;
        ProviderError busy = failure([&] { waiting.send("Noch eins", key, inner.execute, inner.report); });
        EXPECT_EQ(busy,
                  ProviderError(ProviderError::Kind::busy, "Anthropic arbeitet noch am letzten Auftrag."));
        // Resetting in mid-request empties the history, and the outer send must not write its
        // round back when the reply arrives.
        waiting.reset();
        waiting.setTokenLimit(5);
        return HTTPResponse{200, R"({"type":"message","content":[{"type":"text","text":"Hallo"}],
            "stop_reason":"end_turn"})"};
    });
    // The outer send still hands its answer to the caller, although the reset keeps the round out
    // of the history.
    EXPECT_EQ(waiting.send("Hallo", key, run.execute, run.report), ProviderOutcome::answered);
    EXPECT_TRUE(waiting.items().empty());
    // The limit set during the pending request survives: a reset clears the conversation, not this
    // setting.
    EXPECT_EQ(waiting.configuration().tokenLimit, 5);
    // Not busy any more once the send is over.
    transport->answer(
        200, R"({"type":"message","content":[{"type":"text","text":"Ja"}],"stop_reason":"end_turn"})");
    EXPECT_EQ(waiting.send("Und?", key, run.execute, run.report), ProviderOutcome::answered);
    // Just this send's question and answer, which confirms that the round overtaken by the reset
    // left nothing.
    EXPECT_EQ(waiting.items().size(), 2u);
}

TEST_F(ChatTest, FailuresAreMappedToGermanTexts) {
    using Reason = ProviderTransportError::Reason;
    // A transport step together with the exact error that send must turn it into, compared as a
    // whole.
    struct Row {
        std::function<HTTPResponse(const HTTPRequest&)> step;
        ProviderError expected;
    };
    // The transport's own texts, such as abgebrochen and zu spät, do not reach the user; kind and
    // message are set by the chat. Only the general connection failure passes on a text from the
    // transport.
    const std::vector<Row> rows = {
        {[](const HTTPRequest&) -> HTTPResponse {
             throw ProviderTransportError(Reason::cancelled, "abgebrochen");
         },
         {ProviderError::Kind::cancelled, "Gestoppt."}},
        {[](const HTTPRequest&) -> HTTPResponse {
             throw ProviderTransportError(Reason::timedOut, "zu spät");
         },
         {ProviderError::Kind::network, "OpenAI hat nicht innerhalb von 120 s geantwortet."}},
        {[](const HTTPRequest&) -> HTTPResponse {
             // The last argument is a technical detail with the key in it. The expected message
             // holds only the second argument, so the detail must stay out of what the user sees.
             throw ProviderTransportError(Reason::other, "Der Server ist nicht erreichbar.",
                                          std::string("Could not resolve host; key ") + key);
         },
         {ProviderError::Kind::network, "Keine Verbindung zu OpenAI: Der Server ist nicht erreichbar."}},
        {[](const HTTPRequest&) -> HTTPResponse { throw std::bad_alloc(); },
         {ProviderError::Kind::invalidResponse, "Unerwarteter Fehler im KI-Client."}},
        {[](const HTTPRequest&) -> HTTPResponse {
             // The transfer itself worked here, so the expected error also carries the HTTP status
             // 200.
             return {200, "kein JSON"};
         },
         {ProviderError::Kind::invalidResponse, "OpenAI hat kein gültiges JSON geantwortet.", 200}},
    };
    for (const Row& row : rows) {
        ProviderChat<OpenAIResponses> chat(configuration(), transport);
        // Queued for the first send only; the answer added further down serves the second.
        transport->then(row.step);
        Recorder run;
        EXPECT_EQ(failure([&] { chat.send("Hallo", key, run.execute, run.report); }), row.expected);
        EXPECT_TRUE(chat.items().empty());
        // Running is cleared on the way out.
        transport->answer(200, openAIText("ok"));
        // The same chat is used again: had the failed send left it marked as running, this one
        // would be rejected as busy.
        EXPECT_EQ(chat.send("Hallo", key, run.execute, run.report), ProviderOutcome::answered);
    }
}

TEST_F(ChatTest, AnAnswerThatFailsRunsNoneOfItsCalls) {
    ProviderChat<AnthropicMessages> chat(configuration(), transport);
    // The first call is valid and the second lacks its id. The whole reply has to be checked
    // before a call runs, otherwise the first tool would act on behalf of an answer that is then
    // rejected.
    transport->answer(200, R"({"content":[{"type":"tool_use","id":"a","name":"session_get_info","input":{}},
        {"type":"tool_use","name":"tracks_list","input":{}}],"stop_reason":"tool_use"})");
    Recorder run;
    EXPECT_EQ(failure([&] { chat.send("Hallo", key, run.execute, run.report); }),
              ProviderError(ProviderError::Kind::invalidResponse,
                            "Anthropic hat einen Werkzeugaufruf ohne id oder name geschickt.", 200));
    EXPECT_TRUE(run.executed.empty());
    // Not even usage is reported, since the reply fails before its first event.
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(chat.items().empty());
}

// Plays a provider that repeats the key in everything it can return: a text, a refusal and the
// arguments of a call, then once more in the final answer. Neither the reported texts nor the
// stored items may contain it.
TEST_F(ChatTest, TheKeyReachesNoTextAndNoStoredItem) {
    ProviderChat<OpenAIResponses> chat(configuration(), transport);
    std::string echoed = std::string("Dein Schlüssel ist ") + key + ".";
    transport->answer(
        200,
        json{{"output", json::array({{{"type", "message"},
                                      {"content", json::array({{{"type", "output_text"}, {"text", echoed}},
                                                               {{"type", "refusal"}, {"refusal", echoed}}})}},
                                     {{"type", "function_call"},
                                      {"call_id", "c"},
                                      {"name", "tracks_list"},
                                      {"arguments", json{{"note", key}}.dump()}}})}}
            .dump());
    transport->answer(200, openAIText(echoed));
    Recorder run;
    chat.send("Hallo", key, run.execute, run.report);
    for (const ProviderEvent& event : run.events)
        std::visit(
            [&](const auto& e) {
                // Looks only at event types that have a text member. The check happens at compile
                // time per type, so events without one, such as usage, are passed over.
                if constexpr (requires { e.text; }) {
                    EXPECT_EQ(e.text.find(key), std::string::npos) << e.text;
                }
            },
            event.value);
    // Stored items matter as much as events, because later requests send them out again.
    for (const JSONValue& item : chat.items())
        EXPECT_EQ(JSONCoding::data(item).find(key), std::string::npos);
    EXPECT_EQ(chat.configuration().model.find(key), std::string::npos);
}

// The free functions pick a wire by kind at run time, while ProviderChat takes it as a template
// argument. Both routes must give the same title, model, time-out and tool description.
TEST(ProviderKinds, AgreeWithTheirWiresAndMakeFreshChats) {
    EXPECT_EQ(title(ProviderKind::openAI), OpenAIResponses::displayName());
    EXPECT_EQ(defaultModel(ProviderKind::openAI), OpenAIResponses::defaultModel);
    EXPECT_EQ(timeout(ProviderKind::openAI), OpenAIResponses::timeout());
    EXPECT_EQ(title(ProviderKind::anthropic), AnthropicMessages::displayName());
    EXPECT_EQ(defaultModel(ProviderKind::anthropic), AnthropicMessages::defaultModel);
    EXPECT_EQ(timeout(ProviderKind::anthropic), AnthropicMessages::timeout());
    const CommandTool& t = CommandTool::all().front();
    EXPECT_EQ(tool(ProviderKind::openAI, t), OpenAIResponses::tool(t));
    EXPECT_EQ(tool(ProviderKind::anthropic, t), AnthropicMessages::tool(t));

    for (ProviderKind kind : allProviderKinds) {
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answer(200, kind == ProviderKind::openAI
                                   ? openAIText("Hallo")
                                   : R"({"type":"message","content":[{"type":"text","text":"Hallo"}]})");
        // Only the kind selects the wire here; the logged URL below shows that it really led to
        // the matching provider.
        auto chat = conversation(kind, configuration(), transport);
        EXPECT_TRUE(chat->items().empty());
        Recorder run;
        chat->send("Hallo", key, run.execute, run.report);
        std::string url = transport->requests()[0].url;
        EXPECT_EQ(url, kind == ProviderKind::openAI ? "https://api.openai.com/v1/responses"
                                                    : "https://api.anthropic.com/v1/messages");
        // A second conversation on the same transport starts empty although the first has just
        // stored a round, so history belongs to the chat and not to the kind or the transport.
        EXPECT_TRUE(conversation(kind, configuration(), transport)->items().empty());
    }
}
