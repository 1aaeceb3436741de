// The exchange XML in the app: export with its proposed name, import into the preview sheet, apply as one
// undo step, the main-thread re-checks, the refusals of bad files and documents, and the import log.

#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Exchange/SessionXMLCommands.hpp"
#include "KorvelPodcast/Exchange/SessionXMLSheet.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace KorvelPodcast;
using PodcastCore::Session;

// Gives an empty string when the file cannot be opened, so a missing log shows up as a failed
// search and not as an exception.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing content. The temporary stream is closed at the end of the statement, so the
// text is in the file before the next line runs.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The writer's document with `list` as the edit list's children.
std::string withList(const Session& s, const std::string& list) {
    // Starts from the writer's own document, so its fingerprint matches the session passed in and
    // only the steps differ.
    std::string text = PodcastCore::SessionXML::document(s);
    const auto at = text.find("<edit-list");
    const auto close = text.find('>', at);
    if (text[close - 1] == '/')
        text.replace(at, close - at + 1, "<edit-list>" + list + "</edit-list>");
    else
        text.insert(close + 1, list);
    return text;
}

class SessionXMLUI_ : public AppTest::StoreTest {
  protected:
    // Empty until storeWithSession or the test sets it; logFile builds its path from it on each
    // call.
    std::string root;

    StudioStore& storeWithSession() {
        StudioStore& s = makeStore();
        root = home.tmp() + "/Folge";
        std::filesystem::create_directories(root);
        s.setWorkRoot(root);
        Session session = AppTest::sessionWithClips();
        session.title = "Folge 3";
        s.setSession(session);
        return s;
    }
    std::string logFile() const {
        return PodcastCore::SessionPaths::backups(root) + "/Diagnostics/XML-Import.log";
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = home.tmp() + "/" + name;
        writeText(path, text);
        return path;
    }
    // The answer to the file prompt has to be queued before the import asks for it. The check runs
    // on while the event loop is turned until the store is idle. A failing ASSERT leaves only this
    // helper, not the calling test.
    void importAndWait(StudioStore& s, const std::string& path) {
        prompts->choose({path});
        SessionXMLUI::importSessionXML(s);
        ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    }
    static std::vector<std::string> rows(SessionXMLSheet& sheet) {
        std::vector<std::string> out;
        for (auto* label : sheet.findChildren<QLabel*>(QStringLiteral("sessionXMLRow")))
            out.push_back(label->text().toStdString());
        return out;
    }
    static std::string text(SessionXMLSheet& sheet, const char* name) {
        auto* label = sheet.findChild<QLabel*>(QString::fromLatin1(name));
        // Asks isHidden and not isVisible, because children of a sheet that was never shown are
        // not visible even when they are meant to be. A missing label and a hidden one both give
        // an empty string.
        return label && !label->isHidden() ? label->text().toStdString() : "";
    }
};

TEST_F(SessionXMLUI_, ImportShowsTheSheetAndReturnAppliesOneUndoStep) {
    StudioStore& s = storeWithSession();
    const Session before = s.session();
    const std::string clip = AppTest::clipID(2).text();
    // At 48,000 samples per second, 60,000 samples are 1.25 s and 12,000 are 0.25 s; the rows
    // below show these as 00:01.250 and 00:00.250.
    importAndWait(s, file("liste.xml",
                          withList(before, "<split clip=\"" + clip + "\" at=\"60000\"/>" +
                                               "<delete-range start=\"0\" end=\"12000\" ripple=\"true\"/>")));
    EXPECT_EQ(studioStatus(s).status(), "XML geprüft · 2 Schnittoperationen zur Übernahme bereit.");
    ASSERT_TRUE(sessionXML(s).isPresented());
    ASSERT_TRUE(sessionXML(s).preview());

    SessionXMLSheet sheet(s, nullptr);
    EXPECT_EQ(text(sheet, "sessionXMLTitle"), "XML-Schnittliste prüfen");
    EXPECT_EQ(text(sheet, "sessionXMLCount"),
              "2 Operation(en). Nach der Übernahme steht ein gemeinsamer Undo-Schritt zur Verfügung.");
    EXPECT_EQ(rows(sheet), (std::vector<std::string>{"1. Clip trennen · 00:01.250",
                                                     "2. Alle Spuren: 00:00.000\u201300:00.250 entfernen · "
                                                     "Lückenschluss"}));
    // No error label is shown, or none exists; the helper does not tell the two apart.
    EXPECT_EQ(text(sheet, "sessionXMLError"), "");
    EXPECT_TRUE(sheet.findChild<QPushButton*>(QStringLiteral("sessionXMLApply"))->isEnabled());

    const std::int64_t undo = undoCounts(s).undoCount();
    // Selection and cursor are set to something the edit makes invalid, so the checks after
    // applying can show that both were corrected.
    s.selection().setSelectedTimelineClips({AppTest::clipID(1)});
    s.transport().setPosition(10 * 48'000); // beyond the shortened session
    // A copy, because applying drops the preview.
    const Session expected = sessionXML(s).preview()->project;
    sheet.show();
    // The sheet has no button clicked here: the Return key alone must trigger the apply.
    QTest::keyClick(&sheet, Qt::Key_Return);

    EXPECT_EQ(s.session(), expected);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(studioStatus(s).status(),
              "XML-Schnittliste übernommen · 2 Schritte · gemeinsam rückgängig mit Strg+Z.");
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    // The cursor stood at 480,000 samples and is pulled back to the new end of the session.
    EXPECT_EQ(s.cursor(), expected.duration());
    EXPECT_FALSE(sessionXML(s).isPresented());
    EXPECT_FALSE(sessionXML(s).preview());
    // The line break is part of the search text, so nothing may follow the reason on its line.
    EXPECT_NE(readText(logFile()).find("matched=true reason=identical edit state\n"), std::string::npos);

    s.undo();
    // One undo takes back both the split and the deletion.
    EXPECT_EQ(s.session(), before);
}

TEST_F(SessionXMLUI_, RefusalsOpenTheSheetWithTheMessageAndChangeNothing) {
    StudioStore& s = storeWithSession();
    const Session before = s.session();
    const std::string tooLarge = "XML ist größer als 32 MB.";
    const std::string fifo = home.tmp() + "/pipe.xml";
    // Opening a pipe for reading normally blocks until someone writes. With no writer here, the
    // import has to refuse the path without waiting on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(home.tmp() + "/x.xml");
    Session other = before;
    // A single sample of difference is enough for the document to belong to another state.
    other.tracks[0].clips[0].start += 1;
    std::string unknown = withList(before, "");
    // 13 is the length of "edit-state-v2", so just the algorithm's name is swapped.
    unknown.replace(unknown.find("edit-state-v2"), 13, "sha-1");
    // 33,554,433 bytes are 32 times 1,048,576 plus one, the first size over the limit. The pipe,
    // the device and the folder get the same message as a file that is too large. The step in
    // schritt.xml is refused only after the state comparison has matched.
    struct Case {
        std::string path, error;
    } cases[] = {
        {file("gross.xml", std::string(33'554'433, ' ')), tooLarge},
        {fifo, tooLarge},
        {"/dev/zero", tooLarge},
        {home.tmp() + "/x.xml", tooLarge},
        {home.tmp() + "/weg.xml", "XML-Datei kann nicht gelesen werden: weg.xml"},
        {file("anders.xml", withList(other, "")),
         "Die XML gehört zu einem anderen Schnittstand. Medien, Clippositionen, Gruppen, Transkript oder "
         "Kameraschnitte wurden geändert. Aktuelle Session erneut exportieren."},
        {file("algo.xml", unknown), "Unbekannter XML-Fingerprint-Algorithmus: sha-1"},
        {file("schritt.xml", withList(before, "<marker name=\"M\" at=\"\xEF\xBC\x91\xEF\xBC\x92\"/>")),
         "XML-Schritt 1 (marker): at muss eine gültige Sampleposition sein."},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (::geteuid() != 0) { // root reads a file of mode 000 all the same
        const std::string locked = file("gesperrt.xml", withList(before, ""));
        ::chmod(locked.c_str(), 0);
        // Added outside the table because it applies only to users whom file permissions bind.
        all.push_back({locked, "XML-Datei kann nicht gelesen werden: gesperrt.xml"});
    }
    const std::int64_t undo = undoCounts(s).undoCount();
    // The cases run one after another on the same store, so each must leave the session, the undo
    // count and the busy flag as it found them.
    for (const auto& c : all) {
        SCOPED_TRACE(c.path);
        importAndWait(s, c.path);
        EXPECT_EQ(sessionXML(s).error(), c.error);
        EXPECT_TRUE(sessionXML(s).isPresented());
        EXPECT_FALSE(sessionXML(s).preview());
        EXPECT_EQ(studioStatus(s).status(), "XML nicht übernommen: " + c.error);
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(s.session(), before);
        EXPECT_EQ(undoCounts(s).undoCount(), undo);
        SessionXMLSheet sheet(s, nullptr);
        EXPECT_EQ(text(sheet, "sessionXMLError"), c.error);
        EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("sessionXMLApply"))->isEnabled());
        // Closes the sheet again; otherwise the next round would find it open from this one and
        // prove nothing.
        sessionXML(s).setIsPresented(false);
    }
    // The limit itself is read (and then refused by the reader for what it is).
    importAndWait(s, file("genau.xml", std::string(33'554'432, ' ')));
    // 33,554,432 bytes is still allowed, so the error has to be a different one.
    EXPECT_NE(sessionXML(s).error(), tooLarge);
    // One line per comparison: the other state, the unknown kind and the failing step's matching one.
    const std::string log = readText(logFile());
    // Files refused for size or for being unreadable never reach the comparison and leave no line,
    // and neither does the one made of blanks.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_NE(log.find("matched=false reason=edit/media/identity state differs"), std::string::npos);
}

TEST_F(SessionXMLUI_, ChangesDuringTheCheckOrBeforeApplyingAreRefused) {
    StudioStore& s = storeWithSession();
    const std::string path = file("liste.xml", withList(s.session(), "<marker name=\"Intro\" at=\"0\"/>"));
    prompts->choose({path});
    // Returns before the result is delivered. That happens only when runUntil turns the event
    // loop, which leaves room for the commit in between.
    SessionXMLUI::importSessionXML(s);
    // Before the continuation runs on the main thread, another client moves a clip.
    Session moved = s.session();
    moved.tracks[0].clips[0].start += 100;
    // This commit lands while the import is still pending and sets whenEditable to false; the
    // later one, made when the store is idle, uses the default options.
    s.commit(moved, {.whenEditable = false});
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    EXPECT_EQ(sessionXML(s).error(),
              "Schnittstand während der XML-Prüfung verändert. Liste erneut einlesen.");
    EXPECT_FALSE(sessionXML(s).preview());

    // Needs a fresh document: the first one carries the fingerprint of the session before the clip
    // was moved.
    importAndWait(s, file("neu.xml", withList(s.session(), "<marker name=\"Intro\" at=\"0\"/>")));
    ASSERT_TRUE(sessionXML(s).preview());
    moved = s.session();
    moved.tracks[0].clips[0].start += 100;
    s.commit(moved, {});
    // Taken after the commit, so that the commit's own undo step is not blamed on the refused
    // apply.
    const std::int64_t undo = undoCounts(s).undoCount();
    const std::string status = studioStatus(s).status();
    SessionXMLUI::applySessionXML(s);
    EXPECT_EQ(sessionXML(s).error(),
              "Die Session wurde seit der XML-Prüfung geändert. Schnittliste erneut einlesen.");
    EXPECT_TRUE(sessionXML(s).isPresented());
    // Unlike the change during the check, a refusal at this point keeps the preview and leaves the
    // sheet open with the error.
    EXPECT_TRUE(sessionXML(s).preview());
    EXPECT_EQ(s.session(), moved);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    // Only the sheet reports this refusal; the status text stays as it was.
    EXPECT_EQ(studioStatus(s).status(), status);
}

TEST_F(SessionXMLUI_, AnEmptyListIsValidWithoutAnUndoStepAndCancelDropsTheOffer) {
    StudioStore& s = storeWithSession();
    // The document matches the session and has no steps, which counts as a valid import and not as
    // an error.
    importAndWait(s, file("leer.xml", withList(s.session(), "")));
    EXPECT_EQ(studioStatus(s).status(), "XML geprüft · 0 Schnittoperationen zur Übernahme bereit.");
    {
        SessionXMLSheet sheet(s, nullptr);
        EXPECT_EQ(text(sheet, "sessionXMLCount"),
                  "Sessionstand stimmt überein. Die edit-list ist leer; die Session bleibt unverändert.");
        EXPECT_TRUE(rows(sheet).empty());
        // Esc is "Abbrechen": the sheet goes, the preview stays until the next import.
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sessionXML(s).isPresented());
        EXPECT_TRUE(sessionXML(s).preview());
    }
    const std::int64_t undo = undoCounts(s).undoCount();
    // Works although the sheet was cancelled, because the preview is still held. With no steps it
    // reports success, adds nothing to undo and drops the preview.
    SessionXMLUI::applySessionXML(s);
    EXPECT_EQ(studioStatus(s).status(), "XML-Schnittstand gültig · keine Bearbeitungen enthalten.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_FALSE(sessionXML(s).preview());
}

TEST_F(SessionXMLUI_, ExportWritesTheDocumentUnderAProposedSingleName) {
    std::string umlauts;
    for (int i = 0; i < 150; ++i)
        umlauts += "ü";
    const std::string suffix = "-KI-Schnittliste.xml";
    // An empty title still gives a usable file name, the suffix by itself.
    EXPECT_EQ(SessionXMLUI::proposedName(""), suffix);
    EXPECT_EQ(SessionXMLUI::proposedName("a/b"), "a-b" + suffix);
    EXPECT_EQ(SessionXMLUI::proposedName("..versteckt"), "versteckt" + suffix);
    // The length is given explicitly, since a plain literal would end at the zero byte and the
    // test would only see "a".
    EXPECT_EQ(SessionXMLUI::proposedName(std::string("a\0b", 3)), "a-b" + suffix);
    const std::string longName = SessionXMLUI::proposedName(umlauts); // 300 bytes of "ü"
    EXPECT_LE(longName.size(), 255u);
    // The suffix takes 20 of the 255 bytes and leaves 235. Each "ü" has two bytes, so 117 of them
    // fill 234, and the name ends at 254 bytes instead of cutting a character in half.
    EXPECT_EQ(longName, umlauts.substr(0, 234) + suffix); // 117 whole characters

    StudioStore& s = storeWithSession();
    const std::string target = home.tmp() + "/export.xml";
    prompts->choose({target});
    SessionXMLUI::exportSessionXML(s);
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    EXPECT_EQ(studioStatus(s).status(), "Session-XML für die Schnittplanung exportiert: export.xml");
    // The exported file must equal the writer's document byte for byte.
    EXPECT_EQ(readText(target), PodcastCore::SessionXML::document(s.session()));

    // The folder in this path is never created, so writing has to fail.
    prompts->choose({home.tmp() + "/fehlt/export.xml"});
    SessionXMLUI::exportSessionXML(s);
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    // Compares only the start of the status, because the reason behind it can vary.
    EXPECT_EQ(studioStatus(s).status().rfind("XML-Export fehlgeschlagen: ", 0), 0u)
        << studioStatus(s).status();
}

TEST_F(SessionXMLUI_, TheImportLogRestartsPastOneMebibyteAndCannotBeForged) {
    // No store is made in this test, so the root is set by hand before any path is built from it.
    root = home.tmp() + "/Log";
    const std::string folder = PodcastCore::SessionPaths::backups(root) + "/Diagnostics";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/XML-Import.log";
    // The third field holds a line break followed by text that looks like a log field of its own.
    PodcastCore::SessionXMLDiagnostic d{"edit-state-v2", std::string(64, 'a'), "x\nmatched=true", "r", false};

    // One byte more than 1,048,576, so the next record starts the log anew and the old content
    // disappears.
    writeText(path, std::string(1'048'577, 'x'));
    SessionXMLDebug::record(d, root);
    std::string log = readText(path);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1); // the forged break stays in its line
    // The time stamp takes 20 characters, positions 0 to 19, with 'T' at 10 and 'Z' at 19. Two
    // further bytes make the 22 that are added to the log line.
    EXPECT_EQ(log.size(), 22 + d.logLine().size());
    EXPECT_EQ(log[10], 'T');
    EXPECT_EQ(log[19], 'Z');

    // Exactly at the limit the log is kept and the new line is appended, so the file may grow a
    // little past one mebibyte before it restarts.
    writeText(path, std::string(1'048'576, 'x'));
    SessionXMLDebug::record(d, root);
    EXPECT_EQ(readText(path).size(), 1'048'576 + 22 + d.logLine().size());

    // A folder that cannot be made: only the system log hears of it.
    const std::string blocked = home.tmp() + "/Blockiert";
    std::filesystem::create_directories(blocked);
    // A file takes the place of the backups folder, so the Diagnostics folder cannot be created
    // inside it. Recording must not let that error reach the caller.
    writeText(PodcastCore::SessionPaths::backups(blocked), "a file in the way");
    EXPECT_NO_THROW(SessionXMLDebug::record(d, blocked));
}

} // namespace
