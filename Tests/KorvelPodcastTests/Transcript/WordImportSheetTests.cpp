// The Word import sheet offscreen: which rows and buttons show for a failed import, a plan without a round
// and a round, the busy row and its "Abbrechen", Return and Escape, the history's order and approval
// rules, the boundary label's signs under a German locale, and every dismissal pausing playback and cleaning
// the cut audition.

#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/CustomerRevisionCommands.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcast/Transcript/WordImportSheet.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCoreTests/Review/CustomerRoundFixtures.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

using KorvelPodcast::StudioStore;
using KorvelPodcast::presentWordImport;
using KorvelPodcast::WordImportSheet;
namespace fs = std::filesystem;

namespace {

// Compares the whole text and skips labels that were hidden themselves. A label inside a window
// that is not on screen still counts, because isHidden reads the widget's own flag and not its
// parents' visibility.
bool hasLabel(const QWidget& w, const std::string& text) {
    for (auto* label : w.findChildren<QLabel*>())
        if (label->text().toStdString() == text && !label->isHidden())
            return true;
    return false;
}

// Looks the button up by object name at any depth and returns null when there is none, so callers
// that dereference the result rely on the button existing.
QPushButton* named(const QWidget& w, const char* name) {
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Shown and not hidden: the sheet itself is not mapped offscreen, so visibility is asked of the flag.
bool shown(const QWidget* w) {
    // A null pointer counts as not shown, so EXPECT_FALSE(shown(...)) holds both for a button that
    // was never built and for one that is hidden.
    return w != nullptr && !w->isHidden();
}

class ImportSheet : public AppTest::StoreTest {
  protected:
    // Source of both the session and the proposals. Proposals must come from this same bench, so
    // that their track IDs match tracks in the session that open() loads.
    CustomerRoundFixtures::Bench bench;

    // Makes the store and loads the bench's session into it. Call it before building a sheet,
    // which reads its content through the store.
    StudioStore& open() {
        StudioStore& s = makeStore();
        s.setSession(bench.studio.session);
        return s;
    }
};

// A session with a real asset on the null device, so that playback runs.
class ImportSheetPlaying : public EditTest::StoreFixture {};

} // namespace

TEST(WordImportSheetLabel, TheBoundarySignFollowsTheValueUnderAGermanLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        std::int64_t start, end, suggestedStart, suggestedEnd;
        std::string label;
    };
    // The differences are in frames, 48 to the millisecond: 47975 − 48000 = −25 frames gives −0,52
    // ms, and 96048 − 96000 = 48 frames gives +1,00 ms. A zero difference keeps a sign too, minus
    // at the start and plus at the end. The minus is the typographic character, not the ASCII
    // hyphen.
    const std::vector<Case> cases = {
        {48000, 96000, 47975, 96048, "Leisere Grenzen verwenden · Anfang −0,52 ms / Ende +1,00 ms"},
        // The start moved later and the end earlier: one sign each, never "−-".
        {48000, 96000, 48025, 95952, "Leisere Grenzen verwenden · Anfang +0,52 ms / Ende −1,00 ms"},
        {48000, 96000, 48000, 96000, "Leisere Grenzen verwenden · Anfang −0,00 ms / Ende +0,00 ms"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordImportSheet::boundaryLabel(c.start, c.end, c.suggestedStart, c.suggestedEnd), c.label);
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards. A mismatch above does not skip this, since EXPECT_EQ lets the test go on.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(ImportSheet, AFailedImportShowsTheErrorAnEmptyListAndOnlyFilesAndClose) {
    StudioStore& s = open();
    auto& display = wordImport(s);
    display.setError("Bitte ein bis acht Word-Dateien wählen.");
    WordImportSheet sheet(s, nullptr);
    EXPECT_TRUE(hasLabel(sheet, "Bitte ein bis acht Word-Dateien wählen."));
    EXPECT_TRUE(hasLabel(sheet, "Keine vollständig gelöschte Passage gefunden."));
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this count. Whatever follows the count is left open.
    EXPECT_EQ(sheet.findChild<QLabel*>("wordImportSelection")
                  ->text()
                  .toStdString()
                  .rfind("Ausgewählt: 0 von 0.", 0),
              0u);
    EXPECT_TRUE(shown(named(sheet, "wordImportFiles")));
    EXPECT_TRUE(shown(named(sheet, "wordImportClose")));
    EXPECT_FALSE(shown(named(sheet, "wordImportAnalyze")));
    EXPECT_FALSE(shown(named(sheet, "wordImportSave")));
    EXPECT_FALSE(shown(named(sheet, "wordImportApply")));
}

TEST_F(ImportSheet, PlanRoundAndProposalRowsFollowTheDisplay) {
    StudioStore& s = open();
    auto& display = wordImport(s);
    auto cut = CustomerRoundFixtures::Bench::proposal({bench.plain(1)});
    auto legacy = CustomerRoundFixtures::Bench::proposal({bench.plain(3)});
    legacy.tokens[0].assetID.reset();      // no anchor: cannot be applied
    legacy.trackID = Base::UUID::random(); // a deleted track
    // The order given here is the row order below: index 0 is the applicable cut, index 1 the
    // legacy proposal.
    auto round = bench.round({cut, legacy});
    display.setPlan(round.documents[0].plan);
    display.setSelected({cut.id});
    const QString hebrew = QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD");
    bool hebrewTrack = false;
    {
        // The session is copied, changed and set back as a whole, so the new name reaches the
        // store through setSession.
        PodcastCore::Session renamed = s.session();
        for (auto& t : renamed.tracks)
            if (t.id == cut.trackID) {
                t.name = hebrew.toStdString();
                hebrewTrack = true;
            }
        s.setSession(renamed);
        // Plan and selection are set again after the session change, so the sheet's input does not
        // depend on what setSession does to them.
        display.setPlan(round.documents[0].plan);
        display.setSelected({cut.id});
    }
    // Without a track matching the cut, nothing would have been renamed and the check on the
    // isolated name would fail for a misleading reason.
    ASSERT_TRUE(hebrewTrack);

    {
        // A plan without a round: no save, apply shown, no document names or task rows.
        WordImportSheet sheet(s, nullptr);
        EXPECT_FALSE(shown(named(sheet, "wordImportSave")));
        EXPECT_TRUE(shown(named(sheet, "wordImportApply")));
        // In a dialog the default button is the one that Return presses, so Return applies the
        // plan.
        EXPECT_TRUE(named(sheet, "wordImportApply")->isDefault());
        EXPECT_FALSE(hasLabel(sheet, "Kunde Ä.docx"));
        const auto checks = sheet.findChildren<QCheckBox*>("wordImportProposalCheck");
        // Asserted rather than expected, because the lines below index both rows.
        ASSERT_EQ(checks.size(), 2);
        EXPECT_TRUE(checks[0]->isChecked());
        EXPECT_TRUE(checks[0]->isEnabled());
        EXPECT_FALSE(checks[1]->isEnabled());
        // No track has the random ID of the legacy proposal, so its row falls back to the plain
        // word "Spur" instead of a name.
        EXPECT_TRUE(checks[1]->text().startsWith(QStringLiteral("Spur · ")));
        // A Hebrew track name is isolated, so that the range after it keeps its order.
        EXPECT_TRUE(checks[0]->text().startsWith(QChar(0x2068) + hebrew + QChar(0x2069) + QStringLiteral(" · ")))
            << checks[0]->text().toStdString();
        const auto originals = sheet.findChildren<QPushButton*>("wordImportOriginal");
        // The legacy row still offers its original, although it can neither be ticked nor offer
        // the "before" button.
        EXPECT_TRUE(originals[1]->isEnabled());
        EXPECT_FALSE(sheet.findChildren<QPushButton*>("wordImportBefore")[1]->isEnabled());
    }
    round.tasks = {
        PodcastCore::CustomerReviewTask::make("Kunde Ä.docx", "", "Bitte prüfen", std::nullopt, 0, 0, {})};
    display.setRevision(round);
    WordImportSheet sheet(s, nullptr);
    EXPECT_TRUE(shown(named(sheet, "wordImportSave")));
    EXPECT_TRUE(hasLabel(sheet, "Kunde Ä.docx"));
    EXPECT_TRUE(hasLabel(sheet, "Bitte prüfen"));
    EXPECT_EQ(sheet.findChildren<QWidget*>("wordImportTask").size(), 1);

    // Unticking reaches the display.
    sheet.findChildren<QCheckBox*>("wordImportProposalCheck")[0]->setChecked(false);
    // The selection held just the cut's ID, so clearing that one tick leaves it empty.
    EXPECT_TRUE(display.selected().empty());
}

TEST_F(ImportSheet, WhileBusyNoDismissalAndCancelOnlyForACheckOrAnAudition) {
    StudioStore& s = open();
    auto& display = wordImport(s);
    display.setIsPresented(true);
    WordImportSheet sheet(s, nullptr);
    // Set after the sheet was built, so the sheet has to follow the store's change while it is
    // open.
    s.setIsBusy(true);
    EXPECT_FALSE(named(sheet, "wordImportClose")->isEnabled());
    EXPECT_FALSE(shown(named(sheet, "wordImportCancel")));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(display.isPresented());
    // Being busy alone offers no cancel button; it appears once there is a cancellation object for
    // it to act on.
    display.setAnalysisCancellation(std::make_shared<AutopilotCore::PipelineCancellation>());
    EXPECT_TRUE(shown(named(sheet, "wordImportCancel")));
    named(sheet, "wordImportCancel")->click();
    // The click marks the shared object as cancelled, and the display still holds it. The test
    // itself then ends the busy state.
    EXPECT_TRUE(display.analysisCancellation()->isCancelled());
    display.setAnalysisCancellation(nullptr);
    s.setIsBusy(false);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(display.isPresented());
}

TEST_F(ImportSheet, EveryDismissalCleansTheCutAuditionAndItsFolder) {
    StudioStore& s = open();
    auto& display = wordImport(s);
    QWidget window;
    // Ties the display to the window: from here on setIsPresented(true) creates a sheet as a child
    // of the window, where findChild picks it up.
    presentWordImport(s, &window);
    for (int way = 0; way < 2; ++way) {
        // The random part of the name keeps parallel or repeated runs from meeting in the same
        // folder.
        const fs::path folder = fs::temp_directory_path() / ("korvel-cut-" + Base::UUID::random().text());
        fs::create_directory(folder);
        display.setIsPresented(true);
        auto* sheet = window.findChild<WordImportSheet*>();
        ASSERT_NE(sheet, nullptr);
        display.cutAudition.emplace();
        display.cutAudition->setFolder(folder);
        if (way == 0)
            named(*sheet, "wordImportClose")->click();
        else
            sheet->reject(); // the window's close box and Escape
        EXPECT_FALSE(display.isPresented());
        EXPECT_FALSE(display.cutAudition);
        EXPECT_FALSE(fs::exists(folder)) << way;
        // No event loop runs here, so pending deleteLater calls are carried out by hand. Otherwise
        // findChild could return the sheet of the first pass during the second.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ImportSheetPlaying, EveryDismissalPausesPlayback) {
    StudioStore& s = open({{{1, 0, EditTest::assetFrames}}});
    auto& display = wordImport(s);
    QWidget window;
    presentWordImport(s, &window);
    for (int way = 0; way < 2; ++way) {
        display.setIsPresented(true);
        auto* sheet = window.findChild<WordImportSheet*>();
        ASSERT_NE(sheet, nullptr);
        s.playPause();
        // Playback must really be running first, or the check for a pause below would pass without
        // proving anything. The status text explains a failed start.
        ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
        if (way == 0)
            named(*sheet, "wordImportClose")->click();
        else
            sheet->reject();
        EXPECT_FALSE(display.isPresented()) << way;
        EXPECT_FALSE(s.isPlaying()) << way;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ImportSheet, TheHistoryListsNewestFirstAndApprovesOnlyDecidedAppliedRounds) {
    StudioStore& s = open();
    auto older = bench.round({});
    older.tasks = {
        PodcastCore::CustomerReviewTask::make("Kunde Ä.docx", "Kundin", "Alt", std::nullopt, 0, 0, {})};
    auto newer = bench.round({});
    newer.state = PodcastCore::CustomerReviewState::applied;
    newer.appliedCuts = 2;
    newer.tasks = {
        PodcastCore::CustomerReviewTask::make("Kunde Ä.docx", "Kundin", "Neu", std::nullopt, 0, 0, {})};
    auto session = s.session();
    // Stored oldest first, while the sheet lists newest first: row 0 on the sheet is
    // customerRevisions[1] in the session.
    session.customerRevisions = {older, newer};
    s.setSession(session);
    KorvelPodcast::CustomerRevisions::presentHistory(s);
    WordImportSheet sheet(s, nullptr);
    EXPECT_EQ(sheet.findChild<QLabel*>("wordImportTitle")->text().toStdString(),
              "Kundenfreigaben und Aufgaben");
    const auto states = sheet.findChildren<QLabel*>("wordImportRevisionState");
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[0]->text().toStdString(), "Schnittauswahl übernommen · 2 Wünsche");
    EXPECT_EQ(states[1]->text().toStdString(), "Schnittauswahl offen");
    EXPECT_EQ(sheet.findChildren<QPushButton*>("wordImportResume").size(), 1);
    ASSERT_EQ(sheet.findChildren<QPushButton*>("wordImportApprove").size(), 1);
    // The round is applied, but its task is still undecided, which keeps the approval disabled.
    EXPECT_FALSE(sheet.findChildren<QPushButton*>("wordImportApprove")[0]->isEnabled());

    // Deciding the task in the history enables the approval; approving shows the current-state line.
    auto* picker = sheet.findChildren<QComboBox*>("wordImportTaskState")[0];
    picker->setCurrentIndex(1);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the test emits
    // it itself.
    emit picker->activated(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s.session().customerRevisions[1].tasks[0].state, PodcastCore::CustomerTaskState::completed);
    // Looked up again instead of keeping an earlier pointer, because the deferred deletions just
    // carried out may have destroyed the old rows.
    auto* approve = sheet.findChildren<QPushButton*>("wordImportApprove")[0];
    EXPECT_TRUE(approve->isEnabled());
    approve->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hasLabel(sheet, "Studiofreigabe für den aktuellen Audiostand"));

    // A later audio change puts the approval on an earlier state.
    auto louder = s.session();
    // Raising one clip by 3 dB is enough to change the audio state. The approval is kept, but its
    // line now refers to an earlier state.
    louder.tracks[0].clips.mutableItems()[0].gainDB += 3;
    s.setSession(louder);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hasLabel(sheet, "Studiofreigabe gilt für einen früheren Audiostand"));
}
