// The assistant panel on the offscreen platform with a real store, real orders and the real voice on null
// audio: Return shows and runs a plan, the Escape rules, the field and the history during a run, the run
// list of each phase, long lines that wrap, the history rows, a preview list in place of the buttons, and
// many published changes rebuilding once.

#include "KorvelPodcastTests/Assistant/AssistantPanelFixture.hpp"
#include "KorvelPodcastTests/Previews/PreviewTestSupport.hpp"

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Previews/AssistantPreviewLists.hpp"
#include "KorvelPodcast/Previews/FillerPreviewList.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "Platform/Speech/LocalAssistantModel.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;
using Phase = AssistantRunReport::Phase;
using State = AssistantRunReport::State;

TEST_F(AssistantPanelTest, ReturnShowsThePlanAndASecondReturnRunsItOnce) {
    open();
    // The name is read before anything is typed, because two later checks compare with it: that
    // showing the plan changed nothing, and that one undo brings the old name back.
    const std::string old = trackName(0);
    type(QStringLiteral("Spur 1 in Moderator umbenennen"));
    // type() sends one key press for each character, so this holds only if the panel passes edits
    // on to the display without waiting for Return.
    EXPECT_EQ(d().input(), "Spur 1 in Moderator umbenennen");
    key(Qt::Key_Return);
    ASSERT_TRUE(planShown());
    EXPECT_EQ(trackName(0), old) << "nothing runs before the second Return";
    EXPECT_EQ(texts(panel->workArea(), "planLine").size(), 1);
    ASSERT_TRUE(named(panel->workArea(), "assistantExecute"));

    key(Qt::Key_Return);
    // The run can outlast the queue drain inside key(), so the test waits until running() is empty
    // and then drains once more before it reads the name and the history.
    EXPECT_TRUE(runUntil([&] { return !d().running(); }));
    drainMainQueue();
    EXPECT_EQ(trackName(0), "Moderator");
    ASSERT_EQ(d().history().size(), 1u);
    EXPECT_TRUE(d().history()[0].succeeded);
    // A third Return reads the order again at most; it never runs twice.
    key(Qt::Key_Return);
    drainMainQueue();
    EXPECT_EQ(d().history().size(), 1u);
    // A single undo() has to take the rename back; if the run left more than one undo step, the
    // old name would not return here.
    s->undo();
    EXPECT_EQ(trackName(0), old) << "the whole order is one undo step";

    // With a plan shown, another text is read instead of run.
    type(QStringLiteral("Spur 1 in Gast umbenennen"));
    key(Qt::Key_Return);
    ASSERT_TRUE(planShown());
    // type() selects the whole field first, so this order replaces the earlier one instead of
    // being appended to it.
    type(QStringLiteral("Spur 2 in Technik umbenennen"));
    key(Qt::Key_Return);
    ASSERT_TRUE(planShown());
    // The plan's text tells which order was read last. Had Return run the first plan instead,
    // track 0 would now be called "Gast" and the check on the old name would fail.
    EXPECT_EQ(std::get<PodcastCore::AssistantPlan>(d().outcome()->value).text,
              "Spur 2 in Technik umbenennen");
    EXPECT_EQ(trackName(0), old);
    EXPECT_EQ(trackName(1), s->session().tracks[1].name);
}

TEST_F(AssistantPanelTest, BadOrdersNeitherEditNorFreeze) {
    open();
    // A full copy of the session, compared by value after each bad order, so that an edit anywhere
    // in it shows, not just one to a track name.
    const PodcastCore::Session before = s->session();
    // Spaces only: the field is not empty, yet there is nothing to read, so Return must not
    // produce a plan.
    type(QStringLiteral("     "));
    key(Qt::Key_Return);
    EXPECT_EQ(s->session(), before);
    EXPECT_FALSE(planShown());

    // Ten thousand characters, emoji and combining marks: a plan or a failure, and the panel still builds.
    QString many;
    // size() counts UTF-16 units and whole pieces are appended, so the text ends a little above
    // 10,000 and no surrogate pair or combining mark is cut off from its base.
    while (many.size() < 10'000)
        many += QString::fromUtf8("Fade 500 ms 🎙️ Cafe\u0301 ");
    // QLineEdit emits textEdited for user edits but not for setText(). The display is given the
    // same text by hand, so the test does not depend on which signal the panel follows.
    panel->field()->setText(many);
    d().setInput(many.toStdString());
    key(Qt::Key_Return);
    // Both ways of handling the order count: an outcome that is already there, or work that is
    // still going on and is waited for next.
    EXPECT_TRUE(d().outcome().has_value() || d().running().has_value());
    EXPECT_TRUE(runUntil([&] { return !d().running(); }, std::chrono::milliseconds(30'000)));
    drainMainQueue();
    EXPECT_EQ(s->session(), before);
}

TEST_F(AssistantPanelTest, EscapeStopsTheVoiceThenDropsWhatIsShownThenLeavesTheField) {
    open();
    type(QStringLiteral("Spur 1 in Moderator umbenennen"));
    key(Qt::Key_Return);
    ASSERT_TRUE(planShown());

    // The rows are steps of one sequence, not independent cases: each starts from what the Escape
    // before it left behind. Reordering them, or dropping one, changes what the following rows
    // see.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> check;
    };
    const std::vector<Row> rows{
        {"speaking: only the voice stops",
         [&] {
             d().speech.setEnabled(true);
             d().speech.say("Ein langer Satz, der eine ganze Weile braucht, bis er zu Ende gesprochen ist, "
                            "und noch ein wenig länger.",
                            0, 0);
             ASSERT_TRUE(d().speech.isSpeaking());
         },
         [&] {
             // The voice uses up this Escape. The plan has to survive it, because the next row
             // needs a plan to drop.
             EXPECT_FALSE(d().speech.isSpeaking());
             EXPECT_TRUE(planShown()) << "the plan stays";
         }},
        {"a plan shown: it is dropped", [] {},
         [&] {
             // With the voice silent, Escape reaches the plan. The field keeps the focus, so a new
             // order can be typed straight away; only the next Escape gives the focus up.
             EXPECT_FALSE(d().outcome());
             EXPECT_TRUE(panel->field()->hasFocus());
         }},
        {"nothing open: the field lets go", [] {},
         [&] {
             EXPECT_FALSE(panel->field()->hasFocus());
             // Clearing the focus alone would not be enough: the window itself has to become the
             // focus widget, or its key handling would not get the next key press.
             EXPECT_EQ(QApplication::focusWidget(), window.get()) << "keys go to the window again";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // key() sends to the field whether or not it has the focus, so the focus is set before
        // each Escape to give the focus checks a known start.
        panel->field()->setFocus();
        row.arrange();
        key(Qt::Key_Escape);
        row.check();
    }
}

TEST_F(AssistantPanelTest, DuringARunTheFieldAndTheHistoryRestAndTheStopButtonTakesEffectOnce) {
    open();
    // One finished order in the history first.
    type(QStringLiteral("Spur 1 in Moderator umbenennen"));
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    // The first Return shows the plan and the second runs it. The history entry marks the end of
    // the run, and its row is the one that must rest during the next run.
    ASSERT_TRUE(runUntil([&] { return d().history().size() == 1; }));
    drainMainQueue();

    // A plan of one long step shows the running view.
    s->selection().setSelectedClip(clipID(1));
    // The normalize step is scripted as a long job, so the run is still going while the test looks
    // at the panel and reports a fraction by hand.
    script[PodcastCore::AssistantCommandID::normalize] = Scripted::long_;
    auto p = plan({AssistantStep::normalize(-1)}, "Normalisieren");
    // The plan is handed over directly instead of typed, which keeps the parser out of this part.
    // It has to be presented first, since executeAssistant() is given no plan of its own.
    presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(p), false);
    executeAssistant(*s);
    // Waits for the job itself to be under way, because the fraction reported further down goes
    // through it.
    ASSERT_TRUE(runUntil([&] { return longJob->running.load(); }));
    drainMainQueue();
    EXPECT_FALSE(panel->field()->isEnabled());
    auto rows = panel->history()->findChildren<QPushButton*>(QStringLiteral("historyRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(rows[0]->isEnabled());
    // Qt ignores click() on a disabled button, so the order stays in place as long as the row is
    // disabled while something runs.
    rows[0]->click();
    EXPECT_TRUE(d().running()) << "a history click never drops a running order";
    ASSERT_TRUE(panel->workArea());
    EXPECT_EQ(panel->workArea()->objectName(), QStringLiteral("assistantRunning"));
    QPushButton* stop = named(panel->workArea(), "runningStop");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->text(), QStringLiteral("Bearbeitung abbrechen"));
    longJob->report(0.25);
    drainMainQueue();
    auto* bar = panel->workArea()->findChild<QProgressBar*>(QStringLiteral("runningFraction"));
    ASSERT_TRUE(bar);
    // The bar counts in thousandths: the reported 0.25 shows as 250.
    EXPECT_EQ(bar->value(), 250);

    named(panel->workArea(), "runningStop")->click();
    drainMainQueue();
    // Looked up again after the drain, because a rebuild may have replaced the work area and the
    // earlier pointer with it. named() also takes a null work area and then returns null.
    stop = named(panel->workArea(), "runningStop");
    if (stop) { // the run may already have ended
        EXPECT_EQ(stop->text(), QString::fromUtf8("Wird abgebrochen …"));
        EXPECT_FALSE(stop->isEnabled());
    }
    ASSERT_TRUE(runUntil([&] { return !d().running(); }));
    drainMainQueue();
    EXPECT_TRUE(panel->field()->isEnabled());
    // The rows are found afresh for the same reason. The stopped order may have added a row of its
    // own, so the test asks only that the list is not empty.
    rows = panel->history()->findChildren<QPushButton*>(QStringLiteral("historyRow"));
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0]->isEnabled());
}

TEST_F(AssistantPanelTest, TheRunListShowsEachPhaseWithItsButtonsAndFooter) {
    // Builds a report without running anything. Ids count from 0 and titles from 1, so three
    // states give the ids 0 to 2 and "Schritt 1" to "Schritt 3". With rest set, one step is left
    // over to resume.
    auto report = [](Phase phase, std::vector<State> states, bool rest = false) {
        AssistantRunReport r;
        r.phase = phase;
        for (std::size_t i = 0; i < states.size(); ++i)
            r.entries.push_back(
                {std::int64_t(i), "Schritt " + std::to_string(i + 1), states[i], std::nullopt});
        if (rest)
            r.rest = {AssistantStep::normalize(-1)};
        return r;
    };
    // Expected where a run was halted or stopped after at least one step was done. A finished run
    // has no footer, and neither has a stopped one whose first step failed, as nothing is there to
    // keep or undo.
    const std::string undoFooter = "Fertige Schritte bleiben. Ein Rückgängig nimmt sie zusammen zurück.";
    struct Row {
        const char* name;
        AssistantRunReport report;
        QString title;
        std::vector<const char*> buttons;
        std::optional<std::string> footer;
    };
    // Both halted reports have the same states and the same rest. Only the reason differs, and the
    // sync one also carries a question; in the table it alone gets the button "runAudioSync".
    AssistantRunReport fillers = report(Phase::halted, {State::done, State::notRun}, true);
    fillers.halt = AssistantRunReport::Halt::fillers;
    AssistantRunReport sync = report(Phase::halted, {State::done, State::notRun}, true);
    sync.halt = AssistantRunReport::Halt::sync;
    sync.question = "Jetzt Audio Sync öffnen?";
    // "runResume" is expected exactly in the rows built with a rest, and "runStop" only while
    // running. The footer follows the done steps instead, so the two stopped rows differ in both.
    const std::vector<Row> rows{
        {"running",
         report(Phase::running, {State::done, State::running, State::pending}),
         QString::fromUtf8("ABLAUF LÄUFT"),
         {"runStop"},
         "Bearbeiten und Wiedergabe warten, bis der Ablauf fertig ist."},
        {"finished",
         report(Phase::finished, {State::done, State::nothingToDo}),
         QStringLiteral("ABLAUF ERLEDIGT"),
         {"runClose"},
         std::nullopt},
        {"halted at the sync",
         sync,
         QStringLiteral("ABLAUF ANGEHALTEN"),
         {"runAudioSync", "runResume", "runClose"},
         undoFooter},
        {"halted at the fillers",
         fillers,
         QStringLiteral("ABLAUF ANGEHALTEN"),
         {"runResume", "runClose"},
         undoFooter},
        {"stopped with a rest, nothing done",
         report(Phase::stopped, {State::failed, State::notRun}, true),
         QStringLiteral("ABLAUF GESTOPPT"),
         {"runResume", "runClose"},
         std::nullopt},
        {"stopped without a rest",
         report(Phase::stopped, {State::done, State::failed}),
         QStringLiteral("ABLAUF GESTOPPT"),
         {"runClose"},
         undoFooter},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The list is built straight from the report, without open(), so neither a panel nor a
        // real run has a part in what it shows.
        AssistantRunList list(*s, row.report);
        // findChildren() returns the children in order, so the title must stay the first label of
        // the list.
        EXPECT_EQ(list.findChildren<QLabel*>().first()->text(), row.title);
        std::vector<std::string> shown;
        // The names are probed in this fixed order and collected, so the buttons of each table row
        // must be listed in the same order for the vectors to be equal.
        for (const char* name : {"runStop", "runAudioSync", "runResume", "runClose"})
            if (list.findChild<QPushButton*>(QString::fromLatin1(name)))
                shown.push_back(name);
        EXPECT_EQ(shown, std::vector<std::string>(row.buttons.begin(), row.buttons.end()));
        const QStringList footer = shownTexts(&list, "runFooter");
        // shownTexts() leaves out hidden labels, so a footer that is hidden and one that was never
        // made both count as none.
        EXPECT_EQ(footer.isEmpty() ? std::nullopt : std::optional(footer.first().toStdString()), row.footer);
        // The first entry has the id 0 but is numbered "1.", so the number comes from the position
        // and not from the bare id.
        EXPECT_EQ(texts(&list, "runNumber").first(), QStringLiteral("1."));
        EXPECT_EQ(shownTexts(&list, "runQuestion").size(), row.report.question ? 1 : 0);
    }

    // The running step shows the export's fraction while the run's own is absent; a stop of a run
    // without progress changes nothing.
    audioExport(*s).setIsRunning(true);
    audioExport(*s).setFraction(0.4);
    {
        // rows[0] is the running report. The block ends the life of this list before the export is
        // marked as finished, so the next list starts without a fraction.
        AssistantRunList list(*s, rows[0].report);
        auto bars = list.findChildren<QProgressBar*>(QStringLiteral("runFraction"));
        ASSERT_EQ(bars.size(), 1);
        // Thousandths again: the export's 0.4 becomes 400.
        EXPECT_EQ(bars[0]->value(), 400);
        list.findChild<QPushButton*>(QStringLiteral("runStop"))->click();
        EXPECT_FALSE(d().progress.stopRequested());
    }
    audioExport(*s).setIsRunning(false);
    AssistantRunList idle(*s, rows[0].report);
    EXPECT_TRUE(idle.findChildren<QProgressBar*>(QStringLiteral("runFraction")).isEmpty())
        << "a running step without a fraction shows only its spinner";
    int spinners = 0;
    // Other steps may own a spinner that is hidden, so only those not hidden are counted. Of the
    // done, running and pending steps, just the running one may turn.
    for (auto* spinner : idle.findChildren<QProgressBar*>(QStringLiteral("runSpinner")))
        spinners += !spinner->isHidden();
    EXPECT_EQ(spinners, 1);
}

TEST_F(AssistantPanelTest, TwelveLongStepsWrapWithoutClipping) {
    open();
    AssistantRunReport r;
    r.phase = Phase::running;
    std::string line;
    // The piece is 39 characters long, so eight of them give 312, and the cut below brings the
    // line to exactly 300. It is plain ASCII, so cutting by bytes splits no character.
    while (line.size() < 300)
        line += "Lautheit der Spur Moderator angleichen ";
    line.resize(300);
    for (int i = 0; i < 12; ++i)
        r.entries.push_back({i, line, i < 3 ? State::done : State::pending, "Ergebnis " + std::to_string(i)});
    // The report is set on the display directly. The panel rebuilds only when the main queue is
    // drained, so the labels must not be looked up before that.
    d().setReport(r);
    drainMainQueue();
    // Forces the pending layout now. Without it the labels could still have the geometry from
    // before their text was wrapped.
    window->layout()->activate();
    drainMainQueue();
    const auto lines = panel->workArea()->findChildren<QLabel*>(QStringLiteral("runLine"));
    ASSERT_EQ(lines.size(), 12);
    for (QLabel* l : lines) {
        EXPECT_LE(l->geometry().right(), panel->workArea()->width());
        // heightForWidth() is the height the wrapped text needs at the width the label really got;
        // a smaller label would cut off its last lines.
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "clipped";
        // A label that never wraps could pass the check above, so more than two line heights are
        // asked for as well.
        EXPECT_GT(l->height(), l->fontMetrics().lineSpacing() * 2) << "one long line, not wrapped";
    }
}

TEST_F(AssistantPanelTest, HistoryRowsShowTheirOrderAndBringItBack) {
    open();
    EXPECT_FALSE(panel->findChildren<QLabel*>().isEmpty());
    // Finds the label by its text, since it is not looked up by a name. A label that is missing
    // and one that is hidden both give false.
    auto emptyLine = [&] {
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Noch keine Aufträge."))
                return !l->isHidden();
        return false;
    };
    EXPECT_TRUE(emptyLine());
    // 22 orders, numbered 0 to 21, go in, two more than the 20 rows expected below. Success
    // alternates, so both kinds of row are built.
    for (int i = 0; i < 22; ++i)
        d().record("Auftrag " + std::to_string(i) + " 🎙️ Cafe\u0301", i % 2 == 0, "Erledigt.");
    type(QStringLiteral("Spur 1 in Moderator umbenennen"));
    key(Qt::Key_Return);
    ASSERT_TRUE(planShown());
    const auto rows = panel->history()->findChildren<QPushButton*>(QStringLiteral("historyRow"));
    ASSERT_EQ(rows.size(), 20);
    for (auto* row : rows)
        EXPECT_FALSE(row->isHidden());
    EXPECT_FALSE(emptyLine());
    const QStringList shown = shownTexts(panel->history(), "historyText");
    // Newest first: the last order recorded is number 21, and the two oldest are the ones without
    // a row.
    EXPECT_EQ(shown.first(), QString::fromUtf8("Auftrag 21 🎙️ Cafe\u0301"));

    // Typing left the focus in the field. It is taken away here so that the last check proves that
    // the click brings it back.
    panel->field()->clearFocus();
    // The second row from the top is order 20. The click has to reach the display's input and the
    // field alike, and drop the plan shown for the typed order.
    rows[1]->click();
    drainMainQueue();
    EXPECT_EQ(d().input(), "Auftrag 20 🎙️ Cafe\u0301");
    EXPECT_EQ(panel->field()->text(), QString::fromUtf8("Auftrag 20 🎙️ Cafe\u0301"));
    EXPECT_FALSE(d().outcome()) << "the shown plan is dropped";
    EXPECT_TRUE(panel->field()->hasFocus());
}

// A long order shows whole: each row as tall as its wrapped order and message at the column's widths (the
// side column at 1390 and at 1920 pixels), also with a name of one wide character repeated.
TEST_F(AssistantPanelTest, AHistoryRowIsAsTallAsItsWrappedOrder) {
    // This name is 64 characters long, the same count as the wide letters further down, so the two
    // orders differ in how much room a name of that length takes.
    const std::string name = "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1";
    std::string order = "Spur „" + name + "“ stumm schalten, danach die Pausen auf höchstens eine Sekunde kürzen, "
                        "die Füllwörter entfernen, Stille unter minus fünfzig Dezibel entfernen und zum Schluss "
                        "die ganze Folge auf minus sechzehn LUFS normalisieren, bitte sorgfältig und ohne Eile";
    // Cut as a QString, in UTF-16 units: cutting the UTF-8 bytes at 300 could split an umlaut or a
    // quotation mark in the middle.
    order = QString::fromStdString(order).left(300).toStdString();
    std::string wide = "Spur ";
    for (int i = 0; i < 64; ++i)
        wide += "Ｗ";
    wide += " stumm schalten";
    // Recorded before the panel exists, so its first build has to pick up orders that are already
    // in the history.
    d().record(order, true, "Erledigt: " + name + " ist stumm, die Pausen sind gekürzt und die Folge normalisiert.");
    d().record(wide, false, "Keine Spur heißt so.");
    open();
    // One window goes through all three widths, so the heights have to be worked out anew after
    // each resize; a height kept from the narrower width would not show that.
    for (int width : {300, 356, 420}) {
        window->resize(width, 900);
        drainMainQueue();
        const auto rows = panel->history()->findChildren<QPushButton*>(QStringLiteral("historyRow"));
        ASSERT_EQ(rows.size(), 2);
        for (QPushButton* row : rows) {
            ASSERT_FALSE(row->isHidden());
            for (const char* part : {"historyText", "historyMessage"}) {
                auto* label = row->findChild<QLabel*>(QString::fromLatin1(part));
                ASSERT_NE(label, nullptr);
                // Its lines as Qt wraps them at this width, against the height it got.
                const int needed = label->fontMetrics()
                                       .boundingRect(QRect(0, 0, label->width(), 100000),
                                                     Qt::TextWordWrap, label->text())
                                       .height();
                EXPECT_GE(label->height(), needed) << part << " at " << width << ": " << label->text().toStdString();
                // A label can be tall enough and still stick out of its row, so its whole
                // rectangle must also lie inside the row.
                EXPECT_TRUE(row->rect().contains(label->geometry())) << part << " at " << width;
                EXPECT_LE(label->geometry().right(), row->width()) << part << " at " << width;
            }
            EXPECT_LE(row->geometry().right(), panel->history()->width()) << width;
        }
        // Three lines at least: the old rows stopped at two.
        auto* first = rows[0]->findChild<QLabel*>(QStringLiteral("historyText"));
        // The first row is the order recorded last, the one with the wide letters.
        EXPECT_GT(first->height(), first->fontMetrics().lineSpacing() * 3) << width;
    }
}

TEST_F(AssistantPanelTest, APreviewStepsListStandsInPlaceOfTheButtons) {
    // The measurement passes through this latch, which the test releases only at the end, so the
    // preview list is looked at while its work is still held. The lambda has its own shared
    // pointer and keeps the latch alive for as long as the store holds the function.
    auto latch = std::make_shared<HeldWork>();
    d().fillers.measure = [latch](const PodcastCore::Session&, const PodcastCore::FillerSettings&,
                                  const std::filesystem::path&, const std::string&,
                                  AutopilotCore::FillerWordRecognizing*,
                                  const AutopilotCore::PipelineCancellation& cancel,
                                  const std::function<void(double)>& progress) {
        latch->run(cancel, progress);
        PodcastCore::FillerMeasurement m;
        m.words = PodcastCore::FillerMeasurement::Words::none("Test.");
        return m;
    };
    open(assistantPreviewLists());
    type(QString::fromUtf8("Füllwörter entfernen"));
    key(Qt::Key_Return);
    ASSERT_TRUE(planShown());
    EXPECT_TRUE(panel->workArea()->findChild<FillerPreviewList*>());
    EXPECT_FALSE(named(panel->workArea(), "assistantExecute")) << "the list brings its own controls";
    // Without the lists the plan keeps its own buttons.
    window.reset();
    // Nothing is typed again: the plan belongs to the store's display and outlives the window, so
    // the new panel shows it at once, this time with its own buttons.
    open();
    EXPECT_TRUE(named(panel->workArea(), "assistantExecute"));
    latch->release();
    cancelAssistant(*s);
}

TEST_F(AssistantPanelTest, AThousandChangesInOneTurnRebuildOnce) {
    open();
    // open() may already have rebuilt the panel, so the count is compared with this value and not
    // with zero.
    const std::int64_t before = panel->rebuilds();
    for (int i = 0; i < 1000; ++i)
        d().setNotice("Hinweis " + std::to_string(i));
    EXPECT_EQ(panel->rebuilds(), before) << "nothing is rebuilt inside the turn";
    drainMainQueue();
    EXPECT_EQ(panel->rebuilds(), before + 1);
    // The one rebuild shows the last of the 1000 notices, so it reads the state when it runs and
    // not when the first change asked for it.
    EXPECT_EQ(texts(panel, "assistantNotice"), QStringList{QStringLiteral("Hinweis 999")});
}

namespace {

// A language model in a given state that is never asked.
class StateModel final : public Platform::AssistantLanguageModel {
  public:
    Platform::AssistantModelAvailability state = Platform::AssistantModelAvailability::notEligible;
    // Atomic, because the voice may call read() on another thread than the one that checks the
    // count.
    std::atomic<int> reads{0};
    Platform::AssistantModelAvailability availability() const override { return state; }
    std::filesystem::path modelFolder() const override { return "/Modelle"; }
    void prepare() override {}
    PodcastCore::AssistantModelReply read(const std::string&, const PodcastCore::AssistantContext&,
                                          std::chrono::steady_clock::time_point,
                                          const std::atomic<bool>&) override {
        // Counted before the throw, so that a call would show in the test even though it ends like
        // a failed reading.
        ++reads;
        throw std::runtime_error("nicht gefragt");
    }
};

} // namespace

// An order the fixed reader does not know, while no model can read it: the failure and the model's hint at
// once, without a reading; without a model file the panel offers the settings' place for models.
TEST_F(AssistantPanelTest, WithoutAModelTheFailureComesAtOnceAndOffersTheModelSettings) {
    using Platform::AssistantModelAvailability;
    auto model = std::make_shared<StateModel>();
    assistant(*s).voice.setModelEnabled(true);
    assistant(*s).voice.model = model;
    open();
    // Only a missing model can be mended in the settings, so only that state offers the button;
    // the hint itself appears in all three.
    const struct {
        AssistantModelAvailability state;
        bool offered;
    } rows[] = {{AssistantModelAvailability::notEligible, true},
                {AssistantModelAvailability::loading, false},
                {AssistantModelAvailability::needsSystem, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        model->state = row.state;
        type(QStringLiteral("Quaxel bumm fidibus"));
        key(Qt::Key_Return);
        // Checked before the queue is drained: a reading that had been started would show as
        // running here.
        EXPECT_FALSE(d().running());
        drainMainQueue();
        EXPECT_EQ(shownTexts(panel, "modelHint").size(), 1);
        QPushButton* settings = named(panel, "modelSettings");
        ASSERT_EQ(settings != nullptr, row.offered);
        if (settings) {
            EXPECT_EQ(settings->text(), QString::fromUtf8("Spracherkennung in den Einstellungen prüfen …"));
            settings->click();
            drainMainQueue();
            EXPECT_EQ(studioSettings(*s).tab(), StudioSettingsTab::system);
            EXPECT_LE(settings->sizeHint().width(), panel->width());
        }
        // Drops the failure, so that the next row's hint and button come from its own state and
        // are not left over from this one.
        key(Qt::Key_Escape);
        drainMainQueue();
    }
    EXPECT_EQ(model->reads, 0);
}
