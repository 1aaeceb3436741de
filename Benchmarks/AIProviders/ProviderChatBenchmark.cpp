// One post of a history near 4 MiB (body, encoding, request, a transport that answers at once, the reply)
// against one plain encoding of the same body (target: at most twice as long).

#include "AIProviders/ProviderChat.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace AIProviders;
using CommandAPI::JSONObject;
using CommandAPI::JSONValue;

class InstantTransport final : public ProviderHTTPTransport {
  public:
    HTTPResponse send(const HTTPRequest&, std::stop_token) override {
        return {200, R"({"status":"completed","output":[]})"};
    }
};

ProviderChatConfiguration configuration() {
    ProviderChatConfiguration c;
    c.model = "gpt-6-astra";
    c.instructions = std::string(ProviderInstructions::text);
    c.tools = CommandAPI::CommandTool::all();
    c.maxRounds = 12;
    c.maxToolCalls = 24;
    c.resultLimitBytes = 65536;
    c.requestLimitBytes = 8 * 1024 * 1024;
    c.maxOutputTokens = 16000;
    return c;
}

// Tool rounds of about 60 KiB results each until the body is near 4 MiB.
const std::vector<JSONValue>& history() {
    static const std::vector<JSONValue> made = [] {
        std::vector<JSONValue> out;
        std::string result = "{\"ok\":true,\"output\":{\"clips\":[";
        while (result.size() < 60 * 1024)
            result +=
                "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"name\":\"Interview „Gäste“ / Teil 2\"},";
        result += "{}]}}";
        for (int i = 0; out.size() < 4 * 68; ++i) {
            out.push_back(OpenAIResponses::userMessage("Zeig mir die Clips, Runde " + std::to_string(i)));
            out.push_back(JSONObject{{"type", "function_call"},
                                     {"call_id", "call_" + std::to_string(i)},
                                     {"name", "clips_list"},
                                     {"arguments", "{\"limit\":200}"}});
            out.push_back(OpenAIResponses::functionCallOutput("call_" + std::to_string(i), result));
            out.push_back(JSONObject{{"type", "message"}, {"role", "assistant"}, {"content", "Erledigt."}});
        }
        return out;
    }();
    return made;
}

void ChatPost(benchmark::State& state) {
    ProviderChat<OpenAIResponses> chat(configuration(), std::make_shared<InstantTransport>());
    for (auto _ : state)
        benchmark::DoNotOptimize(chat.post(history(), "sk-bench-0123456789abcdefgh"));
    state.SetBytesProcessed(static_cast<std::int64_t>(
        state.iterations() *
        CommandAPI::JSONCoding::data(OpenAIResponses::body(history(), configuration())).size()));
}
BENCHMARK(ChatPost)->Unit(benchmark::kMillisecond);

// The peer: the same body, already built, encoded once.
void EncodeBody(benchmark::State& state) {
    JSONValue body = OpenAIResponses::body(history(), configuration());
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandAPI::JSONCoding::data(body));
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * CommandAPI::JSONCoding::data(body).size()));
}
BENCHMARK(EncodeBody)->Unit(benchmark::kMillisecond);

} // namespace
