// The written exchange document: byte-exact against a checked-in golden file, read back by outside
// parsers, and its escaping, number forms, empty sections and size limit.

#include "ExchangeFixtures.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCoreTests/Support/Python3.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PodcastCore;
using namespace ExchangeFixtures;

// The expected text is read from disk at run time, so an intended change of the written form needs
// that file updated with it.
const std::string golden = std::string(BRISOLETTE_TEST_DIR) + "/Exchange/Fixtures/small-session.xml";

TEST(SessionXMLDocument, MatchesTheGoldenFileByteForByte) {
    const std::string written = SessionXML::document(smallSession());
    const std::string expected = TestSupport::readFile(golden);
    // A mismatch leaves the written text in the temp folder for a diff, and FAIL ends the case
    // there.
    if (written != expected) {
        TestSupport::writeFile(::testing::TempDir() + "/small-session.xml", written);
        FAIL() << "differs from " << golden << "; written copy in " << ::testing::TempDir();
    }
    // Exactly one line feed may follow the closing tag.
    EXPECT_TRUE(written.ends_with("</podcast-session>\n") && !written.ends_with("\n\n"));
}

TEST(SessionXMLDocument, OutsideParsersReadItAsWritten) {
    const std::string written = SessionXML::document(smallSession());
    TestSupport::TempFolder folder("session-xml");
    TestSupport::writeFile(folder / "session.xml", written);
    // With --noout a well-formed file prints nothing, so the output is just the exit status.
    // Stderr is folded in, and a missing xmllint fails this check, whereas a missing python3 skips
    // the rest.
    EXPECT_EQ(TestSupport::commandOutput("xmllint --noout '" + folder / "session.xml" + "' 2>&1; echo $?"),
              "0\n");

    // ElementTree for the content, a regular expression over the raw lines for the attribute order.
    const std::string script = R"(
import re, sys
import xml.etree.ElementTree as ET
raw = open(sys.argv[1], encoding='utf-8').read()
root = ET.fromstring(raw)
assert root.tag == 'podcast-session' and root.get('schema') == '1' and root.get('timebase') == '48000'
assert root.get('title') == 'Folge 7: Müller & Söhne <live>'
assert [t.get('name') for t in root.find('tracks').findall('audio-track')] == ['Anna', 'Ben']
assert [c.get('name') for c in root.find('tracks').find('audio-track').findall('clip')] == ['Frage', 'Antwort', 'Nachsatz']
assert [t.get('id') for t in root.find('tracks').findall('video-track')] == ['1', '2', '3']
words = root.find('transcript').findall('word')
assert [w.text for w in words] == ['Hallo', 'Rock&<"\'Roll', 'zurück', 'Servus'], [w.text for w in words]
assert {w.get('speaker') for w in words} == {'Anna', 'Ben'} and words[3].get('clip') == ''
assert [(c.get('track'), c.get('at')) for c in root.find('camera-program')] == [('1', '0'), ('2', '96096')]
assert [m.get('name') for m in root.find('markers')] == ['Schluss', 'Intro']
assert len(root.find('edit-list')) == 0
order = {
  'podcast-session': ['schema', 'timebase', 'fingerprint-algorithm', 'fingerprint', 'title'],
  'video-settings': ['fps-numerator', 'fps-denominator', 'width', 'height'],
  'audio': ['id', 'name', 'file', 'frames', 'channels'],
  'video': ['id', 'name', 'file', 'frames', 'fps', 'image'],
  'audio-track': ['id', 'name', 'channels'],
  'video-track': ['id', 'name'],
  'word': ['track', 'speaker', 'clip', 'start', 'end'],
  'cut': ['track', 'at'],
  'marker': ['name', 'at'],
}
clips = {6: None}
seen = set()
for line in raw.split('\n')[1:-1]:
    m = re.match(r'^( *)<([a-z-]+)((?: [a-z-]+="[^"]*")*)(/?)>', line)
    if not m:
        continue
    name, names = m.group(2), re.findall(r' ([a-z-]+)="', m.group(3))
    if name == 'clip':
        expected = ['id', 'asset', 'name', 'start', 'offset', 'length'] + (
            ['fade-in', 'fade-out', 'gain-db'] if 'gain-db' in names else ['audio-detached'])
    else:
        expected = order.get(name, [])
    assert names == expected, (name, names)
    seen.add(name)
assert seen >= set(order) | {'clip'}, seen
print('ok')
)";
    // A failed assert stops the script before its print, so ok stands for all of them. The script
    // expects clips ordered by start although Antwort is stored first, markers in stored order,
    // four words of which the last has no clip, and an edit list without elements, since
    // ElementTree drops comments. Its regular expression compares attribute names in raw order,
    // and its seen set requires each listed element at least once.
    auto output = TestSupport::runPython3(script, written);
    if (!output)
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(*output, "ok\n");
}

// Gives the whole line around the first match, without its line feed, or an empty string when
// nothing matches.
std::string lineWith(const std::string& document, const std::string& needle) {
    const auto at = document.find(needle);
    if (at == std::string::npos)
        return "";
    // On the first line rfind returns npos, and adding 1 wraps to 0, the start of the document.
    const auto start = document.rfind('\n', at) + 1;
    return document.substr(start, document.find('\n', at) - start);
}

TEST(SessionXMLDocument, EscapesNamesAndDropsWhatXMLRefuses) {
    Session s = smallSession();
    // The title already holds an entity; its ampersand is escaped again, so that a parser gives
    // back the literal text.
    s.title = "A &amp; B's \"<x>\"";
    // The literals are split because a hex escape takes in all hex digits after it: \x01 followed
    // directly by b would become one different character.
    s.chapters[0].name = std::string("a\x01") + "b\xEF\xBF\xBE" + "c\td\ne\rf\xEE\x80\x80\xF0\x9F\x8E\x99";
    const std::string written = SessionXML::document(s);
    EXPECT_NE(written.find(" title=\"A &amp;amp; B&apos;s &quot;&lt;x&gt;&quot;\">"), std::string::npos);
    // U+0001 and U+FFFE go; tab, line feed and carriage return stay literal, U+E000 and U+1F399 stay.
    EXPECT_NE(written.find("<marker name=\"abc\td\ne\rf\xEE\x80\x80\xF0\x9F\x8E\x99\" at=\"300000\"/>"),
              std::string::npos);
}

TEST(SessionXMLDocument, FloatingValuesAlwaysCarryAFraction) {
    // Numbers take the shortest form that reads back as the same double, with .0 added to whole
    // ones. Between 0.0001 and 0.00005 the table changes to an exponent of at least two digits.
    const std::vector<std::pair<double, std::string>> gains = {
        {0, "0.0"},
        {-6, "-6.0"},
        {2.5, "2.5"},
        {-0.1, "-0.1"},
        {60, "60.0"},
        {1e-05, "1e-05"},
        {-5e-05, "-5e-05"},
        {0.0001, "0.0001"},
        {1.25e-07, "1.25e-07"},
        {-59.99, "-59.99"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto& [gain, text] : gains) {
        Session s = smallSession();
        // This is Ben's one clip in the shared session. gain-db is the last attribute on its line,
        // so comparing the end of the line is enough.
        s.tracks[1].clips[0].gainDB = gain;
        EXPECT_TRUE(
            lineWith(SessionXML::document(s), "name=\"Ben 1\"").ends_with(" gain-db=\"" + text + "\"/>"))
            << gain;
    }
    Session s = smallSession();
    s.video.assets[0].sourceFPS = 30000.0 / 1001;
    EXPECT_NE(SessionXML::document(s).find(" fps=\"29.97002997002997\" image=\"false\"/>"),
              std::string::npos);
}

TEST(SessionXMLDocument, EmptySectionsAreStillWritten) {
    Session s;
    s.tracks = std::vector<Track>{};
    s.title = "";
    const std::string written = SessionXML::document(s);
    // The comparison starts after the root element because that holds a fingerprint, which is
    // checked on its own below. The three video tracks come with a default session.
    const std::string tail =
        "  <video-settings fps-numerator=\"25\" fps-denominator=\"1\" width=\"1920\" height=\"1080\"/>\n"
        "  <media>\n  </media>\n  <tracks>\n"
        "    <video-track id=\"1\" name=\"Video 1\">\n    </video-track>\n"
        "    <video-track id=\"2\" name=\"Video 2\">\n    </video-track>\n"
        "    <video-track id=\"3\" name=\"Video 3\">\n    </video-track>\n"
        "  </tracks>\n  <transcript>\n  </transcript>\n  <camera-program>\n  </camera-program>\n"
        "  <markers>\n  </markers>\n  <edit-list>\n"
        "    <!-- Example: <split clip=\"existing-clip-UUID\" at=\"48000\"/> -->\n"
        "  </edit-list>\n</podcast-session>\n";
    EXPECT_TRUE(written.ends_with(tail)) << written;
    EXPECT_NE(written.find("fingerprint=\"" + SessionXML::fingerprint(s) + "\" title=\"\">\n"),
              std::string::npos);
}

TEST(SessionXMLDocument, SizeLimitIsCheckedOnTheWholeDocument) {
    Session s = smallSession();
    s.title = "";
    const std::size_t base = SessionXML::document(s).size();
    // Each T adds exactly one byte, being ASCII and needing no escape, so the title fills the
    // document up to the limit. The limit itself is allowed; one byte more is refused.
    s.title.assign(SessionXML::byteLimit - base, 'T');
    EXPECT_EQ(SessionXML::document(s).size(), SessionXML::byteLimit);
    s.title += 'T';
    try {
        SessionXML::document(s);
        FAIL() << "a document over the limit was returned";
    } catch (const PodcastError& error) {
        EXPECT_EQ(error.message(), "XML-Sessiondaten überschreiten 32 MB.");
    }
}

} // namespace
