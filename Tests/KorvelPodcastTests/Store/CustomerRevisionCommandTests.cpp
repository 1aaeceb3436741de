// The Word import and the customer rounds at the store: the studio's own edit file of the word-editing
// session, edited by the python word processor stand-in, read back through the scripted open panel.

#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/CustomerRevisionCommands.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"
#include "Support/TestPaths.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using PodcastCore::CustomerReviewState;
using PodcastCore::CustomerTaskState;
using PodcastCore::Session;
namespace Rounds = KorvelPodcast::CustomerRevisions;
namespace fs = std::filesystem;

namespace {

// The script that edit() runs, taken from the source tree, so the tests need that tree and a
// python3 at run time.
const std::string script =
    std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/PodcastCoreTests/Transcript/Fixtures/edit_word_file.py";
// The refusal expected when a round is approved before it is applied, or while one of its tasks is
// still open.
const std::string undecided = "Zuerst die Schnittauswahl übernehmen und alle Aufgaben entscheiden.";

// Holds one studio session that is both loaded into the store and written out as the Word file, so
// the ids in the file match the store. A test calls open() first, makes edited copies with edit(),
// reads them with load() and may then cut with apply().
class WordImport : public StoreTest {
  protected:
    TranscriptEditingFixtures::Studio studio = certain(TranscriptEditingFixtures::makeStudio());

    // Sure words, so that a struck word is a plain cut wish.
    static TranscriptEditingFixtures::Studio certain(TranscriptEditingFixtures::Studio s) {
        for (auto& transcript : s.session.sourceTranscripts.mutableItems())
            for (auto& word : transcript.words)
                word.confidence = 0.9;
        return s;
    }
    // The order of these two members matters: `exported` is built from `folder`, and `folder` from
    // the base fixture's `home`, which is initialised before both.
    fs::path folder = fs::path(home.tmp()) / "Folge";
    fs::path exported = folder / "export.docx";

    StudioStore& open() {
        // The folder has to exist before the export below, since an ofstream on a missing
        // directory fails without throwing.
        fs::create_directories(folder);
        StudioStore& s = makeStore();
        s.setWorkRoot(folder.string());
        s.setSession(studio.session);
        // The stream is a temporary that closes at the end of this statement, so the document is
        // complete on disk before edit() hands it to another process.
        std::ofstream(exported, std::ios::binary) << PodcastCore::TranscriptWordExport::document(
            studio.session, std::nullopt, Base::Date::now(), true);
        return s;
    }
    // An edited copy; ops as the python script takes them.
    std::string edit(const std::string& name, const std::string& ops) {
        const fs::path out = folder / name;
        // The paths are quoted but `ops` is not, so the shell splits "strike:2 manyComments:1"
        // into two arguments. Each copy starts from the same export, and edits of one file do not
        // reach another.
        const std::string command =
            "/usr/bin/python3 " + script + " '" + exported.string() + "' '" + out.string() + "' " + ops;
        EXPECT_EQ(std::system(command.c_str()), 0) << ops;
        return out.string();
    }
    static void settle(StudioStore& s) {
        QElapsedTimer timer;
        timer.start();
        // Background work reports back through the event loop, so waiting has to process events; a
        // plain sleep would never see the store become idle. The wait gives up after 60 seconds.
        while (s.isBusy() && timer.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // ASSERT returns from settle() alone. The calling test records the failure and goes on.
        ASSERT_FALSE(s.isBusy());
    }
    void load(StudioStore& s, std::vector<std::string> paths) {
        // The panel's answer is queued first, because the import command asks for it as soon as it
        // runs.
        prompts->choose(std::move(paths));
        Rounds::importWordEdits(s);
        settle(s);
    }
    void apply(StudioStore& s) {
        Rounds::applyWordEdits(s);
        settle(s);
    }
    // Returns a reference into the store's session, so a caller that needs the clip after an edit
    // has to copy it. An unknown id throws and thereby fails the test.
    const PodcastCore::Clip& clip(const StudioStore& s, const Base::UUID& id) const {
        for (const auto& track : s.session().tracks)
            for (const auto& c : track.clips)
                if (c.id == id)
                    return c;
        throw std::out_of_range("clip");
    }
};

} // namespace

TEST_F(WordImport, ReadsUpToEightFilesInPanelOrderWithoutTouchingTheSession) {
    StudioStore& s = open();
    const std::string marked = edit("Anna.docx", "strike:2 manyComments:1");
    const auto undo = undoCounts(s).undoCount();

    // Nine paths are one over the limit. The same file is repeated, so the number alone is the
    // reason for the refusal.
    load(s, std::vector<std::string>(9, marked));
    auto& display = wordImport(s);
    EXPECT_EQ(display.error(), "Bitte ein bis acht Word-Dateien wählen.");
    EXPECT_EQ(studioStatus(s).status(), "Bitte ein bis acht Word-Dateien wählen.");
    EXPECT_TRUE(display.isPresented());
    EXPECT_FALSE(display.revision());

    load(s, {marked});
    // The error is read through the optional only when the assertion fails, that is, when there is
    // one. It also shows that a good import clears the refusal before it.
    ASSERT_FALSE(display.error()) << *display.error();
    EXPECT_EQ(studioStatus(s).status(),
              "Korrekturvorschau: 1 Schnittwünsche, 1 Aufgaben. Audio unverändert.");
    ASSERT_TRUE(display.revision() && display.plan());
    EXPECT_EQ(display.selected(), display.revision()->selected);
    EXPECT_EQ(display.selected().size(), 1u);
    // Reading yields a preview: the proposals live in the display, while session, undo stack and
    // unsaved mark stay as they were.
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(s.session(), studio.session);

    std::vector<std::string> eight;
    for (int i = 0; i < 8; ++i) {
        // The names count down from K7 to K0, so sorting by name would turn the expected list
        // round and be noticed.
        eight.push_back((folder / ("K" + std::to_string(7 - i) + ".docx")).string());
        fs::copy_file(exported, eight.back());
    }
    load(s, eight);
    ASSERT_FALSE(display.error()) << *display.error();
    EXPECT_EQ(display.filename(), "K7.docx, K6.docx, K5.docx, K4.docx, K3.docx, K2.docx, K1.docx, K0.docx");
    EXPECT_EQ(display.revision()->documents.size(), 8u);

    // A cancelled panel leaves everything alone.
    const auto before = display.filename();
    prompts->choose({});
    Rounds::importWordEdits(s);
    EXPECT_EQ(display.filename(), before);
}

TEST_F(WordImport, BadFilesGiveTheReadersTextsAndKeepNoRound) {
    StudioStore& s = open();
    const std::string big = (folder / "big.docx").string();
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        // Sets the length to 134217729 bytes, one more than 128 MiB, without writing them, which
        // keeps the test quick.
        ASSERT_EQ(::ftruncate(fd, 134217729), 0);
        ::close(fd);
    }
    const std::string fifo = (folder / "fifo.docx").string();
    // Opening a pipe for reading normally blocks until a writer appears. The import must refuse it
    // instead, or settle() would run into its time limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = (folder / "text.docx").string();
    std::ofstream(text) << "kein Word";
    const std::string marked = edit("Anna.docx", "strike:2");
    const std::string noIDs = edit("alt.docx", "noManifest");
    const std::string moved = edit("umgestellt.docx", "swap:1:2");
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    // In the first case a good file comes before a bad one: the import fails as a whole and keeps
    // no round from the good file.
    const std::vector<Case> cases = {
        {{marked, big}, "Word-Datei fehlt oder ist zu groß."},
        {{fifo}, "Word-Datei fehlt oder ist zu groß."},
        {{noIDs},
         "Diese DOCX-Datei enthält keine eindeutigen Audio-Kennungen. Ab Version 0.9.0 neu als "
         "Word-Schnittdatei exportieren."},
    };
    for (const Case& c : cases) {
        load(s, c.files);
        EXPECT_EQ(wordImport(s).error(), c.message);
        EXPECT_FALSE(wordImport(s).revision());
        EXPECT_FALSE(wordImport(s).plan());
        EXPECT_EQ(s.session(), studio.session);
    }
    // For plain text under a .docx name, the test asks for some error and an idle store, and
    // leaves the wording open.
    load(s, {text});
    EXPECT_TRUE(wordImport(s).error());
    EXPECT_FALSE(s.isBusy());
}

TEST_F(WordImport, EditsWhileReadingOrCuttingDropTheResult) {
    StudioStore& s = open();
    const std::string marked = edit("Anna.docx", "strike:2");
    prompts->choose({marked});
    // Called directly and not through load(), which would settle before the session can change.
    // The change below is made before settle() turns the event loop, so the result meets a
    // different session.
    Rounds::importWordEdits(s);
    Session changed = s.session();
    changed.title = "Anders";
    s.setSession(changed);
    settle(s);
    EXPECT_EQ(wordImport(s).error(), "Projekt wurde während des Imports geändert.");
    EXPECT_FALSE(wordImport(s).revision());

    // Back to the exported session, so that the second reading succeeds and the change during
    // cutting is the sole cause of the next error.
    s.setSession(studio.session);
    load(s, {marked});
    ASSERT_TRUE(wordImport(s).revision());
    const auto undo = undoCounts(s).undoCount();
    Rounds::applyWordEdits(s);
    s.setSession(changed);
    settle(s);
    EXPECT_EQ(wordImport(s).error(), "Projekt wurde während der Schnittvorbereitung geändert.");
    // Neither the dropped cuts nor setSession() may have added an undo step, and the session that
    // was set meanwhile must survive.
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(s.session(), changed);
    EXPECT_TRUE(wordImport(s).isPresented());
}

TEST_F(WordImport, AWordOneCustomerCutsAndAnotherKeepsIsOneUnselectedConflict) {
    StudioStore& s = open();
    // Both copies strike 5, but only Anna's strikes 2, so that one is the conflict. Wishes are
    // kept per file: three in all, less the conflict, leaves the two selected ones.
    load(s, {edit("Anna.docx", "strike:2 strike:5"), edit("Bert.docx", "strike:5")});
    const auto& round = *wordImport(s).revision();
    const auto conflicts = round.conflictingProposalIDs();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_FALSE(wordImport(s).selected().contains(*conflicts.begin()));
    EXPECT_EQ(wordImport(s).selected().size(), 2u);
}

TEST_F(WordImport, FourCutsUndoInOneStepKeepTheGapsAndLeaveLaterClipsWhereTheyWere) {
    StudioStore& s = open();
    load(s, {edit("Anna.docx", "strike:1 strike:3 strike:5 strike:7")});
    auto& display = wordImport(s);
    ASSERT_EQ(display.selected().size(), 4u);
    // Copied by value, because clip() refers into the session that apply() changes.
    const auto moved = clip(s, studio.movedClip);
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    apply(s);
    ASSERT_FALSE(display.error()) << *display.error();
    EXPECT_EQ(studioStatus(s).status(),
              "4 Schnittwunsch/-wünsche protokolliert · Zeitlücken bleiben · ein Undo-Schritt.");
    EXPECT_FALSE(display.isPresented());
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    ASSERT_EQ(s.session().customerRevisions.size(), 1u);
    EXPECT_EQ(s.session().customerRevisions[0].state, CustomerReviewState::applied);
    EXPECT_EQ(s.session().customerRevisions[0].appliedCuts, 4);
    EXPECT_EQ(clip(s, studio.movedClip).start, moved.start);
    // The rest of the cut clip plays where it played.
    const auto& was = before.tracks[1].clips[0];
    // The last clip on the track is what remains after the final cut. It has to end where the
    // uncut clip ended.
    const auto& rest = s.session().tracks[1].clips[s.session().tracks[1].clips.size() - 1];
    EXPECT_EQ(rest.start + rest.length, was.start + was.length);
    // Start minus offset is the timeline position of the source's beginning. If it is unchanged,
    // the same audio sounds at the same time: start 1000 with offset 200 and start 1300 with
    // offset 500 both give 800.
    EXPECT_EQ(rest.start - rest.offset, was.start - was.offset);
    // The cut words are no longer played; the timeline does not close up.
    const auto& words = display.revision()->proposals();
    // Checks every proposal against every clip on its track. The strict comparisons let a clip end
    // exactly where a struck word begins, or begin where it ends.
    for (const auto& p : words) {
        for (const auto& track : s.session().tracks)
            for (const auto& c : track.clips)
                EXPECT_FALSE(track.id == p.trackID && c.start < p.end && c.start + c.length > p.start)
                    << "a clip still plays " << p.text;
    }
    // Undo takes back the stored round together with the four cuts, as the whole session is
    // compared.
    s.undo();
    EXPECT_EQ(s.session(), before);
}

TEST_F(WordImport, SaveResumeAndApplyKeepTheDecisionsAndApprovalOfTheStoredRound) {
    StudioStore& s = open();
    // Comments without strikes give a round of two tasks and no cuts, so applying it later counts
    // zero cuts.
    load(s, {edit("Anna.docx", "manyComments:2")});
    auto& display = wordImport(s);
    Rounds::saveCustomerRevision(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Korrekturrunde zur späteren Freigabe gespeichert. Audio unverändert.");
    ASSERT_EQ(s.session().customerRevisions.size(), 1u);
    const auto id = s.session().customerRevisions[0].id;

    // Approving before the application is refused.
    Rounds::approveCustomerRevision(s, s.session().customerRevisions[0]);
    EXPECT_EQ(display.error(), undecided);

    // Decided in the history, then saved and applied from the sheet's older copy.
    const auto tasks = s.session().customerRevisions[0].tasks;
    ASSERT_EQ(tasks.size(), 2u);
    Rounds::setCustomerTask(s, id, tasks[0].id, CustomerTaskState::completed);
    const auto undo = undoCounts(s).undoCount();
    // An unknown task id changes nothing and therefore takes no undo step.
    Rounds::setCustomerTask(s, id, Base::UUID::random(), CustomerTaskState::completed);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    // The display still holds the round as first read, with both tasks open. Saving it again must
    // keep the decision already stored and not write the older state over it.
    Rounds::saveCustomerRevision(s);
    EXPECT_EQ(s.session().customerRevisions[0].tasks[0].state, CustomerTaskState::completed);
    apply(s);
    // The text of the refused approval may still stand in the display, so it is tolerated here;
    // any other error fails.
    ASSERT_FALSE(display.error() && *display.error() != undecided) << *display.error();
    const auto& applied = s.session().customerRevisions[0];
    EXPECT_EQ(applied.state, CustomerReviewState::applied);
    EXPECT_EQ(applied.appliedCuts, 0);
    EXPECT_EQ(applied.tasks[0].state, CustomerTaskState::completed);

    // One task still open: refused.
    display.setError(std::nullopt);
    Rounds::approveCustomerRevision(s, applied);
    EXPECT_EQ(display.error(), undecided);
    // A dismissed task counts as decided just like a completed one, so nothing is open any more.
    Rounds::setCustomerTask(s, id, tasks[1].id, CustomerTaskState::dismissed);
    // The round is fetched from the session again, since setCustomerTask() has changed it since
    // `applied` was taken.
    Rounds::approveCustomerRevision(s, s.session().customerRevisions[0]);
    EXPECT_EQ(studioStatus(s).status(), "Studiofreigabe für diesen Audiostand gespeichert.");
    ASSERT_TRUE(s.session().customerRevisions[0].studioApproval);
    EXPECT_TRUE(s.session().customerRevisions[0].studioApproval->matches(s.session()));

    // A second application is refused and the approval stays.
    display.setError(std::nullopt);
    apply(s);
    EXPECT_EQ(display.error(), "Diese Korrekturrunde wurde bereits abgeschlossen.");
    EXPECT_TRUE(s.session().customerRevisions[0].studioApproval);

    // After an audio change the approval belongs to an earlier state.
    Session louder = s.session();
    // The session is a copy, edited and then set as a whole. Raising one clip by 3 dB is enough:
    // the approval stays stored, but matches() no longer accepts the session.
    louder.tracks[0].clips.mutableItems()[0].gainDB += 3;
    s.setSession(louder);
    EXPECT_FALSE(s.session().customerRevisions[0].studioApproval->matches(s.session()));

    // Removal works on an applied and approved round too, not just on a pending one.
    Rounds::removeCustomerRevision(s, id);
    EXPECT_TRUE(s.session().customerRevisions.empty());
}

TEST_F(WordImport, RefusalsAtApplySaveAndApproveChangeNothing) {
    StudioStore& s = open();
    const std::string marked = edit("Anna.docx", "strike:2");
    load(s, {marked});
    auto& display = wordImport(s);

    // Not stored yet.
    Rounds::approveCustomerRevision(s, *display.revision());
    EXPECT_EQ(display.error(), "Korrekturrunde ist nicht gespeichert.");

    // A selection naming an unknown proposal.
    std::set<Base::UUID> unknown = display.selected();
    // One unknown id among valid ones makes the whole selection invalid; the known cuts are not
    // applied on their own.
    unknown.insert(Base::UUID::random());
    display.setSelected(std::move(unknown));
    const auto undo = undoCounts(s).undoCount();
    apply(s);
    EXPECT_EQ(display.error(), "Ungültige Kundenschnittauswahl.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    // Restores a valid selection, so that the next refusal can only come from the changed
    // transcript.
    display.setSelected(display.revision()->selected);

    // The transcript changed since the export.
    Session edited = s.session();
    // Changing the text of a single word is enough to make the round unfit for this session.
    edited.sourceTranscripts[0].words[0].text = "Anders";
    s.setSession(edited);
    apply(s);
    EXPECT_EQ(display.error(), "Clips oder Transkript wurden seit dem Word-Export geändert. Bitte ein neues "
                             "Word-Dokument exportieren.");
    EXPECT_EQ(s.session(), edited);

    // The 101st stored round.
    s.setSession(studio.session);
    Session full = s.session();
    for (int i = 0; i < 100; ++i) {
        auto r = *display.revision();
        // Each copy needs an id of its own. Since none has the displayed round's id, saving that
        // round would add number 101 and not replace one of the hundred.
        r.id = Base::UUID::random();
        full.customerRevisions.push_back(r);
    }
    s.setSession(full);
    Rounds::saveCustomerRevision(s);
    EXPECT_EQ(display.error(),
              "Zu viele gespeicherte Kundenkorrekturen. Alte Runden vor neuen Importen entfernen.");
    EXPECT_EQ(s.session(), full);
    EXPECT_FALSE(s.isBusy());
}

TEST_F(WordImport, ReopeningTakesOnlyPendingRoundsThatStillFitTheSession) {
    StudioStore& s = open();
    load(s, {edit("Anna.docx", "strike:2")});
    auto& display = wordImport(s);
    Rounds::saveCustomerRevision(s);
    const auto round = s.session().customerRevisions[0];
    // Empties the display, so that what is checked below must come from the stored round: its file
    // name and selection return, and the history closes.
    display.setRevision(std::nullopt);
    display.setShowHistory(true);
    Rounds::resumeCustomerRevision(s, round);
    ASSERT_TRUE(display.revision());
    EXPECT_FALSE(display.showHistory());
    EXPECT_EQ(display.filename(), "Anna.docx");
    EXPECT_EQ(display.selected(), round.selected);

    auto applied = round;
    // A round that is no longer pending is passed over silently: nothing opens and no error is
    // set.
    applied.state = CustomerReviewState::applied;
    display.setRevision(std::nullopt);
    Rounds::resumeCustomerRevision(s, applied);
    EXPECT_FALSE(display.revision());
    EXPECT_FALSE(display.error());
}
