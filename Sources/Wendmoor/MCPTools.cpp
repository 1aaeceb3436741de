/*
 * Turns command descriptors into the tool entries a client gets to see, and tool arguments into
 * command requests. The catalog builds its MCPTool list from the registry on first use; the
 * constructor wraps a command's output schema in the common reply envelope from responseSchema,
 * then has publishedOutputSchema shrink and name it. json later picks the fields by protocol
 * version. Schemas are JSON trees compared by their encoded text, and both the catalog and the
 * published schemas are kept for the life of the process.
 */
#include "Wendmoor/MCPTools.hpp"

#include "CommandIPC/CommandIPC.hpp"

#include "Base/SHA256.hpp"

#include <functional>
#include <map>
#include <mutex>

namespace Wendmoor {

using namespace CommandAPI;

namespace {

JSONValue typed(const char* type) {
    return JSONObject{{"type", type}};
}

// The schema must be a JSON object: objectValue() is dereferenced unchecked, here and in
// withFormat. Callers with a schema of unknown shape test it first, as responseSchema does.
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
    // Closed on purpose: a member not listed in properties makes a value invalid, so a new reply
    // field has to be added to the schema too.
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

// The members of a schema node that hold subschemas, each passed through child; everything else is copied.
JSONValue mapSubschemas(const JSONValue& schema, const std::function<JSONValue(const JSONValue&)>& child) {
    const JSONObject* node = schema.objectValue();
    if (!node)
        return schema;
    JSONObject out;
    for (const auto& [key, value] : *node) {
        // Below properties and $defs the keys are free names, not keywords, so a property that
        // happens to be called "items" still goes through child as a schema of its own. An
        // additionalProperties of false is no object and ends in the plain copy.
        if ((key == "properties" || key == "$defs") && value.objectValue()) {
            JSONObject mapped;
            for (const auto& [name, sub] : *value.objectValue())
                mapped.set(name, child(sub));
            out.set(key, std::move(mapped));
        } else if ((key == "items" || key == "additionalProperties") && value.objectValue()) {
            out.set(key, child(value));
        } else if ((key == "anyOf" || key == "oneOf" || key == "allOf") && value.arrayValue()) {
            JSONArray mapped;
            for (const auto& sub : *value.arrayValue())
                mapped.push_back(child(sub));
            out.set(key, std::move(mapped));
        } else {
            out.set(key, value);
        }
    }
    return out;
}

// Counts object subschemas at every depth, keyed by their encoded text, and adds to what counts
// already holds. The root itself is not counted. mapSubschemas serves only as the walk here; the
// tree it builds from the null results is dropped.
void countSubschemas(const JSONValue& schema, std::map<std::string, int>& counts) {
    mapSubschemas(schema, [&](const JSONValue& sub) {
        if (sub.objectValue()) {
            ++counts[JSONCoding::data(sub)];
            countSubschemas(sub, counts);
        }
        return JSONValue();
    });
}

JSONValue replaced(const JSONValue& schema, const std::string& text, const JSONValue& ref) {
    return mapSubschemas(schema, [&](const JSONValue& sub) {
        // A match is replaced whole and not searched further, since a text cannot contain itself.
        // The root is never compared, so the caller always keeps a schema and not a bare
        // reference.
        return JSONCoding::data(sub) == text ? ref : replaced(sub, text, ref);
    });
}

// A subschema that occurs more than once in one tool's schema (the job's time stamps, ids and states, the
// error object) is written once under $defs and referred to from its places, where that makes the text
// shorter. MCP clients read each tool's schema on its own, so nothing is shared between tools.
JSONValue withSharedParts(JSONValue schema) {
    JSONObject defs;
    for (int next = 1;; ++next) {
        std::map<std::string, int> counts;
        countSubschemas(schema, counts);
        // Bodies already moved to $defs are searched as well, so a part repeated inside them can
        // still be shared and definitions may refer to one another.
        for (const auto& [name, body] : defs)
            countSubschemas(body, counts);
        const std::string name = "d" + std::to_string(next);
        const JSONValue ref = JSONObject{{"$ref", "#/$defs/" + name}};
        const auto refSize = static_cast<long>(JSONCoding::data(ref).size());
        const std::string* best = nullptr;
        long bestSaving = 0;
        for (const auto& [text, count] : counts) {
            const auto size = static_cast<long>(text.size());
            // Bytes saved at the places of use, less the cost of the definition. With a 21-byte
            // ref and a two-letter name, a 100-byte part used 3 times saves 3 * 79 - 106 = 131; a
            // 30-byte part used twice gives 2 * 9 - 36 = -18 and stays inline. Refs from earlier
            // rounds are counted too, but are no longer than the new ref and so never win.
            const long saving = count * (size - refSize) - (size + static_cast<long>(name.size()) + 4);
            // The strict comparison over a sorted map lets the first text win a tie, so equal
            // input gives equal output, on which the content-based $id depends.
            if (count > 1 && saving > bestSaving) {
                best = &text;
                bestSaving = saving;
            }
        }
        if (!best)
            break;
        schema = replaced(schema, *best, ref);
        JSONObject rewritten;
        for (const auto& [n, body] : defs)
            rewritten.set(n, replaced(body, *best, ref));
        // The new body is added after the rewriting of the old ones. best points into counts, so
        // all uses of it must stay within this round.
        rewritten.set(name, JSONCoding::value(*best));
        defs = std::move(rewritten);
    }
    if (!defs.empty())
        schema.objectValue()->set("$defs", std::move(defs));
    return schema;
}

// The output schema as published: shared parts under $defs, and an $id named by its content. The SDK
// client compiles a schema with an $id once and finds it again by that id, so the twenty tools that answer
// with the job record cost one compilation, and a later tools/list none; a changed schema gets a new id.
JSONValue publishedOutputSchema(const JSONValue& envelope) {
    static std::mutex lock;
    static std::map<std::string, JSONValue> published;
    const std::string text = JSONCoding::data(envelope);
    // Held while a missing schema is built, so a second thread asking for the same text waits for
    // the finished entry instead of seeing the empty one.
    std::lock_guard guard(lock);
    auto [it, added] = published.try_emplace(text);
    if (added) {
        JSONValue schema = withSharedParts(envelope);
        // Hashed before $id is set, because the id cannot be part of its own input. Equal
        // envelopes share one entry and therefore one id.
        const std::string id = Base::SHA256::hex(Base::SHA256::of(JSONCoding::data(schema))).substr(0, 32);
        schema.objectValue()->set("$id", "urn:brisolette-pro:mcp-output:" + id);
        it->second = std::move(schema);
    }
    return it->second;
}

} // namespace

// outputSchema reads the descriptor from tool, as the parameter has been moved away by then.
// Members are initialised in the order the class declares them, so tool must be declared before
// outputSchema.
MCPTool::MCPTool(CommandDescriptor descriptor)
    : tool(std::move(descriptor)),
      outputSchema(publishedOutputSchema(MCPToolCatalog::responseSchema(tool.descriptor.outputSchema))) {}

JSONValue MCPTool::annotations() const {
    JSONObject hints{{"title", descriptor().title}, {"openWorldHint", false}};
    if (descriptor().permission == CommandPermission::write) {
        hints.set("readOnlyHint", false);
        // A write command in neither list counts as destructive and not repeatable, the cautious
        // default for new ones. session.save, for instance, gets destructiveHint true and
        // idempotentHint true; edit.undo gets false for both.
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
    // Versions are ISO dates, so comparing them as text orders them by time. A 2024-11-05 client
    // gets name, description and inputSchema only, a 2025-03-26 client annotations as well, later
    // ones also title and outputSchema.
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
    // The registry is asked once, at the first call. The vector is not changed afterwards, so the
    // pointers that tool() returns stay valid.
    static const std::vector<MCPTool> all = tools(CommandRegistry::available());
    return all;
}

const MCPTool* tool(std::string_view name) {
    for (const auto& t : tools())
        if (t.name() == name)
            return &t;
    return nullptr;
}

// Command codes and IPC codes together, since a failed link is also reported as a tool result and
// its code must fit the enum in responseSchema.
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
    // These are command ids with a dot, as in descriptor().id; the tool is spelled edit_undo in
    // the schema texts below.
    static const std::set<std::string, std::less<>> ids = {"tracks.rename", "edit.undo", "edit.commit",
                                                           "media.import"};
    return ids;
}

const std::set<std::string, std::less<>>& idempotentWrites() {
    static const std::set<std::string, std::less<>> ids = {"tracks.rename", "edit.commit", "session.save",
                                                           "session.open"};
    return ids;
}

// One envelope covers success and failure: only ok and action are required, so a reply may leave
// out output, error, context, undo or job. Members that are present must still match their own
// schema.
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
