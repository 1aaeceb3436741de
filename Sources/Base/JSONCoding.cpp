#include "Base/JSONCoding.hpp"

#include "Base/JSONInPlace.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace Base::JSON {

using InPlace::isNode;
using InPlace::nodeOf;

namespace {
// A node read in place is a container; its reader is shared, so the const view is only a view.
InPlace::Node& mutableNode(const Value& v) {
    return const_cast<InPlace::Node&>(nodeOf(v));
}
bool isNodeObject(const Value& v) {
    return isNode(v) && *nodeOf(v).begin == '{';
}
bool isNodeArray(const Value& v) {
    return isNode(v) && *nodeOf(v).begin == '[';
}
bool isNodeText(const Value& v) {
    return isNode(v) && *nodeOf(v).begin == '"';
}

std::string describe(const std::string& path, const std::string& reason) {
    if (path.empty())
        return "JSON-Dokument ungültig: " + reason + ".";
    return "JSON-Dokument ungültig bei \xE2\x80\x9E" + path + "\xE2\x80\x9C: " + reason + ".";
}

const char* typeName(const Value& v) {
    if (isNode(v))
        return isNodeObject(v) ? "Objekt" : isNodeArray(v) ? "Liste" : "Text";
    switch (v.type()) {
    case Value::value_t::null:
        return "null";
    case Value::value_t::boolean:
        return "Wahrheitswert";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return "Zahl";
    case Value::value_t::string:
        return "Text";
    case Value::value_t::array:
        return "Liste";
    case Value::value_t::object:
        return "Objekt";
    default:
        return "unbekannter Typ";
    }
}

[[noreturn]] void mistyped(const Value& v, const char* expected) {
    throw DecodingError("", std::string(expected) + " erwartet, " + typeName(v) + " gefunden");
}

// Nesting is counted on the raw text so that a deep document never reaches the recursive parser.
bool nestingWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    return true;
}
} // namespace

DecodingError::DecodingError(std::string p, std::string r)
    : std::runtime_error(describe(p, r)), path(std::move(p)), reason(std::move(r)) {}

Document::Document() : value_(new Value()) {}
Document::~Document() {
    delete value_;
}
Document::Document(Document&& other) noexcept : value_(other.value_) {
    other.value_ = new Value();
}
Document& Document::operator=(Document&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
}

namespace {
[[noreturn]] void tooDeep(std::size_t maxDepth) {
    throw DecodingError("", "zu tief verschachtelt (mehr als " + std::to_string(maxDepth) + " Ebenen)");
}
[[noreturn]] void invalidAt(std::size_t byte) {
    throw DecodingError("", "kein gültiges JSON (Byte " + std::to_string(byte) + ")");
}
[[noreturn]] void outOfRange() {
    // For example a number beyond the range of a double ("1e999").
    throw DecodingError("", "kein gültiges JSON (Zahl außerhalb des Wertebereichs)");
}
} // namespace

Document parse(std::string_view text, std::size_t maxDepth) {
    if (!nestingWithin(text, maxDepth))
        tooDeep(maxDepth);
    Document doc;
    try {
        doc.root() = Value::parse(text.begin(), text.end());
    } catch (const Value::parse_error& e) {
        invalidAt(e.byte);
    } catch (const Value::exception&) {
        outOfRange();
    }
    return doc;
}

TextDocument::TextDocument(std::string_view text, std::size_t maxDepth) {
    auto reader = std::make_unique<InPlace::Reader>(text);
    InPlace::Refusal refusal;
    if (InPlace::check(text, maxDepth, reader->skips, &refusal)) {
        const char* p = text.data();
        if (!text.empty() && static_cast<unsigned char>(*p) == 0xEF)
            p += 3; // the byte order mark
        while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
            ++p;
        reader->root = reader->read(p);
        reader_ = reader.release();
        return;
    }
    // The checker names the fault as the library's parser would, in the same order (the nesting of the raw
    // text first): a refused text is not parsed again, and no tree is built for it.
    if (!nestingWithin(text, maxDepth))
        tooDeep(maxDepth);
    if (!refusal.unnamed && !refusal.tooDeep) {
        if (refusal.outOfRange)
            outOfRange();
        invalidAt(refusal.byte);
    }
    // A reason of the checker's own (a text beyond its 32-bit offsets): the library's parser decides, and
    // should it accept the text, its tree is read instead.
    tree_ = new Document(parse(text, maxDepth));
}

TextDocument::~TextDocument() {
    delete reader_;
    delete tree_;
}

const Value& TextDocument::root() const {
    return reader_ != nullptr ? reader_->root->value : tree_->root();
}

ElementMark markElements(const Value& container) {
    if (!isNode(container))
        return {};
    InPlace::Reader* reader = nodeOf(container).reader;
    const InPlace::Mark m = reader->mark();
    return {reader, m.nodes, m.entries, m.listings};
}

void releaseElementsOf(const ElementMark& mark) {
    mark.reader->release({mark.nodes, mark.entries, mark.listings});
}

std::string write(const Value& value, bool pretty) {
    try {
        return pretty ? value.dump(2) : value.dump();
    } catch (const Value::type_error&) {
        throw EncodingError("Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden.");
    }
}

void setNull(Value& v) {
    v = nullptr;
}
void setBool(Value& v, bool b) {
    v = b;
}
void setInt(Value& v, std::int64_t i) {
    v = i;
}
void setUInt(Value& v, std::uint64_t u) {
    v = u;
}
void setDouble(Value& v, double d) {
    if (!std::isfinite(d))
        throw EncodingError("Eine Zahl ist nicht endlich und kann nicht als JSON geschrieben werden.");
    v = d;
}
void setFloat(Value& v, float f) {
    if (!std::isfinite(f))
        throw EncodingError("Eine Zahl ist nicht endlich und kann nicht als JSON geschrieben werden.");
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
    double shortest = static_cast<double>(f);
    // The exact value stays where the shorter text would not read back as the same float.
    double parsed = 0;
    if (ec == std::errc() && std::from_chars(buffer, end, parsed).ec == std::errc() &&
        std::fabs(parsed) <= static_cast<double>(std::numeric_limits<float>::max()) &&
        static_cast<float>(parsed) == f)
        shortest = parsed;
    v = shortest;
}
void setString(Value& v, std::string_view s) {
    v = std::string(s);
}
void setArray(Value& v, std::size_t reserve) {
    v = Value::array();
    if (reserve > 0)
        v.get_ref<Value::array_t&>().reserve(reserve);
}
void setObject(Value& v) {
    v = Value::object();
}
Value& appendElement(Value& array) {
    if (!array.is_array())
        array = Value::array();
    array.push_back(nullptr);
    return array.back();
}
Value& member(Value& object, std::string_view key) {
    if (!object.is_object())
        object = Value::object();
    return object[std::string(key)];
}

bool isNull(const Value& v) {
    return v.is_null();
}
bool isObject(const Value& v) {
    return v.is_object() || isNodeObject(v);
}
bool isArray(const Value& v) {
    return v.is_array() || isNodeArray(v);
}
bool isString(const Value& v) {
    return v.is_string() || isNodeText(v);
}

void requireObject(const Value& v) {
    if (!v.is_object() && !isNodeObject(v))
        mistyped(v, "Objekt");
}

const Value* find(const Value& object, std::string_view key) {
    if (isNodeObject(object))
        return nodeOf(object).reader->find(mutableNode(object), key);
    requireObject(object);
    const auto& obj = object.get_ref<const Value::object_t&>();
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &it->second;
}

std::size_t arraySize(const Value& array) {
    if (isNodeArray(array))
        return nodeOf(array).reader->size(mutableNode(array));
    if (!array.is_array())
        mistyped(array, "Liste");
    return array.size();
}

const Value& element(const Value& array, std::size_t index) {
    if (isNodeArray(array))
        return nodeOf(array).reader->element(mutableNode(array), index);
    return array[index];
}

bool getBool(const Value& v) {
    if (!v.is_boolean())
        mistyped(v, "Wahrheitswert");
    return v.get<bool>();
}

std::int64_t getInt(const Value& v, std::int64_t min, std::int64_t max) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        std::int64_t i = v.get<std::int64_t>();
        if (i < min || i > max)
            throw DecodingError("", "Zahl " + std::to_string(i) + " außerhalb des Wertebereichs");
        return i;
    }
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        if (max < 0 || u > static_cast<std::uint64_t>(max))
            throw DecodingError("", "Zahl " + std::to_string(u) + " außerhalb des Wertebereichs");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d)
            throw DecodingError("", "ganze Zahl erwartet, Bruchzahl gefunden");
        // Both bounds as doubles: max may round up to 2^63, so the upper test is strict.
        if (d < static_cast<double>(min) || d >= static_cast<double>(max) + 1.0 || d >= 9223372036854775808.0)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        auto i = static_cast<std::int64_t>(d);
        if (i < min || i > max)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        return i;
    }
    mistyped(v, "ganze Zahl");
}

std::uint64_t getUInt(const Value& v, std::uint64_t max) {
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        if (u > max)
            throw DecodingError("", "Zahl " + std::to_string(u) + " außerhalb des Wertebereichs");
        return u;
    }
    if (v.is_number_integer()) // negative
        throw DecodingError("", "Zahl außerhalb des Wertebereichs");
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d)
            throw DecodingError("", "ganze Zahl erwartet, Bruchzahl gefunden");
        if (d < 0 || d >= 18446744073709551616.0)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        auto u = static_cast<std::uint64_t>(d);
        if (u > max)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        return u;
    }
    mistyped(v, "ganze Zahl");
}

double getDouble(const Value& v) {
    if (!v.is_number())
        mistyped(v, "Zahl");
    return v.get<double>();
}

float getFloat(const Value& v) {
    double d = getDouble(v);
    // Up to half a unit beyond the largest float still rounds to it; farther out the cast is undefined.
    const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    if (!(std::fabs(d) < limit))
        throw DecodingError("", "Zahl außerhalb des Wertebereichs");
    // The cast is defined only within the float range; what lies above rounds to the largest float.
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::fabs(d) > largest)
        d = std::copysign(largest, d);
    return static_cast<float>(d);
}

const std::string& getString(const Value& v) {
    if (isNodeText(v))
        return InPlace::textOf(nodeOf(v));
    if (!v.is_string())
        mistyped(v, "Text");
    return v.get_ref<const std::string&>();
}

void forEachMember(const Value& object, void (*callback)(void*, const std::string&, const Value&),
                   void* context) {
    requireObject(object);
    if (isNode(object)) {
        InPlace::Node& node = mutableNode(object);
        InPlace::Reader& reader = *node.reader;
        if (!node.listed)
            reader.list(node);
        // Entries are read by index: decoding a member lists more containers and may move the table.
        const ElementMark mark = markElements(object);
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const InPlace::Entry entry = reader.entries[node.first + i];
            callback(context, std::string(entry.key), entry.node->value);
            releaseElements(mark);
        }
        return;
    }
    for (const auto& [k, v] : object.get_ref<const Value::object_t&>())
        callback(context, k, v);
}

void fail(const std::string& what) {
    throw DecodingError("", what);
}

void rethrowWithKey(std::string_view key) {
    try {
        throw;
    } catch (const DecodingError& e) {
        std::string path(key);
        if (!e.path.empty())
            path += (e.path.front() == '[' ? "" : ".") + e.path;
        throw DecodingError(path, e.reason);
    }
}

void rethrowWithIndex(std::size_t index) {
    try {
        throw;
    } catch (const DecodingError& e) {
        std::string path = "[" + std::to_string(index) + "]";
        if (!e.path.empty())
            path += (e.path.front() == '[' ? "" : ".") + e.path;
        throw DecodingError(path, e.reason);
    }
}

void Coder<UUID>::encode(Value& out, const UUID& v) {
    out = v.text();
}
UUID Coder<UUID>::decode(const Value& in) {
    const std::string_view text = isNodeText(in) ? InPlace::textViewOf(nodeOf(in)) : getString(in);
    if (auto id = UUID::parse(text))
        return *id;
    throw DecodingError("", "ungültige UUID \"" + std::string(text.substr(0, 64)) + "\"");
}

void Coder<Bytes>::encode(Value& out, const Bytes& v) {
    out = base64Encode(v);
}
Bytes Coder<Bytes>::decode(const Value& in) {
    if (auto bytes = base64Decode(isNodeText(in) ? InPlace::textViewOf(nodeOf(in)) : getString(in)))
        return std::move(*bytes);
    throw DecodingError("", "ungültige Base64-Daten");
}

} // namespace Base::JSON
