/*
 * Runs a user message through repeated rounds of request, reply and tool calls until the model
 * answers without calls or a limit stops it. send claims the chat and hands a copy of the history
 * to turn, which posts it, reports events, runs the calls and stores the longer history at the end
 * of a round. post does the encoding and transport, run and refused produce the answer for each
 * call. One mutex guards the changing members, and it is not held during network traffic, events
 * or command execution, so those callbacks may query or reset the chat.
 */
#pragma once

// The tool-calling conversation with one provider: the model's tool calls run one by one as Command API
// requests in the app, their results go back, and the chat stops at its limits.

#include "AIProviders/AnthropicMessages.hpp"
#include "AIProviders/OpenAIResponses.hpp"
#include "AIProviders/ProviderSupport.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace AIProviders {

// The parts of the loop that do not depend on the wire.
namespace ProviderChatParts {

// The trimmed message; throws badRequest when it is empty or longer than the message limit.
std::string checkedMessage(const std::string& message);
// The response's JSON text for the model; above limitBytes its output is replaced by a short note.
std::string encoded(const CommandAPI::CommandResponse& response, std::int64_t limitBytes);
// A failed response of a call that did not run.
CommandAPI::CommandResponse failed(std::string action, std::optional<std::int64_t> version,
                                   std::optional<std::string> requestID, CommandAPI::CommandError error);
// Null when no tool has the name; otherwise a pointer into the given vector, valid only as long as
// that vector.
const CommandAPI::CommandTool* findTool(const std::vector<CommandAPI::CommandTool>& tools,
                                        std::string_view name);
std::string roundLimitNotice(std::int64_t maxRounds, const std::string& provider);
std::string tokenLimitNotice(std::int64_t limit, std::int64_t used);
std::string incompleteNotice(const std::string& provider, const std::string& reason);
// Any failure as the error the caller sees; unknown ones are logged without the key.
ProviderError mapped(std::exception_ptr failure, const std::string& provider, double timeout,
                     const std::string& secret);
// The key never reaches the user or the stored history: masked in texts, replaced in items.
void scrub(ProviderReply& reply, const std::string& secret);

} // namespace ProviderChatParts

// One instance is one conversation and allows one send at a time; the other public methods may be
// called from other threads meanwhile. Everything that depends on the provider's format goes
// through Wire's static functions.
template <ProviderWire Wire> class ProviderChat final : public ProviderConversation {
  public:
    static constexpr std::int64_t messageLimit = ProviderChatConfiguration::messageLimit;

    ProviderChat(ProviderChatConfiguration configuration, std::shared_ptr<ProviderHTTPTransport> transport)
        : configuration_(std::move(configuration)), transport_(std::move(transport)) {}

    // Returns a copy made under the lock, so the caller can read it while a send stores new items.
    std::vector<CommandAPI::JSONValue> items() const override {
        std::lock_guard guard(lock_);
        return items_;
    }
    ProviderChatConfiguration configuration() const override {
        std::lock_guard guard(lock_);
        return configuration_;
    }
    // A send still running stores nothing more, so the old conversation never comes back.
    void reset() override {
        // Numbering of tool calls starts over as well, so request IDs can repeat after a reset.
        // running_ is left alone: a send in progress still has to finish before a new one is
        // accepted.
        std::lock_guard guard(lock_);
        items_.clear();
        calls_ = 0;
        ++generation_;
    }
    void setTokenLimit(std::optional<std::int64_t> limit) override {
        std::lock_guard guard(lock_);
        // Zero and negative limits count as no limit. A running send reads the value again after
        // each round with tool calls, so a change takes effect within the same message.
        configuration_.tokenLimit = limit && *limit > 0 ? limit : std::nullopt;
    }
    void setModelFallback(bool enabled) override {
        std::lock_guard guard(lock_);
        configuration_.modelFallback = enabled;
    }

    // Errors leave this method as ProviderError. The message is checked before the chat is
    // claimed, so an empty one changes nothing. The calling thread is blocked until the answer or
    // a limit is reached.
    ProviderOutcome send(const std::string& message, const std::string& apiKey, const Execute& execute,
                         const Events& events, std::stop_token stop = {}) override {
        std::string text = ProviderChatParts::checkedMessage(message);
        std::vector<CommandAPI::JSONValue> working;
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(lock_);
            // Test and claim happen under the same lock, so two threads cannot both get past this
            // point.
            if (running_)
                throw ProviderError(ProviderError::Kind::busy,
                                    Wire::displayName() + " arbeitet noch am letzten Auftrag.");
            if (configuration_.maxRounds < 0)
                throw ProviderError(ProviderError::Kind::badRequest,
                                    "Die Zahl der Anfragen je Nachricht darf nicht negativ sein.");
            running_ = true;
            // The loop works on its own copy. The number taken along with it later tells whether a
            // reset came in between.
            working = items_;
            generation = generation_;
        }
        // Releases the claim on every way out, including exceptions. It is created only after the
        // claim succeeded; placed earlier, a send refused as busy would clear the flag of the one
        // still running. The block above must have ended too, since the destructor takes the same
        // lock.
        struct Done {
            ProviderChat& chat;
            ~Done() {
                std::lock_guard guard(chat.lock_);
                chat.running_ = false;
            }
        } done{*this};
        try {
            // The text and the history copy are moved, as send does not need them again.
            return turn(std::move(text), std::move(working), generation, apiKey, execute, events, stop);
        } catch (...) {
            throw ProviderChatParts::mapped(std::current_exception(), Wire::displayName(), Wire::timeout(),
                                            apiKey);
        }
    }

  private:
    // What goes back to the model for one call: the encoded response and whether the command
    // succeeded.
    struct Answer {
        std::string text;
        bool ok = false;
    };

    static void checkCancelled(const std::stop_token& stop) {
        if (stop.stop_requested())
            throw ProviderError(ProviderError::Kind::cancelled, "Gestoppt.");
    }

    // Replaces the history as a whole, unless a reset has happened since the send began. If send
    // started at generation 0 and reset raised it to 1, the comparison fails and the old messages
    // are dropped.
    void store(const std::vector<CommandAPI::JSONValue>& working, std::uint64_t generation) {
        std::lock_guard guard(lock_);
        if (generation == generation_)
            items_ = working;
    }

    // The loop itself. Its counters are local, so the limits for rounds, tool calls and tokens
    // apply to a single message. If post fails in a later round, the history stored after the
    // previous round remains.
    ProviderOutcome turn(std::string text, std::vector<CommandAPI::JSONValue> working,
                         std::uint64_t generation, const std::string& apiKey, const Execute& execute,
                         const Events& events, const std::stop_token& stop) {
        working = Wire::appending(text, working);
        std::int64_t round = 0, toolCalls = 0, inputTokens = 0, outputTokens = 0;
        // Read once, so the number of rounds stays the same for the whole message.
        const std::int64_t maxRounds = configuration().maxRounds;
        // Asks for a stop first, so a user who pressed stop gets the cancellation and not the
        // notice about the limit.
        auto roundLimit = [&] {
            checkCancelled(stop);
            events(
                ProviderEvent::notice(ProviderChatParts::roundLimitNotice(maxRounds, Wire::displayName())));
            return ProviderOutcome::roundLimit;
        };
        // With zero rounds no request is sent, and the message does not enter the history. Without
        // this check the comparison at the end of the loop, which starts at 1, would not match 0.
        if (maxRounds == 0)
            return roundLimit();
        for (;;) {
            checkCancelled(stop);
            ProviderReply reply = post(working, apiKey, stop);
            // Must stay ahead of the events and of the insertion into the history, as both pass on
            // what the reply contains.
            ProviderChatParts::scrub(reply, apiKey);
            if (reply.usage) {
                // The sums saturate instead of overflowing. Each round sends the history again, so
                // its input tokens count again too.
                inputTokens = saturatingAdd(inputTokens, reply.usage->inputTokens);
                outputTokens = saturatingAdd(outputTokens, reply.usage->outputTokens);
                events(ProviderEvent::usage(*reply.usage));
            }
            for (const std::string& notice : reply.notices)
                events(ProviderEvent::notice(notice));
            // A declined reply returns before its items are added or stored. The history stays as
            // the last stored round left it; when that happens in the first round, the user's
            // message is not kept either.
            if (reply.declined) {
                for (const std::string& refusal : reply.refusals)
                    events(ProviderEvent::refusal(refusal));
                return ProviderOutcome::answered;
            }
            // The model's items, with its calls in them, have to come before the results appended
            // further down, because providers expect a call ahead of its output.
            working.insert(working.end(), reply.items.begin(), reply.items.end());
            for (const std::string& t : reply.texts)
                events(ProviderEvent::text(t));
            for (const std::string& refusal : reply.refusals)
                events(ProviderEvent::refusal(refusal));

            if (reply.calls.empty()) {
                // Stored before the check for completeness, so message and partial answer are in
                // the history even when the next lines throw.
                store(working, generation);
                if (!reply.incompleteReason)
                    return ProviderOutcome::answered;
                std::string notice =
                    ProviderChatParts::incompleteNotice(Wire::displayName(), *reply.incompleteReason);
                // With nothing to show, the cut-off is an error. If some text or refusal has
                // already been sent as an event, a notice after it is enough.
                if (reply.texts.empty() && reply.refusals.empty())
                    throw ProviderError(ProviderError::Kind::incomplete, notice);
                events(ProviderEvent::notice(notice));
                return ProviderOutcome::answered;
            }

            // Each call gets an output, whether it was stopped, run or over the limit. A call left
            // without one would make the stored history unusable for the next request.
            std::vector<ProviderToolOutput> outputs;
            bool ranWhole = false;
            for (const ProviderToolCall& call : reply.calls) {
                Answer answer;
                const std::int64_t maxToolCalls = configuration().maxToolCalls;
                // Checked again for each call, so a stop during the first tool keeps the remaining
                // ones from running. The loop goes on to give them an answer; the cancellation is
                // thrown further down, after the history was stored.
                if (stop.stop_requested()) {
                    answer =
                        refused(call, CommandAPI::CommandError(
                                          CommandAPI::CommandErrorCode::cancelled,
                                          "Vom User in Brisolette Pro gestoppt; das Werkzeug lief nicht."));
                } else if (toolCalls < maxToolCalls) {
                    // A call whose arguments could not be parsed does not set the flag, as its
                    // command is not executed.
                    ranWhole = ranWhole || !call.problem;
                    answer = run(call, execute, events);
                    // Calls answered with an error by run, for example for an unknown tool, use up
                    // the budget too; refused ones do not. With a limit of 2 and three calls, the
                    // third is refused.
                    ++toolCalls;
                } else {
                    answer = refused(
                        call,
                        CommandAPI::CommandError(
                            CommandAPI::CommandErrorCode::failed,
                            "Grenze von " + std::to_string(maxToolCalls) +
                                " Werkzeugaufrufen je Auftrag erreicht; das Werkzeug lief nicht.",
                            std::nullopt, std::map<std::string, std::string>{{"reason", "tool_call_limit"}}));
                }
                outputs.push_back({call, std::move(answer.text), answer.ok});
            }
            // A cut-short answer whose calls still ran says so (the user confirms every change anyway).
            if (reply.incompleteReason && ranWhole)
                events(ProviderEvent::notice(
                    ProviderChatParts::incompleteNotice(Wire::displayName(), *reply.incompleteReason)));
            std::vector<CommandAPI::JSONValue> results = Wire::results(outputs);
            working.insert(working.end(), std::make_move_iterator(results.begin()),
                           std::make_move_iterator(results.end()));
            // Calls and outputs are stored together, before anything below can return or throw.
            // That is what lets a new message continue after a limit or a stop.
            store(working, generation);

            // round is still the count of earlier rounds. With maxRounds 2 the first pass compares
            // 1 with 2 and goes on; the second compares 2 with 2 and stops after two requests.
            if (round + 1 == maxRounds)
                return roundLimit();
            ++round;
            checkCancelled(stop);
            if (std::optional<std::int64_t> limit = configuration().tokenLimit) {
                std::int64_t used = saturatingAdd(inputTokens, outputTokens);
                // Reaching the limit is enough: with 1000 allowed, 700 input and 300 output tokens
                // stop the chat. A final answer without calls has returned earlier and is not cut
                // off by this.
                if (used >= *limit) {
                    events(ProviderEvent::notice(ProviderChatParts::tokenLimitNotice(*limit, used)));
                    return ProviderOutcome::tokenLimit;
                }
            }
        }
    }

  public:
    // One request with the history; public for the benchmark, which measures it against plain encoding.
    ProviderReply post(const std::vector<CommandAPI::JSONValue>& history, const std::string& apiKey,
                       std::stop_token stop = {}) {
        // One snapshot serves the body, the size limit and the request, so a setter called
        // meanwhile cannot mix two states.
        ProviderChatConfiguration current = configuration();
        std::string body = CommandAPI::JSONCoding::data(Wire::body(history, current));
        // Measures the encoded body in bytes, including instructions and tool definitions, before
        // anything is sent. A body of exactly the limit passes.
        if (static_cast<std::int64_t>(body.size()) > current.requestLimitBytes)
            throw ProviderError(ProviderError::Kind::badRequest, "Das Gespräch ist zu lang geworden (" +
                                                                     std::to_string(body.size() / 1024) +
                                                                     " KiB). Bitte „Neu beginnen“ wählen.");
        HTTPRequest request = Wire::request(body, current, apiKey);
        // Gives the memory back before the wait for the network, as the request carries the body
        // from here on.
        body.clear();
        body.shrink_to_fit();
        HTTPResponse response = transport_->send(request, stop);
        return Wire::reply(response.status, response.body, apiKey);
    }

  private:
    // Answers one call. Unknown tools, unreadable arguments and arguments the tool rejects become
    // failed responses instead of exceptions, so the model can correct itself in the next round.
    // An event is sent in each case.
    Answer run(const ProviderToolCall& call, const Execute& execute, const Events& events) {
        std::int64_t number = 0;
        std::vector<CommandAPI::CommandTool> tools;
        std::int64_t limit = 0;
        {
            // The values are copied out so that the lock is free while the command runs. The tools
            // have to be a local copy because the pointer from findTool leads into them.
            std::lock_guard guard(lock_);
            // Raised before use, so the first ID ends in 1. Calls to unknown tools take a number
            // too.
            number = ++calls_;
            tools = configuration_.tools;
            limit = configuration_.resultLimitBytes;
        }
        std::string requestID = Wire::requestPrefix() + "-" + std::to_string(number);
        const CommandAPI::CommandTool* tool = ProviderChatParts::findTool(tools, call.name);
        // The failed response uses the model's own name for the tool, since there is no descriptor
        // to take an ID from.
        if (tool == nullptr) {
            CommandAPI::CommandResponse response = ProviderChatParts::failed(
                call.name, std::nullopt, requestID,
                CommandAPI::CommandError(CommandAPI::CommandErrorCode::notAvailable,
                                         "Das Werkzeug „" + call.name + "“ gibt es nicht.", std::nullopt,
                                         std::map<std::string, std::string>{{"reason", "unknown_tool"}}));
            events(ProviderEvent::tool(call.name, ProviderText::line(response), false));
            return {ProviderChatParts::encoded(response, limit), false};
        }
        CommandAPI::CommandResponse response;
        if (call.problem) {
            response = ProviderChatParts::failed(tool->descriptor.id, tool->descriptor.version, requestID,
                                                 *call.problem);
        } else {
            // Builds the command request from the arguments, which may be absent. The command is
            // executed only if this succeeds; otherwise the error goes to the model.
            CommandAPI::CommandResult<CommandAPI::CommandRequest> request =
                tool->request(call.arguments, requestID);
            if (!request)
                response = ProviderChatParts::failed(tool->descriptor.id, tool->descriptor.version, requestID,
                                                     request.error());
            else
                response = execute(request.value());
        }
        events(ProviderEvent::tool(tool->name(), ProviderText::line(response), response.ok));
        return {ProviderChatParts::encoded(response, limit), response.ok};
    }

    // Answers a call that is not to run. Unlike run it takes no number and sends no event, and the
    // response has neither version nor request ID. An unknown tool is no obstacle: its name then
    // stands in for the ID.
    Answer refused(const ProviderToolCall& call, CommandAPI::CommandError error) const {
        std::vector<CommandAPI::CommandTool> tools;
        std::int64_t limit = 0;
        {
            std::lock_guard guard(lock_);
            tools = configuration_.tools;
            limit = configuration_.resultLimitBytes;
        }
        const CommandAPI::CommandTool* tool = ProviderChatParts::findTool(tools, call.name);
        CommandAPI::CommandResponse response = ProviderChatParts::failed(
            tool ? tool->descriptor.id : call.name, std::nullopt, std::nullopt, std::move(error));
        return {ProviderChatParts::encoded(response, limit), false};
    }

    // Mutable because const methods lock it as well. It is not recursive, so configuration() or
    // store must not be called while it is held.
    mutable std::mutex lock_;
    ProviderChatConfiguration configuration_;
    // Set by the constructor and not replaced afterwards, so post uses it without the lock.
    std::shared_ptr<ProviderHTTPTransport> transport_;
    // The finished history in the provider's own item format. Work in progress is in turn's copy
    // until store puts it here.
    std::vector<CommandAPI::JSONValue> items_;
    std::int64_t calls_ = 0;
    bool running_ = false;
    std::uint64_t generation_ = 0; // raised by reset; a send of an older one stores nothing
};

// The kind's tool definition in its wire's format.
CommandAPI::JSONValue tool(ProviderKind kind, const CommandAPI::CommandTool& tool);
// A fresh chat with an empty history over the kind's wire.
std::unique_ptr<ProviderConversation> conversation(ProviderKind kind, ProviderChatConfiguration configuration,
                                                   std::shared_ptr<ProviderHTTPTransport> transport);

} // namespace AIProviders
