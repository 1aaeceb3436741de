/*
 * Declares the stateless wire type that lets the generic chat talk to OpenAI: it supplies names,
 * limits, request building and reply reading as static members. For each round the chat calls
 * body, request and reply in turn, and results once tool calls have been answered; appending runs
 * once at the start of a message. Nothing is remembered between calls, so history and key are
 * passed in each time.
 */
#pragma once

// The OpenAI Responses API: the whole history goes with every request ("store" false).

#include "AIProviders/ProviderSupport.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AIProviders {

// Used as a template argument and not as an object. A change to a signature here must still fit
// ProviderWire, which the assertion below checks.
struct OpenAIResponses {
    static std::string displayName() { return "OpenAI"; }
    // Forms the start of request IDs: the chat appends a dash and a number, giving "openai-1".
    static std::string requestPrefix() { return "openai"; }
    // In seconds; the chat's time-out message prints the number with that unit.
    static double timeout() { return 120; }

    // The public host is fixed; only the test library's transport can send elsewhere.
    static constexpr std::string_view endpoint = "https://api.openai.com/v1/responses";
    static constexpr std::string_view defaultModel = "gpt-6-astra";
    // Counted in bytes and enforced by reply, whose error text spells out 16 MiB. Change both
    // together.
    static constexpr std::size_t maxResponseBytes = 16 * 1024 * 1024;

    static std::optional<std::string> checkedModel(std::string_view text);
    static CommandAPI::JSONValue tool(const CommandAPI::CommandTool& tool);
    static CommandAPI::JSONValue userMessage(const std::string& text);
    static CommandAPI::JSONValue functionCallOutput(const std::string& callID, const std::string& output);
    static CommandAPI::JSONValue body(const std::string& model, const std::string& instructions,
                                      const std::vector<CommandAPI::JSONValue>& input,
                                      const std::vector<CommandAPI::CommandTool>& tools);
    // Arguments that are blank count as none; text that is no JSON gives the call a problem.
    static ProviderToolCall call(const std::string& callID, const std::string& name,
                                 const std::string& arguments);

    static std::vector<CommandAPI::JSONValue> appending(const std::string& message,
                                                        const std::vector<CommandAPI::JSONValue>& history);
    static CommandAPI::JSONValue body(const std::vector<CommandAPI::JSONValue>& history,
                                      const ProviderChatConfiguration& configuration);
    static HTTPRequest request(const std::string& body, const ProviderChatConfiguration& configuration,
                               const std::string& apiKey);
    static ProviderReply reply(std::int64_t status, const std::string& data,
                               const std::optional<std::string>& secret);
    static std::vector<CommandAPI::JSONValue> results(const std::vector<ProviderToolOutput>& outputs);

    static std::optional<ProviderUsage> usage(const std::optional<CommandAPI::JSONValue>& usage);
    static ProviderError error(std::int64_t status, const std::string& data,
                               const std::optional<std::string>& secret);
};

// Makes a mismatch with the concept fail to compile here, next to the type, and not first where
// the chat is instantiated.
static_assert(ProviderWire<OpenAIResponses>);

} // namespace AIProviders
