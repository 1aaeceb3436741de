#pragma once

// What a command is (its descriptor), the one list of offered commands in its fixed order, the announced
// ones, the catalogue clients read, and the gate every request passes before a host runs it.
//
// offeredOrder fixes the order of the offered ids; a definition joins by filling its row in sources
// (CommandRegistry.cpp). The gate and the tool projection also take a CommandRegistry::Internal::Table, through
// which the tests run test-only definitions. Every command is a struct in Commands (Input, Output, static
// descriptor(), and id() from its CommandIdentity base).

#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/JSONSchema.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI {

inline constexpr std::string_view name = "brisolette-pro.command-api";
inline constexpr std::int64_t version = 1;
inline constexpr std::int64_t timebase = 48000; // every position and length counts frames at this rate

struct CommandDescriptor {
    std::string id; // dotted, "session.get_info"
    std::int64_t version = 1;
    std::string title;
    std::string summary;
    CommandPermission permission = CommandPermission::read;
    bool longRunning = false;
    bool requiresSession = true;
    JSONSchema inputSchema;
    JSONSchema outputSchema;

    // The id with every "." replaced by "_".
    std::string toolName() const;
    bool mutates() const { return permission == CommandPermission::write; }
    JSONValue json() const;
    bool operator==(const CommandDescriptor&) const = default;
};

// What every definition inherits: its id, read from its descriptor.
template <class D> struct CommandIdentity {
    static const std::string& id() { return D::descriptor().id; }
};

// A command definition: a type with Input and Output records and a descriptor built once on first use.
template <class D>
concept CommandDefinition = JSONRecord<typename D::Input> && JSONRecord<typename D::Output> && requires {
    { D::descriptor() } -> std::same_as<const CommandDescriptor&>;
    { D::id() } -> std::same_as<const std::string&>;
};

template <CommandDefinition D> const std::string& commandID() {
    return D::descriptor().id;
}

struct PlannedCommand {
    enum class AppStatus { exists, partial, missing };

    std::string id;
    CommandPermission permission = CommandPermission::read;
    AppStatus appStatus = AppStatus::missing;
    std::string note;

    JSONValue json() const;
    bool operator==(const PlannedCommand&) const = default;
};

} // namespace CommandAPI

template <> struct Base::JSON::EnumNames<CommandAPI::PlannedCommand::AppStatus> {
    using E = CommandAPI::PlannedCommand::AppStatus;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::exists, "exists"}, {E::partial, "partial"}, {E::missing, "missing"}};
};

namespace CommandAPI {

namespace CommandRegistry {

// The ids of the 28 offered commands in their fixed order; a command appears in `available` once its
// definition is built.
extern const std::array<std::string_view, 28> offeredOrder;

// Built once on first use (safe when several threads ask first), immutable afterwards.
const std::vector<CommandDescriptor>& available();
const std::vector<PlannedCommand>& planned();
std::optional<CommandDescriptor> descriptor(std::string_view id); // exact id; tool names are not ids
std::optional<PlannedCommand> plannedCommand(std::string_view id);
JSONValue catalog(); // built anew on each call

// The registry's content as a value, so that tests can run the gate and the tools over definitions of
// their own while the real ones are still being built.
namespace Internal {
struct Table {
    std::vector<CommandDescriptor> available;
    std::vector<PlannedCommand> planned;
};
const Table& shared();
std::optional<CommandDescriptor> descriptor(const Table& table, std::string_view id);
std::optional<PlannedCommand> plannedCommand(const Table& table, std::string_view id);
JSONValue catalog(const Table& table);
} // namespace Internal

} // namespace CommandRegistry

// Which commands one access may use. Levels are not cumulative: write does not include read.
struct CommandPolicy {
    std::set<CommandPermission> granted;
    std::set<std::string> blocked;

    static const CommandPolicy& readOnly();
    static const CommandPolicy& defaultPolicy(); // the one a host starts with: read only
    static const CommandPolicy& denyAll();

    std::optional<CommandError> check(const CommandDescriptor& descriptor) const;

    bool operator==(const CommandPolicy&) const = default;
    JSONValue toJSON() const;
    static CommandPolicy fromJSON(const JSONValue& value);
};

// A request that passed the gate: its command and its validated input ({} when it carried none).
struct PreparedCommand {
    CommandDescriptor descriptor;
    JSONValue input;

    // The command's typed input; an input the schema admits but the record does not is invalid_parameter.
    template <class T> T decode() const {
        try {
            return JSONCoding::decode<T>(input);
        } catch (const JSONCodingError&) {
            throw decodingFailure();
        }
    }
    CommandError decodingFailure() const;
};

namespace CommandGate {

// Registry lookup, planned, unknown, version, policy, input schema; the first refusal wins.
CommandResult<PreparedCommand> prepare(const CommandRequest& request, const CommandPolicy& policy);
// Open session, same project, and for write commands the project id and the current revision.
std::optional<CommandError> checkContext(const CommandRequest& request, const CommandDescriptor& descriptor,
                                         const std::optional<CommandContext>& current);

namespace Internal {
CommandResult<PreparedCommand> prepare(const CommandRequest& request, const CommandPolicy& policy,
                                       const CommandRegistry::Internal::Table& table);
}

} // namespace CommandGate

} // namespace CommandAPI
