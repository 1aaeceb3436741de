#pragma once

// Every offered Command API command as one MCP tool: name, description, input schema with the context
// arguments of write commands, the response envelope as output schema, and the behaviour hints. The
// tools come from the registry's descriptors; there is no list of our own.

#include "CommandAPI/CommandTools.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Wendmoor {

struct MCPTool {
    CommandAPI::CommandTool tool; // descriptor, extended input schema, description
    CommandAPI::JSONValue outputSchema;

    explicit MCPTool(CommandAPI::CommandDescriptor descriptor);

    const CommandAPI::CommandDescriptor& descriptor() const { return tool.descriptor; }
    std::string name() const { return tool.name(); }
    const std::string& description() const { return tool.description; }
    CommandAPI::JSONValue annotations() const;
    // The tools/list entry as the negotiated protocol version shows it (versions compare as text).
    CommandAPI::JSONValue json(std::string_view protocolVersion) const;
    // Arguments to request; argument errors come back as invalid_parameter, never thrown.
    CommandAPI::CommandResult<CommandAPI::CommandRequest>
    request(const std::optional<CommandAPI::JSONValue>& arguments, std::string requestID) const;
};

namespace MCPToolCatalog {

// One tool per registry descriptor, in registry order; built once.
const std::vector<MCPTool>& tools();
std::vector<MCPTool> tools(const std::vector<CommandAPI::CommandDescriptor>& descriptors);
// Exact, case-sensitive tool name; the dotted id finds nothing.
const MCPTool* tool(std::string_view name);
CommandAPI::JSONValue responseSchema(const CommandAPI::JSONSchema& output);
// The 13 command error codes, then the 9 transport codes.
const std::vector<std::string>& errorCodes();
const std::set<std::string, std::less<>>& undoableWrites();
const std::set<std::string, std::less<>>& idempotentWrites();

} // namespace MCPToolCatalog

} // namespace Wendmoor
