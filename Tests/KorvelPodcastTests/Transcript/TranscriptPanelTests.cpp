// The transcript panel offscreen: which tracks it lists (three mono tracks, one without clips, a video
// track's sound track) and how its rows enable, its reactions to the display, the selection and the
// transcript revision (one rebuild each), the uncertain-passage count, the running rows with their
// cancel, the model question's failed download against an unreachable hub, and the side column's switch
// between the panel and the inspector.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptPanel.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/AutopilotViews.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/TempFolder.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using PodcastCore::AssetTranscript;
using PodcastCore::Session;

namespace {

// Fixture for the panel on a real store. open() prepares the store, show() puts the panel on it,
// and child() and rows() look into its widgets by object name.
class PanelTest : public AppTest::StoreTest {
  protected:
    // The panel works on the store by reference, so it has to be destroyed before the store, which
    // TearDown() sees to.
    std::unique_ptr<TranscriptPanel> panel;

    // Clips on Host, Gast 1 and Gast 2; Gast 3 has none; the stereo "Intro / Outro" is a video track's
    // sound track with a clip. Host and Gast 1 have words.
    static Session session() {
        Session s = Session::podcast();
        // The asset is added from one call and its id read from another, so the session holds
        // together because monoAsset() gives the same id each time.
        s.assets.push_back(AppTest::monoAsset());
        const Base::UUID asset = AppTest::monoAsset().id;
        // The clip ids run from clipID(1) to clipID(3), and the sound track's clip takes
        // clipID(9), so they stay distinct.
        for (std::uint8_t i = 0; i < 3; ++i)
            s.tracks[i].clips.push_back(
                PodcastCore::Clip::make(AppTest::clipID(i + 1), asset, "Clip", 0, 0, 24000, 0, 0, 0));
        // The video track id is what sets this track apart from the audio tracks. It has a clip
        // like them, yet the panel must not list it.
        s.tracks[4].videoTrackID = 1;
        s.tracks[4].clips.push_back(
            PodcastCore::Clip::make(AppTest::clipID(9), asset, "Ton", 0, 0, 24000, 0, 0, 0));
        // The track's index is part of its words: Host says "hallo0 welt0" and Gast 1 "hallo1
        // welt1". A test can therefore tell from a text alone whose words are in it.
        for (std::size_t t : {0, 1}) {
            std::vector<PodcastCore::TranscriptWord> words = {
                {Base::UUID::random(), "hallo" + std::to_string(t), 100, 2000, 0.9},
                {Base::UUID::random(), "welt" + std::to_string(t), 3000, 5000, 0.9}};
            s.sourceTranscripts.push_back(
                AssetTranscript::make(asset, "Test", "de-DE", words, false, {}, s.tracks[t].id));
        }
        return s;
    }
    StudioStore& open(Session s = session()) {
        StudioStore& store = makeStore();
        // The startup state is settled before the session arrives, so the tests look at a store
        // that is past its start.
        startup(store).setFinished(true);
        startup(store).setSessionReady(true);
        store.setSession(std::move(s));
        return store;
    }
    // Queued work is drained before the panel is handed out, so a test that counts rebuilds starts
    // from a settled number.
    TranscriptPanel& show(StudioStore& s) {
        panel = std::make_unique<TranscriptPanel>(s);
        panel->show();
        AppTest::drainMainQueue();
        return *panel;
    }
    // findChild() gives nullptr when no child has both this type and this name. Callers use the
    // result directly, so the names must match those the panel sets.
    template <class T> T* child(const char* name) { return panel->findChild<T*>(QString::fromLatin1(name)); }
    QStringList rows(const char* name) {
        QStringList out;
        auto* box = child<QComboBox>(name);
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // The base class clears up the store afterwards, so this order must stay.
    void TearDown() override {
        panel.reset();
        StoreTest::TearDown();
    }
};

// The podcast session has tracks but no clips. The track box then holds one explanatory row that
// stands for no track, so there is no current id either.
TEST_F(PanelTest, WithoutAudioOnlyTheExplanation) {
    StudioStore& s = open(Session::podcast());
    TranscriptPanel& p = show(s);
    EXPECT_EQ(rows("transcriptTrack"), QStringList{"Keine Audiodateien"});
    EXPECT_EQ(p.currentID(), std::nullopt);
    EXPECT_TRUE(child<QLabel>("transcriptEmpty")->isVisible());
    EXPECT_FALSE(child<QTextEdit>("transcriptText")->isVisible());
    EXPECT_FALSE(child<QPushButton>("transcriptExport")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("transcriptStart")->isEnabled());
    // Importing a Word file and opening the history need no audio, so they stay usable while
    // starting and exporting are off.
    EXPECT_TRUE(child<QPushButton>("transcriptWordImport")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("transcriptHistory")->isEnabled());
}

TEST_F(PanelTest, ListsTracksWithClipsAndFollowsTheScope) {
    StudioStore& s = open();
    const Session& session = s.session();
    // The store's selected track is the one without clips: never listed, never current.
    s.selection().setSelectedTrack(session.tracks[3].id);
    // The selection was made before the panel existed, so this checks the starting choice: the
    // first listed track stands in for one that cannot be listed.
    TranscriptPanel& p = show(s);
    EXPECT_EQ(rows("transcriptTrack"), (QStringList{"Host", "Gast 1", "Gast 2"}));
    EXPECT_EQ(p.currentID(), session.tracks[0].id);
    // The panel writes its choice back to the shared display, which the start and the exports work
    // from.
    EXPECT_EQ(transcription(s).trackID(), session.tracks[0].id);
    auto* start = child<QPushButton>("transcriptStart");
    EXPECT_EQ(start->text(), "Gewählte Spur transkribieren");
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(child<QComboBox>("transcriptTrack")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("transcriptExport")->isEnabled());
    // Host's two words make two entries. With the scope set to all, Gast 1's two come in and the
    // count is four, while the speaker labels add to the text and not to the entries.
    EXPECT_EQ(p.document().entries().size(), 2U);
    EXPECT_EQ(p.document().text().find("Host"), std::string::npos); // no speaker labels

    transcription(s).setScope(TranscriptScope::all);
    EXPECT_EQ(start->text(), "Alle Audiospuren transkribieren");
    EXPECT_FALSE(child<QComboBox>("transcriptTrack")->isEnabled());
    EXPECT_EQ(p.document().entries().size(), 4U);
    EXPECT_NE(p.document().text().find("Host"), std::string::npos);
    EXPECT_NE(p.document().text().find("Gast 1"), std::string::npos);
    // The document above is the panel's model. This line checks that the visible text field
    // received the same content.
    EXPECT_NE(child<QTextEdit>("transcriptText")->toPlainText().toStdString().find("welt1"),
              std::string::npos);

    // A view without words disables the export, even with words elsewhere.
    transcription(s).setScope(TranscriptScope::selected);
    // Gast 2 is listed because it has a clip, but it has no words: being in the list and having a
    // transcript are separate conditions.
    transcription(s).setTrackID(session.tracks[2].id);
    EXPECT_TRUE(p.document().entries().empty());
    EXPECT_FALSE(child<QPushButton>("transcriptExport")->isEnabled());
    EXPECT_TRUE(child<QLabel>("transcriptEmpty")->isVisible());

    // While the store cannot edit, neither transcribing nor exporting.
    transcription(s).setTrackID(session.tracks[0].id);
    // Host, who has words, was chosen again first, so the disabled buttons below can be put down
    // to the busy store and not to an empty view.
    s.setIsBusy(true);
    AppTest::drainMainQueue();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(child<QPushButton>("transcriptExport")->isEnabled());

    // A name with nothing visible is listed by the track's place; ESC shows as a space.
    Session renamed = s.session();
    // A space and a zero-width space are characters, so the name is not empty though nothing
    // shows. The row then takes its number from the position: index 1 becomes "Spur 2".
    renamed.tracks[1].name = " \u200B";
    // The literal is split because a hex escape takes as many hex digits as follow. Unsplit,
    // "\x1b2" would be read as one escape and swallow the 2.
    renamed.tracks[2].name = "Gast\x1b" "2";
    s.setSession(renamed);
    AppTest::drainMainQueue();
    EXPECT_EQ(rows("transcriptTrack"), (QStringList{"Host", "Spur 2", "Gast 2"}));
}

TEST_F(PanelTest, ReactionsRebuildOncePerEvent) {
    StudioStore& s = open();
    // A copy and not a reference, because later rows replace the store's session and the track ids
    // are still needed for comparison.
    const Session session = s.session();
    TranscriptPanel& p = show(s);
    const int shown = p.refreshCount();
    EXPECT_EQ(shown, 1);

    // The rows build on one another: each starts from the state the one before left behind, so
    // their order matters. The field track is the id expected after the event, and refreshes is
    // how much the counter may grow by.
    struct Row {
        const char* name;
        std::function<void()> event;
        int refreshes;
        std::optional<Base::UUID> track;
    } rows[] = {
        {"selection onto a listed track", [&] { s.selection().setSelectedTrack(session.tracks[1].id); }, 1,
         session.tracks[1].id},
        {"selection onto a track without clips",
         [&] { s.selection().setSelectedTrack(session.tracks[3].id); }, 0,
         session.tracks[1].id},
        {"selection onto the sound track", [&] { s.selection().setSelectedTrack(session.tracks[4].id); }, 0,
         session.tracks[1].id},
        {"selection while running",
         [&] {
             // The selection moves to a listed track, which would count at rest. It must be
             // ignored during a run and not be made up for when the run ends.
             transcription(s).setIsRunning(true);
             s.selection().setSelectedTrack(session.tracks[2].id);
             transcription(s).setIsRunning(false);
         },
         0, session.tracks[1].id},
        {"bleed and language leave the text",
         [&] {
             // These two are settings for the next run and do not touch the words on show. Their
             // new values are checked on the widgets after the loop.
             transcription(s).setSuppressBleed(false);
             transcription(s).setLocale("en-US");
         },
         0, session.tracks[1].id},
        {"scope",
         [&] {
             // The scope stays at all for the remaining rows and is checked once more at the end
             // of the test.
             transcription(s).setScope(TranscriptScope::all);
         },
         1, session.tracks[1].id},
        {"a new transcript revision",
         [&] {
             // The edit is made on a copy and set as a whole. The last transcript is Gast 1's, so
             // the shown track stays listed and loses just its words.
             Session edited = s.session();
             edited.sourceTranscripts.mutableItems().pop_back();
             s.setSession(edited);
         },
         1, session.tracks[1].id},
        {"the shown track removed",
         [&] {
             // Index 1 is Gast 1, the current track. With it gone, the panel falls back to the
             // first listed track, Host, and does so within the single rebuild that the new
             // session causes.
             Session fewer = s.session();
             fewer.tracks.mutableItems().erase(fewer.tracks.mutableItems().begin() + 1);
             s.setSession(fewer);
         },
         1, session.tracks[0].id},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = p.refreshCount();
        row.event();
        // The queue is drained before counting, so a rebuild that was put off, or a second one for
        // the same event, falls into this row's difference.
        AppTest::drainMainQueue();
        EXPECT_EQ(p.refreshCount() - before, row.refreshes);
        EXPECT_EQ(transcription(s).trackID(), row.track);
    }
    EXPECT_EQ(child<QComboBox>("transcriptLanguage")->currentText(), "Englisch");
    EXPECT_FALSE(child<QCheckBox>("transcriptBleed")->isChecked());

    // Closing keeps the settings; showing again rebuilds.
    p.hide();
    // Read after hiding, so the difference belongs to showing alone. No draining follows show(),
    // which means the rebuild takes place within that call.
    const int hidden = p.refreshCount();
    p.show();
    EXPECT_EQ(p.refreshCount(), hidden + 1);
    EXPECT_EQ(transcription(s).scope(), TranscriptScope::all);
}

// The transcripts carry 1, 2, 4 and 8 issues, so a sum tells exactly which of them were counted: 5
// can only be 1 + 4, and 7 only 1 + 2 + 4.
TEST_F(PanelTest, StoredIssueCountCountsOnlyTheScope) {
    Session base = session();
    const Base::UUID asset = AppTest::monoAsset().id;
    auto issues = [](std::size_t n) {
        return std::vector<PodcastCore::TranscriptionIssue>(n, PodcastCore::TranscriptionIssue{0, 10, "?"});
    };
    base.sourceTranscripts.mutableItems()[0].issues = issues(1); // Host's
    base.sourceTranscripts.mutableItems()[1].issues = issues(2); // Gast 1's
    // This transcript names no track and so belongs to the asset as a whole. It counts for
    // whichever track uses the asset, also in the view of a single track.
    base.sourceTranscripts.push_back(
        AssetTranscript::make(asset, "Test", "de-DE", {}, false, issues(4), std::nullopt));
    // No clip uses this second asset, so its 8 issues must not appear in a sum, not even with the
    // scope set to all.
    PodcastCore::AudioAsset other = AppTest::monoAsset();
    other.id = Base::UUID::random();
    base.assets.push_back(other);
    base.sourceTranscripts.push_back(
        AssetTranscript::make(other.id, "Test", "de-DE", {}, false, issues(8), std::nullopt));
    StudioStore& s = open(base);
    TranscriptPanel& p = show(s);
    EXPECT_EQ(p.storedIssueCount(), 1 + 4);
    auto* line = child<QLabel>("transcriptIssues");
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(),
              "Quelltranskript: 5 Abschnitte ohne sicheren Text. Review enthält die im Projekt "
              "verwendeten Stellen.");
    transcription(s).setScope(TranscriptScope::all);
    EXPECT_EQ(p.storedIssueCount(), 1 + 2 + 4);
    // During a run the stored count gives way to the progress rows. It is hidden at once, without
    // the queue being drained.
    transcription(s).setIsRunning(true);
    EXPECT_FALSE(line->isVisible());
    transcription(s).setIsRunning(false);
    transcription(s).setScope(TranscriptScope::selected);
    transcription(s).setTrackID(s.session().tracks[2].id); // Gast 2: only the whole-asset transcript
    EXPECT_EQ(p.storedIssueCount(), 4);
}

// No recognition runs here. The test sets the display by hand and expects the widgets to follow
// directly after each setter.
TEST_F(PanelTest, RunningRowsAndTheirCancel) {
    StudioStore& s = open();
    TranscriptPanel& p = show(s);
    TranscriptionDisplay& d = transcription(s);
    d.setIsRunning(true);
    d.setFraction(0);
    d.setMessage("Lokale Spracherkennung wird vorbereitet …");
    // Cancellation and task are the handles a real run would leave in the display. The cancel
    // button has to reach both, as the checks after the click show.
    d.cancellation = std::make_shared<AutopilotCore::PipelineCancellation>();
    d.task = std::make_shared<TranscriptionTask>();
    EXPECT_FALSE(child<QPushButton>("transcriptStart")->isVisible());
    EXPECT_EQ(child<QLabel>("transcriptPercent")->text(), "0 %");
    EXPECT_EQ(child<QLabel>("transcriptMessage")->text(), "Lokale Spracherkennung wird vorbereitet …");
    for (const char* name : {"transcriptScope", "transcriptTrack", "transcriptLanguage"})
        EXPECT_FALSE(child<QComboBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(child<QCheckBox>("transcriptBleed")->isEnabled());
    // 0.426 is 42.6 percent and must show as 43, so the value is rounded and not cut off.
    d.setFraction(0.426);
    EXPECT_EQ(child<QLabel>("transcriptPercent")->text(), "43 %");
    child<QPushButton>("transcriptCancel")->click();
    EXPECT_TRUE(d.cancellation->isCancelled());
    EXPECT_TRUE(d.task->isCancelled());

    d.setIsRunning(false);
    // The error is set after the run has ended. It brings up the message together with the button
    // that leads to the settings.
    d.setError("Kein whisper.cpp-Sprachmodell installiert.");
    EXPECT_TRUE(child<QLabel>("transcriptError")->isVisible());
    EXPECT_EQ(child<QLabel>("transcriptError")->text(), "Kein whisper.cpp-Sprachmodell installiert.");
    EXPECT_EQ(child<QPushButton>("transcriptSettings")->text(),
              "Spracherkennung in den Einstellungen prüfen …");
    EXPECT_TRUE(child<QPushButton>("transcriptSettings")->isVisible());
    (void)p;
}

// Finds the open question among the application's top-level windows, or gives nullptr. Visibility
// is part of the test because a closed box can still exist as an object. The caller does not own
// the result.
QMessageBox* modelQuestion() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "speechModelOffer" && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

TEST_F(PanelTest, AFailedModelDownloadShowsHereAndTheQuestionWaitsForTheNextSession) {
    // No model in this HOME, and nothing listens on port 1: the hub is out of reach.
    home.set("HF_ENDPOINT", "https://127.0.0.1:1");
    // Both spellings are set because programs differ in which one they read. The star exempts all
    // hosts, so a proxy from the surrounding environment cannot answer in place of the unreachable
    // address.
    home.set("NO_PROXY", "*");
    home.set("no_proxy", "*");
    // One clip on Host: a session the run accepts.
    Session plain = Session::podcast();
    plain.assets.push_back(AppTest::monoAsset());
    plain.tracks[0].clips.push_back(
        PodcastCore::Clip::make(AppTest::clipID(1), AppTest::monoAsset().id, "Clip", 0, 0, 24000, 0, 0, 0));
    StudioStore& s = open(plain);
    show(s);
    auto* start = child<QPushButton>("transcriptStart");
    start->click();
    // The question is looked up straight after the click, so click() has to return while the box
    // is still open. A box that blocked would leave the test hanging here.
    QMessageBox* question = modelQuestion();
    ASSERT_NE(question, nullptr);
    // The button is found by its label. If none carried it, nothing would be downloaded and the
    // wait below would run into its limit.
    for (auto* b : question->buttons())
        if (b->text() == "Herunterladen")
            b->click();
    TranscriptionDisplay& d = transcription(s);
    ASSERT_TRUE(AppTest::runUntil([&] { return d.error().has_value(); }, std::chrono::seconds(30)));
    // Kept for the comparison further down, where a second error has to be told apart from this
    // one.
    const QString failure = child<QLabel>("transcriptError")->text();
    // The unreachable address is the HOME's own HF_ENDPOINT: named as such, not as the internet connection.
    EXPECT_TRUE(failure.contains("ließ sich nicht laden: Der Modell-Hub „https://127.0.0.1:1“ aus HF_ENDPOINT ist "
                                 "nicht erreichbar."))
        << failure.toStdString();
    EXPECT_TRUE(failure.endsWith("Unter Einstellungen › System › Spracherkennung ein Modell herunterladen oder "
                                 "eine Modelldatei wählen."))
        << failure.toStdString();
    EXPECT_TRUE(child<QLabel>("transcriptError")->isVisible());
    EXPECT_FALSE(d.isRunning()); // the run waits for a model that did not come
    auto* settings = child<QPushButton>("transcriptSettings");
    ASSERT_TRUE(settings->isVisible());
    // The button must lead to the tab that the message names, so that the advice and the way there
    // agree.
    settings->click();
    EXPECT_EQ(studioSettings(s).tab(), StudioSettingsTab::system);

    // The same session asks no more: the run goes on to its own failure, which leads to the same place.
    start->click();
    AppTest::drainMainQueue();
    // The question counts as asked for this session's identity, although the download failed.
    EXPECT_EQ(modelQuestion(), nullptr);
    // The first error may still be standing when the wait begins. An error alone would therefore
    // end it too early, and the text has to differ from the first as well.
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.isRunning() && d.error() && *d.error() != failure.toStdString(); },
                                  std::chrono::seconds(30)));
    EXPECT_NE(d.error()->find("Einstellungen › System › Spracherkennung"), std::string::npos) << *d.error();

    // A new or opened session gets a new identity, and the question comes again.
    s.renewDocumentID();
    start->click();
    question = modelQuestion();
    ASSERT_NE(question, nullptr);
    // The box is dismissed, so no open question is left behind when the test ends.
    question->reject();
    AppTest::drainMainQueue();
}

// The menu's entries are triggered like a user's choice, and the files are read back to see whose
// words they hold.
TEST_F(PanelTest, ExportEntriesFollowTheScopeButTheNamedOne) {
    StudioStore& s = open();
    TranscriptPanel& p = show(s);
    QMenu* menu = child<QPushButton>("transcriptExport")->menu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    // The order is checked as well as the wording, because exported() below picks an entry by its
    // index.
    EXPECT_EQ(titles,
              (QStringList{"Word · gewählte Ansicht (.docx)", "Text · gewählte Ansicht (.txt)",
                           "Alle Sprecher mit Namen (.docx)", "Schnittdatei für Audio-Rückimport (.docx)"}));
    // Queues the path, triggers the entry, waits for the store and returns the file's bytes. The
    // wait uses EXPECT because ASSERT would need a function without a return value.
    auto exported = [&](int entry, const std::string& name) {
        const std::string path = home.tmp() + "/" + name;
        prompts->choose({path});
        menu->actions()[entry]->trigger();
        EXPECT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
        return TestSupport::readFile(path);
    };
    // The scope is still the single track Host, so entry 1 must contain "hallo0" and leave out
    // "hallo1".
    const std::string shown = exported(1, "gewählt.txt");
    EXPECT_NE(shown.find("hallo0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("hallo1"), std::string::npos) << shown;
    // "Alle Sprecher mit Namen" takes every track whatever the scope: its document is larger.
    const std::string one = exported(0, "gewählt.docx");
    const std::string all = exported(2, "alle.docx");
    // A .docx is a compressed archive, so words cannot be looked up in its bytes. The size stands
    // in for that: Gast 1's words come on top of Host's.
    EXPECT_GT(all.size(), one.size());
    transcription(s).setScope(TranscriptScope::all);
    // The same entry as before, now under the wider scope, takes in Gast 1's words.
    const std::string both = exported(1, "alle.txt");
    EXPECT_NE(both.find("hallo1"), std::string::npos) << both;
    (void)p;
}

TEST_F(PanelTest, SideColumnSwitchesBetweenPanelAndInspector) {
    StudioStore& s = open();
    auto* inspector = new QLabel(QStringLiteral("Inspektor"));
    AutopilotPanels panels;
    // Stays nullptr until the column calls the factory, which lets the test see when the panel is
    // made.
    TranscriptPanel* made = nullptr;
    panels.transcriptPanel = [&made](StudioStore& store, QWidget* parent) -> QWidget* {
        // The column hands in the parent, and a QWidget deletes its children, so the test keeps a
        // plain pointer and does not free the panel.
        made = new TranscriptPanel(store, parent);
        return made;
    };
    AutopilotSidebar column(s, inspector, panels, nullptr);
    column.show();
    // The window opens with the inspector; the panel is made when it is first shown.
    EXPECT_EQ(made, nullptr);
    // isHidden() reports whether a widget itself was hidden, not whether its parents are on
    // screen, so it shows what the column switched. The inspector is asked first; nullptr means
    // that neither is shown.
    auto shown = [&]() -> QWidget* {
        if (!inspector->isHidden())
            return inspector;
        return made == nullptr || made->isHidden() ? nullptr : made;
    };
    EXPECT_EQ(shown(), inspector);
    QPushButton* toggle = nullptr;
    // The switch is looked up by its label, so the label is part of what this test holds fixed.
    for (auto* b : column.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Transkript"))
            toggle = b;
    ASSERT_NE(toggle, nullptr);
    // The first click both sets the shared flag and makes the panel, and the inspector has to give
    // way at the same time.
    toggle->click();
    EXPECT_TRUE(autopilotDisplay(s).showTranscript());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(shown(), made);
    toggle->click();
    EXPECT_FALSE(autopilotDisplay(s).showTranscript());
    EXPECT_EQ(shown(), inspector);
    // The panel is brought back so that it can be closed from inside. Its own close button must
    // change the same flag as the switch, or the column would go on showing the panel.
    toggle->click();
    made->findChild<QToolButton*>(QStringLiteral("transcriptClose"))->click();
    EXPECT_FALSE(autopilotDisplay(s).showTranscript());
    EXPECT_EQ(shown(), inspector);
}

} // namespace
