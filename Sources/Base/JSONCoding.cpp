/*
 * Turns JSON text into values and values into JSON text, with German errors that name the place of
 * the fault. Reading has two ways: parse builds the library's tree, while TextDocument checks the
 * text and hands out nodes read in place, with the tree as its fallback; find, element, getString
 * and their neighbours take either kind of value. A decoding error starts with an empty path, and
 * rethrowWithKey and rethrowWithIndex put a step in front of it as it travels outwards. Writing
 * goes through Writer. ListText uses it to turn list elements into text as they are added, in the
 * mode WritingText has set for the current thread.
 */
#include "Base/JSONCoding.hpp"

#include "Base/JSONInPlace.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>

namespace Base::JSON {

using InPlace::isNode;
using InPlace::nodeOf;

namespace {
// A node read in place is a container; its reader is shared, so the const view is only a view.
InPlace::Node& mutableNode(const Value& v) {
    // nodeOf needs a value that is a node, so callers ask isNode or one of the tests below first.
    return const_cast<InPlace::Node&>(nodeOf(v));
}
bool isNodeObject(const Value& v) {
    // The first byte of a node's text tells its kind, which is why begin must point at the
    // bracket, brace or quote itself and not at white space before it.
    return isNode(v) && *nodeOf(v).begin == '{';
}
bool isNodeArray(const Value& v) {
    return isNode(v) && *nodeOf(v).begin == '[';
}
// A text can reach the accessors as a node or as an ordinary string value, so isString and
// getString look for both.
bool isNodeText(const Value& v) {
    return isNode(v) && *nodeOf(v).begin == '"';
}

// With the path "a[2].b" and the reason "Text erwartet, null gefunden" the path appears in German
// quotation marks, written here as their UTF-8 bytes; an empty path drops that part.
std::string describe(const std::string& path, const std::string& reason) {
    if (path.empty())
        return "JSON-Dokument ungültig: " + reason + ".";
    return "JSON-Dokument ungültig bei \xE2\x80\x9E" + path + "\xE2\x80\x9C: " + reason + ".";
}

const char* typeName(const Value& v) {
    // Nodes are answered before the library's type is asked, so an error uses the same word for a
    // list read in place and a list in a tree.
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

// Thrown with an empty path: this function knows the value but not where it stands, and the
// rethrow functions add that.
[[noreturn]] void mistyped(const Value& v, const char* expected) {
    throw DecodingError("", std::string(expected) + " erwartet, " + typeName(v) + " gefunden");
}

// Nesting is counted on the raw text so that a deep document never reaches the recursive parser.
bool nestingWithin(std::string_view text, std::size_t maxDepth) {
    // Counts brackets without checking that they match; with maxDepth 1 the text "[[1]]" fails at
    // its second bracket. Faults in the grammar are left to the parser.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Brackets inside a string are text and do not count. A backslash skips the byte after it,
        // so an escaped quote does not end the string.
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
            // A stray closing bracket must not take the unsigned depth below zero, where it would
            // wrap to a huge value and refuse the text as too deep.
            if (depth > 0)
                --depth;
        }
    }
    return true;
}
} // namespace

// The base class is initialised before the members, so describe still sees both strings before
// they are moved. Path and reason are also kept apart so that a rethrow can build a new message
// from them.
DecodingError::DecodingError(std::string p, std::string r)
    : std::runtime_error(describe(p, r)), path(std::move(p)), reason(std::move(r)) {}

Document::Document() : value_(new Value()) {}
Document::~Document() {
    delete value_;
}
// The source gets a fresh null value instead of a null pointer, so value_ always points at
// something, even in a document that was moved from.
Document::Document(Document&& other) noexcept : value_(other.value_) {
    other.value_ = new Value();
}
Document& Document::operator=(Document&& other) noexcept {
    // The old value goes to the other document and is deleted with it; assigning a document to
    // itself changes nothing.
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
        // parse_error derives from the library's general exception and must be caught first, or
        // the byte position would be lost.
        invalidAt(e.byte);
    } catch (const Value::exception&) {
        outOfRange();
    }
    return doc;
}

// When the constructor ends normally, either reader_ or tree_ has been set, and root() chooses by
// reader_.
TextDocument::TextDocument(std::string_view text, std::size_t maxDepth) {
    // Held by a unique_ptr until the text is accepted: the destructor does not run for an object
    // whose constructor throws, so a raw pointer would leak on the error paths below.
    auto reader = std::make_unique<InPlace::Reader>(text);
    InPlace::Refusal refusal;
    if (InPlace::check(text, maxDepth, reader->skips, &refusal)) {
        const char* p = text.data();
        if (!text.empty() && static_cast<unsigned char>(*p) == 0xEF)
            p += 3; // the byte order mark
        // An accepted text contains a value, so this loop stops without a test for the end. It
        // must stop exactly on the value's first byte, since that byte tells the node's kind.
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
    // A refusal for depth that the raw count above did not confirm is not reported here but goes
    // on to the library's parser, as an unnamed one does.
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

// The reference belongs to this document and must not be used after it is gone.
const Value& TextDocument::root() const {
    return reader_ != nullptr ? reader_->root->value : tree_->root();
}

// Remembers how much the reader holds now, so that what decoding the elements adds can be given
// back later. A value in a tree owns its elements, so its mark stays empty.
ElementMark markElements(const Value& container) {
    if (!isNode(container))
        return {};
    InPlace::Reader* reader = nodeOf(container).reader;
    const InPlace::Mark m = reader->mark();
    return {reader, m.nodes, m.entries, m.listings};
}

// Follows mark.reader without a test, so the mark must come from a node. Values read from the
// reader after the mark was taken must no longer be used.
void releaseElementsOf(const ElementMark& mark) {
    mark.reader->release({mark.nodes, mark.entries, mark.listings});
}

namespace {
constexpr std::uint8_t listTextSubtype = 0x4C;
// One byte for the malformed flag and eight for the line count, a std::uint64_t in the machine's
// byte order; the text of the elements follows.
constexpr std::size_t listTextHeader = 9;

[[noreturn]] void notUTF8() {
    throw EncodingError("Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden.");
}

// The library's dump(2) and dump() to the byte, without its per-byte decoder and output adapter: plain runs
// of a text are copied whole, numbers are formatted by the library's own conversion (grisu2, the same
// digits), and the text is allocated once. A binary value of subtype listTextSubtype is a list ListText
// wrote; no coder makes binary values of its own.
class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) {}
    std::string out;
    std::uint64_t lines = 0; // line feeds written, when pretty

    // The caller has already indented the line on which the value starts. The indent passed here
    // places the closing bracket, and members stand two columns further in.
    void value(const Value& v, std::size_t indent) {
        switch (v.type()) {
        case Value::value_t::binary:
            if (v.get_binary().has_subtype() && v.get_binary().subtype() == listTextSubtype)
                list(v.get_binary(), indent);
            else
                bytes(v.get_binary(), indent);
            return;
        case Value::value_t::object:
            object(v.get_ref<const Value::object_t&>(), indent);
            return;
        case Value::value_t::array:
            array(v.get_ref<const Value::array_t&>(), indent);
            return;
        case Value::value_t::string:
            out += '"';
            text(v.get_ref<const std::string&>());
            out += '"';
            return;
        case Value::value_t::boolean:
            out += v.get<bool>() ? std::string_view("true") : std::string_view("false");
            return;
        case Value::value_t::number_integer:
            integer(v.get<std::int64_t>());
            return;
        // Kept apart from the signed case, because a value above 2^63 - 1 would turn negative if
        // read as std::int64_t.
        case Value::value_t::number_unsigned:
            integer(v.get<std::uint64_t>());
            return;
        case Value::value_t::number_float:
            number(v.get<double>());
            return;
        case Value::value_t::null:
            out += "null";
            return;
        case Value::value_t::discarded:
            out += "<discarded>";
            return;
        }
    }

    // About the length of the text (at least that of the lists, which make most of it), for one allocation.
    static std::size_t measure(const Value& v, std::size_t indent) {
        // An estimate for reserve, so a wrong guess costs memory or another allocation but never
        // changes the output. For {"a":1} at indent 0 it gives 4 + (0 + 1 + 8 + 24) = 37 bytes,
        // where the pretty text needs 12. Characters that grow when escaped are not counted.
        switch (v.type()) {
        case Value::value_t::object: {
            std::size_t n = 2 * indent + 4;
            for (const auto& [key, member] : v.get_ref<const Value::object_t&>())
                n += indent + key.size() + 8 + measure(member, indent + 2);
            return n;
        }
        case Value::value_t::array: {
            std::size_t n = 2 * indent + 4;
            for (const Value& element : v.get_ref<const Value::array_t&>())
                n += indent + 4 + measure(element, indent + 2);
            return n;
        }
        case Value::value_t::string:
            return v.get_ref<const std::string&>().size() + 2;
        case Value::value_t::binary: {
            const auto& text = v.get_binary();
            std::uint64_t lines = 0;
            if (text.size() >= listTextHeader)
                std::memcpy(&lines, text.data() + 1, sizeof lines);
            // Every stored line will be moved in by indent + 2 spaces, which the stored text does
            // not yet contain.
            return text.size() + static_cast<std::size_t>(lines) * (indent + 2) + indent + 4;
        }
        default:
            return 24;
        }
    }

  private:
    const bool pretty_;

    void spaces(std::size_t n) { out.append(n, ' '); }

    // Binary values, which no coder makes, in the library's form.
    void bytes(const Value::binary_t& b, std::size_t indent) {
        out += pretty_ ? std::string_view("{\n") : std::string_view("{");
        if (pretty_)
            spaces(indent + 2);
        out += pretty_ ? std::string_view("\"bytes\": [") : std::string_view("\"bytes\":[");
        // The numbers stay on one line in the pretty form too, as in "[1, 2, 3]".
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i > 0)
                out += pretty_ ? std::string_view(", ") : std::string_view(",");
            integer(static_cast<unsigned>(b[i]));
        }
        out += pretty_ ? std::string_view("],\n") : std::string_view("],");
        if (pretty_)
            spaces(indent + 2);
        out += pretty_ ? std::string_view("\"subtype\": ") : std::string_view("\"subtype\":");
        if (b.has_subtype())
            integer(static_cast<std::uint64_t>(b.subtype()));
        else
            out += "null";
        if (pretty_) {
            out += '\n';
            spaces(indent);
        }
        out += '}';
    }

    // A list ListText wrote (its elements at indent 0, its first byte whether one was malformed): each line
    // moved in by the list's indent. Texts escape their line feeds, so every raw one ends a line.
    void list(const std::vector<std::uint8_t>& text, std::size_t indent) {
        // This is where a malformed text noted by ListText::add becomes an exception. The size
        // test comes first because the flag and the count are read from the header.
        if (text.size() < listTextHeader || text[0] != 0)
            notUTF8();
        const char* p = reinterpret_cast<const char*>(text.data()) + listTextHeader;
        const char* end = reinterpret_cast<const char*>(text.data()) + text.size();
        // add has already put the commas between the elements, so the compact text needs just its
        // brackets.
        if (!pretty_) {
            out += '[';
            out.append(p, static_cast<std::size_t>(end - p));
            out += ']';
            return;
        }
        std::uint64_t count = 0;
        // Copied bytewise because the count starts at offset 1, which is not aligned for a 64-bit
        // read.
        std::memcpy(&count, text.data() + 1, sizeof count);
        // The count is one more than the line feeds inside the text, and this function writes two
        // more, after the opening and before the closing bracket. For the list 1, 2 the text holds
        // one feed, the count is 2, and the three feeds of the finished list are added.
        lines += count + 1;
        out += "[\n";
        // Each line is copied with its own line feed; the last has none and runs to the end.
        // Indentation inside an element is already in the text, so a member two columns in, within
        // a list at indent 2, ends up at column 6.
        while (p < end) {
            const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* stop = feed != nullptr ? static_cast<const char*>(feed) + 1 : end;
            spaces(indent + 2);
            out.append(p, static_cast<std::size_t>(stop - p));
            p = stop;
        }
        out += '\n';
        spaces(indent);
        out += ']';
    }

    void object(const Value::object_t& members, std::size_t indent) {
        if (members.empty()) {
            out += "{}";
            return;
        }
        out += pretty_ ? std::string_view("{\n") : std::string_view("{");
        // One feed after the opening brace, one between neighbours and one before the closing
        // brace: two members make three. The sum has a meaning in pretty mode alone, and
        // ListText::add uses it just there.
        lines += members.size() + 1;
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                out += pretty_ ? std::string_view(",\n") : std::string_view(",");
            first = false;
            if (pretty_)
                spaces(indent + 2);
            out += '"';
            text(key);
            out += pretty_ ? std::string_view("\": ") : std::string_view("\":");
            value(member, indent + 2);
        }
        if (pretty_) {
            out += '\n';
            spaces(indent);
        }
        out += '}';
    }

    void array(const Value::array_t& elements, std::size_t indent) {
        if (elements.empty()) {
            out += "[]";
            return;
        }
        out += pretty_ ? std::string_view("[\n") : std::string_view("[");
        lines += elements.size() + 1;
        bool first = true;
        for (const Value& element : elements) {
            if (!first)
                out += pretty_ ? std::string_view(",\n") : std::string_view(",");
            first = false;
            if (pretty_)
                spaces(indent + 2);
            value(element, indent + 2);
        }
        if (pretty_) {
            out += '\n';
            spaces(indent);
        }
        out += ']';
    }

    // The longest 64-bit integer, with its sign, has 20 characters, so the buffer suffices and the
    // error code need not be looked at.
    template <class I> void integer(I i) {
        char buffer[24];
        const char* end = std::to_chars(buffer, buffer + sizeof buffer, i).ptr;
        out.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    void number(double d) {
        // The library's conversion requires a finite number, and its dump writes null for the
        // others as well. setDouble and setFloat refuse such numbers earlier, with an error.
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        char buffer[64];
        const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d);
        out.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    // Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), 0 if malformed: no overlong
    // forms, no surrogates, nothing above U+10FFFF.
    static std::size_t sequence(const unsigned char* p, const unsigned char* end) {
        const unsigned char c = p[0];
        // The test against the end comes before the read, so a sequence cut off at the end of the
        // text counts as malformed and nothing beyond it is touched.
        auto tail = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF)
            return tail(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (!tail(1) || !tail(2))
                return 0;
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate. ED A0 80, which stands for U+D800, is refused here.
            if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
                return 0;
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!tail(1) || !tail(2) || !tail(3))
                return 0;
            // The same two limits for four bytes: F0 with less than 90 is overlong, and F4 90 80
            // 80 would be U+110000, just past the last code point.
            if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
                return 0;
            return 4;
        }
        // Left over are stray continuation bytes, C0 and C1, which could just encode ASCII
        // overlong, and F5 to FF.
        return 0;
    }

    // Eight bytes that are copied as they are: ASCII, no control character, no quote, no backslash.
    static bool plain(const unsigned char* p) {
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        // Not zero exactly when some byte of v is zero. A borrow can mark a higher byte wrongly,
        // but just when a lower byte really was zero, so the yes or no is right. A quote, for
        // example, becomes 00 after the XOR; less 1 it is FF, and its high bit survives the masks.
        auto anyZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        // Masking with E0 leaves zero for bytes below 0x20, the control characters; the XORs leave
        // zero for a quote and a backslash.
        return ((w & highs) | anyZero(w & 0xE0E0E0E0E0E0E0E0) | anyZero(w ^ (ones * '"')) |
                anyZero(w ^ (ones * '\\'))) == 0;
    }

    void text(const std::string& s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        // run marks the first byte not yet copied. Bytes go to out when an escape interrupts them
        // and once at the end: for a"b, first a, then the escape, then b.
        const auto* run = p;
        while (p < end) {
            // At least eight bytes must remain, since plain reads eight at once. A block that
            // fails is walked byte by byte until the next one that passes.
            if (end - p >= 8 && plain(p)) {
                p += 8;
                continue;
            }
            const unsigned char c = *p;
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t n = sequence(p, end);
                if (n == 0)
                    notUTF8();
                // A valid sequence is stepped over as a whole and stays in the current run; text
                // beyond ASCII is written as UTF-8, not as an escape.
                p += n;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escape, sizeof escape);
            }
            }
            run = ++p;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    }
};
} // namespace

namespace {
thread_local int writingText = 0; // 0: not in encodeText, 1: writing compact, 2: pretty
}

// Scopes nest: each remembers the mode it found. No value switches text writing off within the
// scope, true selects pretty and false compact.
WritingText::WritingText(std::optional<bool> pretty) : previous_(writingText) {
    writingText = !pretty ? 0 : *pretty ? 2 : 1;
}
WritingText::~WritingText() {
    // Restored in the destructor, so the old mode also returns when encoding ends with an
    // exception. Nested scopes must end in the reverse order of their creation.
    writingText = previous_;
}

bool ListText::active() {
    return writingText != 0;
}

// The layout is fixed here, so a change of mode between two calls of add does not mix two forms in
// one list.
ListText::ListText(std::size_t size) : size_(size), pretty_(writingText == 2) {
    text_.resize(listTextHeader); // whether a text was malformed, and the count of lines
}

// Writes the element at indent 0 behind those before it and then clears it, so the list's values
// need not exist as a tree all at once. Writer::list adds the real indentation later.
void ListText::add(Value& element) {
    if (malformed_)
        return;
    Writer writer(pretty_);
    // Borrows the buffer of the previous call to keep its capacity; the swap near the end gives it
    // back.
    writer.out.swap(element_);
    writer.out.clear();
    if (!first_) {
        writer.out += pretty_ ? std::string_view(",\n") : std::string_view(",");
        writer.lines = 1;
    }
    try {
        writer.value(element, 0);
    } catch (const EncodingError&) {
        // The error is held back: finish stores the flag in the header, and Writer::list throws
        // when the list is written. Later elements are then skipped, and the half-written text is
        // never put out.
        malformed_ = true;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(writer.out.data());
    text_.insert(text_.end(), bytes, bytes + writer.out.size());
    if (first_) // room for the others if they are about as long as the first: one allocation for the list
        text_.reserve(listTextHeader + (text_.size() - listTextHeader) * size_ * 9 / 8);
    first_ = false;
    if (pretty_)
        lines_ += writer.lines;
    element_.swap(writer.out);
    // The value now exists as text in this list; the caller finds null in its place.
    element = nullptr;
}

// Fills in the header the constructor left room for and moves the text out, so nothing can be
// added afterwards.
void ListText::finish(Value& out) {
    text_[0] = malformed_ ? 1 : 0;
    const std::uint64_t lines = lines_ + 1;
    std::memcpy(text_.data() + 1, &lines, sizeof lines);
    out = Value::binary(std::move(text_), listTextSubtype);
}

// The text ends with the value's last character, without a line feed. Malformed UTF-8 in a key or
// text leaves here as an EncodingError.
std::string write(const Value& value, bool pretty) {
    Writer writer(pretty);
    writer.out.reserve(Writer::measure(value, 0));
    writer.value(value, 0);
    return std::move(writer.out);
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
// Writer would turn an infinite or undefined number into null without a word; refusing it here
// keeps the loss from going unnoticed.
void setDouble(Value& v, double d) {
    if (!std::isfinite(d))
        throw EncodingError("Eine Zahl ist nicht endlich und kann nicht als JSON geschrieben werden.");
    v = d;
}
void setFloat(Value& v, float f) {
    if (!std::isfinite(f))
        throw EncodingError("Eine Zahl ist nicht endlich und kann nicht als JSON geschrieben werden.");
    char buffer[32];
    // Gives the shortest digits that identify the float. Widened directly, 0.1f would be written
    // as 0.10000000149011612; by way of the text "0.1" it is written as 0.1.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
    double shortest = static_cast<double>(f);
    // The exact value stays where the shorter text would not read back as the same float.
    double parsed = 0;
    // The range test must precede the cast back to float. The shortest text of the largest float,
    // 3.4028235e+38, is slightly above it as a double, so there the exact value is kept.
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
// Anything that is not yet a list, null included, is replaced by an empty one. The reference holds
// until the next append, which may move the elements.
Value& appendElement(Value& array) {
    if (!array.is_array())
        array = Value::array();
    array.push_back(nullptr);
    return array.back();
}
// A value that is not an object is replaced by an empty one. A new key starts as null, while a
// known key returns its present value for overwriting.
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

// Null means the key is absent, which differs from a member whose value is null. A value that is
// no object throws instead.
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

// Does not check the index of a tree value or that it is a list, so arraySize must be asked first;
// it throws for other types and gives the bound.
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
    // The library calls unsigned numbers integers too, hence the second test; without it a large
    // unsigned value would be read as negative.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        std::int64_t i = v.get<std::int64_t>();
        if (i < min || i > max)
            throw DecodingError("", "Zahl " + std::to_string(i) + " außerhalb des Wertebereichs");
        return i;
    }
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        // A negative max is tested first, since its conversion to unsigned would give a huge limit
        // that lets everything through.
        if (max < 0 || u > static_cast<std::uint64_t>(max))
            throw DecodingError("", "Zahl " + std::to_string(u) + " außerhalb des Wertebereichs");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        // Whole numbers written as fractions or with an exponent are accepted: 3.0 gives 3 and 1e3
        // gives 1000, but 2.5 is refused.
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d)
            throw DecodingError("", "ganze Zahl erwartet, Bruchzahl gefunden");
        // Both bounds as doubles: max may round up to 2^63, so the upper test is strict.
        if (d < static_cast<double>(min) || d >= static_cast<double>(max) + 1.0 || d >= 9223372036854775808.0)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        auto i = static_cast<std::int64_t>(d);
        // The limits were rounded when they became doubles, so they are tested again as integers.
        // A min of -(2^60 - 1) rounds to -2^60; the value -2^60 passes the first test and is
        // caught here.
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
        // 2^64 is exact as a double, so everything below it can be cast. The narrower limit of the
        // caller is compared after the cast, in integers, without rounding.
        if (d < 0 || d >= 18446744073709551616.0)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        auto u = static_cast<std::uint64_t>(d);
        if (u > max)
            throw DecodingError("", "Zahl außerhalb des Wertebereichs");
        return u;
    }
    mistyped(v, "ganze Zahl");
}

// Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
double getDouble(const Value& v) {
    if (!v.is_number())
        mistyped(v, "Zahl");
    return v.get<double>();
}

float getFloat(const Value& v) {
    double d = getDouble(v);
    // Up to half a unit beyond the largest float still rounds to it; farther out the cast is undefined.
    const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    // Written as a negated comparison so that a value that is not a number, for which every
    // comparison is false, is refused as well.
    if (!(std::fabs(d) < limit))
        throw DecodingError("", "Zahl außerhalb des Wertebereichs");
    // The cast is defined only within the float range; what lies above rounds to the largest float.
    constexpr double largest = std::numeric_limits<float>::max();
    // 3.4028235e38, the usual short form of the largest float, lies just above it as a double and
    // is brought back to it here, with its sign.
    if (std::fabs(d) > largest)
        d = std::copysign(largest, d);
    return static_cast<float>(d);
}

// Returns a reference instead of a copy, so it must not outlive the value it was read from.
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
        // Listing must come before the mark: the entries of this object then count as older than
        // the mark and survive the releases in the loop.
        if (!node.listed)
            reader.list(node);
        // Entries are read by index: decoding a member lists more containers and may move the table.
        const ElementMark mark = markElements(object);
        for (std::uint32_t i = 0; i < node.count; ++i) {
            // The entry is copied, not referenced, because the callback can make the table grow
            // and move.
            const InPlace::Entry entry = reader.entries[node.first + i];
            callback(context, std::string(entry.key), entry.node->value);
            // Gives back what decoding this member added before the next one is read, so the
            // reader does not grow with the number of members.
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

// Must be called from within a catch block, since the bare throw needs a current exception. Other
// types than DecodingError pass through unchanged.
void rethrowWithKey(std::string_view key) {
    try {
        throw;
    } catch (const DecodingError& e) {
        std::string path(key);
        // An index follows its key without a dot. A fault at key b, in element 2 of the list a,
        // grows from "b" to "[2].b" and then to "a[2].b".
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
    // A text node is looked at through a view, without going through getString; other values go
    // through it and fail there with the type error if they are no text.
    const std::string_view text = isNodeText(in) ? InPlace::textViewOf(nodeOf(in)) : getString(in);
    if (auto id = UUID::parse(text))
        return *id;
    // At most 64 bytes of the text are quoted, so a long wrong value does not fill the message.
    throw DecodingError("", "ungültige UUID \"" + std::string(text.substr(0, 64)) + "\"");
}

void Coder<Bytes>::encode(Value& out, const Bytes& v) {
    out = base64Encode(v);
}
Bytes Coder<Bytes>::decode(const Value& in) {
    // A value of the wrong type throws in getString with its own message; the error below is for
    // texts that base64Decode rejects.
    if (auto bytes = base64Decode(isNodeText(in) ? InPlace::textViewOf(nodeOf(in)) : getString(in)))
        return std::move(*bytes);
    throw DecodingError("", "ungültige Base64-Daten");
}

} // namespace Base::JSON
