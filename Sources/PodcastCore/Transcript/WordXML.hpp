#pragma once

// Streaming readers of the XML parts of a returned Word edit file, over expat with namespace processing.
// They report what the document says, without interpreting it: the manifest payload, the words of the
// transcript region with their tracked changes and comment ranges, and the comment texts. A reader
// serves one parse on one thread.
//
// XML_ParserCreateNS with a space as separator, so readers get namespace and local name; no external entity handler,
// no parameter entities; document type and entity declarations and any declared encoding other than UTF-8/UTF-16
// stop the parser, with a text search as a second layer. Character data between two element events is joined before
// a reader sees it, so the insertion caps do not depend on how expat splits text. customXml/ parts are visited in
// name order.

#include "Base/UUID.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace PodcastCore {

// Attributes of one element start in document order: expanded name ("namespace local" or "local") and value.
using WordXMLAttributes = std::vector<std::pair<std::string_view, std::string_view>>;

class WordXMLDelegate {
  public:
    virtual ~WordXMLDelegate() = default;

    int depth = 0;                      // elements open at the current point, of every namespace
    std::optional<std::string> failure; // the message that ended the parse; the last one wins

    // Records the message and aborts the parse (the parser is the opaque expat handle).
    void fail(void* parser, std::string message);

    // Called with the namespace name (empty without one) and the local name. Character data arrives
    // joined: one call for each run between two element events.
    virtual void didStartElement(void* parser, std::string_view ns, std::string_view local,
                                 const WordXMLAttributes& attributes) = 0;
    virtual void didEndElement(void* parser, std::string_view ns, std::string_view local) = 0;
    virtual void foundCharacters(void* parser, std::string_view data) = 0;

    // The value of the first attribute whose local name equals `local`; an empty name matches nothing.
    static std::optional<std::string_view> attribute(std::string_view local,
                                                     const WordXMLAttributes& attributes);

  protected:
    // The shared first step of every element start: depth and its cap.
    void enter(void* parser);
};

class WordMetadataReader final : public WordXMLDelegate {
  public:
    bool isManifest = false;
    std::string payload;
    std::optional<int> payloadDepth;

    void didStartElement(void* parser, std::string_view ns, std::string_view local,
                         const WordXMLAttributes& attributes) override;
    void didEndElement(void* parser, std::string_view ns, std::string_view local) override;
    void foundCharacters(void* parser, std::string_view data) override;
};

struct WordCommentText {
    std::string author; // at most 200 characters
    std::string text;   // trimmed, at most 8,000 characters
    bool operator==(const WordCommentText&) const = default;
};

class WordCommentReader final : public WordXMLDelegate {
  public:
    std::map<std::string, WordCommentText> comments;
    std::optional<std::string> current;
    std::string author;
    std::string text;
    std::optional<int> textDepth;

    void didStartElement(void* parser, std::string_view ns, std::string_view local,
                         const WordXMLAttributes& attributes) override;
    void didEndElement(void* parser, std::string_view ns, std::string_view local) override;
    void foundCharacters(void* parser, std::string_view data) override;
};

class WordContentReader final : public WordXMLDelegate {
  public:
    struct Control {
        int depth = 0;
        std::string tag;
        std::string text;
        std::string deleted;
        std::string original;
        std::optional<int> contentDepth;
        bool placeholder = false;
    };
    struct Revision {
        int depth = 0;
        bool deleted = false;
        std::string author;
    };

    explicit WordContentReader(const Base::UUID& exportID);

    const std::string regionTag;
    std::vector<Control> controls;
    std::vector<Revision> revisions;
    std::set<std::string> activeComments;
    std::set<std::string> finishedComments;
    std::optional<int> textDepth;
    int regionCount = 0;
    bool unknownText = false; // non-blank text in the region outside words and insertions
    std::unordered_map<Base::UUID, std::string> words;
    std::vector<Base::UUID> order;
    std::unordered_map<Base::UUID, std::string> deleted;
    std::unordered_map<Base::UUID, std::string> original;
    std::map<std::string, std::vector<Base::UUID>> commentAnchors;
    std::vector<std::string> insertions;
    std::set<std::string> authors;

    void didStartElement(void* parser, std::string_view ns, std::string_view local,
                         const WordXMLAttributes& attributes) override;
    void didEndElement(void* parser, std::string_view ns, std::string_view local) override;
    void foundCharacters(void* parser, std::string_view data) override;

  private:
    bool inRegion() const;
    void add(std::string_view data);
    void captureComment(const std::string& id);
};

// What the transcript region of document.xml says now; the three text maps have exactly the ids of order.
struct WordEditedText {
    std::unordered_map<Base::UUID, std::string> text;     // current text, tracked insertions included
    std::vector<Base::UUID> order;                        // word controls in document order
    std::unordered_map<Base::UUID, std::string> deleted;  // text inside tracked deletions
    std::unordered_map<Base::UUID, std::string> original; // text before the tracked changes
    std::map<std::string, std::vector<Base::UUID>> comments;
    std::vector<std::string> insertions; // tracked insertions outside words
    std::vector<std::string> authors;    // distinct, ascending
};

namespace WordXML {

inline constexpr std::string_view mainNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Parses one part with the delegate. Throws PodcastError; document type and entity declarations, and
// encodings other than UTF-8 and UTF-16, are refused before anything is expanded.
void parse(std::string_view bytes, WordXMLDelegate& delegate);

// The words of the export's region. Throws PodcastError.
WordEditedText words(std::string_view documentXML, const Base::UUID& exportID);

} // namespace WordXML

} // namespace PodcastCore
