// Saving the transcript as Word, Word edit file and text: the offered names, the files read back by
// python3 (zipfile, xml.etree, UTF-8) and by the edit-file import's probe, the failures behind their
// prefixes with nothing written or replaced, the cancelled panel and the busy store.

#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Transcript/TranscriptDocumentExport.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace KorvelPodcast;
using namespace ExportTest;
using PodcastCore::Session;
namespace Export = KorvelPodcast::TranscriptDocumentExport;

namespace {

// The scripted prompts, keeping each save panel's proposed name.
class NamingPrompts final : public Prompts {
  public:
    // The wrapper shares ownership of the ScriptedPrompts, so an answer queued through the
    // fixture's prompts still reaches the store that asks through this object.
    explicit NamingPrompts(std::shared_ptr<AppTest::ScriptedPrompts> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> names;
    AlertAnswer alert(const Alert& alert) override { return inner_->alert(alert); }
    std::vector<std::string> open(const OpenPanel& panel) override { return inner_->open(panel); }
    std::optional<std::string> save(const SavePanel& panel) override {
        // The name is kept before the scripted answer is fetched, so a cancelled panel is counted
        // too. The busy-store test relies on that when it expects one name.
        names.push_back(panel.proposedName);
        return inner_->save(panel);
    }

  private:
    std::shared_ptr<AppTest::ScriptedPrompts> inner_;
};

// Fixture with a session saved in a folder of its own and a store opened on it. The tests queue an
// answer in prompts, start an export, wait for the store and then look at the status and the
// written file.
class TranscriptExport : public AppTest::StoreTest {
  protected:
    std::unique_ptr<SessionFolder> folder;
    int opened = 0;
    // Base class members are built before this initializer runs, so prompts can already be handed
    // to the wrapper here.
    std::shared_ptr<NamingPrompts> naming = std::make_shared<NamingPrompts>(prompts);

    // With withWords false the session is the same but carries no transcript, which is the state
    // the first failure cases need.
    StudioStore& open(bool withWords = true) {
        auto env = environment();
        env.prompts = naming;
        StudioStore& s = makeStore(std::move(env));
        // The counter gives a second open() in one test another folder: first "Folge 12 1", then
        // "Folge 12 2". The title below has no such number, so the offered file names show that
        // they come from the title and not from the folder.
        folder = std::make_unique<SessionFolder>(home.tmp() + "/Folge 12 " + std::to_string(++opened));
        folder->session.title = "Folge 12";
        if (withWords) {
            std::vector<PodcastCore::TranscriptWord> words;
            const char* texts[] = {"Grüß", "Gott", "und", "willkommen", "zurück"};
            // Word i runs from 1000 + i * 20000 to 15000 + i * 20000. The second word thus spans
            // 21000 to 35000, and 6000 stay free before the next, so the words neither touch nor
            // overlap.
            for (int i = 0; i < 5; ++i)
                words.push_back({Base::UUID::random(), texts[i], 1000 + i * 20000, 15000 + i * 20000, 0.9});
            // The transcript is bound to the asset of the first track's clip and to that track's
            // id. The second track therefore has no words, which the failure test uses.
            folder->session.sourceTranscripts.push_back(
                PodcastCore::AssetTranscript::make(folder->session.tracks[0].clips[0].assetID, "Test",
                                                   "de-DE", words, false, {}, folder->session.tracks[0].id));
        }
        folder->session.validate();
        // The session must be on disk as well as in the store, because word-probe runs as a
        // separate process and gets nothing but the folder's path.
        PodcastCore::ProjectFiles::saveFolderSession(
            folder->session, folder->root, PodcastCore::SessionPaths::primaryFile(folder->root), {}, nullptr);
        s.setWorkRoot(folder->root);
        s.setSession(folder->session);
        return s;
    }
    // A fatal assertion needs a function returning void and leaves just this helper. After a
    // timeout the calling test goes on and reports its own expectations as well.
    void wait(StudioStore& s) {
        ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    }
    // Reads the folder's session, so it can be called after open() and not before.
    Base::UUID host() const { return folder->session.tracks[0].id; }
};

// Runs the exports one after another on the same store, so each must have released the busy state
// before the next begins.
TEST_F(TranscriptExport, WritesTheThreeDocuments) {
    StudioStore& s = open();
    const std::string docx = home.tmp() + "/lesen.docx", edit = home.tmp() + "/schnitt.docx",
                      txt = home.tmp() + "/text.txt";
    // The answer has to be queued before the call, because the export asks for the place while it
    // is being started.
    prompts->choose({docx});
    Export::exportTranscriptWord(s, std::nullopt, false);
    // The call returns with the store still busy: the writing goes on afterwards, and the file and
    // the status can be checked once wait() is through.
    EXPECT_TRUE(s.isBusy());
    wait(s);
    EXPECT_EQ(studioStatus(s).status(), "Word-Transkript exportiert: lesen.docx");
    prompts->choose({edit});
    // The host's id narrows the export to one track, and true asks for the edit file. That changes
    // the offered name, while the success message is worded as for the reading copy.
    Export::exportTranscriptWord(s, host(), true);
    wait(s);
    EXPECT_EQ(studioStatus(s).status(), "Word-Transkript exportiert: schnitt.docx");
    prompts->choose({txt});
    Export::exportTranscriptText(s, host());
    wait(s);
    EXPECT_EQ(studioStatus(s).status(), "TXT-Transkript exportiert: text.txt");
    EXPECT_EQ(naming->names,
              (std::vector<std::string>{"Folge 12-Transkript.docx", "Folge 12-Word-Schnittdatei.docx",
                                        "Folge 12-Transkript.txt"}));

    // testzip() returns None when the checksums of the archive's members fit, and fromstring()
    // raises on malformed XML. ElementTree writes tags as {namespace}t, so the ending "}t" finds
    // the text runs whatever prefix the document uses. A failed assert or an exception ends
    // python3 with a nonzero status.
    const std::string read =
        python() +
        "-c \"import sys, zipfile, xml.etree.ElementTree as E\n"
        "for path in sys.argv[1:]:\n"
        "    z = zipfile.ZipFile(path)\n"
        "    assert z.testzip() is None\n"
        "    root = E.fromstring(z.read('word/document.xml'))\n"
        "    print(' '.join(t.text or '' for t in root.iter() if t.tag.endswith('}t')))\n"
        "\" " +
        shellQuoted(docx) + " " + shellQuoted(edit);
    int status = 0;
    const std::string texts = run(read, &status);
    EXPECT_EQ(status, 0) << texts;
    // The words are looked up one at a time, since the script joins the runs with spaces and a
    // longer phrase would depend on how the document divides its text into runs.
    EXPECT_NE(texts.find("willkommen"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Grüß"), std::string::npos) << texts;
    // Strict decoding raises on the first invalid byte, so exit status 0 shows that the whole file
    // is UTF-8.
    const std::string utf8 = run(
        python() + "-c \"import sys; print(open(sys.argv[1], encoding='utf-8', errors='strict').read())\" " +
            shellQuoted(txt),
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(utf8.find("Grüß Gott und willkommen zurück"), std::string::npos) << utf8;

    // The untouched edit file reads back without a single cut proposal.
    const std::string plan = run(std::string(BRISOLETTE_BIN_DIR) + "/word-probe" + " preview " +
                                     shellQuoted(folder->root) + " " + shellQuoted(edit),
                                 &status);
    EXPECT_EQ(status, 0) << plan;
    EXPECT_NE(plan.find("\"proposals\": []"), std::string::npos) << plan;
}

TEST_F(TranscriptExport, FailuresWriteAndReplaceNothing) {
    StudioStore& s = open(false);
    EXPECT_FALSE(Export::hasTranscriptForWord(s));
    const std::string docx = home.tmp() + "/leer.docx", txt = home.tmp() + "/leer.txt";
    // The place itself is usable here, so the failure comes from the missing words, and the file
    // must still be absent afterwards.
    prompts->choose({docx});
    Export::exportTranscriptWord(s, std::nullopt, false);
    wait(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Word-Export fehlgeschlagen: Für diese Auswahl ist kein Transkript vorhanden.");
    prompts->choose({txt});
    Export::exportTranscriptText(s, std::nullopt);
    wait(s);
    EXPECT_EQ(studioStatus(s).status(),
              "TXT-Export fehlgeschlagen: Für diese Auswahl ist kein Transkript vorhanden.");
    EXPECT_FALSE(exists(docx));
    EXPECT_FALSE(exists(txt));

    // The first store goes before open() replaces folder, whose root is that store's work root.
    // The reference s must not be used from here on, hence the new name t.
    store.reset();
    StudioStore& t = open();
    EXPECT_TRUE(Export::hasTranscriptForWord(t));
    // A track without words, a place that is no absolute path, a folder that does not exist.
    const std::string old = home.tmp() + "/alt.txt";
    // The old content is far longer than the transcript and made of a letter that the five words
    // lack, so a leftover tail would show up at the end of this test.
    TestSupport::writeFile(old, std::string(10000, 'x'));
    prompts->choose({old});
    Export::exportTranscriptText(t, folder->session.tracks[1].id);
    wait(t);
    EXPECT_EQ(studioStatus(t).status(),
              "TXT-Export fehlgeschlagen: Für diese Auswahl ist kein Transkript vorhanden.");
    EXPECT_EQ(TestSupport::readFile(old), std::string(10000, 'x'));
    prompts->choose({"relativ.txt"});
    Export::exportTranscriptText(t, std::nullopt);
    wait(t);
    EXPECT_EQ(studioStatus(t).status(), "TXT-Export fehlgeschlagen: Ungültiger Speicherort.");
    // The reason behind the prefix is left open here. What counts is that the export does not
    // create the absent folder.
    prompts->choose({home.tmp() + "/fehlt/neu.docx"});
    Export::exportTranscriptWord(t, std::nullopt, true);
    wait(t);
    EXPECT_TRUE(studioStatus(t).status().starts_with("Word-Export fehlgeschlagen: "))
        << studioStatus(t).status();
    EXPECT_FALSE(exists(home.tmp() + "/fehlt"));
    // Root is not held back by permission bits, so the locked folder would prove nothing there.
    if (::geteuid() != 0) {
        const std::string locked = home.tmp() + "/gesperrt";
        ::mkdir(locked.c_str(), 0700);
        // Written while the folder still has mode 0700, because 0500 forbids new entries.
        TestSupport::writeFile(locked + "/alt.txt", "alt");
        ::chmod(locked.c_str(), 0500);
        // The mode change leaves alt.txt itself writable and blocks new entries in its folder.
        // Writing straight into the old file would succeed, so the expected failure holds for an
        // export that first needs a new entry beside it.
        prompts->choose({locked + "/alt.txt"});
        Export::exportTranscriptText(t, std::nullopt);
        wait(t);
        EXPECT_TRUE(studioStatus(t).status().starts_with("TXT-Export fehlgeschlagen: "))
            << studioStatus(t).status();
        // Mode 0500 still permits reading. The folder gets its write permission back afterwards,
        // as its content could not be removed without it.
        EXPECT_EQ(TestSupport::readFile(locked + "/alt.txt"), "alt");
        ::chmod(locked.c_str(), 0700);
    }
    // Saving over an existing file replaces it whole.
    prompts->choose({old});
    Export::exportTranscriptText(t, std::nullopt);
    wait(t);
    EXPECT_EQ(studioStatus(t).status(), "TXT-Transkript exportiert: alt.txt");
    // One remaining 'x' would mean that the shorter text was laid over the start of the old 10000
    // bytes.
    EXPECT_EQ(TestSupport::readFile(old).find('x'), std::string::npos);
}

TEST_F(TranscriptExport, CancelledPanelAndBusyStoreDoNothing) {
    StudioStore& s = open();
    studioStatus(s).setStatus("vorher");
    // An empty list stands for the cancelled panel. The status set above must survive it, as
    // neither a success nor a failure has happened.
    prompts->choose({});
    Export::exportTranscriptWord(s, std::nullopt, false);
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    s.setIsBusy(true);
    Export::exportTranscriptWord(s, std::nullopt, true);
    Export::exportTranscriptText(s, std::nullopt);
    // The one name comes from the cancelled panel above, and the two calls on the busy store add
    // none.
    EXPECT_EQ(naming->names.size(), 1U); // no panel while busy
    s.setIsBusy(false);

    // Only a later track has words: still a transcript for Word.
    Session last = s.session();
    // Track and asset move together, so the single transcript now belongs wholly to the second
    // track and the first has no words left.
    last.sourceTranscripts.mutableItems()[0].sourceTrackID = last.tracks[1].id;
    last.sourceTranscripts.mutableItems()[0].assetID = last.tracks[1].clips[0].assetID;
    s.setSession(last);
    EXPECT_TRUE(Export::hasTranscriptForWord(s));
}

} // namespace
