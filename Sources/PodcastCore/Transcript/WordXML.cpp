// Runs expat over one XML part and hands its events to a reader that collects text by element
// depth. parse screens the bytes, then the callbacks join character data and forward it before the
// next element event. Readers remember the depth at which an element opened and close it when an
// end event arrives at that depth, so depth is lowered last. Errors travel through fail, which
// stops the parser, and parse turns them into exceptions after freeing it. words then accepts the
// collected content just when it holds one marked region and no unidentified text.
#define XML_DTD 1
#include <expat.h>

#include "PodcastCore/Transcript/WordXML.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <limits>

namespace PodcastCore {

namespace {

constexpr char separator = ' ';
// Depth 128 is still accepted; opening a 129th nested element ends the parse.
constexpr int maxDepth = 128;
const char* const invalidXML = "Ungültiges Word-XML oder externe Entitäten.";
constexpr std::string_view roundtripNamespace = "urn:korvel-brenhal:transcript-edit:1";
constexpr std::string_view wordPrefix = "zbw:";
constexpr std::string_view labelTag = "zb-label";

std::pair<std::string_view, std::string_view> split(std::string_view name) {
    // Splitting at the last separator works because a local name cannot contain a space: "urn:x a"
    // gives "urn:x" and "a", and a bare "a" gives an empty namespace.
    auto at = name.rfind(separator);
    if (at == std::string_view::npos)
        return {{}, name};
    return {name.substr(0, at), name.substr(at + 1)};
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string trimmed(std::string_view text) {
    return std::string(Base::Unicode::trimWhitespace(text));
}

// Bytes that are text in one of the encodings a Word part may use (the second layer of the guard).
std::optional<std::string> decodedText(std::string_view bytes) {
    if (Base::Unicode::isValidUTF8(bytes))
        return std::string(bytes);
    // UTF-16 uses two-byte units, so an odd byte count that is not UTF-8 either is rejected at
    // once.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // Without a byte order mark the units are read as big-endian.
    bool little = false;
    std::size_t at = 0;
    if (bytes.size() >= 2) {
        auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            little = true;
            at = 2;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            at = 2;
        }
    }
    std::u16string units;
    units.reserve((bytes.size() - at) / 2);
    for (; at < bytes.size(); at += 2) {
        // After FF FE the bytes 41 00 give hi = 00 and lo = 41, which is U+0041; after FE FF the
        // same character is stored as 00 41.
        auto hi = static_cast<unsigned char>(bytes[little ? at + 1 : at]);
        auto lo = static_cast<unsigned char>(bytes[little ? at : at + 1]);
        units.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    // A high surrogate needs a low one directly after it, and the pair is skipped together: D83D
    // DE00 passes, while DE00 alone is refused.
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return Base::Unicode::fromUTF16(units);
}

// The user data of one parse, shared by all callbacks. It lives on the stack of WordXML::parse and
// must outlast the XML_Parse calls.
struct ParseRun {
    XML_Parser parser;
    WordXMLDelegate& delegate;
    std::string pending; // character data since the last element event
    WordXMLAttributes attributes;

    // Expat may still deliver some callbacks after a stop, so the handlers test this before they
    // touch the reader.
    bool stopped() const { return delegate.failure.has_value(); }

    void flush() {
        if (!pending.empty() && !stopped())
            delegate.foundCharacters(parser, pending);
        pending.clear();
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& s = *static_cast<ParseRun*>(data);
    // Flushing first delivers the text while the reader is still in the state that applied to it.
    // The flush can itself lead to a failure, hence the test after it.
    s.flush();
    if (s.stopped())
        return;
    s.attributes.clear();
    // Expat passes names and values alternately, ended by a null name. The views are valid just
    // during this callback, so a reader has to copy what it keeps.
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
        s.attributes.emplace_back(a[0], a[1]);
    auto [ns, local] = split(name);
    s.delegate.didStartElement(s.parser, ns, local, s.attributes);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& s = *static_cast<ParseRun*>(data);
    // The text must arrive before the end event; otherwise the reader would already have closed
    // its text element and would drop it.
    s.flush();
    if (s.stopped())
        return;
    auto [ns, local] = split(name);
    s.delegate.didEndElement(s.parser, ns, local);
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<ParseRun*>(data);
    // The data is not null-terminated, so the length is needed; one text run may come in several
    // calls and is gathered here.
    if (!s.stopped())
        s.pending.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& s = *static_cast<ParseRun*>(data);
    s.delegate.fail(s.parser, invalidXML);
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
    auto& s = *static_cast<ParseRun*>(data);
    s.delegate.fail(s.parser, invalidXML);
}

// A declared single-byte encoding would let the parser read bytes the text check never saw.
void XMLCALL onXMLDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto& s = *static_cast<ParseRun*>(data);
    // A declaration without an encoding is accepted. Otherwise the name is compared in upper case,
    // so "utf-8" passes and "UTF-16LE" does not.
    if (encoding == nullptr)
        return;
    std::string upper(encoding);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (upper != "UTF-8" && upper != "UTF-16")
        s.delegate.fail(s.parser, invalidXML);
}

} // namespace

void WordXMLDelegate::fail(void* parser, std::string message) {
    failure = std::move(message);
    // XML_FALSE makes the stop final rather than resumable; XML_Parse then returns an error and
    // parse throws the recorded message.
    XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

// After a failure the caller still runs the rest of its start handler, so callers must tolerate a
// stopped parser.
void WordXMLDelegate::enter(void* parser) {
    ++depth;
    if (depth > maxDepth)
        fail(parser, "Word-XML ist zu tief verschachtelt.");
}

std::optional<std::string_view> WordXMLDelegate::attribute(std::string_view local,
                                                           const WordXMLAttributes& attributes) {
    if (local.empty())
        return std::nullopt;
    for (const auto& [name, value] : attributes) {
        // Strips the namespace and then any prefix left in the name, so "urn:x val" and "w:val"
        // both match "val". The namespace itself plays no part in the match.
        std::string_view last = split(name).second;
        if (auto colon = last.rfind(':'); colon != std::string_view::npos)
            last = last.substr(colon + 1);
        if (last == local)
            return value;
    }
    return std::nullopt;
}

// ---- manifest part ----

void WordMetadataReader::didStartElement(void* parser, std::string_view ns, std::string_view local,
                                         const WordXMLAttributes&) {
    enter(parser);
    // Just the root element can mark the part as a manifest; without it, payload elements are
    // ignored.
    if (depth == 1 && ns == roundtripNamespace && local == "roundtrip")
        isManifest = true;
    if (isManifest && ns == roundtripNamespace && local == "payload") {
        // Refuses a payload nested in another one and a second one after text was collected. An
        // earlier empty payload does not count as a duplicate.
        if (!payloadDepth && payload.empty())
            payloadDepth = depth;
        else
            fail(parser, "Doppelte Word-Schnittdaten.");
    }
}

void WordMetadataReader::didEndElement(void*, std::string_view, std::string_view) {
    // Compared before depth is lowered, since an element's end is reported at the same depth as
    // its start.
    if (payloadDepth && *payloadDepth == depth)
        payloadDepth.reset();
    --depth;
}

void WordMetadataReader::foundCharacters(void*, std::string_view data) {
    if (payloadDepth)
        payload.append(data);
}

// ---- comments part ----

void WordCommentReader::didStartElement(void* parser, std::string_view ns, std::string_view local,
                                        const WordXMLAttributes& attributes) {
    enter(parser);
    if (ns != WordXML::mainNamespace)
        return;
    if (local == "comment") {
        auto id = attribute("id", attributes);
        // Refuses a comment inside another, a missing or repeated id, and a comment once 10,000
        // are stored.
        if (current || !id || comments.count(std::string(*id)) > 0 || comments.size() > 9999) {
            fail(parser, "Ungültige oder zu viele Word-Kommentare.");
            return;
        }
        current = std::string(*id);
        auto name = attribute("author", attributes);
        author = name ? Base::Unicode::prefixGraphemes(*name, 200) : "Unbekannt";
        text.clear();
    } else if (local == "t" && current) {
        textDepth = depth;
    }
}

void WordCommentReader::didEndElement(void*, std::string_view ns, std::string_view local) {
    if (ns == WordXML::mainNamespace) {
        if (textDepth && *textDepth == depth)
            textDepth.reset();
        if (local == "p" && current) {
            // Paragraphs become lines: "Hi" and "there" are collected as "Hi\nthere\n", and
            // trimming at the comment's end removes the last break.
            text.push_back('\n');
        } else if (local == "comment" && current) {
            comments[*current] = {author, Base::Unicode::prefixGraphemes(trimmed(text), 8000)};
            current.reset();
        }
    }
    --depth;
}

void WordCommentReader::foundCharacters(void*, std::string_view data) {
    // The limit is in bytes and tested before appending, so the last piece may exceed it; the
    // stored text is cut to 8,000 graphemes later.
    if (textDepth && text.size() < 32000)
        text.append(data);
}

// ---- document part ----

WordContentReader::WordContentReader(const Base::UUID& exportID) : regionTag("zbrt:" + exportID.text()) {}

// Requires an open content element, so whatever appears among the region control's properties does
// not count as inside.
bool WordContentReader::inRegion() const {
    return std::any_of(controls.begin(), controls.end(),
                       [&](const Control& c) { return c.contentDepth && c.tag == regionTag; });
}

void WordContentReader::didStartElement(void* parser, std::string_view ns, std::string_view local,
                                        const WordXMLAttributes& attributes) {
    enter(parser);
    if (ns != WordXML::mainNamespace)
        return;
    if (local == "sdt") {
        // Controls form a stack, and the properties that follow belong to the innermost one. They
        // are tracked outside the region too, because the region is itself such a control.
        controls.push_back(Control{depth, {}, {}, {}, {}, {}, false});
        return;
    }
    if (local == "tag" && !controls.empty()) {
        std::string value(attribute("val", attributes).value_or(""));
        controls.back().tag = value;
        if (startsWith(value, wordPrefix) || value == regionTag) {
            // The control being tagged is excluded by end() - 1. A word may sit in the region, but
            // neither a word nor a region may sit in a word or a label.
            bool nested = std::any_of(controls.begin(), controls.end() - 1, [](const Control& c) {
                return c.tag == labelTag || startsWith(c.tag, wordPrefix);
            });
            if (nested) {
                fail(parser, "Wortkennungen sind ungültig ineinander verschachtelt.");
                return;
            }
            if (value == regionTag)
                ++regionCount;
        }
        return;
    }
    if (local == "showingPlcHdr" && !controls.empty()) {
        controls.back().placeholder = true;
        return;
    }
    if (local == "sdtContent" && !controls.empty()) {
        controls.back().contentDepth = depth;
        return;
    }
    // Revisions, comment marks and text matter just inside the region; the control bookkeeping
    // above has to run for the whole document.
    if (!inRegion())
        return;
    if (local == "moveFrom" || local == "moveTo" || local == "customXmlDelRangeStart" ||
        local == "customXmlInsRangeStart" || local == "sdtPrChange") {
        fail(parser,
             "Word enthält verschobene Passagen oder geänderte Wortkennungen. Diese Änderungen zuerst "
             "in Word annehmen oder verwerfen.");
    } else if (local == "del" || local == "ins") {
        auto name = attribute("author", attributes);
        std::string author = name ? Base::Unicode::prefixGraphemes(*name, 200) : "Unbekannt";
        authors.insert(author);
        // The depth lets the end handler drop the revision; nested insertions and deletions
        // therefore stay stacked.
        revisions.push_back(Revision{depth, local == "del", author});
    } else if (local == "commentRangeStart") {
        if (auto id = attribute("id", attributes)) {
            std::string key(*id);
            if (activeComments.count(key) > 0 || finishedComments.count(key) > 0) {
                fail(parser, "Doppelte Word-Kommentarmarke.");
                return;
            }
            activeComments.insert(key);
            // Covers a range that begins inside a word. Words that close while the range is active
            // are added by didEndElement.
            captureComment(key);
        }
    } else if (local == "commentRangeEnd") {
        if (auto id = attribute("id", attributes)) {
            std::string key(*id);
            // A range ending inside a word is erased before that word closes, so the word has to
            // be recorded here.
            captureComment(key);
            activeComments.erase(key);
            finishedComments.insert(key);
        }
    } else if (local == "commentReference") {
        if (auto id = attribute("id", attributes)) {
            std::string key(*id);
            // A comment whose range covered no word falls back to the word around the reference,
            // then to the last finished word, and finally to an empty list if there is none yet.
            if (commentAnchors.count(key) == 0)
                captureComment(key);
            if (commentAnchors.count(key) == 0)
                commentAnchors[key] = order.empty() ? std::vector<Base::UUID>{} : std::vector{order.back()};
        }
    } else if (local == "t" || local == "delText") {
        textDepth = depth;
    } else if (local == "tab" || local == "br" || local == "cr") {
        // A tab or break counts as one space, so the text on either side of it does not run
        // together.
        add(" ");
    }
}

void WordContentReader::didEndElement(void* parser, std::string_view ns, std::string_view local) {
    if (ns == WordXML::mainNamespace) {
        if (textDepth && *textDepth == depth)
            textDepth.reset();
        if (local == "sdt" && !controls.empty() && controls.back().depth == depth) {
            Control control = std::move(controls.back());
            // By now the control's own content is closed, so inRegion looks at the controls around
            // it. The moved-out entry stays on the stack until pop_back.
            if (startsWith(control.tag, wordPrefix) && inRegion()) {
                auto id = Base::UUID::parse(std::string_view(control.tag).substr(wordPrefix.size()));
                if (!id) {
                    fail(parser, "Ungültige Word-Wortkennung.");
                    return;
                }
                // Copying a word in Word also copies its control and tag, so a second occurrence
                // of an id has no unique audio position and is refused.
                if (words.count(*id) > 0) {
                    fail(parser, "Word enthält eine kopierte Wortkennung.");
                    return;
                }
                // captureComment may already have recorded this word, so the id is added just if
                // absent.
                for (const auto& comment : activeComments) {
                    auto& anchors = commentAnchors[comment];
                    if (std::find(anchors.begin(), anchors.end(), *id) == anchors.end())
                        anchors.push_back(*id);
                }
                order.push_back(*id);
                // The prompt of an emptied control is not spoken text, so such a word is reported
                // as empty.
                words[*id] = control.placeholder ? std::string() : std::move(control.text);
                deleted[*id] = std::move(control.deleted);
                original[*id] = std::move(control.original);
            }
            controls.pop_back();
        } else if (local == "sdtContent" && !controls.empty() && controls.back().contentDepth == depth) {
            controls.back().contentDepth.reset();
        }
    }
    // Outside the namespace test because the depth alone identifies the element that opened the
    // revision.
    if (!revisions.empty() && revisions.back().depth == depth)
        revisions.pop_back();
    --depth;
}

void WordContentReader::foundCharacters(void*, std::string_view data) {
    if (textDepth)
        add(data);
}

void WordContentReader::add(std::string_view data) {
    if (!inRegion())
        return;
    // Label text is neither part of a word nor unknown text.
    if (std::any_of(controls.begin(), controls.end(),
                    [](const Control& c) { return c.contentDepth && c.tag == labelTag; }))
        return;
    bool inDeletion =
        std::any_of(revisions.begin(), revisions.end(), [](const Revision& r) { return r.deleted; });
    bool inInsertion =
        std::any_of(revisions.begin(), revisions.end(), [](const Revision& r) { return !r.deleted; });
    // Searched from the back to find the innermost open word.
    auto word = std::find_if(controls.rbegin(), controls.rend(), [](const Control& c) {
        return c.contentDepth && startsWith(c.tag, wordPrefix);
    });
    // Replacing "old" by "new" as tracked changes gives text "new", deleted "old" and original
    // "old". Text that was inserted and then deleted goes to deleted alone, since it was not there
    // before the changes.
    if (word != controls.rend()) {
        if (!word->placeholder)
            (inDeletion ? word->deleted : word->text).append(data);
        if (!inInsertion)
            word->original.append(data);
        return;
    }
    if (std::any_of(controls.begin(), controls.end(),
                    [&](const Control& c) { return c.contentDepth && c.tag == regionTag && c.placeholder; }))
        return;
    // Outside words, blank text is tolerated, while other text sets the flag for good, even inside
    // a deletion. Insertions are collected instead, up to 1,000 of them with 2,000 graphemes each;
    // further ones are dropped.
    if (revisions.empty()) {
        unknownText = unknownText || !Base::Unicode::isBlank(data);
    } else if (inDeletion) {
        unknownText = unknownText || !Base::Unicode::isBlank(data);
    } else if (insertions.size() < 1000) {
        insertions.push_back(Base::Unicode::prefixGraphemes(data, 2000));
    }
}

void WordContentReader::captureComment(const std::string& id) {
    auto word = std::find_if(controls.rbegin(), controls.rend(),
                             [](const Control& c) { return startsWith(c.tag, wordPrefix); });
    if (word == controls.rend())
        return;
    auto anchor = Base::UUID::parse(std::string_view(word->tag).substr(wordPrefix.size()));
    // An unreadable id is skipped here and reported when the control closes. Leaving before
    // commentAnchors[id] matters, as that access would create an entry and disable the fallback
    // for comment references.
    if (!anchor)
        return;
    auto& anchors = commentAnchors[id];
    if (std::find(anchors.begin(), anchors.end(), *anchor) == anchors.end())
        anchors.push_back(*anchor);
}

// ---- entry points ----

void WordXML::parse(std::string_view bytes, WordXMLDelegate& delegate) {
    auto text = decodedText(bytes);
    if (!text)
        throw PodcastError(invalidXML);
    std::string upper = std::move(*text);
    // Changes ASCII letters alone, so lower-case spellings are found too. The search also refuses
    // these strings inside an XML comment, where they declare nothing.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (upper.find("<!DOCTYPE") != std::string::npos || upper.find("<!ENTITY") != std::string::npos)
        throw PodcastError(invalidXML);

    XML_Parser parser = XML_ParserCreateNS(nullptr, separator);
    if (parser == nullptr)
        throw std::bad_alloc();
    ParseRun session{parser, delegate, {}, {}};
    XML_SetUserData(parser, &session);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);
    XML_SetEntityDeclHandler(parser, onEntity);
    XML_SetXmlDeclHandler(parser, onXMLDecl);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    bool ok = true;
    // XML_Parse takes an int length, so large parts are fed in pieces: 20,000,000 bytes go in as
    // 16,777,216 and then 3,222,784, the second marked as last.
    constexpr std::size_t chunk = 1 << 24;
    std::size_t at = 0;
    // The body runs once even for empty input, so expat gets its final call and can report the
    // missing root element.
    do {
        std::size_t n = std::min(chunk, bytes.size() - at);
        bool last = at + n == bytes.size();
        ok = XML_Parse(parser, bytes.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) ==
             XML_STATUS_OK;
        at += n;
    } while (ok && at < bytes.size());
    XML_ParserFree(parser);

    // Tested before ok, because a stop by fail also makes XML_Parse return an error and the
    // specific message would be lost.
    if (delegate.failure)
        throw PodcastError(*delegate.failure);
    if (!ok)
        throw PodcastError("Word-XML ist beschädigt.");
}

WordEditedText WordXML::words(std::string_view documentXML, const Base::UUID& exportID) {
    WordContentReader reader(exportID);
    parse(documentXML, reader);
    // Zero means that the region of this export id is gone, two or more that it was duplicated;
    // either way the words cannot be assigned.
    if (reader.regionCount != 1)
        throw PodcastError(
            "Der gekennzeichnete Transkriptbereich fehlt oder wurde kopiert. Bitte neu exportieren.");
    if (reader.unknownText)
        throw PodcastError(
            "Text ohne Audio-Kennung im Transkriptbereich gefunden. Eingefügte Texte oder entfernte "
            "Kennungen können nicht sicher geschnitten werden.");
    WordEditedText result;
    result.text = std::move(reader.words);
    result.order = std::move(reader.order);
    result.deleted = std::move(reader.deleted);
    result.original = std::move(reader.original);
    result.comments = std::move(reader.commentAnchors);
    result.insertions = std::move(reader.insertions);
    result.authors.assign(reader.authors.begin(), reader.authors.end());
    return result;
}

} // namespace PodcastCore
