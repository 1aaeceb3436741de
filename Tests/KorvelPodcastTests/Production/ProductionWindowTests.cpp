// The production window over a real store: version snapshots in the store's working folder, the
// diagnostics sampling checked against python3's view of this process, the JSON report, the readout texts,
// the status bar's button, the groups panel and the window's tab and close rules.

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Production/DiagnosticsPanel.hpp"
#include "KorvelPodcast/Production/ProductionPanels.hpp"
#include "KorvelPodcast/Production/ProductionWindow.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Store/ProcessDiagnostics.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/Python.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using KorvelPodcast::ProductionDisplay;
using KorvelPodcast::StudioStore;
namespace Production = KorvelPodcast::StudioProduction;
namespace fs = std::filesystem;

namespace {

// Drives the studio's production commands, display and panels against a real store and checks what
// the user would see. A test starts with open(), which makes the store that d() reads its display
// from, so open() has to come first. The commands return while their work is still running; the
// display's busy flag marks that time, and settled() turns the event loop until it clears. Results
// are then read from the display (versions, events, error, tab), from the status line and from the
// session itself. Panels are built on the same store, so a change made through one shows up in the
// others.
class ProductionWindow : public AppTest::StoreTest {
  protected:
    // The title "Folge" is the known starting state: the restore test changes it and looks for it
    // again. The returned reference belongs to the fixture's store member, which d() dereferences.
    StudioStore& open() {
        StudioStore& s = makeStore();
        PodcastCore::Session session = PodcastCore::Session::podcast();
        session.title = "Folge";
        s.setSession(session);
        return s;
    }
    ProductionDisplay& d() { return production(*store); }
    // Returns false when runUntil gives up with the display still busy, which is why callers wrap
    // it in ASSERT_TRUE: checks on half-finished work would only mislead.
    bool settled() {
        return AppTest::runUntil([&] { return !d().busy(); });
    }
    // The reasons in the order the display lists the versions, so one comparison covers number,
    // order and text.
    std::vector<std::string> reasons() {
        std::vector<std::string> out;
        for (const auto& v : d().versions())
            out.push_back(v.reason);
        return out;
    }
};

} // namespace

// Creates a snapshot, changes the session, restores the snapshot and undoes the restore, then adds
// an unreadable file to the same folder and looks at the list in the panel.
TEST_F(ProductionWindow, VersionsAreCreatedListedAndRestoredAsOneUndoStep) {
    StudioStore& s = open();
    // An empty reason is stored as "Manuell", as the listed reasons show below.
    Production::createVersion(s, "");
    // Checked before the event loop turns: the command itself must set both flags, so that nothing
    // else can start between the call and the work.
    EXPECT_TRUE(d().busy());
    EXPECT_TRUE(s.isBusy());
    ASSERT_TRUE(settled());
    EXPECT_EQ(studioStatus(s).status(), "Sicherungsstand angelegt.");
    EXPECT_FALSE(s.isBusy());
    ASSERT_EQ(reasons(), (std::vector<std::string>{"Manuell"}));
    EXPECT_EQ(d().events().back().code, "backup.manual");
    const Base::UUID first = d().versions().front().id;
    // A copy from before the change; its duration bounds the cursor expected after the restore.
    const PodcastCore::Session kept = s.session();

    PodcastCore::Session changed = s.session();
    changed.title = "Später";
    s.setSession(changed);
    // One hour at 48 kHz, 172,800,000 frames: a position that may lie beyond the end of the
    // restored session.
    s.setCursor(48'000 * 3600);
    recoveryQueue->advance(2); // the safety snapshot is the newer one
    Production::restoreVersion(s, first);
    ASSERT_TRUE(settled());
    EXPECT_EQ(studioStatus(s).status(),
              "Sicherungsstand wiederhergestellt · Rückgängig verfügbar · Projekt sichern.");
    EXPECT_EQ(s.session().title, "Folge");
    // The restore pulls the cursor back to the end of the restored session if it stood beyond it,
    // and otherwise leaves it where it was.
    EXPECT_EQ(s.cursor(), std::min<std::int64_t>(kept.duration(), 48'000 * 3600));
    // Newest first: before replacing the session, the restore took a snapshot of its own, so the
    // changed state is kept on disk as well as in the undo history.
    EXPECT_EQ(reasons(), (std::vector<std::string>{"Vor Wiederherstellung", "Manuell"}));
    // A single undo must bring the changed title back; a restore made of several undo steps would
    // still show an intermediate state here.
    s.undo();
    EXPECT_EQ(s.session().title, "Später");

    // A damaged snapshot file is listed, marked and cannot be restored.
    const std::string folder = PodcastCore::ProjectVersions::folder(s.workRoot(), true);
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the reload reads the folder. The text is cut-off JSON under a valid snapshot name.
    std::ofstream(folder + "/" + Base::UUID::random().text() + ".json") << "{kaputt";
    const QLocale systemLocale;
    // An American default locale would turn a date formatted through QLocale's default into
    // another order; the German pattern below then fails.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    KorvelPodcast::VersionsPanel panel(s);
    Production::reloadVersions(s);
    // The panel follows the busy flag: a second reload cannot be started while the first is
    // running.
    EXPECT_FALSE(panel.reloadButton()->isEnabled());
    ASSERT_TRUE(settled());
    // Two readable snapshots plus the damaged one, which is listed last although its file is the
    // newest.
    ASSERT_EQ(panel.list()->count(), 3);
    QListWidgetItem* damaged = panel.list()->item(2);
    EXPECT_TRUE(damaged->text().contains(QStringLiteral("Beschädigt")));
    // The others carry their time in the app's German form, under any system locale.
    static const QRegularExpression german(QStringLiteral("\\n\\d\\d\\.\\d\\d\\.20\\d\\d, \\d\\d:\\d\\d$"));
    EXPECT_TRUE(german.match(panel.list()->item(0)->text()).hasMatch()) << panel.list()->item(0)->text().toStdString();
    // The default locale is global to the process, so later tests would inherit the American one.
    QLocale::setDefault(systemLocale);
    damaged->setSelected(true);
    EXPECT_FALSE(panel.restoreButton()->isEnabled());
    panel.list()->item(1)->setSelected(true);
    EXPECT_TRUE(panel.restoreButton()->isEnabled());
}

// Two failures that must not be mistaken for a failed snapshot: a list that arrives after the work
// folder changed, and a copy into the project that cannot be written.
TEST_F(ProductionWindow, ProjectSwitchesAndMirrorFailuresReachTheErrorLine) {
    StudioStore& s = open();
    const std::string root = s.workRoot();
    Production::createVersion(s, "Erster");
    ASSERT_TRUE(settled());
    ASSERT_EQ(d().versions().size(), 1u);

    // A list loaded for a folder no longer open is dropped.
    Production::reloadVersions(s);
    // The reload has started but its result has not been delivered, since the event loop has not
    // turned yet. The folder is compared on delivery and no longer matches.
    s.setWorkRoot(home.home + "/anderes");
    ASSERT_TRUE(settled());
    EXPECT_EQ(d().error(), std::optional<std::string>(Production::projectSwitched));
    EXPECT_EQ(d().versions().size(), 1u);
    // Back to the folder that holds the first snapshot and that the mirror below is set up for.
    s.setWorkRoot(root);

    // Only the mirror into the project copy fails (a file where its folder should be): the snapshot counts.
    const std::string blocker = home.home + "/blocker";
    std::ofstream(blocker) << "x";
    // No folder can be created below a regular file, so the mirror fails whatever the user's
    // permissions are.
    s.recoveryWriter()->setArchiveDestination(blocker + "/Kopie", root);
    // The message of the project switch is still set; left there, the wait for an error below
    // would end at once on the wrong text.
    d().setError(std::nullopt);
    // The first snapshot left the same success text behind. Overwriting it proves that the second
    // one wrote it again.
    studioStatus(s).setStatus("vorher");
    recoveryQueue->advance(2); // a later snapshot lists first
    Production::createVersion(s, "Zweiter");
    ASSERT_TRUE(settled());
    // The mirror may report after the busy flag has cleared, so its error gets a wait of its own.
    EXPECT_TRUE(AppTest::runUntil([&] { return d().error().has_value(); }));
    EXPECT_EQ(studioStatus(s).status(), "Sicherungsstand angelegt.");
    // rfind from position 0 tests for a prefix; what follows the prefix is the failure's own text
    // and is not fixed here.
    EXPECT_EQ(d().error().value_or("").rfind("Lokaler Sicherungsstand vorhanden; Projektkopie: ", 0), 0u);
    EXPECT_EQ(d().versions().front().reason, "Zweiter");
}

// Memory and disk are compared with values python3 reads for the same process and folder; the CPU
// load is compared with the time that two spinning threads measured for themselves.
TEST_F(ProductionWindow, SamplesAgreeWithPythonAndTwoBusyThreadsReadAbout200) {
    StudioStore& s = open();
    // Taken before python3 starts, so both readings lie close together; the 1 % tolerance covers
    // what changes in between.
    const auto sample = KorvelPodcast::ProcessDiagnostics::sample(s.workRoot(), 0, 0, nullptr, nullptr);
    // The second field of statm is the resident size in pages, hence the factor of the page size.
    // f_bavail counts the blocks an unprivileged user can still fill, which is less than f_bfree
    // where the file system holds a reserve.
    const std::string out = TestSupport::runPython(R"PY(
import os, sys
r = open('/proc/' + sys.argv[1] + '/statm').read().split()[1]
v = os.statvfs(sys.argv[2])
print(int(r)*os.sysconf('SC_PAGE_SIZE'), v.f_bavail*v.f_frsize)
)PY",
                                                   {std::to_string(getpid()), s.workRoot()})
                                .output;
    std::istringstream fields(out);
    double memory = 0, disk = 0;
    ASSERT_TRUE(fields >> memory >> disk) << out;
    EXPECT_NEAR(static_cast<double>(sample.memoryBytes), memory, memory * 0.01);
    ASSERT_TRUE(sample.freeDiskBytes);
    EXPECT_NEAR(static_cast<double>(*sample.freeDiskBytes), disk, disk * 0.01);
    // No devices were passed in, so the sample must leave the input unset and not describe an
    // empty one.
    EXPECT_FALSE(sample.input);
    // A folder that does not exist gives no free space at all, not zero, which would read as a
    // full disk.
    EXPECT_FALSE(
        KorvelPodcast::ProcessDiagnostics::sample("/nicht/da", 0, 0, nullptr, nullptr).freeDiskBytes);

    // The threads read their own CPU clocks: on a loaded machine they get less than two cores, and the
    // sample must report what they got, not 200.
    std::atomic<bool> stop{false};
    std::atomic<double> spent{0};
    auto spin = [&] {
        // volatile forces each multiplication to be carried out; otherwise the compiler could drop
        // the loop's work.
        volatile double x = 1;
        while (!stop.load(std::memory_order_relaxed))
            x = x * 1.0000001 + 1e-9;
        timespec used{};
        // The clock belongs to the calling thread, so it has to be read in here, as the thread's
        // last act, and not after the join.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        spent.fetch_add(static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9);
    };
    // Taken before the threads start, with its counterpart after both joins, so all of their CPU
    // time falls between the two samples.
    const auto before = KorvelPodcast::ProcessDiagnostics::sample(s.workRoot(), 0, 0, nullptr, nullptr);
    std::thread a(spin), b(spin);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    stop = true;
    a.join();
    b.join();
    const auto after = KorvelPodcast::ProcessDiagnostics::sample(s.workRoot(), 0, 0, nullptr, nullptr);
    const auto load = after.cpuPercent(before);
    ASSERT_TRUE(load);
    // Percent of one core: two threads with 0.8 s each in a window of 0.8 s give 1.6 / 0.8 * 100 =
    // 200, and 100 if the machine gave them half of that. A load divided by the number of cores
    // would fall below the lower bound that follows.
    const double threads = spent.load() / (after.uptime - before.uptime) * 100;
    EXPECT_GT(threads, 20) << "the busy threads hardly ran";
    EXPECT_GE(*load, threads - 2); // the rest of the process only adds
    EXPECT_LT(*load, threads + 30);
    EXPECT_LT(*load, 230);
    // uname ends its output with a newline, which is cut off before comparing.
    EXPECT_EQ(
        KorvelPodcast::ProcessDiagnostics::architecture(),
        TestSupport::commandOutput("uname -m").substr(0, TestSupport::commandOutput("uname -m").size() - 1));
}

// Fills the display beyond the report's limits, exports it and lets python3 read the file, so the
// JSON is judged by a parser other than the one in the program.
TEST_F(ProductionWindow, TheReportIsSortedDatedLimitedAndWithoutPaths) {
    StudioStore& s = open();
    PodcastCore::Session session = s.session();
    session.title = "Geheimer Titel";
    s.setSession(session);
    // 50 more than the report holds: it must keep 200 and end with test.event.249, so the oldest
    // are the ones dropped.
    for (int i = 0; i < 250; ++i)
        d().event("test.event." + std::to_string(i));
    std::string notes;
    for (int i = 0; i < 20'000; ++i)
        notes += "😀";
    // Each character takes four bytes in UTF-8 and two units in UTF-16. The report must hold
    // 10,000 whole characters; a limit counted in bytes would leave 2,500, one counted in UTF-16
    // units 5,000.
    d().setNotes(notes);
    d().setSample(KorvelPodcast::ProcessDiagnostics::sample(s.workRoot(), 0, 0, nullptr, nullptr));

    // A cancelled panel writes nothing and says nothing.
    prompts->choose({});
    studioStatus(s).setStatus("vorher");
    Production::exportDiagnostics(s);
    AppTest::drainMainQueue();
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_FALSE(d().error());

    const std::string file = home.home + "/Brisolette-Pro-Diagnose.json";
    prompts->choose({file});
    Production::exportDiagnostics(s);
    ASSERT_TRUE(
        AppTest::runUntil([&] { return studioStatus(s).status() == "Diagnosebericht lokal exportiert."; }));
    // The hook receives the keys of each object, nested ones too, in the order of the file, which
    // a plain dict comparison would not test. With InOutput a failed assertion lands in the
    // compared text and so shows up in the test's message.
    const std::string check =
        TestSupport::runPython(R"PY(
import json,sys,re
text=open(sys.argv[1]).read()
def hook(pairs):
    keys=[k for k,_ in pairs]
    assert keys==sorted(keys), keys
    return dict(pairs)
r=json.loads(text, object_pairs_hook=hook)
assert all(re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ', e['date']) for e in r['events'])
print(len(r['events']), r['events'][-1]['code'], len(r['notes']), r['transport'], r['architecture'],
      sys.argv[2] in text, 'Geheimer' in text, 'playbackDelayCompensationFrames' in r)
)PY",
                               {file, s.workRoot()}, TestSupport::PythonErrors::InOutput)
            .output;
    EXPECT_EQ(check, "200 test.event.249 10000 stopped " + KorvelPodcast::ProcessDiagnostics::architecture() +
                         " False False False\n");

    // A destination that cannot be written shows the error and leaves the status line.
    prompts->choose({file + "/unter.json"});
    // The successful export left its own text in the status line; the marker shows whether the
    // failed one touches it. Its destination lies below the report just written, a regular file.
    studioStatus(s).setStatus("vorher");
    Production::exportDiagnostics(s);
    ASSERT_TRUE(AppTest::runUntil([&] { return d().error().has_value(); }));
    EXPECT_EQ(studioStatus(s).status(), "vorher");
}

// Walks the readout from no sample to a full one and fixes its rounding, units and the zeroed
// template used for its width.
TEST_F(ProductionWindow, ReadoutTextsAreGermanAndTheirTemplateKeepsTheWidth) {
    StudioStore& s = open();
    using Texts = KorvelPodcast::DiagnosticStatusTexts;
    // Without a sample the parts for memory and disk are left out, not shown as dashes.
    EXPECT_EQ(Texts::of(d()).row(), "CPU –");
    PodcastCore::DiagnosticDevice in;
    in.name = "Interface";
    in.rate = 48'000;
    in.buffer = 256;
    in.outputLatencyMS = 5.25;
    // One byte above 3 * 1,048,576 must still read 3 MB, so memory counts in binary units without
    // rounding up; the 10,000,000,000 bytes of disk read 10,0 GB, so the disk counts in decimal
    // ones.
    d().setSample(PodcastCore::DiagnosticSample::make(Base::Date::now(), 1, 1, 3 * 1'048'576 + 1,
                                                      10'000'000'000, in, std::nullopt));
    Texts texts = Texts::of(d());
    EXPECT_EQ(texts.row(), "CPU –   RAM 3 MB   frei 10,0 GB");
    d().setCPU(7.2);
    // The failure part joins the row with the first failure; the row above, at zero failures, has
    // none.
    d().countCaptureFailure();
    texts = Texts::of(d());
    EXPECT_EQ(texts.cpu, "CPU 7 %");
    EXPECT_EQ(texts.failures, std::optional<std::string>("REC-Fehler 1"));
    // Every digit becomes 0 while the number of digits stays: 10,0 turns into 00,0 and 7 into 0.
    // The template changes only when a figure gains or loses a digit, not with each new value.
    EXPECT_EQ(texts.templated().row(), "CPU 0 %   RAM 0 MB   frei 00,0 GB   REC-Fehler 0");
    // The input latency was never set and shows as a dash; 5.25 ms is cut to 5,2.
    EXPECT_EQ(
        KorvelPodcast::DiagnosticText::device(in, "Eingang"),
        std::optional<std::string>("Eingang: Interface · 48000 Hz · 256 Samples · Latenz In – / Out 5,2 ms"));
    // 10 GB free at 48 kHz on one channel: 46,875 s.
    EXPECT_EQ(KorvelPodcast::DiagnosticText::recordingEstimate(s),
              std::optional<std::string>("Speichervorrat ca. 13,0 Stunden PCM (inkl. Reserve)"));

    KorvelPodcast::DiagnosticsPanel panel(s);
    EXPECT_TRUE(panel.deviceText().contains(QStringLiteral("Eingang: Interface")));
    panel.notes()->setPlainText(QStringLiteral("Notiz"));
    EXPECT_EQ(d().notes(), "Notiz");
}

// Ctrl+V in the notes with a clipboard that holds nothing (none owned it since login) crashed the studio in
// Qt's paste; the notes take the clipboard's text and leave out what has none.
TEST_F(ProductionWindow, TheNotesPasteTextAndAnEmptyClipboardLeavesThem) {
    StudioStore& s = open();
    KorvelPodcast::DiagnosticsPanel panel(s);
    QPlainTextEdit* notes = panel.notes();
    notes->setPlainText(QStringLiteral("Notiz"));
    // setPlainText leaves the cursor at the start, where the pasted text would land in front of
    // the word.
    notes->moveCursor(QTextCursor::End);
    // The clipboard takes ownership of the mime data, here and below, so the test must not delete
    // it.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    notes->paste();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Notiz"));
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>fett</b>"));
    // The two formats say different things on purpose: the result shows which of them the notes
    // took.
    rich->setText(QStringLiteral(" und mehr"));
    QGuiApplication::clipboard()->setMimeData(rich);
    notes->paste();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Notiz und mehr"));
    EXPECT_EQ(d().notes(), "Notiz und mehr");
}

// The button lives on the test's stack and survives the store, as its click at the end requires.
TEST_F(ProductionWindow, TheStatusButtonOpensTheDiagnosticsTabWhileTheStoreLives) {
    StudioStore& s = open();
    KorvelPodcast::DiagnosticStatusButton button(s);
    d().setCPU(7.2);
    // The load was set after the button was built, so the readout follows the display and is not a
    // copy from its construction.
    EXPECT_EQ(button.readout()->texts().cpu, "CPU 7 %");
    button.click();
    EXPECT_TRUE(d().isPresented());
    EXPECT_EQ(d().tab(), 3);
    // The status bar may outlive the store: a click then reaches nothing.
    store.reset();
    // From here on d() must not be called: it dereferences the store that was just reset.
    button.click();
}

// Opening, changing tabs and closing, with the busy flag as the lock: a running reload holds the
// window open against both the button and Escape.
TEST_F(ProductionWindow, TheWindowOpensOnItsTabReloadsOnlyTabZeroAndHoldsWhileBusy) {
    StudioStore& s = open();
    s.setIsRecording(true);
    Production::showProduction(s, 1);
    // Recording blocks the window; the same call succeeds as soon as recording has ended.
    EXPECT_FALSE(d().isPresented());
    s.setIsRecording(false);

    Production::showProduction(s, 1);
    EXPECT_TRUE(d().isPresented());
    EXPECT_FALSE(d().busy()); // no reload for tab 1
    KorvelPodcast::ProductionSheet sheet(s, nullptr);
    EXPECT_TRUE(qobject_cast<KorvelPodcast::GroupsPanel*>(sheet.content()));
    // A stale message: changing the tab must clear it.
    d().setError(std::string("alt"));
    sheet.tabs()->button(0)->click();
    EXPECT_FALSE(d().error());
    // The click starts the reload directly, so the checks up to settled() see the window in its
    // locked state.
    EXPECT_TRUE(d().busy()); // tab 0 reloads
    EXPECT_TRUE(qobject_cast<KorvelPodcast::VersionsPanel*>(sheet.content()));
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    sheet.reject(); // Escape while busy
    EXPECT_TRUE(d().isPresented());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(sheet.closeButton()->isEnabled());
    // A tab number beyond the last one falls back to the diagnostics.
    d().setTab(7);
    EXPECT_TRUE(qobject_cast<KorvelPodcast::DiagnosticsPanel*>(sheet.content()));
    sheet.closeButton()->click();
    EXPECT_FALSE(d().isPresented());
}

// A name wider than the panel's columns: the group's button and the track's toggle show it elided, the whole
// name in the tooltip, and nothing scrolls sideways.
TEST_F(ProductionWindow, GroupsPanelElidesWideNames) {
    StudioStore& s = open();
    QString wide;
    for (int i = 0; i < 64; ++i)
        wide += QChar(0xFF37); // "Ｗ"
    PodcastCore::Session next = s.session();
    next.tracks[1].name = wide.toStdString();
    next.tracks[2].name = "Gast\tmit Tabulator & Steuerzeichen";
    s.setSession(next);
    // The selected tracks become the members of the group created below.
    s.selection().setSelectedTracks({next.tracks[0].id, next.tracks[1].id});
    KorvelPodcast::GroupsPanel panel(s);
    panel.resize(640, 420);
    // Geometry and scroll bar visibility are meaningful only for a widget that has been shown and
    // laid out.
    panel.show();
    panel.newButton()->click();
    panel.nameField()->setText(wide);
    panel.saveButton()->click();
    ASSERT_EQ(s.session().editGroups.size(), 1u);
    // Updates queued by the save run first, then Qt's layout events; measured earlier, the buttons
    // could still have their old sizes.
    AppTest::drainMainQueue();
    QApplication::processEvents();

    auto* listed = qobject_cast<QPushButton*>(panel.groupButtons()->itemAt(1)->widget());
    ASSERT_TRUE(listed);
    QCheckBox* toggle = nullptr;
    QCheckBox* tabbed = nullptr;
    // The toggles are found by their accessible name, which stays whole while the visible text is
    // elided. In that name the tab has already become a space.
    for (int i = 0; i < panel.trackToggles()->count(); ++i)
        if (auto* box = qobject_cast<QCheckBox*>(panel.trackToggles()->itemAt(i)->widget())) {
            if (box->accessibleName() == wide)
                toggle = box;
            if (box->accessibleName() == QStringLiteral("Gast mit Tabulator & Steuerzeichen"))
                tabbed = box;
        }
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(tabbed);
    // The casts give the braced list a single element type; the two pointers differ in class
    // otherwise.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(listed), static_cast<QAbstractButton*>(toggle)}) {
        EXPECT_TRUE(b->text().endsWith(QChar(0x2026))) << b->text().toStdString();
        EXPECT_EQ(b->toolTip(), wide);
        const QWidget* box = b->parentWidget();
        EXPECT_LE(b->geometry().right(), box->width()) << b->text().toStdString();
        // The text as the style draws it fits the button's width.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width());
    }
    for (auto* area : panel.findChildren<QScrollArea*>())
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "a sideways scroll bar";
    // Qt reads a single & in a button's text as the mark of a shortcut letter, so a literal one
    // has to be doubled.
    EXPECT_EQ(tabbed->text(), QStringLiteral("Gast mit Tabulator && Steuerzeichen")) << "one line, & as it is";
}

// One group's life through the form: created from the selection, changed in place, protected while
// the store is busy, then removed.
TEST_F(ProductionWindow, GroupsPanelCreatesSavesAndRemovesOnlyWhileEditing) {
    StudioStore& s = open();
    const auto tracks = s.session().tracks;
    s.selection().setSelectedTracks({tracks[0].id, tracks[1].id});
    KorvelPodcast::GroupsPanel panel(s);
    // The panel is never shown here, so isVisible would be false for everything; isVisibleTo asks
    // whether the button would appear with its panel.
    EXPECT_FALSE(panel.removeButton()->isVisibleTo(&panel));
    panel.newButton()->click();
    panel.saveButton()->click();
    ASSERT_EQ(s.session().editGroups.size(), 1u);
    // No name was typed, so the form's default is used.
    EXPECT_EQ(s.session().editGroups[0].name, "Schnittgruppe");
    EXPECT_EQ(s.session().editGroups[0].audioTracks, (std::vector<Base::UUID>{tracks[0].id, tracks[1].id}));
    EXPECT_TRUE(panel.removeButton()->isVisibleTo(&panel));
    panel.lockedBox()->setChecked(true);
    panel.enabledBox()->setChecked(false);
    panel.saveButton()->click(); // the same group again
    // Still one group: the form remembers which one it holds, and saving updates that one.
    ASSERT_EQ(s.session().editGroups.size(), 1u);
    auto* listed = qobject_cast<QPushButton*>(panel.groupButtons()->itemAt(1)->widget());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->text(), QStringLiteral("Schnittgruppe [gesperrt] (aus)"));

    // While editing is blocked, removing is off and the form keeps the group.
    s.setIsBusy(true);
    EXPECT_FALSE(panel.removeButton()->isEnabled());
    EXPECT_FALSE(panel.saveButton()->isEnabled());
    // Qt ignores click() on a disabled button, so the group and the form must be unchanged
    // afterwards.
    panel.removeButton()->click();
    EXPECT_TRUE(panel.loaded());
    s.setIsBusy(false);
    panel.removeButton()->click();
    EXPECT_TRUE(s.session().editGroups.empty());
    EXPECT_FALSE(panel.loaded());

    // A refused save shows its reason in the window's error line.
    panel.nameField()->setText(QStringLiteral("   "));
    // A name of nothing but spaces is refused, and the message has nothing after its colon.
    panel.saveButton()->click();
    EXPECT_EQ(d().error(), std::optional<std::string>("Ungültige Schnittgruppe: "));
}
