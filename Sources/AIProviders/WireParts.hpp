#pragma once

// Small readers both wires share; they look members up in place instead of copying them out.

#include "AIProviders/ProviderSupport.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace AIProviders::WireParts {

// The member key of an object; null for anything else or a missing key.
inline const CommandAPI::JSONValue* member(const CommandAPI::JSONValue* value, std::string_view key) {
    const CommandAPI::JSONObject* object = value ? value->objectValue() : nullptr;
    return object ? object->find(key) : nullptr;
}

inline const std::string* text(const CommandAPI::JSONValue* value) {
    return value ? value->stringValue() : nullptr;
}

inline std::optional<std::int64_t> count(const CommandAPI::JSONValue* value) {
    return value ? integer(*value) : std::nullopt;
}

// The answer as JSON, or absent when it is none.
std::optional<CommandAPI::JSONValue> parsed(const std::string& data);

// status plus a blank and the provider's message when there is one.
std::string withMessage(std::string text, const std::optional<std::string>& message);

// The provider's "error" → "message", cleaned of the secret.
std::optional<std::string> providerMessage(const CommandAPI::JSONValue* answer,
                                           const std::optional<std::string>& secret);

} // namespace AIProviders::WireParts
