// Reads arbitrary bytes as the answer of both providers, under a status taken from the first byte. Each
// wire either gives a reply or fails with a ProviderError; the key never reaches an error message, refusal
// or notice, and a declined reply records nothing.

#include "AIProviders/AnthropicMessages.hpp"
#include "AIProviders/OpenAIResponses.hpp"
#include "FuzzSupport.hpp"

#include <string>

using namespace AIProviders;

namespace {

// Three seed bodies repeat this key letter for letter, as a refusal's explanation, a fallback's
// model name and an error's message. A key changed here has to be changed there too, or the seeds
// no longer carry it.
const std::string secret = "sk-fuzz-canary-2Lm7Qx4Wz9Rv";

bool clean(const std::string& text) {
    return text.find(secret) == std::string::npos;
}

// Wire needs a static reply() taking status, body and key. An exception other than ProviderError
// passes the handler, leaves the fuzz target and ends the run.
template <class Wire> void readAs(std::int64_t status, const std::string& body) {
    try {
        ProviderReply reply = Wire::reply(status, body, secret);
        FuzzSupport::require(status >= 200 && status <= 299, "a failed status gave a reply");
        for (const auto& text : reply.refusals)
            FuzzSupport::require(clean(text), "the key reached a refusal");
        for (const auto& text : reply.notices)
            FuzzSupport::require(clean(text), "the key reached a notice");
        // A declined reply may still carry refusals and notices; only its items and calls have to
        // be empty.
        FuzzSupport::require(!reply.declined || (reply.items.empty() && reply.calls.empty()),
                             "a declined reply records something");
    } catch (const ProviderError& error) {
        FuzzSupport::require(clean(error.message), "the key reached an error message");
        // The status has to come back unchanged even where the body names an error of its own.
        FuzzSupport::require(error.status == status, "an error lost the answer's status");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::writeSeeds({
        {"anthropic-tools.bin",
         "\x01"
         R"({"content":[{"type":"text","text":"Hallo"},{"type":"tool_use","id":"a",)"
         R"("name":"tracks_list","input":{}}],"stop_reason":"max_tokens","usage":{)"
         R"("input_tokens":3,"output_tokens":4,"iterations":[{"type":"fallback_message",)"
         R"("input_tokens":1,"output_tokens":2}]},"model":"m"})"},
        {"anthropic-refusal.bin", "\x01"
                                  R"({"content":[],"stop_reason":"refusal","stop_details":{"category":)"
                                  R"("c","explanation":"sk-fuzz-canary-2Lm7Qx4Wz9Rv"}})"},
        {"fallback.bin",
         "\x01"
         R"({"content":[{"type":"fallback","from":{"model":"sk-fuzz-canary-2Lm7Qx4Wz9Rv"}}]})"},
        {"openai.bin", "\x01"
                       R"({"status":"incomplete","incomplete_details":{"reason":"r"},"output":[{"type":)"
                       R"("message","content":[{"type":"refusal","refusal":"x"}]},{"type":"function_call",)"
                       R"("call_id":"c","name":"n","arguments":"{\"a\":"}],"usage":{"input_tokens":1,)"
                       R"("output_tokens":1,"input_tokens_details":{"cached_tokens":1}}})"},
        {"error.bin", "\x05"
                      R"({"type":"error","error":{"type":"overloaded_error","code":"insufficient_quota",)"
                      R"("message":"credit balance sk-fuzz-canary-2Lm7Qx4Wz9Rv"}})"},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The order matters to the seeds: the first byte modulo 14 is the index, so their 1 gives 201
    // and their 5 gives 403, while 14 wraps round to 200. Only the entries 200 and 201 let a reply
    // pass the range test in readAs().
    static const std::int64_t statuses[] = {200, 201, 400, 401, 402, 403, 404,
                                            413, 422, 429, 500, 529, 302, 418};
    const std::int64_t status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const std::string body(FuzzSupport::text(data + 1, size - 1));
    FuzzSupport::plantedFault(body.find("tool_use") != std::string::npos, data, size);
    // Both wires get the same bytes, so each also meets bodies in the other provider's shape and
    // has to answer them with a reply or a ProviderError.
    readAs<AnthropicMessages>(status, body);
    readAs<OpenAIResponses>(status, body);
    return 0;
}
