#pragma once

// The reader behind Base::JSON::TextDocument; only JSONCoding.cpp and JSONInPlace.cpp include this header.
//
// The text is checked once in full (syntax, UTF-8, surrogates, number range, nesting) without building
// anything. Values are then read in place as records ask for them: an object's members are listed when a key
// of it is first looked up, array elements are made one after the other, and what an element built is dropped
// before the next one. A member nobody asks for is never built. Containers and texts are nodes whose nlohmann
// value is `discarded` (no parse or writer of ours makes that type), so the coding helpers recognise them by
// the value and find the rest of the node at the same address; a text is decoded into the node's own string
// when it is read, which reuses its buffer once nodes are recycled. Numbers, booleans and null are ordinary
// nlohmann values in their node.
//
// Of duplicate keys the last counts; a zero byte ends the text as it does for the library. Containers with enough
// bytes of their own keep their end and length in a table, so skipping them costs one look-up. Numbers become the
// library's values (64-bit integers when they fit, else doubles by std::from_chars, rounding like strtod); a double
// of at most 2^53 with a power of ten within 10^±22 is made by one exact multiplication or division. A refused text
// is named by the check itself with the library's own message, so it is never parsed again and no tree is built for
// it; only a text beyond the check's 32-bit offsets still goes to the library's parser. Peak memory is the text plus
// the session.

#include "Base/JSONCoding.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Base::JSON::InPlace {

struct Reader;

struct Node {
    Value value;
    Reader* reader = nullptr;
    const char* begin = nullptr;  // the container's '[' or '{', the text's opening quote
    const char* cursor = nullptr; // arrays: the next element; texts without escapes: the closing quote
    std::uint32_t cursorIndex = 0;
    bool pending = false;    // arrays: the cursor is at the previous element, a container not yet passed
    std::uint32_t first = 0; // entries once listed
    std::uint32_t count = 0;
    bool listed = false;
    bool counted = false; // arrays: count known
    bool decoded = false; // texts: `text` holds the text
    std::string text;
};

// Read only through a container's address: the node starts with its value.
inline const Node& nodeOf(const Value& v) {
    return *reinterpret_cast<const Node*>(&v);
}
inline bool isNode(const Value& v) {
    return v.is_discarded();
}
const std::string& textOf(const Node& node);
std::string_view textViewOf(const Node& node); // valid while the node is

// Containers whose own bytes (those not inside a recorded descendant) reach this size keep their end and
// element count, so that reading past them costs one look-up; smaller ones are scanned. Each recorded
// container owns that many bytes, so the table holds at most one entry per that many bytes of text.
inline constexpr std::uint32_t recordedOwnBytes = 1024;

class SkipTable {
  public:
    struct Span {
        std::uint32_t end; // offset of the closing bracket
        std::uint32_t count;
    };
    void insert(std::uint32_t offset, Span span);
    const Span* find(std::uint32_t offset) const {
        if (keys_.empty())
            return nullptr;
        std::size_t mask = keys_.size() - 1;
        for (std::size_t i = hash(offset) & mask;; i = (i + 1) & mask) {
            if (keys_[i] == offset + 1)
                return &spans_[i];
            if (keys_[i] == 0)
                return nullptr;
        }
    }
    std::size_t size() const { return size_; }

  private:
    static std::size_t hash(std::uint32_t x) {
        return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ull) >> 29);
    }
    void grow();
    std::vector<std::uint32_t> keys_; // offset + 1; 0 marks a free slot
    std::vector<Span> spans_;
    std::size_t size_ = 0;
};

// Why check() refused a text, named as the library's parser names it, so that a refused text is never
// parsed again: the byte it would report (counted from 1, the last byte it read; the end of the text counts
// as one byte more), or a number beyond the range of a double. `tooDeep` when the nesting cap was reached;
// `unnamed` when the checker refused a text for a reason of its own (offsets beyond 32 bits).
struct Refusal {
    std::size_t byte = 0;
    bool outOfRange = false;
    bool tooDeep = false;
    bool unnamed = false;
};

// True when the text is JSON that the library's parser accepts within the nesting cap; fills the table.
bool check(std::string_view text, std::size_t maxDepth, SkipTable& table, Refusal* refusal = nullptr);

struct Entry {
    std::string_view key;
    Node* node;
};

struct Mark {
    std::size_t nodes;
    std::size_t entries;
    std::size_t listings;
};

struct Reader {
    explicit Reader(std::string_view text);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const char* text;
    const char* end;
    SkipTable skips;
    Node* root = nullptr;

    // Nodes live in chunks that never move; `used` counts the live ones.
    static constexpr std::size_t chunkSize = 1024;
    std::vector<std::unique_ptr<Node[]>> chunks;
    std::size_t used = 0;
    std::vector<Entry> entries;
    std::vector<Node*> listings; // containers listed since the reader began, so a release can forget them
    std::deque<std::string> unescapedKeys;
    // The ends of recently listed containers: a list element is passed after it was read.
    struct End {
        const char* begin = nullptr;
        const char* end = nullptr;
    };
    End ends[64];

    Node* newNode();
    // Makes the node of the value at p and moves p past it (a container only when `pass`).
    Node* read(const char*& p, bool pass = true);
    const char* skip(const char* p) const;
    const char* skipContainer(const char* p) const;

    const Value* find(Node& object, std::string_view key);
    std::size_t size(Node& array);
    const Value& element(Node& array, std::size_t index);
    void list(Node& container);

    Mark mark() const { return {used, entries.size(), listings.size()}; }
    void release(const Mark& m);
};

} // namespace Base::JSON::InPlace
