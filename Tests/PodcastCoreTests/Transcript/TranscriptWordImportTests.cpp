/*
 * Takes exported edit files through changes like those made in a word processor, imports them and
 * checks the resulting cut plan. An outside Python script edits the package; the import then
 * compares it with its embedded manifest and the current session, and yields proposals for deleted
 * words, issues for changed or added text, and comments. The later tests apply such plans to the
 * session, with or without review markers, and store the result. Error texts are compared in full,
 * with an empty string meaning that nothing was refused.
 */
#include "Base/Base64.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace PodcastCore;
using namespace WordDocumentFixtures;

namespace {

// Reads the manifest straight from the package without the importer, so tests can compare the
// importer's result with it. The offset of 12 is the length of the opening tag.
WordManifest manifestOf(const std::string& docx) {
    auto item = WordZIP::read(docx).at("customXml/item1.xml");
    auto open = item.find("<zb:payload>") + 12;
    auto json = Base::base64Decode(item.substr(open, item.find("</zb:payload>") - open));
    return WordManifest::fromJSON(Base::JSON::parse(std::string(json->begin(), json->end())).root());
}

// The studio's edit file of both tracks, edited by the python word processor stand-in.
// Word 5 of the plain clip runs into words 6 and 7, so that cutting it alone overlaps kept words.
Studio overlappingStudio() {
    Studio s = wordStudio();
    // The overlap warning expected from the reference edits can only arise if some word's time
    // reaches into a neighbour's.
    s.session.sourceTranscripts[0].words[5].end = 7 * second + 10000;
    return s;
}

// Holds one exported file and all that is needed to edit and import it. The members are
// initialized in the order they are declared: the export needs the studio, and the manifest is
// read from the export, so they must not be reordered.
struct Returned {
    Studio studio = overlappingStudio();
    TestSupport::TempFolder dir{"wordimport"};
    std::string docx =
        TranscriptWordExport::document(studio.session, std::nullopt, Base::Date::fromUnix(0), true);
    WordManifest manifest = manifestOf(docx);

    // The untouched export stays in the folder, and each edit starts from it, so edits do not add
    // up within a test.
    Returned() { TestSupport::writeFile(dir / "export.docx", docx); }

    // The edited file's path; ops as edit_word_file.py takes them.
    std::string edit(const std::string& ops, bool streamed = false) {
        std::string script = std::string(BRISOLETTE_TEST_DIR) + "/Transcript/Fixtures/edit_word_file.py";
        std::string out = dir / "edited.docx";
        // When streamed, the script writes to a pipe and cannot seek back in its output, so the
        // package must be produced in one pass; its error output becomes the ".expected" file.
        // Otherwise the script gets the target path and writes the file itself. The ops reach a
        // shell unquoted, so a space in a text has to be given as %20.
        std::string command =
            "/usr/bin/python3 " + script + " " + dir / "export.docx" + " " +
            (streamed ? "- " + ops + " 2>" + out + ".expected | cat > " + out : out + " " + ops);
        std::string result = toolOutput(command);
        // The script must print nothing, so that its own errors show up here and are not mistaken
        // for results of the import.
        EXPECT_EQ(result, "") << ops;
        // The path is the same on each call, so a new edit replaces the file of the one before.
        return out;
    }
    WordCutPlan preview(const std::string& ops, bool streamed = false) {
        return TranscriptWordImport::previewFile(edit(ops, streamed), studio.session);
    }
    // The edit runs outside the guarded call; only what the import itself throws counts as a
    // refusal.
    std::string refusal(const std::string& ops) {
        std::string path = edit(ops);
        return failure([&] { TranscriptWordImport::previewFile(path, studio.session); });
    }
    // Index of the first anchor whose token passes the test.
    std::size_t find(const std::function<bool(const TranscriptToken&)>& test) const {
        for (std::size_t i = 0; i < manifest.anchors.size(); ++i)
            if (test(manifest.anchors[i].token))
                return i;
        // The failure is recorded and index 0 returned, so the test goes on with a valid index but
        // cannot pass.
        ADD_FAILURE() << "no such word";
        return 0;
    }
    const TranscriptToken& token(std::size_t i) const { return manifest.anchors[i].token; }
};

// Writes a proposal as the reference script does: token IDs joined by commas, then text, then
// warning, separated by the byte 0x1F. Without a warning the line ends in that byte and a line
// feed, which is how the test below finds an unwarned cut.
std::string line(const WordCutProposal& p) {
    std::string ids;
    for (const auto& t : p.tokens)
        ids += (ids.empty() ? "" : ",") + t.id();
    return ids + "\x1f" + p.text + "\x1f" + p.warning.value_or("") + "\n";
}

const std::string reordered =
    "Passagen wurden in Word umgeordnet. Dieser Import übernimmt Löschungen; Umordnungen "
    "bitte zuerst zurücksetzen.";
const std::string noManifest =
    "Diese DOCX-Datei enthält keine eindeutigen Audio-Kennungen. Ab Version 0.9.0 neu als "
    "Word-Schnittdatei exportieren.";

} // namespace

TEST(TranscriptWordImport, UnchangedFilesGiveAnEmptyPlan) {
    Returned r;
    // The ops here may change the form of the file but delete or alter no word, so the plan must
    // come out empty each time.
    struct Case {
        std::string ops;
        bool streamed;
    } cases[] = {{"", false},
                 {"", true},
                 {"decorate", false},
                 {"prefix", false},
                 {"defaultNamespace", false},
                 {"renumber decorate", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops + (c.streamed ? " streamed" : ""));
        WordCutPlan plan = r.preview(c.ops, c.streamed);
        EXPECT_TRUE(plan.proposals.empty());
        EXPECT_TRUE(plan.issues.empty());
        EXPECT_TRUE(plan.comments.empty());
        EXPECT_TRUE(plan.changeAuthors.empty());
        // An empty plan still carries its export's ID and manifest, which are needed to match it
        // to a session later.
        EXPECT_EQ(plan.exportID, r.manifest.exportID);
        EXPECT_EQ(plan.manifest, r.manifest);
    }
    // The bytes as written, not repacked.
    EXPECT_TRUE(TranscriptWordImport::previewData(r.docx, r.studio.session).proposals.empty());
}

// Random deletions, half removed and half struck through; python computes the proposals independently.
TEST(TranscriptWordImport, ProposalsEqualTheReference) {
    Returned r;
    // One seed alone need not produce both kinds of proposal, so the lines of all six are gathered
    // for the two checks after the loop.
    std::string all;
    for (int seed : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(seed);
        // Even seeds take the streamed path and odd ones the direct path, so both ways of packing
        // meet random deletions.
        std::string path = r.edit("reference " + std::to_string(seed), seed % 2 == 0);
        WordCutPlan plan = TranscriptWordImport::previewFile(path, r.studio.session);
        std::string lines;
        for (const auto& p : plan.proposals)
            lines += line(p);
        EXPECT_EQ(lines, TestSupport::readFile(path + ".expected"));
        all += lines;
        EXPECT_TRUE(plan.issues.empty());
        for (const auto& p : plan.proposals) {
            // A proposal may span several words; its track and start are those of the first.
            EXPECT_EQ(p.trackID, p.tokens.front().trackID);
            EXPECT_EQ(p.start, p.tokens.front().start);
        }
    }
    EXPECT_NE(all.find("Zeitmarke überlappt ein erhaltenes Wort"), std::string::npos);
    EXPECT_NE(all.find("\x1f\n"), std::string::npos); // some cut without warning
}

TEST(TranscriptWordImport, TrackedChangesAndTextEdits) {
    Returned r;
    std::size_t plain = r.find([](const TranscriptToken& t) { return t.text == "und"; });
    std::size_t cafe = r.find([](const TranscriptToken& t) { return t.text == "Cafe\xCC\x81"; });
    // Words without a clip ID are the ones whose transcript has no source word times.
    std::size_t legacy = r.find([](const TranscriptToken& t) { return !t.clipID; });
    auto at = [](std::size_t i) { return std::to_string(i); };

    // The strike marked with ":-" names no author, which the plan reports as "Unbekannt".
    WordCutPlan struck = r.preview("strike:" + at(plain) + " strike:" + at(legacy) + ":-");
    ASSERT_EQ(struck.proposals.size(), 2u);
    // Proposals follow the order of the words in the manifest, not that of the edits, hence the
    // smaller index first.
    EXPECT_EQ(struck.proposals[0].tokens, std::vector{r.token(std::min(plain, legacy))});
    EXPECT_EQ(struck.changeAuthors, (std::vector<std::string>{"Kundin", "Unbekannt"}));
    // Either word may come first in the fixture, so the position is worked out and not assumed.
    const auto& legacyCut = plain < legacy ? struck.proposals[1] : struck.proposals[0];
    // Two reasons apply to this word, and they are joined into one warning with a middle dot.
    EXPECT_EQ(legacyCut.warning,
              "Keine Quellwortzeiten: zuerst neu transkribieren · Unsichere Wortgrenze: vor "
              "dem Schnitt vorhören");
    // Without source word times there is no exact place to cut, so the proposal is shown but
    // cannot be selected.
    EXPECT_FALSE(legacyCut.canApply());

    // Replaced by tracked changes, partly struck, case changed: issues, never cuts.
    WordCutPlan changed = r.preview("replace:" + at(plain) + ":UND strikeFirst:" + at(cafe));
    EXPECT_TRUE(changed.proposals.empty());
    ASSERT_EQ(changed.issues.size(), 2u);
    const auto& first = plain < cafe ? changed.issues[0] : changed.issues[1];
    EXPECT_EQ(first.message, "Text verändert, Audio bleibt erhalten: und → UND");
    EXPECT_EQ(first.token, r.token(plain));
    EXPECT_EQ(first.trackID, r.token(plain).trackID);
    EXPECT_EQ(first.start, r.token(plain).start);
    EXPECT_EQ(changed.changeAuthors, (std::vector<std::string>{"Kundin", "Lektor"}));

    // White space and composition do not count; blank text and a placeholder are deletions.
    WordCutPlan same = r.preview("set:" + at(plain) + ":%20%20und%20" + " set:" + at(cafe) + ":Caf\xC3\xA9");
    // Both sides are normalized before they are compared: the added spaces are trimmed, and the
    // composed é equals e with a combining accent.
    EXPECT_TRUE(same.issues.empty());
    EXPECT_TRUE(same.proposals.empty());
    WordCutPlan blank = r.preview("set:" + at(plain) + ":%20%20%20 placeholder:" + at(cafe));
    EXPECT_EQ(blank.proposals.size(), 2u);
    EXPECT_TRUE(blank.issues.empty());

    // The new text is cut to 150 characters in the message.
    std::string longText(200, 'x');
    WordCutPlan long_ = r.preview("set:" + at(plain) + ":" + longText);
    ASSERT_EQ(long_.issues.size(), 1u);
    EXPECT_EQ(long_.issues[0].message,
              "Text verändert, Audio bleibt erhalten: und → " + std::string(150, 'x'));

    // All inserted text is collected into a single issue and cut to 1,000 characters: 600 times a,
    // then only 400 of the 600 b. The typed space is ignored, and since the text belongs to no
    // word, the issue has no track, no token and a time of zero.
    WordCutPlan inserted = r.preview("typedTracked:0:" + std::string(600, 'a') +
                                     " typedTracked:3:" + std::string(600, 'b') + " typed:4:%20");
    ASSERT_EQ(inserted.issues.size(), 1u);
    EXPECT_EQ(inserted.issues[0].trackID, std::nullopt);
    EXPECT_EQ(inserted.issues[0].token, std::nullopt);
    EXPECT_EQ(inserted.issues[0].start, 0);
    EXPECT_EQ(inserted.issues[0].end, 0);
    EXPECT_EQ(inserted.issues[0].message, "In Word eingefügter Text erzeugt kein Audio: " +
                                              std::string(600, 'a') + std::string(400, 'b'));
}

TEST(TranscriptWordImport, RefusedDocuments) {
    Returned r;
    std::size_t plain = r.find([](const TranscriptToken& t) { return t.text == "und"; });
    std::string p = std::to_string(plain);
    // Each row is refused with its own message, except the last, which is a plain deletion and
    // must be accepted. The second swap row shows that a deletion elsewhere does not hide a change
    // of order.
    struct Case {
        std::string ops;
        std::string message;
    } cases[] = {
        {"strikeEdited:" + p + ":unt", "Nachverfolgte Löschung passt nicht zum ursprünglichen Audiowort. "
                                       "Änderungen zuerst in Word prüfen und "
                                       "annehmen oder verwerfen."},
        {"typed:" + p + ":x", "Text ohne Audio-Kennung im Transkriptbereich gefunden. Eingefügte Texte oder "
                              "entfernte Kennungen können nicht sicher geschnitten werden."},
        {"move:" + p,
         "Word enthält verschobene Passagen oder geänderte Wortkennungen. Diese Änderungen zuerst in "
         "Word annehmen oder verwerfen."},
        {"copy:0:5", "Word enthält eine kopierte Wortkennung."},
        {"swap:1:2", reordered},
        {"swap:1:2 remove:3", reordered},
        {"secondManifest", noManifest},
        {"noManifest", noManifest},
        {"comments:1:3:5:nocomments", "Eine Word-Kommentarmarke hat keinen zugehörigen Kommentartext."},
        {"remove:2 prefix", ""},
    };
    // The refusal is an exact text, so a row also fails when the file is refused for a different
    // reason.
    for (const auto& c : cases)
        EXPECT_EQ(r.refusal(c.ops), c.message) << c.ops;
}

TEST(TranscriptWordImport, CommentsInIdentifierTextOrder) {
    Returned r;
    WordCutPlan plan = r.preview("comments:1:3:5");
    ASSERT_EQ(plan.comments.size(), 2u);
    // The IDs are compared as text, where "10" sorts before "2" because its first character is
    // smaller.
    EXPECT_EQ(plan.comments[0].author, "Lektor"); // id 10 before id 2
    // The paragraphs of a comment are joined by a line feed.
    EXPECT_EQ(plan.comments[0].text, "Erster Absatz\nzweiter");
    // A comment over a range lists every word from its start to its end mark.
    EXPECT_EQ(plan.comments[0].tokens, (std::vector{r.token(1), r.token(2), r.token(3)}));
    EXPECT_EQ(plan.comments[1].author, "Kundin");
    EXPECT_EQ(plan.comments[1].text, "Bitte kürzen");
    EXPECT_EQ(plan.comments[1].tokens, std::vector{r.token(5)});
}

TEST(TranscriptWordImport, WholeTranscriptDeleted) {
    Returned r;
    std::string ops;
    // Even words are struck through and odd ones removed, so both kinds of deletion together must
    // count as a full one.
    for (std::size_t i = 0; i < r.manifest.anchors.size(); ++i)
        ops += (i % 2 ? " remove:" : " strike:") + std::to_string(i);
    WordCutPlan plan = r.preview(ops);
    ASSERT_FALSE(plan.proposals.empty());
    std::size_t tokens = 0;
    for (const auto& p : plan.proposals) {
        EXPECT_EQ(p.warning,
                  "Das gesamte exportierte Transkript wurde gelöscht. Schnitt ausdrücklich auswählen.");
        tokens += p.tokens.size();
    }
    // The proposals together cover all the exported words, so none is lost when they are grouped.
    EXPECT_EQ(tokens, r.manifest.anchors.size());
    // Nothing is selected beforehand, so a file emptied by accident cannot cut the whole episode
    // unless the user chooses it.
    EXPECT_TRUE(plan.defaultSelection().empty());
}

// Manifest parts changed in place and packed again with the writer's ZIP.
TEST(TranscriptWordImport, ManifestPartFaults) {
    Returned r;
    auto parts = WordZIP::read(r.docx);
    std::string item = parts.at("customXml/item1.xml");
    auto open = item.find("<zb:payload>") + 12, close = item.find("</zb:payload>");
    std::string payload = item.substr(open, close - open);
    // Puts another payload into the manifest part, adds extra markup before its closing tag if
    // given, and packs it with the document part alone. These two parts are enough for an import,
    // as the first check below shows with the payload unchanged.
    auto with = [&](const std::string& newPayload, const std::string& extra = "") {
        std::string changed = item.substr(0, open) + newPayload + item.substr(close);
        if (!extra.empty())
            changed.insert(changed.find("</zb:roundtrip>"), extra);
        std::vector<std::pair<std::string, std::string>> entries{
            {"word/document.xml", parts.at("word/document.xml")}, {"customXml/item1.xml", changed}};
        return failure(
            [&] { TranscriptWordImport::previewData(WordZIP::encode(entries), r.studio.session); });
    };
    EXPECT_EQ(with(payload), "");
    // Base64 is read strictly: even one line break or space within it counts as damage and is not
    // skipped.
    EXPECT_EQ(with(payload.substr(0, 40) + "\n" + payload.substr(40)), "Word-Schnittdaten sind beschädigt.");
    EXPECT_EQ(with(payload.substr(0, 40) + " " + payload.substr(40)), "Word-Schnittdaten sind beschädigt.");
    // Well-formed JSON without the manifest's fields gives the same message as the broken JSON
    // after it.
    EXPECT_EQ(with(Base::base64Encode(Base::Bytes{'{', '}'})),
              "Word-Schnittdaten können nicht gelesen werden.");
    EXPECT_EQ(with(Base::base64Encode(Base::Bytes{'[', '1'})),
              "Word-Schnittdaten können nicht gelesen werden.");
    // A second payload is refused even when it is empty, as it would be unclear which one counts.
    EXPECT_EQ(with(payload, "<zb:payload/>"), "Doppelte Word-Schnittdaten.");

    // After a clip moved by one frame the manifest no longer matches.
    Session moved = r.studio.session;
    // A shift of one frame is enough, because the manifest describes the exact position of the
    // clips.
    moved.tracks[0].clips[1].start += 1;
    EXPECT_EQ(failure([&] { TranscriptWordImport::previewData(r.docx, moved); }),
              "Clips oder Transkript wurden seit dem Word-Export geändert. Bitte ein neues Word-Dokument "
              "exportieren.");
}

TEST(TranscriptWordImport, FileChecks) {
    Returned r;
    const std::string tooBig = "Word-Datei fehlt oder ist zu groß.";
    auto preview = [&](const std::string& path) {
        return failure([&] { TranscriptWordImport::previewFile(path, r.studio.session); });
    };
    // ftruncate sets the length without writing data, so files of 128 MiB cost neither time nor
    // much disk space.
    auto sized = [&](const std::string& name, off_t size) {
        int fd = ::open((r.dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return r.dir / name;
    };
    // Exactly 128 MiB is read (and then is no ZIP); one byte more is refused before reading.
    EXPECT_NE(preview(sized("limit.docx", TranscriptWordImport::maxFileBytes)), tooBig);
    // Only the message tells the two sizes apart: the file at the limit is refused as well, but
    // for its content.
    EXPECT_EQ(preview(sized("over.docx", TranscriptWordImport::maxFileBytes + 1)), tooBig);
    // Directories and pipes get the same message as files that are too large, since only regular
    // files are read.
    EXPECT_EQ(preview(r.dir.path), tooBig);
    // Opening a pipe for reading normally waits for a writer, and here none ever comes.
    ASSERT_EQ(::mkfifo((r.dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(preview(r.dir / "fifo"), tooBig); // no writer: must not block
    // A link is followed to the file it names.
    ASSERT_EQ(::symlink((r.dir / "export.docx").c_str(), (r.dir / "link.docx").c_str()), 0);
    EXPECT_EQ(preview(r.dir / "link.docx"), "");
    // A missing file shows as a system error and not as the refusal text, so the helper above is
    // not used for it.
    EXPECT_THROW(TranscriptWordImport::previewFile(r.dir / "fehlt.docx", r.studio.session),
                 std::system_error);
}

TEST(TranscriptWordImport, NormalizedAndRetainedIntervals) {
    // Each run of white space becomes one space, including the no-break space and the line
    // separator U+2028; the ends are trimmed, and the accent is composed with its letter.
    EXPECT_EQ(TranscriptWordImport::normalized(" \tCafe\xCC\x81\xC2\xA0 \n und\xE2\x80\xA8"
                                               "da "),
              "Caf\xC3\xA9 und da");
    EXPECT_EQ(TranscriptWordImport::normalized(" \n "), "");
    TranscriptToken a, b, c;
    a.start = 100, a.end = 500; // a long word
    b.start = 200, b.end = 250;
    c.start = 900, c.end = 1000;
    // The words are passed out of order on purpose, because the lookup relies on sorted starts.
    TranscriptWordImport::WordRetainedIntervals kept({&c, &b, &a});
    EXPECT_EQ(kept.starts, (std::vector<std::int64_t>{100, 200, 900}));
    // Each entry is the largest end so far, not the word's own: b ends at 250, but a before it
    // lasts until 500.
    EXPECT_EQ(kept.maximumEnds, (std::vector<std::int64_t>{500, 500, 1000}));
    // Ranges include their start but not their end, so touching is no overlap: 0 to 100 and 500 to
    // 900 are free. For 300 to 400 the last word starting earlier is b, which ended at 250; only
    // the running maximum of 500 reveals that a still covers the range.
    struct Case {
        std::int64_t start, end;
        bool overlaps;
    } cases[] = {{0, 100, false},  {500, 900, false},   {0, 101, true},   {499, 600, true},
                 {300, 400, true}, {1000, 2000, false}, {950, 960, true}, {-50, -10, false}};
    for (const auto& k : cases)
        EXPECT_EQ(kept.overlaps(k.start, k.end), k.overlaps) << k.start << " " << k.end;
    // With no words kept, nothing can overlap, and the lookup must not reach into empty lists.
    TranscriptWordImport::WordRetainedIntervals negative({});
    EXPECT_FALSE(negative.overlaps(0, 10));
}

// ---- applying a plan ----

namespace {

// Selects as much as the plan allows; a selection with a proposal that cannot be applied would be
// refused as a whole.
std::set<Base::UUID> applicable(const WordCutPlan& plan) {
    std::set<Base::UUID> ids;
    for (const auto& p : plan.proposals)
        if (p.canApply())
            ids.insert(p.id);
    return ids;
}

// Describes each word by its source word and session time and leaves out the clip, whose ID
// changes when a cut splits it.
std::vector<std::string> wordsOf(const Session& session, const Base::UUID& track) {
    std::vector<std::string> out;
    for (const auto& t : TranscriptEdits::tokens(session, track))
        out.push_back(t.wordID.text() + "@" + std::to_string(t.start) + "-" + std::to_string(t.end));
    return out;
}

} // namespace

TEST(WordCutPlanApplying, CutsTheSelectedWordsAndKeepsTheGaps) {
    Returned r;
    WordCutPlan plan = r.preview("reference 3");
    auto selected = applicable(plan);
    // An empty selection would leave the session unchanged and make the comparisons below prove
    // nothing.
    ASSERT_FALSE(selected.empty());
    Session result = plan.applying(r.studio.session, selected, false);

    // Only the words of selected proposals are removed; those of the others must still be found in
    // the result.
    std::set<std::string> cut;
    for (const auto& p : plan.proposals)
        if (selected.count(p.id) > 0)
            for (const auto& t : p.tokens)
                cut.insert(t.id());
    for (const auto& track : {r.studio.trackA, r.studio.trackB}) {
        // The words computed again are the old ones without the cut ones, at unchanged times (split clips
        // get new ids, so words are compared by source word and time).
        std::vector<std::string> expected;
        for (const auto& t : TranscriptEdits::tokens(r.studio.session, track))
            if (cut.count(t.id()) == 0)
                expected.push_back(t.wordID.text() + "@" + std::to_string(t.start) + "-" +
                                   std::to_string(t.end));
        EXPECT_EQ(wordsOf(result, track), expected);
    }
    // Clips after a cut keep their place; the source files stay.
    const auto& before = std::as_const(r.studio.session).tracks[0].clips;
    // This clip comes after the others on its track, so its start would move if a cut closed the
    // gap it leaves.
    const Clip* repeat = findClip(result, r.studio.trackA, r.studio.repeatClip);
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->start, before[2].start);
    EXPECT_EQ(result.assets.size(), r.studio.session.assets.size());
    EXPECT_TRUE(result.reviewMarkers.empty());
    EXPECT_NO_THROW(result.validate());

    // An empty selection without markers changes nothing.
    EXPECT_EQ(plan.applying(r.studio.session, {}, false), r.studio.session);
}

TEST(WordCutPlanApplying, ReviewMarkersOnceEach) {
    Returned r;
    std::size_t plain = r.find([](const TranscriptToken& t) { return t.text == "und"; });
    std::size_t moved = r.find([&](const TranscriptToken& t) { return t.clipID == r.studio.movedClip; });
    std::size_t legacy = r.find([](const TranscriptToken& t) { return !t.clipID; });
    WordCutPlan plan = r.preview("set:" + std::to_string(plain) + ":UND remove:" + std::to_string(moved) +
                                 " remove:" + std::to_string(legacy) + " typedTracked:0:neu");
    // The two issues are the changed word and the inserted text; the two proposals are the removed
    // words.
    ASSERT_EQ(plan.issues.size(), 2u);
    ASSERT_EQ(plan.proposals.size(), 2u);
    const std::string prefix = "Word " + plan.exportID.text() + ": ";

    // Nothing is selected, so no audio is cut, but everything open in the plan becomes a marker.
    // Applying the plan again to that result must add none.
    Session once = plan.applying(r.studio.session, {}, true);
    Session twice = plan.applying(once, {}, true);
    EXPECT_EQ(twice.reviewMarkers, once.reviewMarkers);
    // Two markers come from the issues, followed by two from the warned proposals; the index
    // checks below rely on this order.
    ASSERT_EQ(once.reviewMarkers.size(), 4u);
    for (const auto& m : std::as_const(once.reviewMarkers)) {
        EXPECT_EQ(m.stage, AutopilotStageKind::transcription);
        EXPECT_EQ(m.reason, ReviewReason::analysis);
        EXPECT_EQ(m.decision, ReviewDecision::pending);
        // A search limited to position 0 tests whether the message starts with the prefix, which
        // ties the marker to its export.
        EXPECT_EQ(m.message.rfind(prefix, 0), 0u) << m.message;
    }
    const auto& changed = once.reviewMarkers[0];
    const TranscriptToken& word = r.token(plain);
    EXPECT_EQ(changed.message, prefix + "Text verändert, Audio bleibt erhalten: und → UND");
    EXPECT_EQ(changed.trackID, word.trackID);
    EXPECT_EQ(changed.start, word.start);
    EXPECT_EQ(changed.end, word.end);
    EXPECT_EQ(changed.sourceWordID, word.wordID);
    EXPECT_EQ(changed.sourceClipID, word.clipID);
    // A change of text points to its word and clip but has no range in the source.
    EXPECT_EQ(changed.sourceRange, std::nullopt);
    const auto& inserted = once.reviewMarkers[1];
    EXPECT_EQ(inserted.trackID, std::nullopt);
    EXPECT_EQ(inserted.start, 0);
    EXPECT_EQ(inserted.end, 0);
    EXPECT_EQ(inserted.sourceWordID, std::nullopt);
    EXPECT_EQ(inserted.sourceClipID, std::nullopt);

    // Warned proposals: the moved clip's word in its source's time; the legacy word without anchors.
    const WordCutProposal& movedCut = moved < legacy ? plan.proposals[0] : plan.proposals[1];
    const WordCutProposal& legacyCut = moved < legacy ? plan.proposals[1] : plan.proposals[0];
    // Proposals follow the order of the words, so which of the two markers comes first depends on
    // the fixture.
    const auto& movedMarker = once.reviewMarkers[moved < legacy ? 2 : 3];
    const auto& legacyMarker = once.reviewMarkers[moved < legacy ? 3 : 2];
    ASSERT_TRUE(movedCut.warning);
    EXPECT_EQ(movedMarker.message, prefix + *movedCut.warning + " · " + movedCut.text);
    EXPECT_EQ(movedMarker.sourceClipID, r.studio.movedClip);
    const Clip& clip = std::as_const(r.studio.session).tracks[0].clips[1];
    // Session time becomes source time by adding the clip's offset to the distance from its start.
    // For a clip at 480,000 with offset 96,000, a cut starting at 528,000 lies at 96,000 + 48,000
    // = 144,000 in the source.
    EXPECT_EQ(movedMarker.sourceRange,
              (TranscriptSourceRange{r.studio.assetA, clip.offset + movedCut.start - clip.start,
                                     clip.offset + movedCut.end - clip.start}));
    EXPECT_EQ(legacyMarker.trackID, legacyCut.trackID);
    // Without a clip there is no offset to calculate with, so clip and range both stay empty.
    EXPECT_EQ(legacyMarker.sourceClipID, std::nullopt);
    EXPECT_EQ(legacyMarker.sourceRange, std::nullopt);

    // A selected proposal is cut and leaves no marker, warning or not.
    Session cut = plan.applying(r.studio.session, {movedCut.id}, true);
    // The two issues and the unselected word remain of the four markers.
    EXPECT_EQ(cut.reviewMarkers.size(), 3u);

    // Messages are cut to 900 characters, prefix included; equal message, start and track give one marker.
    WordCutPlan longer = plan;
    longer.issues[0].message = std::string(1000, 'x');
    // The copy gets a new ID and a later end, and still merges with the first, as neither takes
    // part in the comparison.
    longer.issues[1] = longer.issues[0];
    longer.issues[1].id = Base::UUID::random();
    longer.issues[1].end += 5;
    Session cutDown = longer.applying(r.studio.session, {}, true);
    // One merged marker for both issues and two for the proposals.
    ASSERT_EQ(cutDown.reviewMarkers.size(), 3u);
    // Characters are counted as the user sees them, not as bytes, so the cut does not split a
    // combined character.
    EXPECT_EQ(Base::Unicode::graphemeCount(cutDown.reviewMarkers[0].message), 900u);
    // Another start or another track keeps both.
    for (bool otherTrack : {false, true}) {
        WordCutPlan apart = longer;
        // This name hides the frames-per-second constant within the loop.
        auto& second = apart.issues[1];
        if (otherTrack)
            second.trackID = second.trackID ? std::nullopt : std::optional(r.studio.trackA);
        else
            second.start += 1;
        EXPECT_EQ(apart.applying(r.studio.session, {}, true).reviewMarkers.size(), 4u) << otherTrack;
    }
}

TEST(WordCutPlanApplying, Refusals) {
    Returned r;
    std::size_t legacy = r.find([](const TranscriptToken& t) { return !t.clipID; });
    WordCutPlan plan = r.preview("remove:0 remove:" + std::to_string(legacy));
    ASSERT_EQ(plan.proposals.size(), 2u);
    auto selection = applicable(plan);
    // Only the first word can be applied, which leaves the legacy word for the invalid selection
    // below.
    ASSERT_EQ(selection.size(), 1u);
    const std::string invalid = "Ungültige Word-Schnittauswahl.";
    auto withLegacy = selection;
    for (const auto& p : plan.proposals)
        withLegacy.insert(p.id);
    auto withForeign = selection;
    withForeign.insert(Base::UUID::random());
    // One unusable or unknown ID refuses the whole selection; the usable ones in it are not
    // applied on their own.
    EXPECT_EQ(failure([&] { plan.applying(r.studio.session, withLegacy, true); }), invalid);
    EXPECT_EQ(failure([&] { plan.applying(r.studio.session, withForeign, false); }), invalid);

    Session moved = r.studio.session;
    // The plan is checked again when it is applied, since the session may have changed after the
    // preview.
    moved.tracks[0].clips[0].start += 1;
    EXPECT_EQ(failure([&] { plan.applying(moved, selection, true); }),
              "Clips oder Transkript wurden seit dem Word-Export geändert. Bitte ein neues Word-Dokument "
              "exportieren.");
}

// Saved and opened through the folder storage; python reads the markers from the stored document.
TEST(WordCutPlanApplying, MarkersSurviveStorage) {
    Returned r;
    std::size_t plain = r.find([](const TranscriptToken& t) { return t.text == "und"; });
    WordCutPlan plan = r.preview("set:" + std::to_string(plain) + ":UND remove:0 typedTracked:1:neu");
    Session result = plan.applying(r.studio.session, applicable(plan), true);
    std::string folder = r.dir / "Folge.brisolette";
    // Creates the folder with an empty default session first, because the result is then saved in
    // place and needs a project to exist.
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    ::mkdir((folder + "/Media").c_str(), 0755);
    for (const auto& asset : std::as_const(result).assets) {
        // O_EXCL makes a second asset of the same file name fail here and not overwrite the first
        // one's file.
        int fd = ::open((folder + "/Media/" + asset.filename).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        // Each media file gets the length its asset promises, at four bytes for a sample, without
        // any audio being written.
        ASSERT_EQ(::ftruncate(fd, asset.frames * asset.channels * 4), 0);
        ::close(fd);
    }
    ProjectFiles::saveInPlace(result, folder);
    // The first check uses the program's own loader; Python then reads the stored JSON, so a
    // mistake shared by saving and loading would still show.
    EXPECT_EQ(ProjectFiles::load(folder).reviewMarkers, result.reviewMarkers);
    // The document is the one file of the folder that holds the session's markers.
    std::string read = TestSupport::runPython(R"PY(
import glob,json,os,sys
for f in sorted(glob.glob(sys.argv[1] + "/**", recursive=True)):
    if not os.path.isfile(f) or "/Media/" in f: continue
    try: d = json.load(open(f, "rb"))
    except ValueError: continue
    if isinstance(d, dict) and "reviewMarkers" in d:
        for m in d["reviewMarkers"]: print(m["message"])
)PY",
                                              {folder})
                           .output;
    std::string expected;
    for (const auto& m : std::as_const(result).reviewMarkers)
        expected += m.message + "\n";
    // Messages and their order must both survive, as the list is compared as one string.
    EXPECT_EQ(read, expected);
    // Guards against two empty strings passing the comparison above, and shows that characters
    // beyond ASCII are stored intact.
    EXPECT_NE(read.find("und → UND"), std::string::npos);
}

TEST(TranscriptWordImport, TenThousandCommentsAreReadOneMoreIsRefused) {
    Returned r;
    WordCutPlan plan = r.preview("manyComments:10000");
    ASSERT_EQ(plan.comments.size(), 10000u);
    EXPECT_EQ(plan.comments.front().tokens, std::vector{r.token(0)});
    EXPECT_EQ(plan.comments.back().author, "Kundin");
    // Above the limit the whole file is refused; the plan is not shortened to the first 10,000
    // comments.
    EXPECT_EQ(r.refusal("manyComments:10001"), "Ungültige oder zu viele Word-Kommentare.");
}

// Another thread cuts the file to half its size and writes it whole again while it is read: every
// reading ends in the whole plan or a refusal, never in a crash or another error.
TEST(TranscriptWordImport, FileShrinkingWhileReadIsRefusedOrReadWhole) {
    Returned r;
    const std::string path = r.edit("remove:2");
    // Taken before the other thread starts, so it is certain to come from the complete file.
    const WordCutPlan whole = TranscriptWordImport::previewFile(path, r.studio.session);
    const std::string bytes = TestSupport::readFile(path);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // Opened without truncation, so the changes reach the same file the importer may be
        // reading, and no new file takes its place.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        while (!stop) {
            // Until the write that follows, a reader can find half the length it was told when it
            // opened the file.
            EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size() / 2)), 0);
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        ::close(fd);
    });
    int refused = 0, read = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        try {
            const WordCutPlan plan = TranscriptWordImport::previewFile(path, r.studio.session);
            // A reading that succeeds must not have lost proposals to missing bytes.
            EXPECT_EQ(plan.proposals.size(), whole.proposals.size());
            ++read;
        } catch (const PodcastError&) {
            ++refused;
        }
    }
    // The thread loops until it sees this flag, so it must be set before waiting for it. The
    // thread uses local variables by reference and has to end before they do.
    stop = true;
    changer.join();
    // Timing decides how many readings succeed and how many are refused, so only their sum is
    // checked, to show that the loop really ran.
    EXPECT_GT(read + refused, 10);
}
