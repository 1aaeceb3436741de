#pragma once

// The Command API's one JSON tree and its coding. The tree is our own (not the parser library's), so the
// writer alone decides how numbers, key order and "/" come out: every text the API writes has sorted keys
// at every depth, "/" as itself, and integral numbers below 2^53 as plain integers.
//
// Six alternatives. Objects are a map ordered by code points whose keys are unique under canonical equivalence, so
// "ä" and "a" + U+0308 are one member; an object keeps the NFC form of each key not in NFC beside it, so a lookup
// costs one normalisation however many such keys there are. The reader (JSONCoding::value) is strict and our own:
// UTF-8 and surrogates checked, every number beyond a double's range refused, true underflow read as 0, nesting
// capped (a large frame could nest hundreds of thousands deep). It reads the command wire: requests, the IPC frames,
// Wendmoor's JSON-RPC lines and the cloud providers' answers. Numbers and escapes are scanned by
// Base/JSONGrammar.hpp, as in Base's in-place reader; both readers are held against Python's json.loads
// (ReadersAgainstPythonTests). Other numbers are written in Python's shortest form, so the bytes equal
// json.dumps(sort_keys=True, separators=(",",":"), ensure_ascii=False), checked with /usr/bin/python3. Records
// implement JSONValue toJSON() const / static T fromJSON(const JSONValue&) with the helpers of JSONFields.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace CommandAPI {

class JSONValue;
using JSONArray = std::vector<JSONValue>;

// Members of an object, written in ascending key order (code points). Keys are unique under Unicode
// canonical equivalence: "ä" and "a" + U+0308 name the same member; the spelling first stored is kept.
class JSONObject {
  public:
    using Map = std::map<std::string, JSONValue, std::less<>>;

    JSONObject() = default;
    JSONObject(std::initializer_list<std::pair<const std::string, JSONValue>> members);

    // Stores value under key, replacing a member of an equivalent key.
    void set(std::string key, JSONValue value);
    const JSONValue* find(std::string_view key) const;
    JSONValue* find(std::string_view key);
    bool erase(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    Map::const_iterator begin() const { return members_.begin(); }
    Map::const_iterator end() const { return members_.end(); }
    const Map& members() const { return members_; }

    friend bool operator==(const JSONObject& a, const JSONObject& b);

  private:
    Map::const_iterator locate(std::string_view key) const;
    Map members_;
    // The NFC form of each stored key that is not in NFC, to that key: a lookup costs one normalisation
    // however many such keys there are. While empty, an exact lookup suffices for a key in NFC.
    std::map<std::string, std::string, std::less<>> unnormalised_;
};

class JSONValue {
  public:
    // The alternatives in their fixed order.
    enum class Kind { boolean, number, string, array, object, null };

    JSONValue() : storage_(std::nullptr_t{}) {}
    JSONValue(std::nullptr_t) : storage_(std::nullptr_t{}) {}
    JSONValue(bool b) : storage_(b) {}
    template <class N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, char>) JSONValue(N n)
        : storage_(static_cast<double>(n)) {}
    JSONValue(std::string s) : storage_(std::move(s)) {}
    JSONValue(std::string_view s) : storage_(std::string(s)) {}
    JSONValue(const char* s) : storage_(std::string(s)) {}
    JSONValue(JSONArray a) : storage_(std::move(a)) {}
    JSONValue(JSONObject o) : storage_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    // "boolean", "number", "string", "array", "object" or "null".
    std::string_view typeName() const;

    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const double* numberValue() const { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const JSONArray* arrayValue() const { return std::get_if<JSONArray>(&storage_); }
    const JSONObject* objectValue() const { return std::get_if<JSONObject>(&storage_); }
    JSONArray* arrayValue() { return std::get_if<JSONArray>(&storage_); }
    JSONObject* objectValue() { return std::get_if<JSONObject>(&storage_); }

    // The member under key of an object; absent for a missing key and for every other alternative.
    std::optional<JSONValue> operator[](std::string_view key) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

  private:
    std::variant<bool, double, std::string, JSONArray, JSONObject, std::nullptr_t> storage_;
};

// Text equality under Unicode canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The coding's own failure: unreadable text, a non-finite number on writing, or a value that breaks a
// record's JSON form. `path` names the place ("steps[2].input").
struct JSONCodingError : std::runtime_error {
    std::string path;
    std::string reason;
    JSONCodingError(std::string path, std::string reason);
};

// ---- record coding ----

template <class T, class Enable = void> struct JSONCoder;

template <class T>
concept JSONRecord = requires(const T& t, const JSONValue& v) {
    { t.toJSON() } -> std::same_as<JSONValue>;
    { T::fromJSON(v) } -> std::same_as<T>;
};

namespace JSONCoding {

inline constexpr std::size_t maximumDepth = 512;

// UTF-8 JSON text of value: sorted keys, "/" unescaped; pretty indents by two spaces.
std::string data(const JSONValue& value, bool pretty = false);
// Exactly one JSON value (surrounding white space allowed), nested at most maximumDepth deep.
JSONValue value(std::string_view text);

template <class T> JSONValue valueOf(const T& record) {
    return JSONCoder<T>::encode(record);
}

// Throws when the value holds a non-finite number anywhere (it could not be written as text).
void requireFinite(const JSONValue& value);

template <class T> T decode(const JSONValue& value) {
    requireFinite(value);
    return JSONCoder<T>::decode(value);
}

[[noreturn]] void fail(std::string reason);
[[noreturn]] void rethrowWithKey(std::string_view key);
[[noreturn]] void rethrowWithIndex(std::size_t index);
const JSONObject& requireObject(const JSONValue& value);

} // namespace JSONCoding

template <JSONRecord T> struct JSONCoder<T> {
    static JSONValue encode(const T& v) { return v.toJSON(); }
    static T decode(const JSONValue& v) { return T::fromJSON(v); }
};

template <> struct JSONCoder<JSONValue> {
    static JSONValue encode(const JSONValue& v) {
        JSONCoding::requireFinite(v);
        return v;
    }
    static JSONValue decode(const JSONValue& v) { return v; }
};

template <> struct JSONCoder<bool> {
    static JSONValue encode(bool v) { return v; }
    static bool decode(const JSONValue& v);
};

template <> struct JSONCoder<double> {
    static JSONValue encode(double v);
    static double decode(const JSONValue& v);
};

// Integers travel as numbers; reading accepts only integral numbers inside the type's range.
double integralNumber(const JSONValue& v, double lowest, double highestExclusive);

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct JSONCoder<I> {
    static JSONValue encode(I v) { return static_cast<double>(v); }
    static I decode(const JSONValue& v) {
        double lowest = static_cast<double>(std::numeric_limits<I>::min());
        double highest = std::ldexp(1.0, std::numeric_limits<I>::digits); // 2^63 for int64_t
        return static_cast<I>(integralNumber(v, lowest, highest));
    }
};

template <> struct JSONCoder<std::string> {
    static JSONValue encode(const std::string& v) { return v; }
    static std::string decode(const JSONValue& v);
};

template <> struct JSONCoder<Base::UUID> {
    static JSONValue encode(const Base::UUID& v) { return v.text(); }
    static Base::UUID decode(const JSONValue& v);
};

template <Base::JSON::NamedEnum E> struct JSONCoder<E> {
    static JSONValue encode(E v) { return std::string(Base::JSON::wireName(v)); }
    static E decode(const JSONValue& v) {
        const std::string text = JSONCoder<std::string>::decode(v);
        if (auto e = Base::JSON::fromWireName<E>(text))
            return *e;
        JSONCoding::fail("unbekannter Wert \"" + text + "\"");
    }
};

template <class T> struct JSONCoder<std::vector<T>> {
    static JSONValue encode(const std::vector<T>& v) {
        JSONArray out;
        out.reserve(v.size());
        for (const auto& e : v)
            out.push_back(JSONCoder<T>::encode(e));
        return out;
    }
    static std::vector<T> decode(const JSONValue& v) {
        const JSONArray* array = v.arrayValue();
        if (array == nullptr)
            JSONCoding::fail("Array erwartet");
        std::vector<T> out;
        out.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            try {
                out.push_back(JSONCoder<T>::decode((*array)[i]));
            } catch (...) {
                JSONCoding::rethrowWithIndex(i);
            }
        }
        return out;
    }
};

template <class T> struct JSONCoder<std::set<T>> {
    static JSONValue encode(const std::set<T>& v) {
        JSONArray out;
        for (const auto& e : v)
            out.push_back(JSONCoder<T>::encode(e));
        return out;
    }
    static std::set<T> decode(const JSONValue& v) {
        auto items = JSONCoder<std::vector<T>>::decode(v);
        return std::set<T>(items.begin(), items.end());
    }
};

template <class T> struct JSONCoder<std::map<std::string, T>> {
    static JSONValue encode(const std::map<std::string, T>& v) {
        JSONObject out;
        for (const auto& [k, e] : v)
            out.set(k, JSONCoder<T>::encode(e));
        return out;
    }
    static std::map<std::string, T> decode(const JSONValue& v) {
        const JSONObject& object = JSONCoding::requireObject(v);
        std::map<std::string, T> out;
        for (const auto& [k, e] : object) {
            try {
                out.emplace(k, JSONCoder<T>::decode(e));
            } catch (...) {
                JSONCoding::rethrowWithKey(k);
            }
        }
        return out;
    }
};

// ---- object fields, with the API's rules: an absent optional is left out on writing; on reading a
// missing or null optional member is absent, a missing or null required one fails, others are ignored ----
namespace JSONFields {

template <class T> T required(const JSONObject& object, std::string_view key) {
    const JSONValue* v = object.find(key);
    try {
        if (v == nullptr || v->isNull())
            JSONCoding::fail("fehlt");
        return JSONCoder<T>::decode(*v);
    } catch (...) {
        JSONCoding::rethrowWithKey(key);
    }
}

template <class T> std::optional<T> optional(const JSONObject& object, std::string_view key) {
    const JSONValue* v = object.find(key);
    if (v == nullptr || v->isNull())
        return std::nullopt;
    try {
        return JSONCoder<T>::decode(*v);
    } catch (...) {
        JSONCoding::rethrowWithKey(key);
    }
}

template <class T> void put(JSONObject& object, std::string key, const T& value) {
    object.set(std::move(key), JSONCoder<T>::encode(value));
}
template <class T> void put(JSONObject& object, std::string key, const std::optional<T>& value) {
    if (value)
        object.set(std::move(key), JSONCoder<T>::encode(*value));
}

} // namespace JSONFields

} // namespace CommandAPI
