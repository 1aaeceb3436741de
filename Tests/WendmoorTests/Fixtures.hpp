#pragma once

// Descriptors of our own for the catalogue's rules, and a scripted transport for the server.

#include "Wendmoor/MCPServer.hpp"

#include <deque>
#include <functional>

namespace WendmoorTest {

using namespace CommandAPI;

// Members and elements by value (null when absent), so that no pointer into a temporary survives.
inline JSONValue member(const JSONValue& v, std::string_view key) {
    return v[key].value_or(nullptr);
}
inline JSONValue element(const JSONValue& v, std::size_t i) {
    const JSONArray* a = v.arrayValue();
    return a && i < a->size() ? (*a)[i] : JSONValue(nullptr);
}
// Follows a path one key at a time: an integral key indexes an array, another key names an object
// member. at(list, "result", "tools") takes the member "result" and calls itself on it with
// "tools".
template <class K, class... Ks> JSONValue at(const JSONValue& v, K key, Ks... rest) {
    JSONValue next;
    if constexpr (std::is_integral_v<K>)
        next = element(v, static_cast<std::size_t>(key));
    else
        next = member(v, key);
    if constexpr (sizeof...(rest) == 0)
        return next;
    else
        return at(next, rest...);
}

inline CommandDescriptor descriptor(std::string id, CommandPermission permission) {
    CommandDescriptor d;
    d.id = std::move(id);
    d.version = 2;
    d.title = "Titel " + d.id;
    d.summary = "Tut " + d.id + ".";
    d.permission = permission;
    d.inputSchema = JSONSchema::object({{"name", JSONSchema::string({.minLength = 1})}}, {"name"});
    d.outputSchema =
        JSONSchema::object({{"count", JSONSchema::integer({.minimum = 0.0})}}, {"count"}, "Zähler");
    return d;
}

struct ScriptedTransport : Wendmoor::MCPCommandTransport {
    std::vector<CommandRequest> seen;
    // By default the app succeeds with an empty output and echoes the requested version, or 1 if
    // none was requested.
    std::function<std::variant<CommandResponse, CommandIPC::CommandIPCError>(const CommandRequest&)> answer =
        [](const CommandRequest& r) {
            return CommandResponse::success(r, r.version.value_or(1), JSONObject{});
        };

    std::variant<CommandResponse, CommandIPC::CommandIPCError>
    perform(const CommandRequest& request) override {
        // Recorded before answering, so a request that ends in a failure is counted too.
        seen.push_back(request);
        return answer(request);
    }
};

// A value that satisfies the schema: required members only, lowest bounds, first allowed text.
inline JSONValue sampleOf(const JSONSchema& schema) {
    switch (schema.kind) {
    case JSONSchema::Kind::object: {
        JSONObject out;
        // Optional properties are left out. For the input schema of descriptor() this gives
        // {"name":"x"}: `name` is required and its minLength is 1.
        for (const auto& p : schema.properties)
            if (std::find(schema.required.begin(), schema.required.end(), p.name) != schema.required.end())
                out.set(p.name, sampleOf(p.schema));
        return out;
    }
    case JSONSchema::Kind::array:
        return JSONArray{};
    case JSONSchema::Kind::string:
        if (schema.allowed && !schema.allowed->empty())
            return schema.allowed->front();
        if (schema.format == "uuid")
            return "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
        return std::string(static_cast<std::size_t>(schema.minLength.value_or(1)), 'x');
    case JSONSchema::Kind::integer:
    case JSONSchema::Kind::number:
        // Rounded up so that an integer stays whole and not below a fractional minimum: 0.5 gives
        // 1.
        return std::ceil(schema.minimum.value_or(0));
    case JSONSchema::Kind::boolean:
        return false;
    }
    return nullptr;
}

} // namespace WendmoorTest
