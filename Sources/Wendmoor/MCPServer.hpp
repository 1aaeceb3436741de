#pragma once

// Wendmoor's protocol engine: one JSON-RPC 2.0 line in, the reply line out. Tools are the Command API's
// commands; a tool call becomes one request handed, blocking, to the transport. Every command error and
// every transport failure becomes a tool result; JSON-RPC errors are kept for protocol faults.

#include "CommandIPC/CommandIPC.hpp"
#include "CommandIPC/IPCClient.hpp"
#include "Wendmoor/MCPTools.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Wendmoor {

// Where tool calls go: the app over the IPC socket, or a script in tests.
class MCPCommandTransport {
  public:
    virtual ~MCPCommandTransport() = default;
    virtual std::variant<CommandAPI::CommandResponse, CommandIPC::CommandIPCError>
    perform(const CommandAPI::CommandRequest& request) = 0;
};

class MCPServer {
  public:
    static constexpr std::array<std::string_view, 4> protocolVersions = {"2025-11-25", "2025-06-18",
                                                                         "2025-03-26", "2024-11-05"};
    static constexpr std::string_view name = "brisolette-pro";
    static constexpr std::string_view version = "1.0.0";
    static const std::string instructions;

    MCPServer(MCPCommandTransport& transport, std::function<void(const std::string&)> log);

    // The encoded reply to one line (without its line feed), or nothing. Integer ids come back exactly as
    // they were written, also beyond 2^53.
    std::optional<std::string> handleLine(std::string_view line);
    std::optional<CommandAPI::JSONValue> handleMessage(const CommandAPI::JSONValue& message);

    const std::string& protocolVersion() const { return protocolVersion_; }
    bool initialized() const { return initialized_; }

    static std::string lineTooLong(std::int64_t limit);
    static CommandAPI::JSONValue error(CommandAPI::JSONValue id, int code, std::string message);
    static CommandAPI::JSONValue result(CommandAPI::JSONValue id, CommandAPI::JSONValue result);
    // Compact, sorted keys; the fixed internal-error reply when the message cannot be written.
    static std::string encode(const CommandAPI::JSONValue& message);
    static bool supportsStructuredContent(std::string_view version);
    static std::string summary(const CommandAPI::CommandResponse& response);

  private:
    CommandAPI::JSONValue initialize(const std::optional<CommandAPI::JSONValue>& params);
    CommandAPI::JSONValue toolsCall(const CommandAPI::JSONValue& id,
                                    const std::optional<CommandAPI::JSONValue>& params);
    CommandAPI::JSONValue callResult(const CommandAPI::CommandResponse& response) const;
    CommandAPI::JSONValue callResult(const CommandIPC::CommandIPCError& link, const MCPTool& tool,
                                     const std::string& requestID) const;
    CommandAPI::JSONValue callResult(const CommandAPI::JSONValue& structured, bool isError,
                                     const std::string& summary) const;

    MCPCommandTransport& transport_;
    std::function<void(const std::string&)> log_;
    std::string protocolVersion_ = "2025-11-25";
    bool initialized_ = false;
    std::int64_t calls_ = 0;
};

// The shipped transport: the bridge's IPC client.
class IPCCommandTransport : public MCPCommandTransport {
  public:
    explicit IPCCommandTransport(CommandIPC::CommandIPCClient& client) : client_(client) {}
    std::variant<CommandAPI::CommandResponse, CommandIPC::CommandIPCError>
    perform(const CommandAPI::CommandRequest& request) override;

  private:
    CommandIPC::CommandIPCClient& client_;
};

} // namespace Wendmoor
