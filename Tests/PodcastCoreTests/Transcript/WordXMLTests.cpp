/*
 * Tests the reading side of the Word round trip: the guarded XML parser, the three readers that
 * run on it, and the text, deletions, insertions and comments they collect. Small builder
 * functions make documents in the writer's shape, with an outer control for the export region and
 * an inner control for each word, so a test only spells out the part that matters. Refusals are
 * checked by their exact German message. The last test leaves the builders aside and sends a
 * really exported package through unzipping, metadata, manifest and word reading.
 */
#include "Base/Base64.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "PodcastCore/Transcript/WordXML.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace PodcastCore;

namespace {

// Tags the region in the built documents and is also the base of the word ids; the region is only
// recognised when the same id is passed to WordXML::words.
const Base::UUID exportID = *Base::UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Replaces the last byte of the export id, so word(1) ends in 01. n has to stay within 0 to 255,
// and 77 (0x4D) would give the export id itself.
Base::UUID word(int n) {
    Base::UUID id = exportID;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// A word control as the writer makes it, with runs given as inner XML.
std::string control(int n, const std::string& runs) {
    return "<w:sdt><w:sdtPr><w:tag w:val=\"zbw:" + word(n).text() + "\"/></w:sdtPr><w:sdtContent>" + runs +
           "</w:sdtContent></w:sdt>";
}
// The text goes in unescaped, so a caller has to write &amp; and the like itself. The space
// attribute marks blanks as meaningful, which the runs holding only spaces rely on.
std::string run(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string plain(int n, const std::string& text) {
    return control(n, run(text));
}
// The tag prefix tells the two kinds of control apart: "zbrt:" with the export id for the region,
// "zbw:" with a word id for a word.
std::string region(const std::string& inner) {
    return "<w:sdt><w:sdtPr><w:tag w:val=\"zbrt:" + exportID.text() + "\"/></w:sdtPr><w:sdtContent><w:p>" +
           inner + "</w:p></w:sdtContent></w:sdt>";
}
// Declares the w prefix for the whole document; the fragments of the other builders are not
// well-formed without it.
std::string document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + W + "><w:body>" +
           body + "</w:body></w:document>";
}

using WordDocumentFixtures::failure;

// Drops the words that were read and keeps only the message; an empty result means the document
// was accepted.
std::string wordsFailure(const std::string& xml) {
    return failure([&] { WordXML::words(xml, exportID); });
}

std::string utf16(const std::string& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    // Writes a byte order mark and then two bytes per code unit. For "ä" (U+00E4) these are E4 00
    // in little-endian and 00 E4 in big-endian order.
    for (char16_t u : Base::Unicode::toUTF16(text)) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

const std::string invalidXML = "Ungültiges Word-XML oder externe Entitäten.";

} // namespace

TEST(WordXMLParse, RefusesDeclarationsAndForeignEncodings) {
    TestSupport::TempFolder dir("wordxml");
    // The external-entity case points at this file. Its content is a marker word that must not
    // turn up in an error message, which is checked for every case below.
    TestSupport::writeFile(dir / "secret.txt", "GEHEIM");
    const std::string root = "<r/>";
    std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]><r>\xE4&e;</r>";
    // Each level multiplies by ten: a has 10 characters, b 100, c 1,000, and the three references
    // in the root would expand to 3,000. The expected message is the one for declarations, not one
    // about size.
    std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;"
        "&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;&c;&c;</r>";
    // The slash binds tighter than the plus, so the path is complete before it is joined to the
    // text.
    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                           dir / "secret.txt" + "\">]><r>&x;</r>";
    // The two non-UTF-8 rows differ in length on purpose: 3 + 2 + 4 = 9 bytes cannot be UTF-16,
    // while 3 + 1 + 4 = 8 bytes can, so the second gets past the text check and fails in the
    // parser with the other message. An encoding other than UTF-8 or UTF-16 is refused by its
    // declaration, even when the bytes are plain ASCII.
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE r><r/>", invalidXML},
        {"lower-case doctype", "<!doctype r><r/>", invalidXML},
        {"doctype UTF-16LE", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE r><r/>", true),
         invalidXML},
        {"doctype UTF-16BE", utf16("<!DOCTYPE r><r/>", false), invalidXML},
        {"ISO-8859-1 with a high byte and a DTD", latin1, invalidXML},
        {"ISO-8859-1 alone", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE4</r>", invalidXML},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>", invalidXML},
        {"entity bomb", bomb, invalidXML},
        {"external entity", external, invalidXML},
        {"odd-length non-UTF-8", "<r>\xFF\xFE</r>", invalidXML},
        // Even-length bytes pass as UTF-16; expat then reads them as UTF-8 and refuses the byte.
        {"even-length non-UTF-8", "<r>\xFF</r>", "Word-XML ist beschädigt."},
        {"malformed", "<r><a></r>", "Word-XML ist beschädigt."},
        {"undefined entity", "<r>&e;</r>", "Word-XML ist beschädigt."},
        {"empty", "", "Word-XML ist beschädigt."},
        {"UTF-16 declared and used", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>ä</r>", true), ""},
        {"UTF-8 without declaration", root, ""},
    };
    for (const auto& c : cases) {
        // A reader collects state while parsing, so each document gets a new one.
        WordMetadataReader reader;
        std::string message = failure([&] { WordXML::parse(c.bytes, reader); });
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(message.find("GEHEIM"), std::string::npos);
    }

    // The guard of the parser holds on its own: the text check cannot see a declaration behind a lone
    // byte that is neither UTF-8 nor UTF-16, and expat refuses it at the declaration.
    std::string hidden =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>\xE4</r>";
    // Only an even number of bytes can pass the text check as UTF-16. A blank after the root
    // element is allowed in XML, so the padding does not change the document.
    if (hidden.size() % 2 != 0)
        hidden += " ";
    WordMetadataReader reader;
    EXPECT_EQ(failure([&] { WordXML::parse(hidden, reader); }), invalidXML);
}

TEST(WordXMLParse, DepthCapCountsEveryNamespace) {
    auto nested = [](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            // Even levels have no namespace and odd ones a foreign one, so a counter that only
            // looked at Word's own elements would miss them. nested(3) gives e, x:e, e, and the
            // closing tags are put in front to come out in reverse.
            open += i % 2 ? "<x:e xmlns:x=\"urn:x\">" : "<e>";
            close = (i % 2 ? "</x:e>" : "</e>") + close;
        }
        return open + close;
    };
    WordCommentReader ok;
    // The cap is inclusive: 128 levels pass and 129 are refused.
    EXPECT_EQ(failure([&] { WordXML::parse(nested(128), ok); }), "");
    WordCommentReader deep;
    EXPECT_EQ(failure([&] { WordXML::parse(nested(129), deep); }), "Word-XML ist zu tief verschachtelt.");
}

TEST(WordXMLParse, AttributesMatchByLocalName) {
    // Names arrive as the namespace, a blank and the local name, or as the local name alone when
    // there is no namespace.
    WordXMLAttributes attributes{{"urn:a val", "1"}, {"tag", "2"}, {"urn:b id", "3"}};
    EXPECT_EQ(WordXMLDelegate::attribute("val", attributes), "1");
    EXPECT_EQ(WordXMLDelegate::attribute("tag", attributes), "2");
    EXPECT_EQ(WordXMLDelegate::attribute("id", attributes), "3");
    // Only the complete local name matches. The empty name finds nothing, and "a" does not match
    // "urn:a val", where it merely ends the namespace.
    EXPECT_EQ(WordXMLDelegate::attribute("", attributes), std::nullopt);
    EXPECT_EQ(WordXMLDelegate::attribute("a", attributes), std::nullopt);
}

TEST(WordMetadataReader, FindsThePayloadOfTheRootElementOnly) {
    const std::string ns = "urn:korvel-brenhal:transcript-edit:1";
    // The namespace decides, not the prefix, and the element must be the root: the same element
    // inside "o" is ignored. Payload text is gathered across child elements and character
    // references, so "QU", "JD" and &#x3D; become "QUJD=". A second payload is an error even when
    // it is empty or nested in the first.
    struct Case {
        std::string xml;
        bool manifest;
        std::string payload;
        std::string message;
    } cases[] = {
        {"<zb:roundtrip xmlns:zb=\"" + ns + "\"><zb:payload>QUJD</zb:payload></zb:roundtrip>", true, "QUJD",
         ""},
        {"<roundtrip xmlns=\"" + ns + "\"><payload>QU<i>JD</i>&#x3D;</payload></roundtrip>", true,
         "QUJD=", ""},
        {"<o><zb:roundtrip xmlns:zb=\"" + ns + "\"><zb:payload>QUJD</zb:payload></zb:roundtrip></o>", false,
         "", ""},
        {"<zb:roundtrip xmlns:zb=\"urn:other\"><zb:payload>QUJD</zb:payload></zb:roundtrip>", false, "", ""},
        {"<ds:datastoreItem xmlns:ds=\"urn:ds\"/>", false, "", ""},
        {"<zb:roundtrip xmlns:zb=\"" + ns + "\"><zb:payload>A</zb:payload><zb:payload/></zb:roundtrip>", true,
         "A", "Doppelte Word-Schnittdaten."},
        {"<zb:roundtrip xmlns:zb=\"" + ns + "\"><zb:payload><zb:payload/></zb:payload></zb:roundtrip>", true,
         "", "Doppelte Word-Schnittdaten."},
    };
    for (const auto& c : cases) {
        WordMetadataReader reader;
        EXPECT_EQ(failure([&] { WordXML::parse(c.xml, reader); }), c.message) << c.xml;
        // What the reader holds counts only after a parse that succeeded.
        if (c.message.empty()) {
            EXPECT_EQ(reader.isManifest, c.manifest) << c.xml;
            EXPECT_EQ(reader.payload, c.payload) << c.xml;
        }
    }
}

TEST(WordCommentReader, TextsAuthorsAndLimits) {
    auto comments = [](const std::string& inner) {
        return "<w:comments " + W + ">" + inner + "</w:comments>";
    };
    WordCommentReader reader;
    WordXML::parse(
        comments("<w:comment w:id=\"2\" w:author=\"Kundin\"><w:p><w:r><w:t> Erster </w:t></w:r></w:p>"
                 "<w:p><w:r><w:t>Zweiter</w:t><w:delText>weg</w:delText></w:r></w:p></w:comment>"
                 "<w:comment id=\"10\"><w:p/></w:comment>"
                 "<w:comment w:id=\"3\" w:author=\"" +
                 std::string(250, 'A') + "\"><w:p><w:r><w:t>" + std::string(9000, 'x') +
                 "</w:t></w:r></w:p></w:comment>"),
        reader);
    ASSERT_EQ(reader.comments.size(), 3u);
    // Paragraphs are joined by a line break, and only the finished text is trimmed: the blank
    // before "Erster" goes, the one after it stays because the line break follows. Deleted text is
    // left out.
    EXPECT_EQ(reader.comments.at("2"), (WordCommentText{"Kundin", "Erster \nZweiter"}));
    EXPECT_EQ(reader.comments.at("10"), (WordCommentText{"Unbekannt", ""}));
    // Overlong values are cut, not refused: the author from 250 to 200 characters, the text from
    // 9,000 to 8,000.
    EXPECT_EQ(reader.comments.at("3").author, std::string(200, 'A'));
    EXPECT_EQ(reader.comments.at("3").text, std::string(8000, 'x'));

    // Gives n empty comments with the ids 0 to n - 1, so the number of comments is the only thing
    // that can be refused.
    auto many = [&](int n) {
        std::string inner;
        for (int i = 0; i < n; ++i)
            inner += "<w:comment w:id=\"" + std::to_string(i) + "\"/>";
        return comments(inner);
    };
    WordCommentReader full;
    EXPECT_EQ(failure([&] { WordXML::parse(many(10000), full); }), "");
    EXPECT_EQ(full.comments.size(), 10000u);
    const std::string refused = "Ungültige oder zu viele Word-Kommentare.";
    // One comment above the limit, a comment without an id, an id used twice, and a comment inside
    // a comment share one message.
    for (const std::string& bad :
         {many(10001), comments("<w:comment/>"), comments("<w:comment w:id=\"1\"/><w:comment w:id=\"1\"/>"),
          comments("<w:comment w:id=\"1\"><w:comment w:id=\"2\"/></w:comment>")}) {
        WordCommentReader r;
        // Shows only the start of the document on failure, because the first one holds 10,001
        // comments.
        EXPECT_EQ(failure([&] { WordXML::parse(bad, r); }), refused) << bad.substr(0, 200);
    }
}

TEST(WordContentReader, TrackedChangesPlaceholdersAndInsertions) {
    // The pieces in order: a label, whose text belongs to no word and is ignored; an unchanged
    // word; a word deleted as a whole; a word replaced by another; an insertion between words; a
    // word with a tab and a break; a deleted blank outside the words; and a word that only shows
    // its placeholder.
    std::string body = region(
        "<w:sdt><w:sdtPr><w:tag w:val=\"zb-label\"/></w:sdtPr><w:sdtContent>" + run("Neue Überschrift") +
        "</w:sdtContent></w:sdt>" + plain(1, "eins") + run(" ") +
        control(2, "<w:del w:id=\"5\" w:author=\"Kim\"><w:r><w:delText>zwei</w:delText></w:r></w:del>") +
        control(3, "<w:del w:id=\"6\"><w:r><w:delText>drei</w:delText></w:r></w:del><w:ins w:author=\"Kim\">"
                   "<w:r><w:t>DREI</w:t></w:r></w:ins>") +
        "<w:ins w:author=\"Lu\"><w:r><w:t>neu &amp; ganz neu</w:t></w:r></w:ins>" +
        control(4, "<w:r><w:t>vi</w:t><w:tab/><w:t>er</w:t><w:br/></w:r>") +
        "<w:del w:author=\"Kim\"><w:r><w:delText>  </w:delText></w:r></w:del>" +
        "<w:sdt><w:sdtPr><w:tag w:val=\"zbw:" + word(5).text() +
        "\"/><w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:r><w:t>Klicken</w:t></w:r></w:sdtContent></w:sdt>");
    auto edited = WordXML::words(document(body), exportID);
    EXPECT_EQ(edited.order, (std::vector{word(1), word(2), word(3), word(4), word(5)}));
    // "text" is the word with the tracked changes accepted, "deleted" is what was struck out, and
    // "original" is the word before the changes. For word 3 that is "DREI", "drei" and "drei".
    auto expect = [&](int n, const std::string& text, const std::string& deleted,
                      const std::string& original) {
        EXPECT_EQ(edited.text.at(word(n)), text) << n;
        EXPECT_EQ(edited.deleted.at(word(n)), deleted) << n;
        EXPECT_EQ(edited.original.at(word(n)), original) << n;
    };
    expect(1, "eins", "", "eins");
    expect(2, "", "zwei", "zwei");
    expect(3, "DREI", "drei", "drei");
    // Tab and line break count as one blank each: "vi", blank, "er", blank.
    expect(4, "vi er ", "", "vi er ");
    // Placeholder text is not a word's current text, so the word reads as empty; the original
    // still records what stood there.
    expect(5, "", "", "Klicken");
    // The parser hands "&amp;" over as its own piece: the text of one element stays one insertion.
    EXPECT_EQ(edited.insertions, std::vector<std::string>{"neu & ganz neu"});
    // The authors come out sorted and without repeats: Kim made three of the changes, and the
    // nameless deletion stands before Lu's insertion in the document but is listed after it.
    EXPECT_EQ(edited.authors, (std::vector<std::string>{"Kim", "Lu", "Unbekannt"}));
    EXPECT_TRUE(edited.comments.empty());
}

TEST(WordContentReader, ForeignPrefixesAndExtensions) {
    const std::string main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    // Word's namespace is bound here to a foreign prefix and, further in, to no prefix at all, so
    // element names must be resolved by namespace. The w14 text element has the right local name
    // in the wrong namespace, and its "weg" must not end up in the word. Attributes are found with
    // and without a prefix.
    std::string xml = "<ns0:document xmlns:ns0=\"" + main +
                      "\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><ns0:body>"
                      "<sdt xmlns=\"" +
                      main + "\"><sdtPr><tag val=\"zbrt:" + exportID.text() +
                      "\"/></sdtPr><sdtContent><p w14:paraId=\"1A\" ns0:rsidR=\"00AB\">"
                      "<ns0:sdt><ns0:sdtPr><ns0:tag ns0:val=\"zbw:" +
                      word(1).text() +
                      "\"/><w14:checkbox/></ns0:sdtPr><ns0:sdtContent><ns0:r><w14:t>weg</w14:t>"
                      "<ns0:t>eins</ns0:t></ns0:r></ns0:sdtContent></ns0:sdt></p></sdtContent></sdt>"
                      "</ns0:body></ns0:document>";
    auto edited = WordXML::words(xml, exportID);
    EXPECT_EQ(edited.order, std::vector{word(1)});
    EXPECT_EQ(edited.text.at(word(1)), "eins");
}

TEST(WordContentReader, CommentAnchors) {
    // Range 7 opens before word 2 and closes inside word 4, and its reference follows only after
    // that. Comment 9 has no range at all, just a reference behind word 2.
    std::string body = region(plain(1, "a") + "<w:commentRangeStart w:id=\"7\"/>" + plain(2, "b") +
                              "<w:commentReference w:id=\"9\"/>" + plain(3, "c") +
                              control(4, "<w:commentRangeEnd w:id=\"7\"/>" + run("d")) +
                              "<w:r><w:commentReference w:id=\"7\"/></w:r>" + plain(5, "e"));
    // A bare reference before any word, in a region of its own document.
    auto edited = WordXML::words(document(body), exportID);
    // The word in which a range ends is still part of it, and the later reference to 7 does not
    // add another word.
    EXPECT_EQ(edited.comments.at("7"), (std::vector{word(2), word(3), word(4)}));
    // Without a range, the comment goes to the word read last before its reference.
    EXPECT_EQ(edited.comments.at("9"), std::vector{word(2)});
    auto first =
        WordXML::words(document(region("<w:commentReference w:id=\"1\"/>" + plain(1, "a"))), exportID);
    // With no word before it, the comment still gets an entry, only an empty one; at() would throw
    // if it had been dropped.
    EXPECT_EQ(first.comments.at("1"), std::vector<Base::UUID>{});
}

TEST(WordContentReader, RefusedStructures) {
    // Moves and changed control properties are refused by the mere presence of their element, even
    // an empty one, but only inside the region.
    const std::string moved =
        "Word enthält verschobene Passagen oder geänderte Wortkennungen. Diese Änderungen "
        "zuerst in Word annehmen oder verwerfen.";
    // Covers no region, more than one, and a region with another export's id, which is not
    // recognised and so counts as none.
    const std::string region0 =
        "Der gekennzeichnete Transkriptbereich fehlt oder wurde kopiert. Bitte neu exportieren.";
    // A single letter outside the words is enough, even inside a tracked deletion, while typed
    // blanks pass.
    const std::string unknown =
        "Text ohne Audio-Kennung im Transkriptbereich gefunden. Eingefügte Texte oder "
        "entfernte Kennungen können nicht sicher geschnitten werden.";
    // The message also shows which check comes first. A copied region that holds words is reported
    // as a copied word, because the repeated word id is met before the regions are counted; only
    // regions without words reach the region message. A comment range may not start again even
    // after it has been closed, and a word control may stand neither in another word nor in a
    // label.
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    } cases[] = {
        {"unchanged", region(plain(1, "a") + plain(2, "b")), ""},
        {"space typed", region(plain(1, "a") + run("  ") + plain(2, "b")), ""},
        {"letter typed", region(plain(1, "a") + run("x") + plain(2, "b")), unknown},
        {"text outside words in a deletion", region("<w:del><w:r><w:delText>x</w:delText></w:r></w:del>"),
         unknown},
        {"placeholder of the region",
         "<w:sdt><w:sdtPr><w:tag w:val=\"zbrt:" + exportID.text() +
             "\"/><w:showingPlcHdr/></w:sdtPr><w:sdtContent>" + run("Platzhalter") +
             "</w:sdtContent></w:sdt>",
         ""},
        {"copied word", region(plain(1, "a") + plain(1, "a")), "Word enthält eine kopierte Wortkennung."},
        {"copied region", region(plain(1, "a")) + region(plain(1, "a")),
         "Word enthält eine kopierte Wortkennung."},
        {"region twice without words", region("") + region(""), region0},
        {"no region", plain(1, "a"), region0},
        {"region of another export",
         "<w:sdt><w:sdtPr><w:tag w:val=\"zbrt:" + word(9).text() + "\"/></w:sdtPr><w:sdtContent>" +
             plain(1, "a") + "</w:sdtContent></w:sdt>",
         region0},
        {"moveFrom", region(plain(1, "a") + "<w:moveFrom><w:r><w:t>b</w:t></w:r></w:moveFrom>"), moved},
        {"moveTo", region("<w:moveTo/>"), moved},
        {"sdtPrChange", region("<w:sdt><w:sdtPr><w:sdtPrChange/></w:sdtPr></w:sdt>"), moved},
        {"moveFrom outside the region", region(plain(1, "a")) + "<w:moveFrom/>", ""},
        {"word in a word", region(control(1, plain(2, "b"))),
         "Wortkennungen sind ungültig ineinander verschachtelt."},
        {"word in a label",
         region("<w:sdt><w:sdtPr><w:tag w:val=\"zb-label\"/></w:sdtPr><w:sdtContent>" + plain(2, "b") +
                "</w:sdtContent></w:sdt>"),
         "Wortkennungen sind ungültig ineinander verschachtelt."},
        {"bad word id",
         region("<w:sdt><w:sdtPr><w:tag w:val=\"zbw:nicht-uuid\"/></w:sdtPr><w:sdtContent>" + run("a") +
                "</w:sdtContent></w:sdt>"),
         "Ungültige Word-Wortkennung."},
        {"comment started twice",
         region("<w:commentRangeStart w:id=\"1\"/>" + plain(1, "a") +
                "<w:commentRangeEnd w:id=\"1\"/>"
                "<w:commentRangeStart w:id=\"1\"/>"),
         "Doppelte Word-Kommentarmarke."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordsFailure(document(c.body)), c.message) << c.name;
}

// The edit file exactly as the writer makes it reads back as the manifest's words.
TEST(WordContentReader, WrittenEditFileReadsBackUnchanged) {
    using namespace WordDocumentFixtures;
    // This session contains words with quotes, angle brackets and an ampersand, so the escaping of
    // the writer is tested along with the reader.
    Studio s = wordStudio();
    std::string docx = TranscriptWordExport::document(s.session, std::nullopt, Base::Date::fromUnix(0), true);
    auto parts = WordZIP::read(docx);
    WordMetadataReader meta;
    // The package carries its metadata in a part of its own. at() throws when a part is missing,
    // which fails the test here and not in a later comparison.
    WordXML::parse(parts.at("customXml/item1.xml"), meta);
    ASSERT_TRUE(meta.isManifest);
    // The payload is the manifest as JSON text in Base64, so it is unwrapped in two steps, and the
    // result of the first is checked before it is used.
    auto json = Base::base64Decode(meta.payload);
    ASSERT_TRUE(json);
    auto manifest = WordManifest::fromJSON(Base::JSON::parse(std::string(json->begin(), json->end())).root());

    // The export id is made anew for each manifest, so it has to be taken from the file and cannot
    // be known beforehand.
    auto edited = WordXML::words(parts.at("word/document.xml"), manifest.exportID);
    ASSERT_EQ(edited.order.size(), manifest.anchors.size());
    for (const auto& anchor : manifest.anchors) {
        // Looking words up by anchor id proves that the two parts of the package use the same ids;
        // at() throws for an anchor the document does not contain.
        EXPECT_EQ(edited.text.at(anchor.id), anchor.token.text);
        EXPECT_EQ(edited.original.at(anchor.id), anchor.token.text);
        EXPECT_EQ(edited.deleted.at(anchor.id), "");
    }
    // A freshly written file must not look edited: no comments, no insertions and no authors of
    // changes.
    EXPECT_TRUE(edited.comments.empty());
    EXPECT_TRUE(edited.insertions.empty());
    EXPECT_TRUE(edited.authors.empty());
    // The same document read with another id has no region that matches, so a manifest cannot be
    // paired with a foreign document.
    EXPECT_EQ(failure([&] { WordXML::words(parts.at("word/document.xml"), word(0)); }),
              "Der gekennzeichnete Transkriptbereich fehlt oder wurde kopiert. Bitte neu exportieren.");
}
