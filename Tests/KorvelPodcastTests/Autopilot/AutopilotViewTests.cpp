// The autopilot's views on the offscreen platform: the sheet's track order, start rules, presets,
// language and folder texts, its running mode, the presentation, the side column's precedence and the
// file manager target of "Export anzeigen".

#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/AutopilotViews.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/TempFolder.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
using Kind = PodcastCore::AutopilotStageKind;

namespace {

// Three mono voices A, B, C with clips, a stereo track with one and an empty mono track.
Session threeVoices() {
    // Works on a copy returned by sessionWithClips, so each test may change its session freely.
    Session s = sessionWithClips();
    // B needs a clip to count as a voice, because the sheet leaves out tracks without clips. The
    // names set below are also the check box labels the tests look up.
    s.tracks[1].clips.push_back(
        PodcastCore::Clip::make(clipID(4), monoAsset().id, "Clip 4", 0, 0, 24000, 0, 0, 0));
    s.tracks[0].name = "A";
    s.tracks[1].name = "B";
    s.tracks[2].name = "C";
    return s;
}

// Searches all descendants for the exact visible text and returns the first match, or null.
// Buttons that change their text with the state must be looked up again after the change.
QPushButton* button(QWidget* in, const QString& text) {
    for (auto* b : in->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The counterpart of button for check boxes. Track boxes are found by track name and stage boxes
// by stage title, so a renamed track needs its new name here.
QCheckBox* box(QWidget* in, const QString& text) {
    for (auto* b : in->findChildren<QCheckBox*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Keeps one sheet under a parent window that is never shown. The sheet works on the store of
// StoreTest, so it has to be destroyed before that store is torn down.
class AutopilotViews : public StoreTest {
  protected:
    // Declared before the sheet, so the sheet's pointer is destroyed first. The other way round
    // the window would delete its child and the pointer would delete it a second time.
    QWidget window;
    std::unique_ptr<AutopilotSheet> sheet;

    // Work root and session are set before the sheet is built, so the tests start from what a
    // freshly opened sheet shows. The empty panels bring neither a review sheet nor an assistant
    // panel. The returned reference is valid until the next call or TearDown.
    AutopilotSheet& open(const Session& session) {
        StudioStore& s = makeStore();
        s.setWorkRoot(home.tmp() + "/Folge");
        s.setSession(session);
        sheet = std::make_unique<AutopilotSheet>(s, AutopilotPanels{}, &window);
        return *sheet;
    }
    void TearDown() override {
        // A destroyed QObject leaves its parent's child list, so the sheet is no longer among the
        // children deleted on the next line.
        sheet.reset();
        // Direct children are enough, since each deletes its own children. A recursive list would
        // name widgets that are already gone by the time their turn comes.
        qDeleteAll(window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        StoreTest::TearDown();
    }
};

// Walks one sheet through its choices: the reference moves to the front of the track order, a
// deselected reference drops out, and the start button needs at least one track and one stage.
TEST_F(AutopilotViews, TrackOrderPutsTheReferenceFirstAndStartNeedsTracksAndStages) {
    AutopilotSheet& sheet = open(threeVoices());
    const auto& tracks = store->session().tracks;
    const Base::UUID a = tracks[0].id, b = tracks[1].id, c = tracks[2].id;
    EXPECT_EQ(sheet.voices(), (std::vector<Base::UUID>{a, b, c})) << "no stereo, no empty track";
    EXPECT_EQ(sheet.selected(), (std::set<Base::UUID>{a, b, c}));
    auto* reference = sheet.findChild<QComboBox*>(QStringLiteral("syncReference"));
    // Entry 0 is the automatic choice, entries 1 to 3 are A, B and C.
    ASSERT_EQ(reference->count(), 4);
    EXPECT_EQ(reference->itemText(0), QStringLiteral("Erste gewählte Spur"));
    // Emitting the signal by hand stands for the user's choice; QComboBox does not move its own
    // index for it. Entry 3 is C, so the order becomes C, A, B.
    reference->activated(3);
    EXPECT_EQ(sheet.trackOrder(), (std::vector<Base::UUID>{c, a, b}));
    // B is the reference when its box is switched off, which takes its entry away and leaves the
    // automatic choice, A and C.
    reference->activated(2);
    box(&sheet, QStringLiteral("B"))->setChecked(false);
    EXPECT_EQ(reference->count(), 3);
    // With the chosen track gone no entry is current; the box does not jump to entry 0. The order
    // falls back to the session's own.
    EXPECT_EQ(reference->currentIndex(), -1);
    EXPECT_EQ(sheet.trackOrder(), (std::vector<Base::UUID>{a, c}));

    QPushButton* start = button(&sheet, QStringLiteral("Auto-Produktion starten"));
    EXPECT_TRUE(start->isEnabled());
    for (const char* name : {"A", "C"})
        box(&sheet, QString::fromUtf8(name))->setChecked(false);
    EXPECT_FALSE(start->isEnabled()) << "no track";
    // One track is chosen again, so the missing stages alone can disable the button below.
    box(&sheet, QStringLiteral("A"))->setChecked(true);
    // The labels come from the same title function as the stage names, so this loop follows a
    // renamed or added stage.
    for (Kind stage : PodcastCore::allAutopilotStages)
        box(&sheet, QString::fromUtf8(PodcastCore::title(stage).data()))->setChecked(false);
    EXPECT_TRUE(sheet.preset().stages.empty());
    EXPECT_FALSE(start->isEnabled()) << "no stage";

    // Imported voices while idle choose every voice again.
    Session more = store->session();
    // The fourth track was empty until now; its first clip turns it into a voice.
    more.tracks[3].clips.push_back(
        PodcastCore::Clip::make(clipID(5), monoAsset().id, "Clip 5", 0, 0, 24000, 0, 0, 0));
    store->setSession(more);
    // Before this change just A was chosen. Four, not two, shows that B and C came back together
    // with the new voice.
    EXPECT_EQ(sheet.selected().size(), 4u);
}

TEST_F(AutopilotViews, PresetsLanguageAndFolderTexts) {
    AutopilotSheet& sheet = open(threeVoices());
    auto* summary = sheet.findChild<QLabel*>(QStringLiteral("presetSummary"));
    // The summary is the preset's name followed by its target, with a decimal comma and the minus
    // sign U+2212, not a hyphen.
    EXPECT_EQ(summary->text(), QStringLiteral("Podcast · Stereo · Ziel \u221216,0 LUFS"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("exportFolder"))->text(),
              QStringLiteral("Export: Exports"));
    // The folder is derived from the work root that open set.
    EXPECT_EQ(sheet.exportFolder(), store->workRoot() + "/Exports");
    auto* picker = sheet.findChild<QComboBox*>(QStringLiteral("preset"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Mono · \u221219 LUFS"));

    // A threshold and a stage edited, then the mono preset: all back to its defaults.
    box(&sheet, QStringLiteral("Export"))->setChecked(false);
    auto* language = sheet.findChild<QComboBox*>(QStringLiteral("language"));
    language->activated(1);
    EXPECT_EQ(sheet.preset().locale, "en-US");
    picker->activated(1);
    EXPECT_EQ(sheet.preset().name, "Podcast · Mono");
    EXPECT_EQ(sheet.preset().outputChannels, 1);
    EXPECT_EQ(sheet.preset().locale, "de-DE");
    // Export was switched off above; the chosen preset brings the full set of five stages back.
    EXPECT_EQ(sheet.preset().stages.size(), 5u);
    EXPECT_EQ(summary->text(), QStringLiteral("Podcast · Mono · Ziel \u221219,0 LUFS"));
    // Kept to show below that choosing the same entry again does not reuse the preset already
    // shown.
    const Base::UUID first = sheet.preset().id;
    picker->activated(1);
    EXPECT_NE(sheet.preset().id, first) << "the shown entry chosen again is a fresh preset";

    // A loaded preset in another language shows none and keeps its own.
    PodcastCore::ShowPreset french = PodcastCore::ShowPreset::mono();
    french.locale = "fr-FR";
    french.name = "Eigene Show";
    french.targetLUFS = -18;
    const std::string path = home.tmp() + "/french.json";
    // Written with the app's own writer, so the load below reads the format the app produces.
    StudioAutopilot::writeShowPreset(french, path);
    // The scripted prompt needs its answer before the click that asks for it.
    prompts->choose({path});
    button(&sheet, QStringLiteral("Preset laden …"))->click();
    // The whole value is compared, so a field lost in writing or reading would show here.
    EXPECT_EQ(sheet.preset(), french);
    EXPECT_EQ(language->currentIndex(), -1);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(summary->text(), QStringLiteral("Eigene Show · Ziel \u221218,0 LUFS"));
}

TEST_F(AutopilotViews, WhileRunningTheSheetStaysAndTheReportWaits) {
    Session session = threeVoices();
    // A session that holds a run makes the sheet start from that run's preset instead of a default
    // one; the changed locale makes the difference visible.
    session.autopilot = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(), {}, {});
    session.autopilot->preset.locale = "en-US";
    StudioStore& s = makeStore();
    s.setWorkRoot(home.tmp() + "/Folge");
    s.setSession(session);
    AutopilotDisplay& display = autopilotDisplay(s);
    display.setIsPresented(true);
    sheet = std::make_unique<AutopilotSheet>(s, AutopilotPanels{}, &window);
    EXPECT_EQ(sheet->preset().locale, "en-US") << "the last run's settings";
    QPushButton* reveal = button(sheet.get(), QStringLiteral("Export anzeigen"));
    QWidget* slot = sheet->findChild<QWidget*>(QStringLiteral("qualityReportSlot"));
    // The window is never shown, so isVisible would be false for every widget in it. isHidden
    // tells whether the sheet itself hid the widget.
    EXPECT_FALSE(slot->isHidden());
    EXPECT_TRUE(reveal->isHidden()) << "no export file";
    // The session here is a local copy, so the path reaches the sheet through setSession. The test
    // writes no file there; the path in the report is enough for the button to appear.
    session.autopilot->report.exportFile = home.tmp() + "/Folge.wav";
    s.setSession(session);
    EXPECT_FALSE(reveal->isHidden());

    // From here the display plays a running pipeline: the sheet swaps the report for the progress
    // text and offers "Abbrechen" while the start button is disabled.
    display.setIsRunning(true);
    display.setProgress(AutopilotCore::PipelineProgress{Kind::transcription, 0.25, "Transkript · A"});
    display.setCompleted({Kind::sync});
    EXPECT_TRUE(slot->isHidden());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("progressMessage"))->text(),
              QStringLiteral("Transkript · A"));
    EXPECT_TRUE(button(sheet.get(), QStringLiteral("Abbrechen")));
    EXPECT_FALSE(button(sheet.get(), QStringLiteral("Auto-Produktion starten"))->isEnabled());
    sheet->reject(); // Escape
    EXPECT_TRUE(display.isPresented());
    // The test supplies the token that a run would hold, so the effect of the click can be read
    // from it.
    display.cancellation = std::make_shared<AutopilotCore::PipelineCancellation>();
    button(sheet.get(), QStringLiteral("Abbrechen"))->click();
    EXPECT_TRUE(display.cancellation->isCancelled());
    // Cancelling just asks the run to stop. The sheet stays open until the run has ended.
    EXPECT_TRUE(display.isPresented());

    display.setIsRunning(false);
    display.cancellation.reset();
    // Looked up after the run ended, because the button is labelled "Schließen" only while nothing
    // runs.
    QPushButton* close = button(sheet.get(), QStringLiteral("Schließen"));
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(display.isPresented());
}

TEST_F(AutopilotViews, ASkippedStageIsNamedWithItsReasonAndLeadsToTheSpeechSettings) {
    Session session = threeVoices();
    // The run covers the three voices, each with the clips it had at the start.
    std::vector<PodcastCore::TrackBaseline> baseline;
    for (int i = 0; i < 3; ++i)
        baseline.push_back({session.tracks[i].id, session.tracks[i].clips.items(), {}});
    session.autopilot = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(), baseline, {});
    // Transcription is the one stage of the five left out, which makes it the skipped one.
    session.autopilot->completed = {Kind::sync, Kind::leveling, Kind::normalization, Kind::export_};
    const std::string reason = "Kein whisper.cpp-Sprachmodell installiert. Unter Einstellungen › System › "
                               "Spracherkennung ein mehrsprachiges whisper.cpp-Modell herunterladen.";
    // Each voice gets the same reason after the prefix "Transkript fehlt: ". The sheet has to
    // strip that prefix and name the reason once, not three times.
    for (const auto& b : baseline)
        session.reviewMarkers.mutableItems().push_back(PodcastCore::ReviewMarker::make(
            Kind::transcription, b.trackID, 0, 0, PodcastCore::ReviewReason::unavailableTranscription,
            "Transkript fehlt: " + reason));
    StudioStore& s = makeStore();
    s.setWorkRoot(home.tmp() + "/Folge");
    s.setSession(session);
    AutopilotDisplay& display = autopilotDisplay(s);
    display.setIsPresented(true);
    display.setCompleted(session.autopilot->completed);
    sheet = std::make_unique<AutopilotSheet>(s, AutopilotPanels{}, &window);

    auto* notes = sheet->findChild<QLabel*>(QStringLiteral("stageNotes"));
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->isHidden());
    EXPECT_EQ(notes->text().toStdString(), "Lokales Transkript übersprungen: " + reason);
    // Beside the stage's switch, where the other stages show their check mark.
    QStringList marks;
    // The marks are collected in the order of the child widgets, which has to match the order of
    // the stages: the skipped transcription comes second.
    for (auto* label : sheet->findChildren<QLabel*>())
        if (!label->isHidden() && (label->text() == "✓" || label->text() == "übersprungen"))
            marks << label->text();
    EXPECT_EQ(marks, (QStringList{"✓", "übersprungen", "✓", "✓", "✓"}));

    // While a new run goes, the last run's notes are not shown.
    display.setIsRunning(true);
    EXPECT_TRUE(notes->isHidden());
    display.setIsRunning(false);

    QPushButton* settings = button(sheet.get(), QStringLiteral("Spracherkennung öffnen …"));
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->isHidden());
    // One click closes the sheet and opens the settings window on the system tab, where the reason
    // sends the user.
    settings->click();
    EXPECT_FALSE(display.isPresented());
    EXPECT_EQ(studioSettings(s).tab(), StudioSettingsTab::system);
    ASSERT_NE(s.settingsWindow().view(), nullptr);
    EXPECT_TRUE(s.settingsWindow().isVisible());

    // A run whose every asked-for stage completed names none.
    session.autopilot->completed.insert(Kind::transcription);
    s.setSession(session);
    EXPECT_TRUE(notes->isHidden());
    EXPECT_TRUE(settings->isHidden());
}

TEST_F(AutopilotViews, PresentationFollowsTheFlags) {
    StudioStore& s = makeStore();
    s.setSession(threeVoices());
    AutopilotPanels panels;
    int reviews = 0;
    // Counts its calls, so a review sheet opened twice is noticed even if it looks the same.
    panels.reviewSheet = [&](StudioStore&, QWidget* parent) {
        ++reviews;
        return new QDialog(parent);
    };
    const AutopilotPresenters presenters = presentAutopilotSheets(s, panels, &window);
    AutopilotDisplay& display = autopilotDisplay(s);
    // An old error must not survive into a newly presented sheet; presentAutopilot clears it.
    display.setError("alt");
    StudioAutopilot::presentAutopilot(s);
    EXPECT_FALSE(display.error());
    ASSERT_TRUE(presenters.sheet->sheet());
    display.setIsPresented(false);
    // The presenter lets go of the sheet at once, while its deletion waits for the event queue
    // drained on the next line.
    EXPECT_FALSE(presenters.sheet->sheet());
    drainMainQueue();

    display.setShowReview(true);
    // QPointer turns null when the dialog is destroyed, which lets the test tell a closed dialog
    // from a deleted one.
    QPointer<QDialog> review = presenters.review->sheet();
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->isVisible());
    EXPECT_EQ(reviews, 1);
    display.setError("neu");
    EXPECT_EQ(reviews, 1) << "another change of the display opens no second review sheet";
    review->reject();
    EXPECT_FALSE(display.showReview()) << "closing the review sheet clears the flag";
    EXPECT_FALSE(presenters.review->sheet());
    EXPECT_FALSE(review->isVisible());
    EXPECT_TRUE(review) << "deleted later, never from its own slot";
    drainMainQueue();
    EXPECT_FALSE(review);

    // Asked again, a fresh review sheet opens beside a fresh autopilot sheet.
    display.setShowReview(true);
    EXPECT_EQ(reviews, 2);
    ASSERT_TRUE(presenters.review->sheet());
    StudioAutopilot::presentAutopilot(s);
    ASSERT_TRUE(presenters.sheet->sheet());
    display.setShowReview(false);
    EXPECT_FALSE(presenters.review->sheet());
    EXPECT_TRUE(presenters.sheet->sheet()) << "the review's flag leaves the autopilot sheet alone";
    display.setIsPresented(false);
    drainMainQueue();

    // Without a review sheet, "Review" asks for nothing that opens.
    QWidget bare;
    const AutopilotPresenters none = presentAutopilotSheets(s, AutopilotPanels{}, &bare);
    EXPECT_EQ(none.review, nullptr);
    // The first presenters still listen and raise the count from 2 to 3; a second review sheet
    // would have made it 4.
    display.setShowReview(true);
    EXPECT_EQ(reviews, 3) << "the presenters with a review sheet open one, the bare ones none";
    display.setShowReview(false);
    drainMainQueue();
}

// The rule is checked first as a pure function, then through the buttons of three sidebars that
// share one store and therefore one set of flags.
TEST_F(AutopilotViews, SidebarPrecedenceAndButtons) {
    using C = AutopilotSidebar::Content;
    struct Row {
        bool enabled, visible, transcript;
        C content;
    };
    // Six of the eight combinations. An assistant that is visible but not enabled counts for
    // nothing, so false, true, true gives the transcript; enabled and visible, it wins over the
    // transcript.
    for (const Row& row : {Row{false, false, false, C::inspector}, Row{false, true, true, C::transcript},
                           Row{true, false, true, C::transcript}, Row{true, true, true, C::assistant},
                           Row{true, true, false, C::assistant}, Row{true, false, false, C::inspector}})
        EXPECT_EQ(AutopilotSidebar::choose(row.enabled, row.visible, row.transcript), row.content);

    StudioStore& s = makeStore();
    auto* inspector = new QLabel(QStringLiteral("Inspektor"));
    AutopilotSidebar sidebar(s, inspector, AutopilotPanels{}, &window);
    EXPECT_EQ(sidebar.content(), C::inspector);
    QPushButton* assistant = button(&sidebar, QStringLiteral("Assistent"));
    ASSERT_TRUE(assistant);
    EXPECT_FALSE(assistant->isHidden()) << "present while the assistant is switched on";
    // Disabled because these panels have no review sheet; the last sidebar below has one and
    // enables the button.
    EXPECT_FALSE(button(&sidebar, QStringLiteral("Review"))->isEnabled());
    QPushButton* transcript = button(&sidebar, QStringLiteral("Transkript"));
    transcript->click();
    EXPECT_TRUE(autopilotDisplay(s).showTranscript());
    EXPECT_EQ(sidebar.content(), C::transcript);
    EXPECT_FALSE(sidebar.transcript()->isHidden());
    EXPECT_TRUE(inspector->isHidden());
    // The button is a toggle: the second click takes the transcript away and the inspector
    // returns.
    transcript->click();
    EXPECT_EQ(sidebar.content(), C::inspector);
    EXPECT_FALSE(inspector->isHidden());

    // A run without transcripts gives way to the inspector again.
    autopilotDisplay(s).setShowTranscript(true);
    autopilotDisplay(s).setShowTranscript(false);
    EXPECT_EQ(sidebar.content(), C::inspector);

    // The assistant's button shows its panel; "Transkript" puts the transcript in its place.
    AutopilotPanels withAssistant;
    withAssistant.assistantPanel = [](StudioStore&, QWidget* parent) -> QWidget* {
        return new QLabel(QStringLiteral("Assistent-Panel"), parent);
    };
    AutopilotSidebar assisted(s, new QLabel, withAssistant, &window);
    EXPECT_FALSE(assisted.assistant()) << "built only when first shown";
    button(&assisted, QStringLiteral("Assistent"))->click();
    EXPECT_TRUE(KorvelPodcast::assistant(s).isVisible());
    EXPECT_EQ(assisted.content(), C::assistant);
    ASSERT_TRUE(assisted.assistant());
    EXPECT_FALSE(assisted.assistant()->isHidden());
    // The assistant has precedence, so the button has to hide it as well as show the transcript,
    // or nothing would change on screen.
    button(&assisted, QStringLiteral("Transkript"))->click();
    EXPECT_FALSE(KorvelPodcast::assistant(s).isVisible());
    EXPECT_EQ(assisted.content(), C::transcript);
    EXPECT_TRUE(assisted.assistant()->isHidden());
    // Visible again but switched off: the transcript flag is still set from the click above, so
    // the transcript stays.
    KorvelPodcast::assistant(s).setVisible(true);
    KorvelPodcast::assistant(s).setEnabled(false);
    EXPECT_EQ(assisted.content(), C::transcript) << "switched off, the assistant gives way";
    EXPECT_TRUE(button(&assisted, QStringLiteral("Assistent"))->isHidden());
    autopilotDisplay(s).setShowTranscript(false);

    AutopilotPanels withReview;
    withReview.reviewSheet = [](StudioStore&, QWidget* parent) { return new QDialog(parent); };
    AutopilotSidebar reviewing(s, new QLabel, withReview, &window);
    QPushButton* review = button(&reviewing, QStringLiteral("Review"));
    ASSERT_TRUE(review->isEnabled());
    review->click();
    EXPECT_TRUE(autopilotDisplay(s).showReview());
}

// A path that is not an existing regular file, or is a script or a link, leads to its folder
// instead, and a relative path to no address at all.
TEST(AutopilotReveal, OnlyAPlainFileIsShownItself) {
    TestSupport::TempFolder folder("autopilot-reveal");
    const std::string dir = folder.path;
    const std::string wav = dir + "/Folge.wav", script = dir + "/run.sh", fifo = dir + "/pipe.wav",
                      link = dir + "/link.wav";
    TestSupport::writeFile(wav, "RIFF");
    // If anything ran the script it would leave the file "ran", whose absence is checked at the
    // end.
    TestSupport::writeFile(script, "#!/bin/sh\ntouch " + dir + "/ran\n");
    ::chmod(script.c_str(), 0700);
    // Opening a pipe for reading blocks until a writer appears, so code that opened the file to
    // inspect it would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link has a harmless name and points to the script, so the ending of the name cannot
    // decide the result.
    std::filesystem::create_symlink(script, link);
    const std::string folderURI = "file://" + dir;
    struct Row {
        std::string path;
        bool item;
        std::string uri;
    };
    for (const Row& row : {Row{wav, true, "file://" + wav}, Row{script, false, folderURI},
                           Row{fifo, false, folderURI}, Row{link, false, folderURI},
                           Row{dir + "/missing.wav", false, folderURI}, Row{"relativ.wav", false, ""}}) {
        SCOPED_TRACE(row.path);
        const RevealTarget target = revealTarget(row.path);
        EXPECT_EQ(target.item, row.item);
        EXPECT_EQ(target.uri, row.uri);
    }
    // A value that rounds to zero loses its sign: −0.04 with one digit is "0,0". Other negative
    // values get U+2212, as in the last of the three.
    EXPECT_EQ(AutopilotText::fixed(-0.04, 1), "0,0");
    EXPECT_EQ(AutopilotText::fixed(0.655, 2), "0,66");
    EXPECT_EQ(AutopilotText::fixed(-2.5, 1), "\u22122,5");
    EXPECT_FALSE(std::filesystem::exists(dir + "/ran"));
}
