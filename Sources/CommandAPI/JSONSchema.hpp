#pragma once

// The fixed subset of JSON Schema that describes command inputs and outputs: rendered for clients and
// checked with German findings. The check follows the schema, not the value, so its depth is the schema's.
//
// Checked against python3-jsonschema. Its recursive comparisons are written out, since clang 14 crashes on them
// defaulted (the fuzzing build compiles this module with clang).

#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CommandAPI {

struct JSONSchema {
    enum class Kind { object, array, string, integer, number, boolean };
    struct Property;

    Kind kind = Kind::object;
    bool nullable = false;
    std::optional<std::string> description;
    std::vector<Property> properties;
    std::vector<std::string> required;
    std::optional<std::int64_t> minLength;
    std::optional<std::int64_t> maxLength;
    std::optional<std::string> format;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<std::vector<std::string>> allowed;
    std::optional<std::int64_t> maxItems;
    bool open = false;
    std::vector<JSONSchema> itemSchemas; // at most one entry: the schema of every element

    struct StringOptions {
        std::optional<std::int64_t> minLength;
        std::optional<std::int64_t> maxLength;
        std::optional<std::vector<std::string>> allowed;
        std::optional<std::string> description;
    };
    struct Bounds {
        std::optional<double> minimum;
        std::optional<double> maximum;
        std::optional<std::string> description;
    };

    static JSONSchema make(Kind kind, std::optional<std::string> description = std::nullopt);
    static JSONSchema string(StringOptions options = {});
    static JSONSchema uuid(std::optional<std::string> description = std::nullopt);
    static JSONSchema integer(Bounds bounds = {});
    static JSONSchema number(Bounds bounds = {});
    static JSONSchema boolean(std::optional<std::string> description = std::nullopt);
    static JSONSchema object(std::vector<Property> properties, std::vector<std::string> required,
                             std::optional<std::string> description = std::nullopt);
    static JSONSchema array(JSONSchema items, std::optional<std::int64_t> maxItems = std::nullopt,
                            std::optional<std::string> description = std::nullopt);
    static JSONSchema anyObject(std::optional<std::string> description = std::nullopt);
    JSONSchema orNull() const;

    std::optional<JSONSchema> items() const;
    void setItems(std::optional<JSONSchema> schema);

    // The JSON Schema document.
    JSONValue json() const;
    // Every finding, in the order made; empty when the value is valid.
    std::vector<CommandIssue> validate(const JSONValue& value, const std::string& path = "") const;
    void check(const JSONValue& value, const std::string& path, std::vector<CommandIssue>& issues) const;

    bool operator==(const JSONSchema&) const;
};

struct JSONSchema::Property {
    std::string name;
    JSONSchema schema;
    bool operator==(const Property& other) const { return name == other.name && schema == other.schema; }
};

// Written out: clang 14 crashes on a defaulted comparison of this recursive type.
inline bool JSONSchema::operator==(const JSONSchema& other) const {
    return kind == other.kind && nullable == other.nullable && description == other.description &&
           properties == other.properties && required == other.required && minLength == other.minLength &&
           maxLength == other.maxLength && format == other.format && minimum == other.minimum &&
           maximum == other.maximum && allowed == other.allowed && maxItems == other.maxItems &&
           open == other.open && itemSchemas == other.itemSchemas;
}

} // namespace CommandAPI

template <> struct Base::JSON::EnumNames<CommandAPI::JSONSchema::Kind> {
    using E = CommandAPI::JSONSchema::Kind;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::object, "object"},   {E::array, "array"},   {E::string, "string"},
        {E::integer, "integer"}, {E::number, "number"}, {E::boolean, "boolean"}};
};
