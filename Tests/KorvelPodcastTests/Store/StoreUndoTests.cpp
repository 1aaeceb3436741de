// Undo, redo and the change commit through the store, with the real recovery writer on a queue whose
// clock the test moves.

#include "Base/FileIO.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;

using StoreUndo = StoreTest;

// Undo does more than swap sessions: it also drops the selected clip and the edit range and writes
// its own status, so all three are set beforehand to give it something to replace.
TEST_F(StoreUndo, UndoAndRedoMoveWholeSessions) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    setMaster(s, -3);
    // The pause keeps the two fader moves apart. Edits of the same kind that follow closely merge
    // into one step, and the count of 2 below needs two.
    clock.advance(2);
    setMaster(s, -9);
    ASSERT_EQ(undoCounts(s).undoCount(), 2);
    s.selection().setSelectedClip(clipID(1));
    s.setEditRange(PodcastCore::EditRange(0, 10));
    studioStatus(s).setStatus("vorher");

    s.undo();
    EXPECT_EQ(s.session().masterDB, -3);
    EXPECT_EQ(studioStatus(s).status(), "Rückgängig.");
    EXPECT_FALSE(s.selection().selectedClip().has_value());
    EXPECT_FALSE(s.editRange().has_value());
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(undoCounts(s).redoCount(), 1);

    studioStatus(s).setStatus("nach dem Rückgängig");
    s.redo();
    EXPECT_EQ(s.session().masterDB, -9);
    EXPECT_EQ(studioStatus(s).status(), "nach dem Rückgängig"); // redo sets no status
    EXPECT_EQ(undoCounts(s).redoCount(), 0);

    // A new checkpoint after undo leaves nothing to redo.
    s.undo();
    // The undo before this left -9 waiting for redo. The new level empties that stack, so the redo
    // below finds nothing and the level stays at -1.
    setMaster(s, -1);
    EXPECT_EQ(undoCounts(s).redoCount(), 0);
    s.redo();
    EXPECT_EQ(s.session().masterDB, -1);
}

TEST_F(StoreUndo, UndoWithEmptyStackOrWhileBusyChangesNothing) {
    StudioStore& s = makeStore();
    studioStatus(s).setStatus("bleibt");
    // The revision is compared as well as the status, to catch a call that stays silent but still
    // touches the session.
    auto revision = s.sessionRevision();
    s.undo();
    s.redo();
    EXPECT_EQ(studioStatus(s).status(), "bleibt");
    EXPECT_EQ(s.sessionRevision(), revision);

    // This records a step, so the undo below has something to take back and its refusal can come
    // from the busy flag alone.
    setMaster(s, -6);
    s.setIsBusy(true);
    s.undo();
    EXPECT_EQ(s.session().masterDB, -6);
}

TEST_F(StoreUndo, UndoIsRefusedInsideAnOpenGroup) {
    StudioStore& s = makeStore();
    setMaster(s, -3);
    // Puts -3 and -12 in separate steps. With the group's own checkpoint the stack then holds 2,
    // and cancelling must bring it back to 1.
    clock.advance(2);
    s.beginUndoGroup();
    setMaster(s, -12);
    s.undo();
    EXPECT_EQ(s.session().masterDB, -12);
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
    // Cancelling afterwards still finds the stacks it saved.
    s.cancelUndoGroup();
    EXPECT_EQ(s.session().masterDB, -3);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
}

TEST_F(StoreUndo, GroupsMakeOneStepOrNone) {
    StudioStore& s = makeStore();
    // Setting a level and undoing it leaves one redo entry, which an empty group must not disturb.
    setMaster(s, -3);
    clock.advance(2);
    s.undo();
    ASSERT_EQ(undoCounts(s).redoCount(), 1);

    s.beginUndoGroup();
    EXPECT_FALSE(s.endUndoGroup()); // no checkpoint inside
    EXPECT_EQ(undoCounts(s).redoCount(), 1);

    s.beginUndoGroup();
    // Three different edits, which would not share a step by themselves, count as one inside the
    // group. The single undo below therefore restores both the level of 0 and the unmuted state.
    setMaster(s, -4);
    toggleMasterMute(s);
    resetLevel(s, PodcastCore::InsertChannel::master(), false);
    EXPECT_TRUE(s.endUndoGroup());
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    s.undo();
    EXPECT_EQ(s.session().masterDB, 0);
    EXPECT_FALSE(s.session().masterMuted);

    // Cancel brings back the session and both stacks, also the redo that existed before.
    s.redo();
    s.undo();
    ASSERT_EQ(undoCounts(s).redoCount(), 1);
    Session before = s.session();
    s.beginUndoGroup();
    // The first checkpoint in the group empties the redo stack, so cancelling can't rely on what
    // is left there and has to put back the stacks kept when the group began.
    setMaster(s, -20);
    EXPECT_EQ(undoCounts(s).redoCount(), 0);
    s.cancelUndoGroup();
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    EXPECT_EQ(undoCounts(s).redoCount(), 1);

    // Revert inside a group keeps it open; without a group it does nothing.
    Session changed = before;
    changed.masterDB = -30;
    s.revertInsideUndoGroup(changed);
    EXPECT_EQ(s.session(), before);
    s.beginUndoGroup();
    setMaster(s, -5);
    // The session is back at its starting value, yet ending the group still returns true: the
    // checkpoint made by the level change counts, not whether the result differs.
    s.revertInsideUndoGroup(before);
    EXPECT_EQ(s.session(), before);
    EXPECT_TRUE(s.endUndoGroup());
}

TEST_F(StoreUndo, AudibleChangeMarksAutopilotReportStale) {
    StudioStore& s = makeStore();
    Session session = s.session();
    session.autopilot = PodcastCore::AutopilotRun{};
    session.autopilot->report.verified = true;
    s.setSession(session);
    // With false the change makes the store dirty but leaves the report verified. The level change
    // below is the audible case, which sets stale and clears verified.
    s.changed(false);
    EXPECT_TRUE(s.session().autopilot->report.verified);
    EXPECT_TRUE(s.dirty());
    setMaster(s, -2);
    EXPECT_TRUE(s.session().autopilot->report.stale);
    EXPECT_FALSE(s.session().autopilot->report.verified);
    // Undo and redo restore a value with its own flags: back where the report was made it holds again,
    // forward it is out of date again.
    s.undo();
    EXPECT_EQ(s.session().masterDB, 0);
    EXPECT_EQ(s.session(), session);
    s.redo();
    EXPECT_EQ(s.session().masterDB, -2);
    EXPECT_TRUE(s.session().autopilot->report.stale);
    EXPECT_FALSE(s.session().autopilot->report.verified);
}

TEST_F(StoreUndo, PluginCaptureJoinsTheCurrentStep) {
    StudioStore& s = makeStore();
    // The flag is set by hand to stand for a snapshot still to be taken. Capturing clears it and
    // adds no undo step of its own.
    s.pendingPluginSnapshot = true;
    EXPECT_TRUE(s.capturePluginState());
    EXPECT_FALSE(s.pendingPluginSnapshot);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(StoreUndo, WorkingCopyArrivesWithinTheMaximumDelay) {
    StudioStore& s = makeStore();
    std::string copy = s.workRoot() + "/session.json";
    // The requests come 0.1 s apart. The loop ends with the queue at 0.9 s and the level at -0.5 *
    // 8 = -4.0, and no copy may exist yet.
    for (int i = 0; i < 9; ++i) { // a drag that never pauses for the debounce
        setMaster(s, -0.5 * i);
        recoveryQueue->advance(0.1);
    }
    EXPECT_FALSE(std::filesystem::exists(copy)) << "written before the maximum delay";
    recoveryQueue->advance(0.2); // 1.0 s after the first request
    ASSERT_TRUE(std::filesystem::exists(copy));
    // Reading the copy back shows that it holds the latest level, -4.0, and not the one from when
    // the write was first requested.
    Session stored = PodcastCore::ProjectFiles::loadMetadata(copy, s.workRoot());
    EXPECT_EQ(stored.masterDB, -4.0);
    recoveryQueue->advance(1.0);
    stored = PodcastCore::ProjectFiles::loadMetadata(copy, s.workRoot());
    EXPECT_EQ(stored, s.session());
}

namespace {

// Makes each open below the given folder fail as if the disk were full, for as long as the object
// lives. The hook is global, so the destructor must clear it or later tests would fail too. The
// folder is captured by value because the hook outlives the constructor's parameter. Finding it
// with rfind at position 0 means that the path starts with it.
struct FailingWorkingCopy {
    explicit FailingWorkingCopy(std::string folder) {
        Base::FileIO::setFaultHook([folder](Base::FileIO::Operation op, const std::string& path) {
            return op == Base::FileIO::Operation::open && path.rfind(folder, 0) == 0 ? ENOSPC : 0;
        });
    }
    ~FailingWorkingCopy() { Base::FileIO::setFaultHook(nullptr); }
};

} // namespace

TEST_F(StoreUndo, RecoveryFailureWarnsWhileItsSessionIsOpen) {
    StudioStore& s = makeStore();
    FailingWorkingCopy failing(s.workRoot());
    setMaster(s, -3);
    // This is past the maximum delay, so the write is attempted and fails. The warning reaches the
    // store through the main queue, which has to be drained before the status is read.
    recoveryQueue->advance(1.5);
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(studioStatus(s).status().rfind("Sicherungshinweis: ", 0), 0u) << studioStatus(s).status();
    // The prefix alone is not enough: some text naming the cause must follow it.
    EXPECT_GT(studioStatus(s).status().size(), std::string("Sicherungshinweis: ").size());
    const auto& events = production(s).events();
    EXPECT_TRUE(
        std::any_of(events.begin(), events.end(), [](const auto& e) { return e.code == "backup.warning"; }));
}

TEST_F(StoreUndo, RecoveryFailureOfAnEarlierFolderIsDropped) {
    StudioStore& s = makeStore();
    std::string first = s.workRoot();
    FailingWorkingCopy failing(first);
    setMaster(s, -3);
    studioStatus(s).setStatus("Projekt geöffnet.");
    // The order matters: the write for the first folder is already requested, and the root changes
    // before the queue runs it. The failure then belongs to a folder that is no longer open and
    // may neither replace the status nor add an event.
    s.setWorkRoot(home.home + "/Andere Session"); // another session installed meanwhile
    recoveryQueue->advance(1.5);
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(studioStatus(s).status(), "Projekt geöffnet.");
    EXPECT_TRUE(production(s).events().empty());
}
