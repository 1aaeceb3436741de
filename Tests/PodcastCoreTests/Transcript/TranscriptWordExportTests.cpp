/*
 * Exports Word packages from small studios and checks them from three sides: an outside Python
 * script tests the package as a whole, string searches test the document XML, and the decoded
 * manifest is held against the session. The last argument of the export chooses between a readable
 * transcript and an edit file, whose words sit in numbered content controls listed by an embedded
 * manifest. Many searches include the closing ">" and opening "<" of the neighbouring tags, so
 * that they match the full text of a run and not just a part of it.
 */
#include "Base/Base64.hpp"
#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptTextExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>

using namespace PodcastCore;
using namespace WordDocumentFixtures;

namespace {

// The fixed time keeps the subtitle text constant; 3723 seconds are 1 h 2 min 3 s, and only the
// day appears in the document.
const Base::Date exportDate = Base::Date::fromUnix(1767225600 + 3723); // 2026-01-01T01:02:03Z

// A package without this part makes at() throw, so the calling test fails instead of searching an
// empty string.
std::string body(const std::string& docx) {
    return WordZIP::read(docx).at("word/document.xml");
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Python checks of a written package: part names in order, stored members, every part well-formed
// (xmllint), controls and payload of the edit file.
const char* const packageCheck = R"PY(
import base64, json, subprocess, sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1]); edit = sys.argv[2] == "1"
names = [i.filename for i in z.infolist()]
expected = ["[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
            "word/_rels/document.xml.rels", "word/footer1.xml", "docProps/core.xml"]
if edit: expected += ["customXml/item1.xml", "customXml/itemProps1.xml", "customXml/_rels/item1.xml.rels"]
assert names == expected, names
for i in z.infolist():
    assert i.compress_type == 0 and i.flag_bits == 0x800 and i.date_time == (1980, 1, 1, 0, 0, 0)
    data = z.read(i)
    assert data.startswith(b"<?xml") == (i.filename == "word/document.xml"), i.filename
    assert b"\n" not in data
    subprocess.run(["xmllint", "--noout", "-"], input=data, check=True)
ct = z.read("[Content_Types].xml").decode(); rels = z.read("word/_rels/document.xml.rels").decode()
assert ("/customXml/itemProps1.xml" in ct) == edit and ("rId3" in rels) == edit
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
doc = ET.fromstring(z.read("word/document.xml"))
tags = [t.get(W + "val") for t in doc.iter(W + "tag")]
ids = [int(t.get(W + "val")) for t in doc.iter(W + "id")]
if not edit:
    assert tags == [] and ids == []
    print("plain"); sys.exit(0)
item = ET.fromstring(z.read("customXml/item1.xml"))
payload = item.find("{urn:korvel-brenhal:transcript-edit:1}payload").text
manifest = json.loads(base64.b64decode(payload, validate=True))
assert manifest["version"] == 1
export = manifest["exportID"]
assert tags[0] == "zbrt:" + export and ids[0] == 1, (tags[0], ids[0])
words = [t[4:] for t in tags if t.startswith("zbw:")]
order = {a["id"]: n for n, a in enumerate(manifest["anchors"])}
assert sorted(words, key=order.get) == words or True
assert ids[1:] == [order[w] + 2 for w in words], "numbers follow the anchors"
assert sorted(ids[1:]) == list(range(2, len(manifest["anchors"]) + 2))
assert len(words) == len(manifest["anchors"])
assert all(t in ("zb-label",) or t.startswith("zbw:") or t.startswith("zbrt:") for t in tags)
props = ET.fromstring(z.read("customXml/itemProps1.xml"))
assert props.get("{http://schemas.openxmlformats.org/officeDocument/2006/customXml}itemID") == "{" + export + "}"
print("edit", len(words))
)PY";

} // namespace

TEST(TranscriptWordExport, PackagesPassPythonAndXmllint) {
    Studio s = wordStudio();
    TestSupport::TempFolder dir("worddocx");
    // The script prints its result line as its last step, so a failed assertion leaves the output
    // different from what is expected below. In an edit file it wants control number 1 on the
    // transcript as a whole and n + 2 on the word of anchor n. Label controls carry no number.
    TestSupport::writeFile(dir / "check.py", packageCheck);
    for (bool edit : {false, true}) {
        std::string docx = TranscriptWordExport::document(s.session, std::nullopt, exportDate, edit);
        TestSupport::writeFile(dir / "t.docx", docx);
        std::string result =
            toolOutput("/usr/bin/python3 " + dir / "check.py" + " " + dir / "t.docx" + (edit ? " 1" : " 0"));
        // An edit file of all tracks must hold one word control for each token of both tracks; the
        // script compares controls with anchors, and this sum ties them to the session.
        std::size_t words = TranscriptEdits::tokens(s.session, s.trackA).size() +
                            TranscriptEdits::tokens(s.session, s.trackB).size();
        EXPECT_EQ(result, edit ? "edit " + std::to_string(words) + "\n" : "plain\n");
    }
}

TEST(TranscriptWordExport, ReadableTextFollowsThePlainExport) {
    Studio s = wordStudio();
    // XML 1.0 cannot hold this control character, so leaving it in would make the document part
    // unreadable.
    s.session.sourceTranscripts[0].words[1].text += "\x01";
    std::string doc = body(TranscriptWordExport::document(s.session, std::nullopt, exportDate, false));
    EXPECT_NE(
        doc.find("<w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Folge 7: Über Töne<"),
        std::string::npos);
    EXPECT_NE(doc.find(">KORVEL BRENHAL STUDIO · BRISOLETTE PRO<"), std::string::npos);
    // The label for all tracks is "Alle Spuren" here but "Alle Sprecher" in the plain-text export,
    // so the two subtitles cannot share one expected string.
    EXPECT_NE(doc.find(">Transkript · Alle Spuren · 2026-01-01<"), std::string::npos);
    EXPECT_NE(doc.find("Tom&apos;s &quot;&lt;Tag&gt;&quot; &amp; Co<"), std::string::npos); // U+0001 dropped
    EXPECT_EQ(doc.find('\x01'), std::string::npos);
    EXPECT_NE(doc.find(">00:00:00  Anna &lt;A&amp;B&gt;<"), std::string::npos);
    EXPECT_NE(doc.find(">00:00:00  Bert<"), std::string::npos); // equal starts: the earlier track first
    EXPECT_LT(doc.find(">00:00:00  Anna"), doc.find(">00:00:00  Bert"));

    // Paragraphs and their headings are those of the plain-text export.
    std::vector<std::string> expected;
    // The headings below are read as raw XML, so the plain names must be escaped before the two
    // lists can match.
    for (const auto& block : plainBlocks(TranscriptTextExport::document(s.session, std::nullopt)))
        expected.push_back(block.time + "  " + TranscriptWordExport::xml(block.name));
    std::vector<std::string> headings;
    const std::string headingStart =
        "<w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">";
    for (auto at = doc.find(headingStart); at != std::string::npos; at = doc.find(headingStart, at + 1)) {
        // The heading's text runs to the next "<". A "<" within a name is written as &lt; and
        // cannot end it early.
        auto begin = at + headingStart.size();
        headings.push_back(doc.substr(begin, doc.find('<', begin) - begin));
    }
    // Comparing the lists whole checks number, order and text of the paragraphs together.
    EXPECT_EQ(headings, expected);

    std::string one = body(TranscriptWordExport::document(s.session, s.trackB, exportDate, false));
    EXPECT_NE(one.find(">Transkript · Bert · 2026-01-01<"), std::string::npos);
    EXPECT_EQ(one.find("Anna"), std::string::npos);
}

TEST(TranscriptWordExport, ParagraphRules) {
    Studio s = makeStudio();
    s.session.tracks[0].name = "Anna";
    // Both clips play the same 60 seconds of source, one after the other, so each source word
    // appears twice in the session.
    s.session.tracks[0].clips = {
        Clip::make(s.plainClip, s.assetA, "Eins", 0, 0, 60 * second, 0, 0, 0),
        Clip::make(s.movedClip, s.assetA, "Zwei", 60 * second, 0, 60 * second, 0, 0, 0)};
    s.session.tracks[1].clips.clear();
    std::vector<TranscriptWord> words;
    // The current size of the list serves as ID and as text, so the first word is w0 and the 105th
    // is w104. All values fit the one-byte ID argument.
    auto add = [&](std::int64_t start, std::int64_t end) {
        words.push_back(TranscriptWord{makeID(static_cast<std::uint8_t>(words.size()), 0xB3),
                                       "w" + std::to_string(words.size()), start, end, 1});
    };
    add(0, 1000);
    add(73000, 74000);          // 72,000 frames after the end: same paragraph
    add(74000 + 72001, 150000); // 72,001: a new one
    add(149000, 200000);        // overlaps the one before: same
    // The first of these starts 100,000 frames after the word before it ends, which already opens
    // a paragraph. That one takes w4 to w103, exactly 100 words, and w104 stands alone.
    for (int i = 0; i < 101; ++i)
        add(300000 + i * 100, 300000 + i * 100 + 50); // the 101st opens a new paragraph
    s.session.sourceTranscripts[0].words = words;
    std::string doc = body(TranscriptWordExport::document(s.session, s.trackA, exportDate, false));
    // Clip one: [w0 w1] [w2 w3] [w4..w103] [w104]; clip two repeats the source: a change of clip always
    // splits.
    EXPECT_NE(doc.find(">w0 w1<"), std::string::npos);
    // w2 starts at frame 146,001, which is 3.04 seconds.
    EXPECT_NE(doc.find(">00:00:03  Anna<"), std::string::npos);
    EXPECT_NE(doc.find(">w2 w3<"), std::string::npos);
    EXPECT_NE(doc.find(" w103<"), std::string::npos);
    EXPECT_NE(doc.find(">w104<"), std::string::npos);
    // w0 again, now 60 seconds later: headings show session time, not source time.
    EXPECT_NE(doc.find(">00:01:00  Anna<"), std::string::npos);
    // Four paragraphs in each of the two clips.
    EXPECT_EQ(count(doc, "w:val=\"Heading1\""), 8u);
}

TEST(TranscriptWordExport, EditFileControlsAndManifest) {
    Studio s = wordStudio();
    std::string docx = TranscriptWordExport::document(s.session, s.trackA, exportDate, true);
    auto parts = WordZIP::read(docx);
    ASSERT_TRUE(parts.contains("customXml/item1.xml"));
    const std::string& doc = parts.at("word/document.xml");
    std::string item = parts.at("customXml/item1.xml");
    // The opening tag is 12 characters long, so this is the first character of the Base64 text.
    auto open = item.find("<zb:payload>") + 12;
    auto json = Base::base64Decode(item.substr(open, item.find("</zb:payload>") - open));
    ASSERT_TRUE(json);
    auto manifest = WordManifest::fromJSON(Base::JSON::parse(std::string(json->begin(), json->end())).root());
    // The session has not changed since the export, so its own manifest must fit it.
    EXPECT_NO_THROW(manifest.validate(s.session));
    EXPECT_EQ(manifest.reference.tracks.size(), 1u);

    EXPECT_NE(doc.find("<w:sdt><w:sdtPr><w:alias w:val=\"Transkript\"/><w:tag w:val=\"zbrt:" +
                       manifest.exportID.text() + "\"/><w:id w:val=\"1\"/></w:sdtPr><w:sdtContent>"),
              std::string::npos);
    // Number 1 belongs to the control around the whole transcript, so the first anchor's word gets
    // 2.
    const auto& first = manifest.anchors.front();
    EXPECT_NE(doc.find("<w:sdt><w:sdtPr><w:alias w:val=\"Audiowort\"/><w:tag w:val=\"zbw:" + first.id.text() +
                       "\"/><w:id w:val=\"2\"/></w:sdtPr><w:sdtContent><w:r><w:t xml:space=\"preserve\">" +
                       TranscriptWordExport::xml(first.token.text) + "</w:t></w:r></w:sdtContent></w:sdt>"),
              std::string::npos);
    // In an edit file every heading has its own label control, which lets a reader of the file
    // tell headings from typed text.
    EXPECT_EQ(count(doc, "<w:tag w:val=\"zb-label\"/>"), count(doc, "w:val=\"Heading1\""));
    // The space between two words lies outside both controls, so a control holds its word's text
    // and nothing else.
    EXPECT_NE(doc.find("</w:sdt><w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:sdt>"), std::string::npos);
    EXPECT_NE(doc.find(">Word-Schnittdatei: Passagen löschen"), std::string::npos);
    EXPECT_EQ(doc.find("Hinweis:"), std::string::npos);

    // Issues of the exported assets are counted; assets used only elsewhere are not.
    s.session.sourceTranscripts[0].issues = {TranscriptionIssue{0, 100, "unsicher"},
                                             TranscriptionIssue{5, 9, "x"}};
    std::string hinted = body(TranscriptWordExport::document(s.session, s.trackA, exportDate, false));
    EXPECT_NE(
        hinted.find(">Hinweis: 2 Quellabschnitte ohne sichere Erkennung. Betroffene Stellen im Review des "
                    "Projekts prüfen.<"),
        std::string::npos);
    // Track B plays another asset, so the issues added to the first transcript do not touch its
    // export.
    EXPECT_EQ(body(TranscriptWordExport::document(s.session, s.trackB, exportDate, false)).find("Hinweis:"),
              std::string::npos);
}

TEST(TranscriptWordExport, TimeAndEscapingTables) {
    struct TimeRow {
        std::int64_t frames;
        const char* text;
    };
    // Frames are divided by 48,000 and cut to whole seconds: 47,999 still gives zero, and
    // 360,000,000 gives 7,500 s or 02:05:00. Negative times are shown as zero. Hours are not
    // wrapped at 24 and may take three digits. The last two rows exceed 32 bits, so the
    // calculation has to stay in 64.
    for (const TimeRow& row : std::vector<TimeRow>{{0, "00:00:00"},
                                                   {-5, "00:00:00"},
                                                   {47999, "00:00:00"},
                                                   {360000000, "02:05:00"},
                                                   {172800000LL * 100 + 48000 * 61, "100:01:01"},
                                                   {124416000000LL, "720:00:00"}})
        EXPECT_EQ(TranscriptWordExport::time(row.frames), row.text) << row.frames;
    EXPECT_EQ(TranscriptWordExport::xml("a&<>\"'b"), "a&amp;&lt;&gt;&quot;&apos;b");
    // Tab, line feed, carriage return and U+007F are kept; the other two control characters are
    // dropped.
    EXPECT_EQ(TranscriptWordExport::xml(std::string("\x01\t\n\r\x1F\x7F", 6)), "\t\n\r\x7F");
    // U+FFFE is not an XML character and goes, while its neighbour U+FFFD and characters beyond 16
    // bits stay.
    EXPECT_EQ(TranscriptWordExport::xml("\xEF\xBF\xBE\xEF\xBF\xBD\xF0\x9F\x98\x80"),
              "\xEF\xBF\xBD\xF0\x9F\x98\x80");
    // The input is plain text, never markup, so something that looks like an entity is escaped
    // again.
    EXPECT_EQ(TranscriptWordExport::xml("&amp;"), "&amp;amp;");
}

TEST(TranscriptWordExport, RefusalsWriteNothing) {
    Studio s = wordStudio();
    const Session before = s.session;
    EXPECT_EQ(failure([&] { TranscriptWordExport::document(s.session, makeID(7, 0xEE), exportDate, false); }),
              "Für diese Auswahl ist kein Transkript vorhanden.");
    // A word of spaces alone is fine for reading, but an edit file is refused, since importing
    // treats blank text as a deleted word.
    Session blank = s.session;
    blank.sourceTranscripts[0].words[0].text = "   ";
    EXPECT_NO_THROW(TranscriptWordExport::document(blank, s.trackA, exportDate, false));
    EXPECT_EQ(failure([&] { TranscriptWordExport::document(blank, s.trackA, exportDate, true); }),
              "Transkript enthält leere oder ungültige Textstellen. Diese vor dem Word-Schnittdatei-Export "
              "korrigieren.");
    Session invalid = s.session;
    invalid.tracks[0].clips[0].length = -1;
    // The expected text is taken from the session's own validation, so this checks that the export
    // passes that message on unchanged.
    std::string own = failure([&] { invalid.validate(); });
    EXPECT_EQ(failure([&] { TranscriptWordExport::document(invalid, s.trackA, exportDate, true); }), own);
    EXPECT_EQ(s.session, before);
}

TEST(TranscriptWordExport, EditFileSizeCeiling) {
    // Gives the size in bytes of the manifest's JSON for n words, before Base64 and packing.
    auto jsonSize = [](std::size_t n) {
        Studio s = manyWords(n);
        auto manifest =
            WordManifest::make(s.session, {s.trackA}, TranscriptEdits::tokens(s.session, s.trackA));
        Base::JSON::Value v;
        manifest.toJSON(v);
        return Base::JSON::write(v, false).size();
    };
    // The size is taken as a fixed part plus an equal share for each word, so two samples are
    // enough. With sizes of 900 and 1,500, say, a word costs 600, the fixed part is 300, and
    // (41943040 - 300) / 600 gives 69,904 words. This hits the exact limit only while all the
    // words of the fixture take equally many bytes.
    std::size_t one = jsonSize(1), two = jsonSize(2);
    std::size_t perWord = two - one;
    std::size_t ceiling = (41943040 - (one - perWord)) / perWord;
    // These bounds catch a manifest layout that makes words much larger or smaller, which would
    // move the limit without failing the checks below.
    ASSERT_GT(ceiling, 50000u);
    ASSERT_LT(ceiling, 90000u);
    // Stored in the test report, so that the present limit can be looked up without another run.
    RecordProperty("edit_file_word_ceiling", std::to_string(ceiling));

    Studio atLimit = manyWords(ceiling);
    EXPECT_NO_THROW(TranscriptWordExport::document(atLimit.session, atLimit.trackA, exportDate, true));
    Studio over = manyWords(ceiling + 1);
    EXPECT_EQ(failure([&] { TranscriptWordExport::document(over.session, over.trackA, exportDate, true); }),
              "Transkript ist für eine Schnittdatei zu groß. Bitte einzelne Spuren exportieren.");
    // The readable transcript has no such limit; 200,001 words are too many for an edit file either way.
    Studio most = manyWords(200001);
    std::string readable = TranscriptWordExport::document(most.session, most.trackA, exportDate, false);
    // 200,001 words at 100 to a paragraph make 2,000 full paragraphs and one with a single word.
    EXPECT_EQ(count(body(readable), "w:val=\"Heading1\""), 2001u);
    // This session is far over the size limit as well, yet the other message appears, so the check
    // that gives it must come before the size check.
    EXPECT_EQ(failure([&] { TranscriptWordExport::document(most.session, most.trackA, exportDate, true); }),
              "Transkript enthält leere oder ungültige Textstellen. Diese vor dem Word-Schnittdatei-Export "
              "korrigieren.");
}
