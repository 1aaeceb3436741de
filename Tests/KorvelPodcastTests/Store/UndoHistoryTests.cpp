// The undo stacks on their own, under a clock the test moves.

#include "KorvelPodcast/Store/UndoHistory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using KorvelPodcast::UndoHistory;
using PodcastCore::Session;

namespace {

// Drives a fresh UndoHistory through checkpoints, undo, redo and groups, then checks the stack
// sizes and which snapshot ended up where. Each snapshot gets its own number in the title, so an
// expected "Stand 0" names the exact state that was passed in. Times are handed over as arguments,
// so window limits are tested without sleeping.
Session titled(int n) {
    Session s;
    s.title = "Stand " + std::to_string(n);
    return s;
}

// Whole seconds are exact in a double, so at(0) and at(1.0) lie exactly one second apart, which
// the boundary case in the table relies on.
UndoHistory::TimePoint at(double seconds) {
    return UndoHistory::TimePoint(std::chrono::duration_cast<UndoHistory::Clock::duration>(
        std::chrono::duration<double>(1000 + seconds)));
}

struct Step {
    std::optional<std::string> key;
    double time;
};

struct CoalescingCase {
    const char* name;
    std::vector<Step> steps;
    std::size_t undoSteps;
};

} // namespace

TEST(UndoHistory, CoalescingTable) {
    // Twelve checkpoints from 0 to 9.9 s, each 0.9 s after the last. Ending as one step proves
    // that the window runs from the latest checkpoint, not from the first.
    std::vector<Step> chain;
    for (int i = 0; i <= 11; ++i)
        chain.push_back({"master", 0.9 * i}); // ten seconds of one drag
    const CoalescingCase cases[] = {
        {"0.9 s chain is one step", chain, 1},
        {"1.1 s gap starts a second step", {{"master", 0}, {"master", 0.5}, {"master", 1.6}}, 2},
        {"exactly 1.0 s still coalesces", {{"master", 0}, {"master", 1.0}}, 1},
        {"no key always pushes", {{"master", 0}, {std::nullopt, 0.1}, {std::nullopt, 0.2}}, 3},
        {"a different key pushes", {{"master", 0}, {"masterMute", 0.1}, {"master", 0.2}}, 3},
        {"a keyless step breaks the chain", {{"master", 0}, {std::nullopt, 0.1}, {"master", 0.2}}, 3},
    };
    for (const auto& c : cases) {
        UndoHistory history;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            history.checkpoint(titled(static_cast<int>(i)), c.steps[i].key, at(c.steps[i].time));
        EXPECT_EQ(history.undoCount(), c.undoSteps) << c.name;
    }
}

TEST(UndoHistory, CoalescedStepHoldsTheStateBeforeTheGesture) {
    UndoHistory history;
    for (int i = 0; i < 12; ++i)
        history.checkpoint(titled(i), "master", at(0.9 * i));
    ASSERT_EQ(history.undoCount(), 1u);
    EXPECT_EQ(history.lastUndo()->title, "Stand 0");
}

TEST(UndoHistory, FiftyOnePushesKeepTheNewestFifty) {
    UndoHistory history;
    // States 0 to 50 go in without a key, so none merge. The 51st push drops "Stand 0" from the
    // front, the oldest end.
    for (int i = 0; i < 51; ++i)
        history.checkpoint(titled(i), std::nullopt, at(i));
    EXPECT_EQ(history.undoCount(), 50u);
    EXPECT_EQ(history.undoStack().front().title, "Stand 1");
    EXPECT_EQ(history.undoStack().back().title, "Stand 50");
}

TEST(UndoHistory, UndoClearsTheKeyAndAPushEmptiesRedo) {
    UndoHistory history;
    history.checkpoint(titled(0), "master", at(0));
    // The argument is the state being left: it goes onto the redo stack while the saved one is
    // returned.
    Session back = history.takeUndo(titled(1));
    EXPECT_EQ(back.title, "Stand 0");
    EXPECT_EQ(history.redoCount(), 1u);
    // Same key, within the window: still a new step, because undo ended the gesture.
    history.checkpoint(titled(0), "master", at(0.2));
    // The undo had emptied this stack, so a merge would leave the count at 0.
    EXPECT_EQ(history.undoCount(), 1u);
    EXPECT_EQ(history.redoCount(), 0u);
}

TEST(UndoHistory, RedoDoesNotTrim) {
    UndoHistory history;
    for (int i = 0; i < 50; ++i)
        history.checkpoint(titled(i), std::nullopt, at(i));
    // Undo takes the full stack from 50 to 49 and keeps this state for redo; redo brings the count
    // back to 50 without losing the oldest step.
    Session current = titled(50);
    current = history.takeUndo(current);
    current = history.takeRedo(current);
    EXPECT_EQ(history.undoCount(), 50u);
    EXPECT_EQ(current.title, "Stand 50");
}

TEST(UndoHistory, GroupWithoutCheckpointRecordsNothing) {
    UndoHistory history;
    history.checkpoint(titled(0), std::nullopt, at(0));
    history.beginGroup(titled(1));
    EXPECT_FALSE(history.endGroup());
    EXPECT_EQ(history.undoCount(), 1u);
    EXPECT_FALSE(history.endGroup()); // none open any more
}

TEST(UndoHistory, GroupOfSeveralKeysIsOneStepBackToItsStart) {
    UndoHistory history;
    history.beginGroup(titled(0));
    history.checkpoint(titled(1), "a", at(0));
    history.checkpoint(titled(2), "b", at(5));
    history.checkpoint(titled(3), std::nullopt, at(9));
    EXPECT_FALSE(history.key().has_value());
    EXPECT_TRUE(history.endGroup());
    // Only the state given to beginGroup is kept; states 1 to 3 never become steps of their own.
    ASSERT_EQ(history.undoCount(), 1u);
    EXPECT_EQ(history.lastUndo()->title, "Stand 0");
}

TEST(UndoHistory, CancelRestoresBothStacks) {
    UndoHistory history;
    history.checkpoint(titled(0), std::nullopt, at(0));
    history.checkpoint(titled(1), std::nullopt, at(1));
    // Leaves "Stand 0" to undo and "Stand 2" to redo, and returns "Stand 1", where the group then
    // starts.
    Session current = history.takeUndo(titled(2)); // one step to redo
    history.beginGroup(current);
    history.checkpoint(current, "x", at(2)); // empties redo, pushes the start
    EXPECT_EQ(history.redoCount(), 0u);
    // The stacks are put back inside the history, but the session belongs to the caller, who gets
    // the state to return to in start.
    auto group = history.cancelGroup();
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->start.title, "Stand 1");
    EXPECT_EQ(history.undoCount(), 1u);
    ASSERT_EQ(history.redoCount(), 1u);
    EXPECT_EQ(history.lastRedo()->title, "Stand 2");
    EXPECT_FALSE(history.group().has_value());
    EXPECT_FALSE(history.cancelGroup().has_value());
}

TEST(UndoHistory, ABackwardClockNeverMerges) {
    UndoHistory history;
    history.checkpoint(titled(0), "master", at(5));
    // The difference is -0.5 s, which a check for "at most one second" alone would accept as a
    // merge.
    history.checkpoint(titled(1), "master", at(4.5));
    EXPECT_EQ(history.undoCount(), 2u);
}
