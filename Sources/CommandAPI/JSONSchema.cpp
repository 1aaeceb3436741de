/*
 * Builds schema nodes, renders them as JSON Schema and checks values against the same nodes. The
 * kind of a node decides which of its other fields matter. json() and check() both walk the tree
 * recursively and have to interpret each field alike, otherwise callers would be shown other rules
 * than those applied. validate() gathers the issues of the whole tree in one list, so a bad field
 * does not hide its neighbours; an empty path stands for the root.
 */
#include "CommandAPI/JSONSchema.hpp"

#include "Base/Unicode.hpp"

#include <charconv>
#include <cmath>

namespace CommandAPI {

// The static factories below all start here and then set only their own constraints. A constraint
// left unset is neither rendered nor checked.
JSONSchema JSONSchema::make(Kind kind, std::optional<std::string> description) {
    JSONSchema s;
    s.kind = kind;
    s.description = std::move(description);
    return s;
}

JSONSchema JSONSchema::string(StringOptions options) {
    JSONSchema s = make(Kind::string, std::move(options.description));
    s.minLength = options.minLength;
    s.maxLength = options.maxLength;
    s.allowed = std::move(options.allowed);
    return s;
}

JSONSchema JSONSchema::uuid(std::optional<std::string> description) {
    JSONSchema s = make(Kind::string, std::move(description));
    // check() compares against this exact text; a different format would be rendered by json() but
    // not enforced.
    s.format = "uuid";
    return s;
}

JSONSchema JSONSchema::integer(Bounds bounds) {
    JSONSchema s = make(Kind::integer, std::move(bounds.description));
    s.minimum = bounds.minimum;
    s.maximum = bounds.maximum;
    return s;
}

JSONSchema JSONSchema::number(Bounds bounds) {
    JSONSchema s = make(Kind::number, std::move(bounds.description));
    s.minimum = bounds.minimum;
    s.maximum = bounds.maximum;
    return s;
}

JSONSchema JSONSchema::boolean(std::optional<std::string> description) {
    return make(Kind::boolean, std::move(description));
}

JSONSchema JSONSchema::object(std::vector<Property> properties, std::vector<std::string> required,
                              std::optional<std::string> description) {
    JSONSchema s = make(Kind::object, std::move(description));
    s.properties = std::move(properties);
    // Each name here should also appear among the properties: check() reports a member without a
    // property as unknown, so a required name missing there could not be satisfied.
    s.required = std::move(required);
    return s;
}

JSONSchema JSONSchema::array(JSONSchema items, std::optional<std::int64_t> maxItems,
                             std::optional<std::string> description) {
    JSONSchema s = make(Kind::array, std::move(description));
    // Holds no element or one. A vector can contain the class it belongs to, whereas a
    // std::optional of the class itself could not be a member by value.
    s.itemSchemas.push_back(std::move(items));
    s.maxItems = maxItems;
    return s;
}

JSONSchema JSONSchema::anyObject(std::optional<std::string> description) {
    JSONSchema s = make(Kind::object, std::move(description));
    // An open object accepts any members; check() returns before looking at them.
    s.open = true;
    return s;
}

JSONSchema JSONSchema::orNull() const {
    // Works on a copy, so a shared schema can be made nullable in one place and stay strict
    // elsewhere.
    JSONSchema s = *this;
    s.nullable = true;
    return s;
}

std::optional<JSONSchema> JSONSchema::items() const {
    if (itemSchemas.empty())
        return std::nullopt;
    // Hands out a copy; changes to it reach the node only through setItems().
    return itemSchemas.front();
}

void JSONSchema::setItems(std::optional<JSONSchema> schema) {
    itemSchemas.clear();
    if (schema)
        itemSchemas.push_back(std::move(*schema));
}

JSONValue JSONSchema::json() const {
    JSONObject out;
    std::string typeText(Base::JSON::wireName(kind));
    if (nullable)
        out.set("type", JSONArray{typeText, "null"});
    else
        out.set("type", typeText);
    if (description)
        out.set("description", *description);
    // Open objects skip this block, because JSON Schema admits any member when
    // additionalProperties is not given.
    if (kind == Kind::object && !open) {
        JSONObject rendered;
        for (const auto& p : properties)
            if (!rendered.contains(p.name)) // the first of two equal names wins
                rendered.set(p.name, p.schema.json());
        out.set("properties", std::move(rendered));
        JSONArray names(required.begin(), required.end());
        out.set("required", std::move(names));
        out.set("additionalProperties", false);
    }
    if (minLength)
        out.set("minLength", *minLength);
    if (maxLength)
        out.set("maxLength", *maxLength);
    if (format)
        out.set("format", *format);
    if (minimum)
        out.set("minimum", *minimum);
    if (maximum)
        out.set("maximum", *maximum);
    if (allowed) {
        JSONArray values;
        // In JSON Schema an enum restricts null as well, so a nullable string has to list null
        // here or the type's permission would have no effect.
        if (nullable)
            values.emplace_back(nullptr);
        for (const auto& a : *allowed)
            values.emplace_back(a);
        out.set("enum", std::move(values));
    }
    if (!itemSchemas.empty())
        out.set("items", itemSchemas.front().json());
    if (maxItems)
        out.set("maxItems", *maxItems);
    return out;
}

namespace {

std::string label(const std::string& path) {
    return path.empty() ? "$" : path;
}

// At the root the name stands alone, and below it the parts are joined: "selection" and "range"
// give "selection.range".
std::string memberPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// A bound as text: integral values as integers, others in their shortest round-trip form.
std::string boundText(double bound) {
    char buffer[64];
    // The limit of 9.2e18 lies just under 2^63, so the cast to int64_t stays in range. Going
    // through an integer avoids exponents: 100000 is written as "100000", where the shortest form
    // of the double would be "1e+05". A bound such as 0.5 takes the last branch.
    std::to_chars_result r;
    if (std::floor(bound) == bound && std::fabs(bound) < 9.2e18)
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(bound));
    else if (std::floor(bound) == bound)
        r = std::to_chars(buffer, buffer + sizeof buffer, bound, std::chars_format::fixed);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, bound);
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    return std::string(buffer, r.ptr);
}

bool isCanonicalUUID(const std::string& text) {
    return Base::UUID::parse(text).has_value(); // 36 characters, hyphens at 8-4-4-4-12, either case
}

std::size_t scalarCount(const std::string& text) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped, so "äh" with a
    // precomposed ä has 3 bytes and counts as 2. A combining mark counts as a character of its
    // own.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool fits(JSONSchema::Kind kind, const JSONValue& value) {
    switch (kind) {
    case JSONSchema::Kind::object:
        return value.kind() == JSONValue::Kind::object;
    case JSONSchema::Kind::array:
        return value.kind() == JSONValue::Kind::array;
    case JSONSchema::Kind::string:
        return value.kind() == JSONValue::Kind::string;
    // JSON has a single number type, so both kinds accept it here; check() separates whole numbers
    // from fractions later.
    case JSONSchema::Kind::integer:
    case JSONSchema::Kind::number:
        return value.kind() == JSONValue::Kind::number;
    case JSONSchema::Kind::boolean:
        return value.kind() == JSONValue::Kind::boolean;
    }
    return false;
}

} // namespace

std::vector<CommandIssue> JSONSchema::validate(const JSONValue& value, const std::string& path) const {
    std::vector<CommandIssue> issues;
    check(value, path, issues);
    return issues;
}

void JSONSchema::check(const JSONValue& value, const std::string& path,
                       std::vector<CommandIssue>& issues) const {
    // Null is settled before the kind, as it would fit none of them. A required field that is
    // present but null passes the test for missing fields and is reported here instead, unless its
    // schema is nullable.
    if (value.isNull()) {
        if (!nullable)
            issues.push_back({label(path), "Wert fehlt (null ist hier nicht erlaubt)."});
        return;
    }
    // Returning on a mismatch is what lets the branches below dereference objectValue(),
    // arrayValue(), stringValue() and numberValue() without testing them.
    if (!fits(kind, value)) {
        issues.push_back({label(path), std::string(Base::JSON::wireName(kind)) + " erwartet, " +
                                           std::string(value.typeName()) + " erhalten."});
        return;
    }
    switch (kind) {
    case Kind::object: {
        if (open)
            return;
        const JSONObject& object = *value.objectValue();
        for (const auto& name : required)
            if (!object.contains(name))
                issues.push_back({memberPath(path, name), "Pflichtfeld fehlt."});
        for (const auto& [key, member] : object) { // ascending code points
            const Property* property = nullptr;
            // Stops at the first matching property, in line with json(), which renders the first
            // of two equal names.
            for (const auto& p : properties)
                if (canonicallyEqual(p.name, key)) {
                    property = &p;
                    break;
                }
            if (property)
                property->schema.check(member, memberPath(path, key), issues);
            else
                issues.push_back({memberPath(path, key), "Unbekanntes Feld."});
        }
        return;
    }
    case Kind::array: {
        const JSONArray& array = *value.arrayValue();
        // Too many entries do not end the check; the elements are still examined and can add
        // issues of their own.
        if (maxItems && static_cast<std::int64_t>(array.size()) > *maxItems)
            issues.push_back({label(path), "Höchstens " + std::to_string(*maxItems) + " Einträge."});
        if (itemSchemas.empty())
            return;
        const JSONSchema& item = itemSchemas.front();
        // label() makes the root visible, so elements of a root array are called "$[0]", while
        // those of a member are called "clips[0]" and their fields "clips[0].id".
        const std::string prefix = label(path) + "[";
        for (std::size_t i = 0; i < array.size(); ++i)
            item.check(array[i], prefix + std::to_string(i) + "]", issues);
        return;
    }
    case Kind::string: {
        const std::string& text = *value.stringValue();
        auto n = static_cast<std::int64_t>(scalarCount(text));
        // A minimum of 1 gets its own wording, since only an empty text can fall below it.
        if (minLength && n < *minLength)
            issues.push_back({label(path), *minLength == 1
                                               ? std::string("Darf nicht leer sein.")
                                               : "Mindestens " + std::to_string(*minLength) + " Zeichen."});
        if (maxLength && n > *maxLength)
            issues.push_back({label(path), "Höchstens " + std::to_string(*maxLength) + " Zeichen."});
        if (format && *format == "uuid" && !isCanonicalUUID(text))
            issues.push_back({label(path), "Keine gültige UUID."});
        if (allowed) {
            bool found = false;
            for (const auto& a : *allowed)
                if (canonicallyEqual(a, text)) {
                    found = true;
                    break;
                }
            if (!found) {
                std::string message = "Erlaubt: ";
                for (std::size_t i = 0; i < allowed->size(); ++i)
                    message += (i > 0 ? ", " : "") + (*allowed)[i];
                issues.push_back({label(path), message + "."});
            }
        }
        return;
    }
    case Kind::integer:
    case Kind::number: {
        double n = *value.numberValue();
        // floor() leaves infinity unchanged, so the comparison alone would let it pass as a whole
        // number; hence the isfinite test. 3.0 is accepted as an integer, 3.5 is not.
        if (kind == Kind::integer && (!std::isfinite(n) || std::floor(n) != n)) {
            issues.push_back({label(path), "Ganze Zahl erwartet."});
            return;
        }
        if (kind == Kind::number && !std::isfinite(n)) {
            issues.push_back({label(path), "Endliche Zahl erwartet."});
            return;
        }
        // Both bounds are inclusive. The returns above matter here: a NaN makes both comparisons
        // false and would otherwise pass without an issue.
        if (minimum && n < *minimum)
            issues.push_back({label(path), "Mindestens " + boundText(*minimum) + "."});
        if (maximum && n > *maximum)
            issues.push_back({label(path), "Höchstens " + boundText(*maximum) + "."});
        return;
    }
    case Kind::boolean:
        return;
    }
}

} // namespace CommandAPI
