#pragma once

// The offered commands as tools for language models, and a model's tool call back as a request. A write
// tool also asks for the project id and revision, which travel in the request, not in the input.

#include "CommandAPI/CommandRegistry.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI {

struct CommandTool {
    CommandDescriptor descriptor;
    JSONSchema inputSchema;
    std::string description;

    // The argument names a write tool adds, lifted out of the arguments into the request.
    static constexpr std::array<std::string_view, 2> contextFields = {"projectID", "expectedRevision"};

    // Stops the program when a write command's own schema already has a context field: the schemas are
    // constant, so only a faulty definition gets there.
    explicit CommandTool(CommandDescriptor descriptor);

    std::string name() const { return descriptor.toolName(); }

    // One tool per offered command, in registry order; built once on first use.
    static const std::vector<CommandTool>& all();
    static std::optional<CommandTool> named(std::string_view name);

    // Absent arguments count as {}; anything but an object, or a malformed context field, is refused.
    CommandResult<CommandRequest> request(const std::optional<JSONValue>& arguments,
                                          std::optional<std::string> requestID = std::nullopt) const;

    // {"name", "description", "inputSchema"} as the probe and the bridge show it.
    JSONValue json() const;

    bool operator==(const CommandTool&) const = default;
};

namespace CommandToolInternal {
std::vector<CommandTool> tools(const CommandRegistry::Internal::Table& table);
std::optional<CommandTool> named(const std::vector<CommandTool>& tools, std::string_view name);
} // namespace CommandToolInternal

} // namespace CommandAPI
