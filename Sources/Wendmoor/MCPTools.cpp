#include "Wendmoor/MCPTools.hpp"

#include "CommandIPC/CommandIPC.hpp"

namespace Wendmoor {

using namespace CommandAPI;

namespace {

JSONValue typed(const char* type) {
    return JSONObject{{"type", type}};
}

JSONValue withDescription(JSONValue schema, std::string description) {
    schema.objectValue()->set("description", std::move(description));
    return schema;
}

JSONValue withFormat(JSONValue schema, const char* format) {
    schema.objectValue()->set("format", format);
    return schema;
}

JSONValue objectSchema(JSONObject properties, std::vector<std::string> required) {
    JSONArray names;
    for (auto& r : required)
        names.emplace_back(std::move(r));
    return JSONObject{{"type", "object"},
                      {"properties", std::move(properties)},
                      {"required", std::move(names)},
                      {"additionalProperties", false}};
}

JSONValue enumSchema(const std::vector<std::string>& values) {
    JSONArray list;
    for (const auto& v : values)
        list.emplace_back(v);
    return JSONObject{{"type", "string"}, {"enum", std::move(list)}};
}

} // namespace

MCPTool::MCPTool(CommandDescriptor descriptor)
    : tool(std::move(descriptor)),
      outputSchema(MCPToolCatalog::responseSchema(tool.descriptor.outputSchema)) {}

JSONValue MCPTool::annotations() const {
    JSONObject hints{{"title", descriptor().title}, {"openWorldHint", false}};
    if (descriptor().permission == CommandPermission::write) {
        hints.set("readOnlyHint", false);
        hints.set("destructiveHint", !MCPToolCatalog::undoableWrites().contains(descriptor().id));
        hints.set("idempotentHint", MCPToolCatalog::idempotentWrites().contains(descriptor().id));
    } else {
        hints.set("readOnlyHint", true);
    }
    return hints;
}

JSONValue MCPTool::json(std::string_view protocolVersion) const {
    JSONObject entry{
        {"name", name()}, {"description", description()}, {"inputSchema", tool.inputSchema.json()}};
    if (protocolVersion >= std::string_view("2025-03-26"))
        entry.set("annotations", annotations());
    if (protocolVersion >= std::string_view("2025-06-18")) {
        entry.set("title", descriptor().title);
        entry.set("outputSchema", outputSchema);
    }
    return entry;
}

CommandResult<CommandRequest> MCPTool::request(const std::optional<JSONValue>& arguments,
                                               std::string requestID) const {
    return tool.request(arguments, std::move(requestID));
}

namespace MCPToolCatalog {

std::vector<MCPTool> tools(const std::vector<CommandDescriptor>& descriptors) {
    std::vector<MCPTool> out;
    out.reserve(descriptors.size());
    for (const auto& d : descriptors)
        out.emplace_back(d);
    return out;
}

const std::vector<MCPTool>& tools() {
    static const std::vector<MCPTool> all = tools(CommandRegistry::available());
    return all;
}

const MCPTool* tool(std::string_view name) {
    for (const auto& t : tools())
        if (t.name() == name)
            return &t;
    return nullptr;
}

const std::vector<std::string>& errorCodes() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> out;
        for (auto c : allCommandErrorCodes)
            out.emplace_back(Base::JSON::wireName(c));
        for (auto c : CommandIPC::allCommandIPCErrorCodes)
            out.emplace_back(Base::JSON::wireName(c));
        return out;
    }();
    return codes;
}

const std::set<std::string, std::less<>>& undoableWrites() {
    static const std::set<std::string, std::less<>> ids = {"tracks.rename", "edit.undo", "edit.commit",
                                                           "media.import"};
    return ids;
}

const std::set<std::string, std::less<>>& idempotentWrites() {
    static const std::set<std::string, std::less<>> ids = {"tracks.rename", "edit.commit", "session.save",
                                                           "session.open"};
    return ids;
}

JSONValue responseSchema(const JSONSchema& output) {
    std::vector<std::string> states;
    for (auto s : allCommandJobStates)
        states.emplace_back(Base::JSON::wireName(s));
    JSONValue code = withDescription(
        enumSchema(errorCodes()), "Maschinenlesbarer Fehlercode; danach entscheiden, nicht nach dem Text.");
    JSONValue issue =
        objectSchema({{"path", typed("string")}, {"message", typed("string")}}, {"path", "message"});
    JSONValue error =
        objectSchema({{"code", code},
                      {"message", typed("string")},
                      {"issues", JSONObject{{"type", "array"}, {"items", issue}}},
                      {"details", JSONObject{{"type", "object"}, {"additionalProperties", typed("string")}}}},
                     {"code", "message"});
    JSONValue context =
        withDescription(objectSchema({{"projectID", withFormat(typed("string"), "uuid")},
                                      {"revision", JSONObject{{"type", "integer"}, {"minimum", 0}}}},
                                     {"projectID", "revision"}),
                        "Projekt und Revision nach dem Aufruf; für den nächsten Schreibbefehl.");
    JSONValue undo = objectSchema(
        {{"available",
          withDescription(typed("boolean"),
                          "edit_undo mit diesem context nähme jetzt genau diese Änderung zurück.")}},
        {"available"});
    JSONValue job = withDescription(
        objectSchema(
            {{"jobID", withFormat(typed("string"), "uuid")},
             {"state", withDescription(enumSchema(states),
                                       "awaiting_confirmation: wartet auf „Ausführen“ in Brisolette Pro.")},
             {"planID", withFormat(typed("string"), "uuid")}},
            {"jobID", "state"}),
        "Läuft in der App weiter: Analyse oder Änderung, die auf Bestätigung wartet; jobs_status mit jobID "
        "folgt ihr.");
    JSONValue rendered = output.json();
    if (rendered.objectValue())
        rendered = withDescription(std::move(rendered), "Ergebnis des Befehls; fehlt bei Fehlern.");
    return objectSchema({{"ok", typed("boolean")},
                         {"action", typed("string")},
                         {"version", JSONObject{{"type", "integer"}, {"minimum", 1}}},
                         {"requestID", typed("string")},
                         {"output", std::move(rendered)},
                         {"error", std::move(error)},
                         {"context", std::move(context)},
                         {"undo", std::move(undo)},
                         {"job", std::move(job)}},
                        {"ok", "action"});
}

} // namespace MCPToolCatalog

} // namespace Wendmoor
