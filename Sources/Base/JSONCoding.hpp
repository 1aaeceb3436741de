#pragma once

// Strict JSON coding over nlohmann-json. Headers see only the forward declaration; every access to a
// value goes through the out-of-line helpers below, so that only JSONCoding.cpp pays for the full
// library. Records implement
//     void toJSON(Base::JSON::Value& out) const;
//     static T fromJSON(const Base::JSON::Value& in);
// and enumerations specialise Base::JSON::EnumNames. Reading is strict: a missing or mistyped required
// key throws, null is the same as absent for optional keys, fractional or out-of-range numbers for integer
// fields are refused, unknown keys are ignored. Writing refuses non-finite numbers. decodeText reads the text
// in place (TextDocument) and never builds the tree; parse() builds it for documents that are edited.
//
// Keys are read and written with required<T>, optional<T>, optionalOr<T> and put; a missing or mistyped required key
// throws DecodingError naming the key path, and writing a non-finite number throws EncodingError. Objects are
// written with sorted keys (nlohmann's default map), floats in their shortest form; readers never depend on either
// form. nlohmann builds values only where a document is written or edited as a tree (parse(), small settings
// records).
//
// encodeText<T> writes every long list element by element (Base::JSON::ListText), so a session document's tree never
// holds its million small records; Base::JSON::write makes nlohmann's dump to the byte (the JSONWriter tests compare
// with the library). A tree built with Base::JSON::encode stays a plain tree. simdjson and RapidJSON were measured
// against the bounds (memory at most twice the text, the bare check at least 1 GB/s) and not taken.

#include "Base/Base64.hpp"
#include "Base/Date.hpp"
#include "Base/UUID.hpp"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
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
#include <vector>

namespace Base::JSON {

using Value = nlohmann::json;

// A document that cannot be read. `path` names the place ("tracks[3].start"), `reason` what is wrong.
struct DecodingError : std::runtime_error {
    std::string path;
    std::string reason;
    DecodingError(std::string path, std::string reason);
};
struct EncodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Owns one JSON value without making callers include the full library.
class Document {
  public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Value& root() { return *value_; }
    const Value& root() const { return *value_; }

  private:
    Value* value_;
};

inline constexpr std::size_t defaultMaxDepth = 256;

// Parses text (UTF-8 checked, lone surrogates refused, nesting capped) into a tree that can be edited.
Document parse(std::string_view text, std::size_t maxDepth = defaultMaxDepth);

namespace InPlace {
struct Reader;
}

// A text checked as strictly as parse() and then read in place: the values that records ask for are made as
// they ask, and nothing else is built. The text must outlive the document. Bad text throws the same
// DecodingError as parse().
class TextDocument {
  public:
    explicit TextDocument(std::string_view text, std::size_t maxDepth = defaultMaxDepth);
    ~TextDocument();
    TextDocument(const TextDocument&) = delete;
    TextDocument& operator=(const TextDocument&) = delete;
    const Value& root() const;

  private:
    InPlace::Reader* reader_ = nullptr;
    Document* tree_ = nullptr; // what parse() made of a text the checker refused but the parser accepted
};

// Decoding the elements of a list one after the other: whatever reading element i made in place is
// dropped before element i + 1. No effect on a tree.
struct ElementMark {
    InPlace::Reader* reader = nullptr;
    std::size_t nodes = 0;
    std::size_t entries = 0;
    std::size_t listings = 0;
};
ElementMark markElements(const Value& container);
void releaseElementsOf(const ElementMark& mark);
inline void releaseElements(const ElementMark& mark) {
    if (mark.reader != nullptr)
        releaseElementsOf(mark);
}
// Writes sorted keys. Pretty output indents by two spaces.
std::string write(const Value& value, bool pretty = true);

// ---- low-level access (out of line) ----
void setNull(Value& v);
void setBool(Value& v, bool b);
void setInt(Value& v, std::int64_t i);
void setUInt(Value& v, std::uint64_t u);
void setDouble(Value& v, double d); // throws EncodingError when not finite
void setString(Value& v, std::string_view s);
void setArray(Value& v, std::size_t reserve = 0);
void setObject(Value& v);
Value& appendElement(Value& array);                 // appends a null and returns it
Value& member(Value& object, std::string_view key); // creates or returns the member

bool isNull(const Value& v);
bool isObject(const Value& v);
bool isArray(const Value& v);
bool isString(const Value& v);
const Value* find(const Value& object, std::string_view key); // nullptr when absent; throws on a non-object
std::size_t arraySize(const Value& array);                    // throws on a non-array
const Value& element(const Value& array, std::size_t index);
bool getBool(const Value& v);
std::int64_t getInt(const Value& v, std::int64_t min, std::int64_t max);
std::uint64_t getUInt(const Value& v, std::uint64_t max);
double getDouble(const Value& v);
const std::string& getString(const Value& v);
void requireObject(const Value& v);

// Adds the key path to an error on its way out.
[[noreturn]] void rethrowWithKey(std::string_view key);
[[noreturn]] void rethrowWithIndex(std::size_t index);
[[noreturn]] void fail(const std::string& what);

// ---- enumerations ----
// template <> struct EnumNames<E> { static constexpr std::pair<E, std::string_view> table[] = {...}; };
template <class E> struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    EnumNames<E>::table;
};

template <NamedEnum E> constexpr std::string_view wireName(E value) {
    for (const auto& [e, name] : EnumNames<E>::table)
        if (e == value)
            return name;
    return {};
}

template <NamedEnum E> constexpr std::optional<E> fromWireName(std::string_view name) {
    for (const auto& [e, n] : EnumNames<E>::table)
        if (n == name)
            return e;
    return std::nullopt;
}

// ---- long lists inside encodeText ----
// While encodeText makes its document, a long list is written element by element as it is encoded: each
// element's tree is built, written and dropped before the next, so that the document's tree never holds the
// many small records of a long list (building and freeing those took most of the writer's time). What
// write() makes of such a list is the same text as of the list's tree.
class ListText {
  public:
    static constexpr std::size_t minimumSize = 64;
    static bool active(); // inside encodeText, on this thread
    explicit ListText(std::size_t size);
    void add(Value& element); // writes the element and leaves it null
    void finish(Value& out);  // out stands for the list from here on

  private:
    std::vector<std::uint8_t> text_; // becomes the list's value
    std::string element_;            // one element's text, its buffer kept from one to the next
    std::uint64_t lines_ = 0;          // line feeds in text_
    std::size_t size_ = 0;             // elements to come
    bool pretty_ = true;
    bool first_ = true;
    bool malformed_ = false; // a text that is not UTF-8: write() refuses the document, as for a tree
};

// Marks the thread as writing a document (pretty or compact) while it lives.
class WritingText {
  public:
    explicit WritingText(std::optional<bool> pretty); // nothing: a tree, not a text
    ~WritingText();
    WritingText(const WritingText&) = delete;
    WritingText& operator=(const WritingText&) = delete;

  private:
    int previous_;
};

// ---- the coder trait ----
template <class T, class Enable = void> struct Coder;

template <class T>
concept Record = requires(const T& t, Value& out, const Value& in) {
    t.toJSON(out);
    { T::fromJSON(in) } -> std::same_as<T>;
};

// A tree of its own: lists are built as lists even inside encodeText.
template <class T> void encode(Value& out, const T& value);
template <class T> T decode(const Value& in) {
    return Coder<T>::decode(in);
}

template <class T> void encode(Value& out, const T& value) {
    const WritingText tree(std::nullopt);
    Coder<T>::encode(out, value);
}

template <Record T> struct Coder<T> {
    static void encode(Value& out, const T& v) { v.toJSON(out); }
    static T decode(const Value& in) { return T::fromJSON(in); }
};

template <> struct Coder<bool> {
    static void encode(Value& out, bool v) { setBool(out, v); }
    static bool decode(const Value& in) { return getBool(in); }
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>) struct Coder<I> {
    static void encode(Value& out, I v) { setInt(out, static_cast<std::int64_t>(v)); }
    static I decode(const Value& in) {
        return static_cast<I>(getInt(in, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
    }
};

template <class U>
requires(std::is_integral_v<U> && !std::is_same_v<U, bool> && std::is_unsigned_v<U> &&
         !std::is_same_v<U, std::uint8_t>) struct Coder<U> {
    static void encode(Value& out, U v) { setUInt(out, static_cast<std::uint64_t>(v)); }
    static U decode(const Value& in) { return static_cast<U>(getUInt(in, std::numeric_limits<U>::max())); }
};

template <> struct Coder<double> {
    static void encode(Value& out, double v) { setDouble(out, v); }
    static double decode(const Value& in) { return getDouble(in); }
};

// Floats are written in their shortest form ("0.1", not "0.10000000149011612"), which reads back to the same
// float: waveforms would otherwise double their share of a document.
void setFloat(Value& v, float f);
float getFloat(const Value& v); // refuses values beyond the float range

template <> struct Coder<float> {
    static void encode(Value& out, float v) { setFloat(out, v); }
    static float decode(const Value& in) { return getFloat(in); }
};

template <> struct Coder<std::string> {
    static void encode(Value& out, const std::string& v) { setString(out, v); }
    static std::string decode(const Value& in) { return getString(in); }
};

template <> struct Coder<UUID> {
    static void encode(Value& out, const UUID& v);
    static UUID decode(const Value& in);
};

template <> struct Coder<Date> {
    static void encode(Value& out, const Date& v) { setDouble(out, v.secondsSinceReference); }
    static Date decode(const Value& in) { return Date{getDouble(in)}; }
};

// Binary data is Base64 text.
template <> struct Coder<Bytes> {
    static void encode(Value& out, const Bytes& v);
    static Bytes decode(const Value& in);
};

template <NamedEnum E> struct Coder<E> {
    static void encode(Value& out, E v) { setString(out, wireName(v)); }
    static E decode(const Value& in) {
        const std::string& name = getString(in);
        if (auto e = fromWireName<E>(name))
            return *e;
        fail("unbekannter Wert \"" + name + "\"");
    }
};

template <class T> struct Coder<std::optional<T>> {
    static void encode(Value& out, const std::optional<T>& v) {
        if (v)
            Coder<T>::encode(out, *v);
        else
            setNull(out);
    }
    static std::optional<T> decode(const Value& in) {
        if (isNull(in))
            return std::nullopt;
        return Coder<T>::decode(in);
    }
};

template <class T> struct Coder<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    static void encode(Value& out, const std::vector<T>& v) {
        if (v.size() >= ListText::minimumSize && ListText::active()) {
            ListText text(v.size());
            Document element;
            for (const auto& e : v) {
                Coder<T>::encode(element.root(), e);
                text.add(element.root());
            }
            text.finish(out);
            return;
        }
        setArray(out, v.size());
        for (const auto& e : v)
            Coder<T>::encode(appendElement(out), e);
    }
    static std::vector<T> decode(const Value& in) {
        std::size_t n = arraySize(in);
        std::vector<T> result;
        result.reserve(n);
        const ElementMark mark = markElements(in);
        for (std::size_t i = 0; i < n; ++i) {
            try {
                result.push_back(Coder<T>::decode(element(in, i)));
            } catch (...) {
                rethrowWithIndex(i);
            }
            releaseElements(mark);
        }
        return result;
    }
};

template <class T> struct Coder<std::set<T>> {
    static void encode(Value& out, const std::set<T>& v) {
        setArray(out, v.size());
        for (const auto& e : v)
            Coder<T>::encode(appendElement(out), e);
    }
    static std::set<T> decode(const Value& in) {
        std::size_t n = arraySize(in);
        std::set<T> result;
        const ElementMark mark = markElements(in);
        for (std::size_t i = 0; i < n; ++i) {
            try {
                result.insert(Coder<T>::decode(element(in, i)));
            } catch (...) {
                rethrowWithIndex(i);
            }
            releaseElements(mark);
        }
        return result;
    }
};

// Dictionaries with text keys are JSON objects.
template <class T> struct Coder<std::map<std::string, T>> {
    static void encode(Value& out, const std::map<std::string, T>& v) {
        setObject(out);
        for (const auto& [k, e] : v)
            Coder<T>::encode(member(out, k), e);
    }
    static std::map<std::string, T> decode(const Value& in);
};

// Iterates the members of an object in key order.
void forEachMember(const Value& object,
                   void (*callback)(void* context, const std::string& key, const Value& v), void* context);

template <class T> std::map<std::string, T> Coder<std::map<std::string, T>>::decode(const Value& in) {
    std::map<std::string, T> result;
    forEachMember(
        in,
        [](void* context, const std::string& key, const Value& v) {
            auto& map = *static_cast<std::map<std::string, T>*>(context);
            try {
                map.emplace(key, Coder<T>::decode(v));
            } catch (...) {
                rethrowWithKey(key);
            }
        },
        &result);
    return result;
}

// ---- object fields ----

// A required key: missing, null or mistyped throws.
template <class T> T required(const Value& object, std::string_view key) {
    const Value* v = find(object, key);
    if (v == nullptr || isNull(*v)) {
        try {
            fail("fehlt");
        } catch (...) {
            rethrowWithKey(key);
        }
    }
    try {
        return Coder<T>::decode(*v);
    } catch (...) {
        rethrowWithKey(key);
    }
}

// An optional key: absent or null gives nothing; a present value of another type throws.
template <class T> std::optional<T> optional(const Value& object, std::string_view key) {
    const Value* v = find(object, key);
    if (v == nullptr || isNull(*v))
        return std::nullopt;
    try {
        return Coder<T>::decode(*v);
    } catch (...) {
        rethrowWithKey(key);
    }
}

template <class T> T optionalOr(const Value& object, std::string_view key, T fallback) {
    if (auto v = optional<T>(object, key))
        return std::move(*v);
    return fallback;
}

// Writes a key; an absent optional is left out.
template <class T> void put(Value& object, std::string_view key, const T& value) {
    Coder<T>::encode(member(object, key), value);
}
template <class T> void put(Value& object, std::string_view key, const std::optional<T>& value) {
    if (value)
        Coder<T>::encode(member(object, key), *value);
}

// Whole documents.
template <class T> std::string encodeText(const T& value, bool pretty = true) {
    Document doc;
    {
        const WritingText writing(pretty);
        Coder<T>::encode(doc.root(), value);
    }
    return write(doc.root(), pretty);
}
template <class T> T decodeText(std::string_view text, std::size_t maxDepth = defaultMaxDepth) {
    const TextDocument doc(text, maxDepth);
    return Coder<T>::decode(doc.root());
}

} // namespace Base::JSON
