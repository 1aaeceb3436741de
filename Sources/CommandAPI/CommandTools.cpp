/*
 * Presents each command as a tool with an underscore name, and turns a tool call back into a
 * CommandRequest. For write commands the constructor adds projectID and expectedRevision to the
 * tool's schema, and request() takes them out of the arguments again. The two must stay in step,
 * because the command's own schema, which the gate validates against, does not contain these
 * fields. The shared tool list is built once from the registry and keeps its order.
 */
#include "CommandAPI/CommandTools.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace CommandAPI {

// The parameter is moved from, so the other members read the descriptor member instead. That
// relies on descriptor being declared before them in the class, as members are initialised in
// declaration order.
CommandTool::CommandTool(CommandDescriptor descriptor_)
    : descriptor(std::move(descriptor_)), inputSchema(descriptor.inputSchema),
      description(descriptor.summary) {
    switch (descriptor.permission) {
    case CommandPermission::read:
        break;
    case CommandPermission::analyze:
        description += " Braucht in Brisolette Pro die Rechtestufe „Analysieren“ oder „Ändern“.";
        break;
    case CommandPermission::write: {
        // A command with a field of the same name would lose it, since request() would take it for
        // context; such a definition stops the program here.
        for (const auto& p : inputSchema.properties)
            for (auto field : contextFields)
                if (p.name == field) {
                    std::fprintf(stderr, "CommandTool: %s already has the property %s\n",
                                 descriptor.id.c_str(), p.name.c_str());
                    std::abort();
                }
        JSONSchema projectID =
            JSONSchema::uuid("projectID aus session_get_info oder aus context der letzten Antwort.");
        JSONSchema revision = JSONSchema::integer(
            {.minimum = 0.0,
             .description =
                 "revision aus session_get_info oder context.revision der letzten Antwort. Ist das "
                 "Projekt inzwischen anders, kommt stale_revision zurück."});
        // Only the tool's copy of the schema grows; descriptor.inputSchema stays as the command
        // defined it.
        inputSchema.properties.push_back({"projectID", std::move(projectID)});
        inputSchema.properties.push_back({"expectedRevision", std::move(revision)});
        inputSchema.required.emplace_back("projectID");
        inputSchema.required.emplace_back("expectedRevision");
        description += " Ändert das Projekt erst nach „Ausführen“ in Brisolette Pro: braucht projectID und "
                       "expectedRevision und dort die Rechtestufe „Ändern“.";
        break;
    }
    }
}

namespace CommandToolInternal {

std::vector<CommandTool> tools(const CommandRegistry::Internal::Table& table) {
    std::vector<CommandTool> out;
    out.reserve(table.available.size());
    for (const auto& d : table.available)
        out.emplace_back(d);
    return out;
}

std::optional<CommandTool> named(const std::vector<CommandTool>& tools, std::string_view name) {
    for (const auto& t : tools)
        if (t.name() == name)
            return t;
    return std::nullopt;
}

} // namespace CommandToolInternal

// Built on first use, which also builds the shared registry if nothing has asked for it yet.
const std::vector<CommandTool>& CommandTool::all() {
    static const std::vector<CommandTool> tools =
        CommandToolInternal::tools(CommandRegistry::Internal::shared());
    return tools;
}

std::optional<CommandTool> CommandTool::named(std::string_view name) {
    return CommandToolInternal::named(all(), name);
}

CommandResult<CommandRequest> CommandTool::request(const std::optional<JSONValue>& arguments,
                                                   std::optional<std::string> requestID) const {
    // Works on a copy, so removing the context fields leaves the caller's arguments untouched. No
    // arguments count as {}.
    JSONValue input = arguments ? *arguments : JSONValue(JSONObject{});
    JSONObject* object = input.objectValue();
    if (object == nullptr)
        return CommandError::invalid("$", "Die Argumente müssen ein Objekt sein.");
    CommandRequest request;
    request.action = descriptor.id;
    // Pins the version this tool was built from, so the gate compares it with the registered one.
    request.version = descriptor.version;
    request.requestID = std::move(requestID);
    if (descriptor.permission == CommandPermission::write) {
        // A missing field is not refused here; checkContext does that. For commands that do not
        // write, both names stay in the input and are left to the schema.
        if (const JSONValue* v = object->find("projectID")) {
            const std::string* text = v->stringValue();
            auto id = text ? Base::UUID::parse(*text) : std::nullopt;
            if (!id)
                return CommandError::invalid("projectID", "Keine gültige UUID.");
            request.projectID = *id;
            // Erased only after the id is copied, because v and text point into this object.
            object->erase("projectID");
        }
        if (const JSONValue* v = object->find("expectedRevision")) {
            const double* n = v->numberValue();
            // 12 passes, while 3.5, -1 and text are refused. The upper bound stays where a double
            // still holds each whole number exactly, which also keeps the cast below well defined.
            if (n == nullptr || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 ||
                *n > 9007199254740991.0)
                return CommandError::invalid("expectedRevision", "Ganze Zahl ab 0 erwartet.");
            request.expectedRevision = static_cast<std::int64_t>(*n);
            object->erase("expectedRevision");
        }
    }
    request.input = std::move(input);
    return request;
}

JSONValue CommandTool::json() const {
    JSONObject out;
    out.set("name", name());
    out.set("description", description);
    // Sends the extended schema, so clients see the context fields as required.
    out.set("inputSchema", inputSchema.json());
    return out;
}

} // namespace CommandAPI
