/*
 * Runs exported Word transcripts through a real LibreOffice and compares what comes back with the
 * project's own plain-text export and import. Both tests write their files to a temporary folder,
 * start soffice through toolOutput() and take "(exit" in the captured output as a failed command.
 * The first test reads the converted text and checks the PDF page size. The second sends an edit
 * file through DOCX and ODT, strikes one word with a small Python script and lets previewOf()
 * collect the cuts or the refusal.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptTextExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "PodcastCore/Transcript/WordXML.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace PodcastCore;
using namespace WordDocumentFixtures;

namespace {

// A final line break adds no empty entry, while empty lines in between are kept: "a\r\n\r\nb\r\n"
// gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) // LibreOffice writes CR LF
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The heading and word lines the plain-text export has, in the Word document's form.
std::vector<std::string> plainParagraphs(const Session& session, const std::optional<Base::UUID>& track) {
    std::vector<std::string> out;
    // Each block gives two entries, so three blocks make six paragraphs. The caller compares the
    // whole vector, which makes order and count matter as well as the text.
    for (const auto& block : plainBlocks(TranscriptTextExport::document(session, track))) {
        out.push_back(block.time + "  " + block.name);
        out.push_back(block.words);
    }
    return out;
}

} // namespace

TEST(WordLibreOffice, OpensBothVariantsWithThePlainExportsText) {
    TestSupport::TempFolder dir("wordoffice");
    Studio s = wordStudio();
    const Base::Date date = Base::Date::fromUnix(1767225600); // 2026-01-01
    // The three files differ in two arguments: the track, where nullopt takes them all, and the
    // last flag, which makes the edit file. The date is fixed because the third line of the
    // document shows it.
    TestSupport::writeFile(dir / "alle.docx",
                           TranscriptWordExport::document(s.session, std::nullopt, date, false));
    TestSupport::writeFile(dir / "anna.docx",
                           TranscriptWordExport::document(s.session, s.trackA, date, false));
    TestSupport::writeFile(dir / "schnitt.docx",
                           TranscriptWordExport::document(s.session, std::nullopt, date, true));

    // HOME and the profile directory both point into the temporary folder, so the run neither uses
    // nor changes the user's own LibreOffice settings. The cd lets the commands name their input
    // files without a path.
    std::string office = "cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore " +
                         "-env:UserInstallation=file://" + dir.path + "/profile ";
    std::string converted = toolOutput(office + "--convert-to txt:Text --outdir " + dir.path +
                                       " alle.docx anna.docx schnitt.docx 2>&1");
    ASSERT_EQ(converted.find("(exit"), std::string::npos) << converted;

    // An ASSERT in this lambda leaves the lambda, not the test, so the remaining variants are
    // still checked after one fails.
    auto check = [&](const std::string& name, const std::optional<Base::UUID>& track,
                     const std::string& selection, bool edit) {
        std::string text = TestSupport::readFile(dir / (name + ".txt"));
        ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF")) << name;
        // Skips the three bytes of the UTF-8 byte order mark, which would otherwise stick to the
        // title in got[0].
        auto got = lines(text.substr(3));
        // Four lines are the least that the fixed indexes below need, since got[3] is read for the
        // edit file.
        ASSERT_GE(got.size(), 4u) << name;
        EXPECT_EQ(got[0], s.session.title);
        EXPECT_EQ(got[1], "KORVEL BRENHAL STUDIO · BRISOLETTE PRO");
        EXPECT_EQ(got[2], "Transkript · " + selection + " · 2026-01-01");
        std::size_t first = 3;
        if (edit) {
            EXPECT_TRUE(got[3].starts_with("Word-Schnittdatei: Passagen löschen")) << got[3];
            first = 4;
        }
        // Takes everything up to the end of the file, so surplus text after the transcript fails
        // the comparison too.
        std::vector<std::string> paragraphs(got.begin() + static_cast<std::ptrdiff_t>(first), got.end());
        EXPECT_EQ(paragraphs, plainParagraphs(s.session, track)) << name;
    };
    check("alle", std::nullopt, "Alle Spuren", false);
    check("anna", s.trackA, "Anna <A&B>", false);
    check("schnitt", std::nullopt, "Alle Spuren", true);

    converted = toolOutput(office + "--convert-to pdf --outdir " + dir.path + " alle.docx 2>&1");
    ASSERT_EQ(converted.find("(exit"), std::string::npos) << converted;
    // The / binds tighter than the +, so the folder and file name are joined first and then
    // appended to the command.
    std::string info = toolOutput("pdfinfo " + dir / "alle.pdf");
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

namespace {

// Reads every part of a LibreOffice-made file and answers with the plan's cuts or the refusal.
struct Outcome {
    std::vector<std::string> cutTexts; // texts of the words of every proposal
    // Empty when the import produced a plan. If it is set, cutTexts is empty, because the import
    // throws before the first word is collected.
    std::string refusal;
};

// Unpacks the file and parses each XML and .rels part on its own before the import sees it. A
// parse error is recorded as a test failure naming the part, but the preview still runs, so both
// results show up in one go.
Outcome previewOf(const std::string& path, const Session& session) {
    const std::string bytes = TestSupport::readFile(path);
    const auto parts = WordZIP::read(bytes); // deflated members with data descriptors
    // Discards names, attributes and text and just pairs each enter() with a decrement of depth,
    // so the parse tests nothing but the XML itself.
    struct Nothing final : WordXMLDelegate {
        void didStartElement(void* p, std::string_view, std::string_view, const WordXMLAttributes&) override {
            enter(p);
        }
        void didEndElement(void*, std::string_view, std::string_view) override { --depth; }
        void foundCharacters(void*, std::string_view) override {}
    };
    for (const auto& [name, data] : parts)
        if (name.ends_with(".xml") || name.ends_with(".rels")) {
            Nothing reader;
            EXPECT_NO_THROW(WordXML::parse(data, reader)) << name;
        }
    Outcome out;
    try {
        // Flattens the words of all proposals into one list, so the comparison doesn't depend on
        // how the words are grouped into proposals.
        for (const auto& proposal : TranscriptWordImport::previewFile(path, session).proposals)
            for (const auto& token : proposal.tokens)
                out.cutTexts.push_back(token.text);
    } catch (const PodcastError& e) {
        // Other exception types pass through and fail the test; a PodcastError counts as a
        // refusal, to be judged by its message.
        out.refusal = e.message();
    }
    return out;
}

// Strikes the first "Grüß" in an .odt as a tracked deletion by Kundin.
const char* const strikeInODT = R"PY(
import re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as z:
    parts = {i.filename: z.read(i.filename) for i in z.infolist()}
    order = [i.filename for i in z.infolist()]
xml = parts["content.xml"].decode()
changes = ('<text:tracked-changes><text:changed-region xml:id="ct1" text:id="ct1"><text:deletion>'
           '<office:change-info><dc:creator>Kundin</dc:creator><dc:date>2026-02-01T10:00:00</dc:date>'
           '</office:change-info><text:p>Grüß</text:p></text:deletion></text:changed-region></text:tracked-changes>')
xml, n = re.subn(r'(<office:text[^>]*>)', lambda m: m.group(1) + changes, xml, count=1)
assert n == 1
at = xml.index("Grüß", xml.index("</text:tracked-changes>"))
xml = xml[:at] + '<text:change text:change-id="ct1"/>' + xml[at + len("Grüß"):]
parts["content.xml"] = xml.encode()
with zipfile.ZipFile(dst, "w") as z:
    for name in order:
        z.writestr(name, parts[name], zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED)
)PY";

} // namespace

// LibreOffice as a second producer of returned edit files: saved again as DOCX, and through ODT with a
// tracked deletion. Either the plan cuts exactly the deleted word, or the file is refused with one of the
// refusals named below; any other cut would be a fault.
TEST(WordLibreOffice, ResavedEditFilesGiveTheDeletedWordsOrARefusal) {
    TestSupport::TempFolder dir("wordoffice");
    Studio s = wordStudio();
    TestSupport::writeFile(dir / "schnitt.docx", TranscriptWordExport::document(
                                                     s.session, std::nullopt, Base::Date::fromUnix(0), true));
    const std::string office = "cd " + dir.path + " && HOME=" + dir.path +
                               " soffice --headless --norestore " + "-env:UserInstallation=file://" +
                               dir.path + "/profile ";
    // Two starts of LibreOffice: to .odt, then both the edit file and the struck .odt to .docx.
    std::string out = toolOutput(office + "--convert-to odt --outdir " + dir.path + " schnitt.docx 2>&1");
    ASSERT_EQ(out.find("(exit"), std::string::npos) << out;
    // The script puts the tracked-changes block at the start of the text and replaces the word
    // with a change marker. It looks for the word after that block, because the block holds the
    // same word itself. It keeps the member order and stores mimetype uncompressed, as the ODT
    // format expects.
    TestSupport::writeFile(dir / "strike.py", strikeInODT);
    out = toolOutput("python3 " + dir / "strike.py" + " " + dir / "schnitt.odt" + " " +
                     dir / "gestrichen.odt" + " 2>&1");
    // The script prints nothing when it succeeds. With stderr merged in, a Python traceback or
    // failed assert makes the output non-empty and stops the test here.
    ASSERT_EQ(out, "");
    // The converted files need a folder of their own: schnitt.docx keeps its name and would
    // otherwise be written over the input.
    ASSERT_EQ(::mkdir((dir / "docx").c_str(), 0700), 0);
    out = toolOutput(office + "--convert-to \"docx:MS Word 2007 XML\" --outdir " + dir / "docx" +
                     " schnitt.docx gestrichen.odt 2>&1");
    ASSERT_EQ(out.find("(exit"), std::string::npos) << out;
    // The deletion arrives as w:del with its author.
    const auto back = WordZIP::read(TestSupport::readFile(dir.path + "/docx/gestrichen.docx"));
    const std::string& document = back.at("word/document.xml");
    EXPECT_NE(document.find("w:author=\"Kundin\""), std::string::npos);
    EXPECT_NE(document.find("<w:delText>Grüß</w:delText>"), std::string::npos);

    // Compared as whole messages, so rewording one of them in the importer also needs a change
    // here.
    const std::set<std::string> refusals = {
        "Der gekennzeichnete Transkriptbereich fehlt oder wurde kopiert. Bitte neu exportieren.",
        "Diese DOCX-Datei enthält keine eindeutigen Audio-Kennungen. Ab Version 0.9.0 neu als "
        "Word-Schnittdatei exportieren."};
    // Pairs each file with the words its plan may cut. The file that was just saved again must
    // give no cuts, the struck one exactly one word.
    const std::pair<std::string, std::vector<std::string>> files[] = {
        {dir.path + "/docx/schnitt.docx", {}}, {dir.path + "/docx/gestrichen.docx", {"Grüß"}}};
    for (const auto& [path, deleted] : files) {
        const Outcome outcome = previewOf(path, s.session);
        if (outcome.refusal.empty())
            EXPECT_EQ(outcome.cutTexts, deleted) << path;
        else
            EXPECT_EQ(refusals.count(outcome.refusal), 1u) << path << ": " << outcome.refusal;
        // The test passes with a plan as well as with a known refusal, so the log line is what
        // tells which of the two happened.
        std::cout << "[ LibreOffice ] " << std::filesystem::path(path).filename().string() << ": "
                  << (outcome.refusal.empty()
                          ? "plan with " + std::to_string(outcome.cutTexts.size()) + " cut words"
                          : outcome.refusal)
                  << "\n";
    }
}
