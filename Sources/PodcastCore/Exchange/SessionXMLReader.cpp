#include <expat.h>

#include "Base/Unicode.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cstring>
#include <memory>
#include <optional>

namespace PodcastCore::SessionXML {

namespace {

constexpr const char* unsafeInput =
    "XML muss UTF-8 ohne externe Entitäten sein und höchstens 32 MB umfassen.";
constexpr const char* malformed = "Ungültige Session-XML oder fehlende edit-list.";
constexpr const char* tooDeep = "XML ist zu tief verschachtelt.";
constexpr const char* unsupported = "Nicht unterstütztes Session-XML-Format.";
constexpr const char* secondList = "Doppelte oder verschachtelte edit-list.";
constexpr const char* badList = "Ungültige oder zu umfangreiche edit-list.";
constexpr const char* textInList = "In edit-list sind ausschließlich Schnittoperationen erlaubt.";

// Case-insensitive search for an ASCII word that starts with "<!", without an upper-cased copy.
bool containsDeclaration(std::string_view text, std::string_view upperWord) {
    const std::size_t rest = upperWord.size() - 2;
    for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
        if (text.size() - at - 2 < rest)
            return false;
        bool same = true;
        for (std::size_t k = 0; k < rest && same; ++k) {
            char c = text[at + 2 + k];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
            same = c == upperWord[2 + k];
        }
        if (same)
            return true;
    }
    return false;
}

std::optional<std::string_view> attribute(const XML_Char** attributes, const char* name) {
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return std::string_view(a[1]);
    return std::nullopt;
}

// The parse's handler: the root check, the one edit-list and its operations. Expat is C, so nothing may
// leave a callback by an exception: every handler catches, records a message and stops the parser.
struct SessionXMLReader {
    XML_Parser parser = nullptr;
    bool rootValid = false;
    int listCount = 0;
    std::string fingerprint;
    std::string algorithm = "legacy-full-state";
    std::optional<std::string> error;
    std::vector<SessionXMLOperation> operations;
    int depth = 0;
    std::optional<int> listDepth;

    void refuse(const char* message) {
        if (!error)
            error = message;
        XML_StopParser(parser, XML_FALSE);
    }

    void start(const XML_Char* name, const XML_Char** attributes) {
        ++depth;
        if (depth > maximumDepth)
            return refuse(tooDeep);
        if (depth == 1) {
            rootValid = std::strcmp(name, "podcast-session") == 0 && attribute(attributes, "schema") == "1" &&
                        attribute(attributes, "timebase") == "48000";
            algorithm =
                std::string(attribute(attributes, "fingerprint-algorithm").value_or("legacy-full-state"));
            fingerprint = std::string(attribute(attributes, "fingerprint").value_or(""));
            if (!rootValid)
                refuse(unsupported);
            return;
        }
        if (std::strcmp(name, "edit-list") == 0) {
            if (depth == 2 && listCount == 0) {
                listCount = 1;
                listDepth = 2;
            } else {
                refuse(secondList);
            }
            return;
        }
        if (!listDepth)
            return;
        if (depth == *listDepth + 1 && operations.size() < maximumOperations) {
            SessionXMLOperation operation;
            operation.name = name;
            for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
                operation.attributes.emplace(a[0], a[1]);
            operations.push_back(std::move(operation));
            return;
        }
        refuse(badList);
    }

    void end() {
        if (listDepth && *listDepth == depth)
            listDepth.reset();
        --depth;
    }

    void characters(std::string_view text) {
        if (listDepth && !Base::Unicode::isBlank(text))
            refuse(textInList);
    }
};

SessionXMLReader& reader(void* data) {
    return *static_cast<SessionXMLReader*>(data);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) noexcept {
    auto& r = reader(data);
    if (r.error)
        return;
    try {
        r.start(name, attributes);
    } catch (...) {
        r.refuse(malformed);
    }
}

void XMLCALL onEnd(void* data, const XML_Char*) noexcept {
    auto& r = reader(data);
    if (!r.error)
        r.end();
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) noexcept {
    auto& r = reader(data);
    if (r.error)
        return;
    try {
        r.characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
        r.refuse(malformed);
    }
}

// A CDATA section in the edit-list is text, whatever it holds.
void XMLCALL onCDATA(void* data) noexcept {
    auto& r = reader(data);
    if (!r.error && r.listDepth)
        r.refuse(textInList);
}

// The text check before the parse already refuses these; the parser refuses them as well.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) noexcept {
    reader(data).refuse(unsafeInput);
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) noexcept {
    reader(data).refuse(unsafeInput);
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

SessionXMLReading read(std::string_view bytes) {
    if (bytes.size() > byteLimit || !Base::Unicode::isValidUTF8(bytes) ||
        containsDeclaration(bytes, "<!DOCTYPE") || containsDeclaration(bytes, "<!ENTITY"))
        throw PodcastError(unsafeInput);

    // The encoding is forced: a declaration of another one cannot make the parser read other characters than
    // the ones checked above. No namespaces, so names arrive as written; no parameter entities.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        throw std::bad_alloc();
    SessionXMLReader r;
    r.parser = parser.get();
    XML_SetUserData(parser.get(), &r);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetStartCdataSectionHandler(parser.get(), onCDATA);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // Expat still guesses UTF-16 from a leading "<" NUL pair, whatever encoding it was given; a byte-order
    // mark of UTF-8 in front settles the encoding before the document's first bytes are looked at.
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    bool parsed =
        bytes.starts_with(mark) ||
        XML_Parse(parser.get(), mark.data(), static_cast<int>(mark.size()), XML_FALSE) == XML_STATUS_OK;
    parsed = parsed &&
             XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;

    if (r.error)
        throw PodcastError(*r.error);
    if (!parsed || !r.rootValid || r.listCount != 1)
        throw PodcastError(malformed);
    return {std::move(r.algorithm), std::move(r.fingerprint), std::move(r.operations)};
}

} // namespace PodcastCore::SessionXML
