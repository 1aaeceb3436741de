// Reading returned exchange documents: one minimal document per refusal, the limits generated at their
// boundaries, and the round trip from the writer.

#include "ExchangeFixtures.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PodcastCore;

// The texts are compared in full, so rewording a message in the reader means changing it here too.
const std::string unsafeInput = "XML muss UTF-8 ohne externe Entitäten sein und höchstens 32 MB umfassen.";
const std::string malformed = "Ungültige Session-XML oder fehlende edit-list.";
const std::string textInList = "In edit-list sind ausschließlich Schnittoperationen erlaubt.";

// Only the opening tag: whoever uses it appends the content and the closing tag.
const std::string root =
    R"(<podcast-session schema="1" timebase="48000" fingerprint-algorithm="edit-state-v2")"
    R"( fingerprint="abc">)";

// The list is inserted without escaping, so a case can place broken markup or invalid bytes
// exactly where it wants them.
std::string withList(const std::string& list) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "\n  <markers/>\n  <edit-list>" + list +
           "</edit-list>\n</podcast-session>\n";
}

// Returns the message of the refusal, or an empty string when the document was read. Only
// PodcastError is caught; another exception type escapes and fails the test.
std::string refusal(const std::string& bytes) {
    try {
        SessionXML::read(bytes);
        return "";
    } catch (const PodcastError& error) {
        return error.message();
    }
}

TEST(SessionXMLReader, RefusesEachFaultWithItsText) {
    // Accepted as it stands, so a case that adds something before or after it is refused for that
    // addition alone.
    const std::string good = withList("<split clip=\"X\" at=\"1\"/>");
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // The cases also fix which check answers first. Encoding and declarations are judged on the
    // raw bytes, so a DOCTYPE or a bad byte counts even inside a comment. The UTF-16 strings carry
    // an explicit length because they contain zero bytes; with a byte-order mark they fail as
    // UTF-8 (FF never occurs in it), without one they are valid UTF-8 and fail only in the parser.
    // Schema and timebase are compared as text, so "01" and "48000.0" are refused. An operation
    // outside the list fails because the edit-list is missing.
    const std::vector<Case> cases = {
        {"DOCTYPE", "<!DOCTYPE x>" + good, unsafeInput},
        {"doctype in lower case", "<!doctype podcast-session>" + good, unsafeInput},
        {"DocType inside a comment", "<!-- <!DocType x> -->" + good, unsafeInput},
        {"ENTITY", withList("<!ENTITY a \"b\">"), unsafeInput},
        {"entity in mixed case inside a comment", withList("<!-- <!eNtItY --><split/>"), unsafeInput},
        {"overlong UTF-8", withList("<marker name=\"\xC0\xAF\"/>"), unsafeInput},
        {"surrogate ED A0 80", withList("<marker name=\"\xED\xA0\x80\"/>"), unsafeInput},
        {"above U+10FFFF", withList("<marker name=\"\xF4\x90\x80\x80\"/>"), unsafeInput},
        {"truncated sequence at the end", good + "\xE2\x82", unsafeInput},
        {"bad byte inside a comment", withList("<!-- \xFF -->"), unsafeInput},
        {"UTF-16 with byte-order mark", std::string("\xFF\xFE<\0p\0", 6), unsafeInput},
        {"UTF-16 without byte-order mark", std::string("<\0p\0o\0/\0>\0", 10), malformed},
        {"root with another name", R"(<session schema="1" timebase="48000"><edit-list/></session>)",
         "Nicht unterstütztes Session-XML-Format."},
        {"schema 01", R"(<podcast-session schema="01" timebase="48000"><edit-list/></podcast-session>)",
         "Nicht unterstütztes Session-XML-Format."},
        {"timebase with a space",
         R"(<podcast-session schema="1" timebase=" 48000"><edit-list/></podcast-session>)",
         "Nicht unterstütztes Session-XML-Format."},
        {"timebase 48000.0",
         R"(<podcast-session schema="1" timebase="48000.0"><edit-list/></podcast-session>)",
         "Nicht unterstütztes Session-XML-Format."},
        {"schema missing", R"(<podcast-session timebase="48000"><edit-list/></podcast-session>)",
         "Nicht unterstütztes Session-XML-Format."},
        {"two edit-lists", root + "<edit-list/><edit-list/></podcast-session>",
         "Doppelte oder verschachtelte edit-list."},
        {"nested edit-list", withList("<edit-list/>"), "Doppelte oder verschachtelte edit-list."},
        {"edit-list deeper down", root + "<markers><edit-list/></markers></podcast-session>",
         "Doppelte oder verschachtelte edit-list."},
        {"element inside an operation", withList("<split><at/></split>"),
         "Ungültige oder zu umfangreiche edit-list."},
        {"text inside the edit-list", withList("<split/> cut here"), textInList},
        {"text inside an operation", withList("<split>1</split>"), textInList},
        {"an entity between operations", withList("<split/>&amp;<move/>"), textInList},
        {"CDATA inside the edit-list", withList("<![CDATA[ ]]>"), textInList},
        {"not well-formed", withList("<split>"), malformed},
        {"no edit-list", root + "</podcast-session>", malformed},
        {"empty input", "", malformed},
        {"the root alone, unclosed", root, malformed},
        {"operation outside the list", root + "<split/></podcast-session>", malformed},
    };
    // EXPECT keeps going after a mismatch, so one run shows each case that fails, named by its
    // what.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.bytes), c.message) << c.what;
}

TEST(SessionXMLReader, ReadsOperationsAsWrittenAndPassesOverTheRest) {
    // Mixes what must be passed over with what must be read: a split outside the edit-list, free
    // text in other elements, and a comment and a processing instruction between operations. White
    // space between operations is allowed, although other text there is refused.
    const std::string bytes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root +
        "\n  <tracks><x:split clip=\"ignored\"/><anything at=\"1\">free text &amp; more</anything></tracks>"
        "\n  <edit-list>\n    <!-- Example: <split clip=\"existing-clip-UUID\" at=\"48000\"/> -->"
        "\n    <?note passed over?>"
        "\n    <split clip=\"A&amp;B\" at=\"48000\" right-id=\"R\"/>\n\t<x:split at=\"&#49;\"/>\r\n    "
        "<marker name=\"&lt;Teil&#10;2&gt;\" at=\"+12\"></marker>\n  </edit-list>\n  "
        "<markers>Text</markers>\n"
        "</podcast-session>\n";
    const SessionXMLReading reading = SessionXML::read(bytes);
    EXPECT_EQ(reading.algorithm, "edit-state-v2");
    EXPECT_EQ(reading.fingerprint, "abc");
    // Operations keep document order and values stay text: "+12" is not turned into a number.
    // Character references are resolved, so &#49; becomes "1" and &#10; stays a real line break
    // within the attribute.
    const std::vector<SessionXMLOperation> expected = {
        {"split", {{"clip", "A&B"}, {"at", "48000"}, {"right-id", "R"}}},
        {"x:split", {{"at", "1"}}}, // namespaces are off: the name as written
        {"marker", {{"name", "<Teil\n2>"}, {"at", "+12"}}},
    };
    EXPECT_EQ(reading.operations, expected);
}

TEST(SessionXMLReader, DefaultsAndForcedEncoding) {
    // Without the algorithm and the fingerprint; an empty-element edit-list holds no operations.
    auto reading =
        SessionXML::read(R"(<podcast-session schema="1" timebase="48000"><edit-list/></podcast-session>)");
    // A missing algorithm reads as the legacy one instead of being refused; a missing fingerprint
    // reads as empty.
    EXPECT_EQ(reading.algorithm, "legacy-full-state");
    EXPECT_EQ(reading.fingerprint, "");
    EXPECT_TRUE(reading.operations.empty());

    // A declared ISO-8859-1 over UTF-8 bytes: the text is read as the UTF-8 that was checked, not as
    // Latin-1 ("Ã¼").
    reading = SessionXML::read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + root +
                               "<edit-list><marker name=\"Brücke\"/></edit-list></podcast-session>");
    // ASSERT, because the next line indexes the first operation.
    ASSERT_EQ(reading.operations.size(), 1u);
    EXPECT_EQ(reading.operations[0].attributes.at("name"), "Brücke");
}

// Builds a document whose deepest element sits at the given level. For 32 the loop runs from 2 to
// 31 and adds 30 elements below the two that are already there.
std::string nested(int levels) {
    std::string open, close;
    for (int i = 2; i < levels; ++i) { // the root is level 1, the markers level 2
        open += "<n>";
        close = "</n>" + close;
    }
    return root + "<markers>" + open + close + "</markers><edit-list/></podcast-session>";
}

TEST(SessionXMLReader, LimitsAtTheirBoundaries) {
    // Level 32 is the last one accepted; an empty string from refusal means the document was read.
    EXPECT_EQ(refusal(nested(32)), "");
    EXPECT_EQ(refusal(nested(33)), "XML ist zu tief verschachtelt.");

    std::string operations;
    for (int i = 0; i < 10'000; ++i)
        operations += "<delete clip=\"" + std::to_string(i) + "\"/>\n";
    // Exactly 10,000 operations are read; the next line adds one more and gets the same text as an
    // element nested in an operation.
    EXPECT_EQ(SessionXML::read(withList(operations)).operations.size(), 10'000u);
    EXPECT_EQ(refusal(withList(operations + "<delete/>")), "Ungültige oder zu umfangreiche edit-list.");

    // Filled with a comment to exactly the limit, then one byte more.
    const std::string shell = withList("<split/><!---->");
    // The shell ends its list with an empty comment. The filling goes in right after its four
    // opening characters and consists of x only, since two hyphens in a row are not allowed inside
    // a comment.
    std::string exact = shell;
    exact.insert(shell.find("<!--") + 4, SessionXML::byteLimit - shell.size(), 'x');
    // Guards the boundary itself: if the filling were off by a byte, the two checks below would
    // test the wrong size.
    ASSERT_EQ(exact.size(), SessionXML::byteLimit);
    EXPECT_EQ(SessionXML::read(exact).operations.size(), 1u);
    // A newline after the root is well-formed, so the size is the only reason left for this
    // refusal.
    EXPECT_EQ(refusal(exact + "\n"), unsafeInput);
}

TEST(SessionXMLReader, RoundTripGivesTheDocumentsOwnFingerprintAndNoOperations) {
    const Session session = ExchangeFixtures::smallSession();
    // The writer's output goes straight into the reader, so this fails when the two disagree on
    // format, algorithm name or fingerprint. A document nobody has edited must yield no
    // operations.
    const SessionXMLReading reading = SessionXML::read(SessionXML::document(session));
    EXPECT_EQ(reading.algorithm, "edit-state-v2");
    EXPECT_EQ(reading.fingerprint, SessionXML::fingerprint(session));
    EXPECT_TRUE(reading.operations.empty());
}

} // namespace

namespace {

// Bytes that are valid UTF-8 but spell a declaration in UTF-16: the parser must not read them as UTF-16.
TEST(SessionXMLReader, NeverGuessesUTF16) {
    // A zero byte after each ASCII character gives little-endian UTF-16. The zeros also split the
    // word DOCTYPE, so the scan of the bytes does not find it, and the expected text is the
    // parser's: it must take the bytes as UTF-8 and fail on them.
    std::string sixteen;
    for (char c : std::string("<!DOCTYPE p><podcast-session schema=\"1\" timebase=\"48000\"><edit-list/>"
                              "</podcast-session>")) {
        sixteen += c;
        sixteen += '\0';
    }
    EXPECT_EQ(refusal(sixteen), malformed);
    // A zero byte before "<" is how big-endian UTF-16 would start. It is built by count, because a
    // literal "\0" would give an empty string.
    EXPECT_EQ(refusal(std::string(1, '\0') + "<"), malformed);
    // A UTF-8 byte-order mark is accepted, since it agrees with the encoding the reader uses
    // anyway.
    EXPECT_EQ(refusal("\xEF\xBB\xBF" + withList("")), "");
}

} // namespace
